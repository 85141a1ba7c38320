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

struct module_parts {
    velhost::LogCapture capture;  // first made, last gone: it sees the module's unload lines too
    loaded_module module;
    std::unique_ptr<velhost::Instance> encoder;
    std::unique_ptr<velhost::Instance> decoder;
    std::vector<std::uint8_t> bytes;  // what an instance gave for the piece being fed
};

namespace {

void delete_parts(module_parts* parts)
{
    delete parts;
}

}  // namespace

bool open_module_session(module_session& session, const std::string& module_path, bool encoder, bool decoder,
                         std::string& error)
{
    close_module_session(session);
    session.path = module_path;
    session.parts = {new module_parts, delete_parts};
    module_parts& parts = *session.parts;
    if (!parts.module.open(module_path, error)) return false;
    if (encoder && !(parts.encoder = make_instance(module_path, "lintog729", error))) return false;
    if (decoder && !(parts.decoder = make_instance(module_path, "g729tolin", error))) return false;
    return true;
}

bool module_encode_piece(module_session& session, const std::int16_t* samples, std::size_t count,
                         std::vector<coded_frame>& frames, std::string& error)
{
    module_parts& parts = *session.parts;
    parts.bytes.clear();
    for (std::size_t start = 0; start < count; start += feed_samples_per_frame) {
        const std::size_t fed = std::min<std::size_t>(feed_samples_per_frame, count - start);
        if (parts.encoder->feed_samples(samples + start, static_cast<int>(fed)) != 0) {
            error = session.path + ": lintog729 refused the samples from " +
                    std::to_string(session.frames_encoded * frame_length + start) + error_lines(parts.capture);
            return false;
        }
        parts.encoder->collect_into(parts.bytes);
    }
    if (parts.bytes.size() != count / frame_length * speech_frame_bytes) {
        error = session.path + ": lintog729 gave " + std::to_string(parts.bytes.size()) + " bytes for " +
                std::to_string(count / frame_length) + " frames from frame " + std::to_string(session.frames_encoded) +
                error_lines(parts.capture);
        return false;
    }
    frames.resize(parts.bytes.size() / speech_frame_bytes);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        frames[n] = coded_frame{};
        frames[n].kind = frame_kind::speech;
        std::memcpy(frames[n].bytes.data(), parts.bytes.data() + n * speech_frame_bytes, speech_frame_bytes);
    }
    session.frames_encoded += frames.size();
    return true;
}

bool module_decode_piece(module_session& session, const coded_frame* frames, std::size_t count,
                         std::vector<std::int16_t>& samples, std::string& error)
{
    module_parts& parts = *session.parts;
    parts.bytes.clear();
    // One codec frame per host frame: a SID frame is only understood at the end of a payload.
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t number = session.frames_decoded + n;
        if (payload_length(frames[n]) == 0) {
            error = "frame " + std::to_string(number) +
                    " is missing or untransmitted, which g729tolin cannot be told (decode without --via-module)";
            return false;
        }
        if (parts.decoder->feed_bytes(frames[n].bytes.data(), payload_length(frames[n])) != 0) {
            error = session.path + ": g729tolin refused frame " + std::to_string(number) + error_lines(parts.capture);
            return false;
        }
        parts.decoder->collect_into(parts.bytes);
    }
    if (parts.bytes.size() != count * frame_length * 2) {
        error = session.path + ": g729tolin gave " + std::to_string(parts.bytes.size()) + " bytes for " +
                std::to_string(count) + " frames from frame " + std::to_string(session.frames_decoded) +
                error_lines(parts.capture);
        return false;
    }
    // The translator writes samples in host byte order.
    samples.resize(parts.bytes.size() / 2);
    if (!parts.bytes.empty()) std::memcpy(samples.data(), parts.bytes.data(), parts.bytes.size());
    session.frames_decoded += count;
    return true;
}

void close_module_session(module_session& session)
{
    if (session.parts) {
        // Instances before the module: its unload is refused while they live.
        session.parts->encoder.reset();
        session.parts->decoder.reset();
    }
    session.parts.reset();
    session.frames_encoded = 0;
    session.frames_decoded = 0;
}

bool module_encode(const std::string& module_path, const std::vector<std::int16_t>& samples,
                   std::vector<coded_frame>& frames, std::string& error)
{
    frames.clear();
    module_session session;
    const bool ok = open_module_session(session, module_path, true, false, error) &&
                    module_encode_piece(session, samples.data(), samples.size(), frames, error);
    close_module_session(session);
    return ok;
}

bool module_decode(const std::string& module_path, const std::vector<coded_frame>& frames,
                   std::vector<std::int16_t>& samples, std::string& error)
{
    samples.clear();
    // Refused before the module is loaded, as the whole list is known.
    for (std::size_t n = 0; n < frames.size(); ++n) {
        if (payload_length(frames[n]) == 0) {
            error = "frame " + std::to_string(n) +
                    " is missing or untransmitted, which g729tolin cannot be told (decode without --via-module)";
            return false;
        }
    }
    module_session session;
    const bool ok = open_module_session(session, module_path, false, true, error) &&
                    module_decode_piece(session, frames.data(), frames.size(), samples, error);
    close_module_session(session);
    return ok;
}

namespace {

std::string log_line(const velhost::LogRecord& record)
{
    static const char* const levels[] = {"", "debug", "notice", "error"};
    const char* level = record.level >= 1 && record.level <= 3 ? levels[record.level] : "log";
    std::string message = record.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return std::string("[") + level + "] " + record.function + ": " + message;
}

}  // namespace

bool module_console(const std::string& module_path, const std::string& line, module_report& report, std::string& error)
{
    report = module_report{};
    velhost::LogCapture capture;
    {
        loaded_module module;
        const bool loaded = module.open(module_path, error);
        for (const velhost::LogRecord& record : capture.records()) report.log.push_back(log_line(record));
        capture.clear();
        if (!loaded) return false;
        report.translators = velhost::translator_names();
        for (const velhost::ConsoleCommand& c : velhost::console_commands()) {
            report.commands.push_back({c.command, c.usage, c.summary});
        }
        if (!line.empty()) {
            const velhost::ConsoleResult result = velhost::run_console_command(line);
            report.line_matched = result.status >= 0;
            report.line_status = result.status;
            report.line_output = result.output;
        }
    }
    for (const velhost::LogRecord& record : capture.records()) report.log.push_back(log_line(record));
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
