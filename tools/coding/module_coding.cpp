#include "tools/coding/module_coding.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_layer.h"
#include "tools/media/coded_frame.h"

namespace g729::tools {

namespace {

// Host frames of 20 ms, as a telephony stream brings them; the translator's 8000-sample buffer never
// fills because every frame is collected before the next one goes in.
constexpr int feed_samples_per_frame = 160;

std::string executable_directory()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The module's error lines (level 3), for the message of a failed run.
std::string error_lines(const velhost::LogCapture& capture)
{
    std::string text;
    for (const velhost::LogRecord& record : capture.records()) {
        if (record.level < 3) {
            continue;
        }
        std::string message = record.message;
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        text += " [module: " + record.function + ": " + message + "]";
    }
    return text;
}

// An open and loaded module for the length of one run; unloads and closes on the way out.
class loaded_module {
public:
    bool open(const std::string& path, std::string& error)
    {
        std::string why;
        module_ = velhost::Module::open(path, &why);
        if (!module_) {
            error = path + ": cannot open module: " + why;
            return false;
        }
        if (module_->load() != 0) {
            error = path + ": the module's load entry failed";
            return false;
        }
        return true;
    }
    ~loaded_module()
    {
        if (module_) {
            module_->close();
        }
    }

private:
    std::unique_ptr<velhost::Module> module_;
};

std::unique_ptr<velhost::Instance> make_instance(const std::string& path, const char* translator, std::string& error)
{
    std::string why;
    auto instance = velhost::Instance::create(translator, &why);
    if (!instance) {
        error = path + ": cannot create a " + translator + " instance: " + why;
    }
    return instance;
}

}  // namespace

std::string resolve_module_path(const std::string& option_value)
{
    if (!option_value.empty()) {
        return option_value;
    }
    const char* from_environment = std::getenv(module_environment_variable);
    if (from_environment != nullptr && from_environment[0] != '\0') {
        return from_environment;
    }
    // Installed, the module sits in the server's module directory; in the build tree, in lib beside bin.
    const std::string bin = executable_directory();
    const std::string installed_dir = G729_INSTALLED_MODULE_DIR;
    const std::string module_dir = installed_dir.empty()     ? bin
                                   : installed_dir[0] == '/' ? installed_dir
                                                             : bin + "/" + installed_dir;
    const std::string installed = module_dir + "/" + module_file_name;
    if (access(installed.c_str(), F_OK) == 0) {
        return installed;
    }
    return bin + "/../lib/" + module_file_name;
}

bool module_encode(const std::string& module_path, const std::vector<std::int16_t>& samples,
                   std::vector<coded_frame>& frames, std::string& error)
{
    frames.clear();
    velhost::LogCapture capture;
    loaded_module module;
    if (!module.open(module_path, error)) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    {
        auto encoder = make_instance(module_path, "lintog729", error);
        if (!encoder) {
            return false;
        }
        for (std::size_t start = 0; start < samples.size(); start += feed_samples_per_frame) {
            const std::size_t count = std::min<std::size_t>(feed_samples_per_frame, samples.size() - start);
            if (encoder->feed_samples(samples.data() + start, static_cast<int>(count)) != 0) {
                error = module_path + ": lintog729 refused the samples from " + std::to_string(start) +
                        error_lines(capture);
                return false;
            }
            encoder->collect_into(bytes);
        }
    }
    if (bytes.size() != samples.size() / frame_length * speech_frame_bytes) {
        error = module_path + ": lintog729 gave " + std::to_string(bytes.size()) + " bytes for " +
                std::to_string(samples.size() / frame_length) + " frames" + error_lines(capture);
        return false;
    }
    frames.resize(bytes.size() / speech_frame_bytes);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        frames[n].kind = frame_kind::speech;
        std::memcpy(frames[n].bytes.data(), bytes.data() + n * speech_frame_bytes, speech_frame_bytes);
    }
    return true;
}

bool module_decode(const std::string& module_path, const std::vector<coded_frame>& frames,
                   std::vector<std::int16_t>& samples, std::string& error)
{
    samples.clear();
    for (std::size_t n = 0; n < frames.size(); ++n) {
        if (payload_length(frames[n]) == 0) {
            error = "frame " + std::to_string(n) +
                    " is missing or untransmitted, which g729tolin cannot be told (decode without --via-module)";
            return false;
        }
    }
    velhost::LogCapture capture;
    loaded_module module;
    if (!module.open(module_path, error)) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    {
        auto decoder = make_instance(module_path, "g729tolin", error);
        if (!decoder) {
            return false;
        }
        // One codec frame per host frame: a SID frame is only understood at the end of a payload.
        for (std::size_t n = 0; n < frames.size(); ++n) {
            if (decoder->feed_bytes(frames[n].bytes.data(), payload_length(frames[n])) != 0) {
                error = module_path + ": g729tolin refused frame " + std::to_string(n) + error_lines(capture);
                return false;
            }
            decoder->collect_into(bytes);
        }
    }
    if (bytes.size() != frames.size() * frame_length * 2) {
        error = module_path + ": g729tolin gave " + std::to_string(bytes.size()) + " bytes for " +
                std::to_string(frames.size()) + " frames" + error_lines(capture);
        return false;
    }
    // The translator writes samples in host byte order.
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return true;
}

bool module_version(const std::string& module_path, std::string& text, std::string& error)
{
    velhost::LogCapture capture;
    loaded_module module;
    if (!module.open(module_path, error)) {
        return false;
    }
    const velhost::ConsoleResult result = velhost::run_console_command("g729 show version");
    if (result.status != 0) {
        error = module_path + ": the console command \"g729 show version\" failed (status " +
                std::to_string(result.status) + ")" + error_lines(capture);
        return false;
    }
    text = result.output;
    return true;
}

}  // namespace g729::tools
