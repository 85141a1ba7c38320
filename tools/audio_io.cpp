#include "tools/audio_io.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "codec/common/codec_params.h"

namespace g729::tools {

namespace {

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string system_error() { return std::strerror(errno); }

// libsndfile's own list of containers, matched by their usual extension.
int sndfile_major_for_extension(const std::string& ext) {
    if (ext == "aif") {
        return SF_FORMAT_AIFF;
    }
    if (ext == "ogg") {
        return SF_FORMAT_OGG;
    }
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0 || info.extension == nullptr) {
            continue;
        }
        if (ext == info.extension && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
            return info.format & SF_FORMAT_TYPEMASK;
        }
    }
    return 0;
}

// The 16-bit encoding that a container stores; Ogg holds only compressed audio.
int sndfile_subtype_for(int major) {
    if (major == SF_FORMAT_OGG) {
        return SF_FORMAT_VORBIS;
    }
    return SF_FORMAT_PCM_16;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs write_to(fd) on a fresh temporary file beside path and renames it to path only when the
// writer and the close succeeded, so readers of path see the old file or the complete new one.
bool write_through_temporary(const std::string& path, const std::function<bool(int, std::string&)>& write_to,
                             std::string& error) {
    // Devices and pipes (/dev/null, /dev/stdout) cannot be replaced by a rename: write to them in place.
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) {
            error = path + ": cannot write: " + system_error();
            return false;
        }
        std::string why;
        const bool ok = write_to(fd, why);
        close(fd);
        if (!ok) {
            error = path + ": cannot write: " + why;
        }
        return ok;
    }
    std::string temp = directory_of(path) + "/." + base_name_of(path) + ".tmp-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = path + ": cannot write: " + system_error();
        return false;
    }
    temp.assign(name.data());
    std::string why;
    bool ok = write_to(fd, why);
    if (ok && fsync(fd) != 0) {
        ok = false;
        why = system_error();
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        why = system_error();
    }
    // mkstemp creates the file 0600; give it the usual permissions of a new file.
    if (ok) {
        const mode_t mask = umask(0);
        umask(mask);
        chmod(temp.c_str(), 0666 & ~mask);
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = system_error();
    }
    if (!ok) {
        unlink(temp.c_str());
        error = path + ": cannot write: " + why;
    }
    return ok;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, std::string& why) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            why = system_error();
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int16_t to_sample(double value, std::size_t& clipped) {
    const double scaled = std::nearbyint(value * 32768.0);
    if (scaled > 32767.0) {
        ++clipped;
        return 32767;
    }
    if (scaled < -32768.0) {
        ++clipped;
        return -32768;
    }
    return static_cast<std::int16_t>(scaled);
}

// Mixes interleaved channels to one by their mean.
std::vector<double> mix_to_mono(const std::vector<double>& interleaved, int channels) {
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<double> mono(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) {
            sum += interleaved[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        }
        mono[n] = sum / channels;
    }
    return mono;
}

bool resample_to_8k(const std::vector<double>& in, double rate, std::vector<double>& out, std::string& why) {
    const double ratio = sample_rate / rate;
    out.assign(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16, 0.0);
    std::size_t done_out = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t failure = soxr_oneshot(rate, sample_rate, 1, in.data(), in.size(), nullptr, out.data(),
                                              out.size(), &done_out, &io, &quality, nullptr);
    if (failure != nullptr) {
        why = failure;
        return false;
    }
    out.resize(done_out);
    return true;
}

bool read_sndfile(const std::string& path, std::vector<std::int16_t>& samples, std::vector<std::string>& notes,
                  std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = path + ": cannot read: " + system_error();
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        error = path + ": not a known audio or bitstream format (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        error = path + ": audio without channels or sample rate";
        return false;
    }
    bool ok = true;
    if (info.channels == 1 && info.samplerate == sample_rate) {
        // Already what the codec takes: read the 16-bit values directly so nothing is rounded twice.
        samples.assign(static_cast<std::size_t>(info.frames), 0);
        const sf_count_t got = sf_read_short(file, samples.data(), info.frames);
        if (got != info.frames) {
            ok = false;
            error = path + ": truncated or corrupt audio at sample " + std::to_string(got);
        }
    } else {
        std::vector<double> interleaved(static_cast<std::size_t>(info.frames) *
                                        static_cast<std::size_t>(info.channels));
        const sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
        if (got != info.frames) {
            ok = false;
            error = path + ": truncated or corrupt audio at sample frame " + std::to_string(got);
        }
        std::vector<double> mono = info.channels == 1 ? interleaved : mix_to_mono(interleaved, info.channels);
        if (ok && info.channels != 1) {
            notes.push_back("mixed " + std::to_string(info.channels) + " channels to mono");
        }
        if (ok && info.samplerate != sample_rate) {
            std::vector<double> resampled;
            std::string why;
            if (!resample_to_8k(mono, info.samplerate, resampled, why)) {
                ok = false;
                error = path + ": cannot resample: " + why;
            }
            mono.swap(resampled);
            notes.push_back("resampled " + std::to_string(info.samplerate) + " Hz to 8000 Hz");
        }
        std::size_t clipped = 0;
        samples.resize(mono.size());
        for (std::size_t n = 0; n < mono.size(); ++n) {
            samples[n] = to_sample(mono[n], clipped);
        }
        if (clipped > 0) {
            notes.push_back("clipped " + std::to_string(clipped) + " samples after conversion");
        }
    }
    sf_close(file);
    return ok;
}

bool write_sndfile(int fd, int major, const std::vector<std::int16_t>& samples, std::string& why) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    info.format = major | sndfile_subtype_for(major);
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        why = sf_strerror(nullptr);
        return false;
    }
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_write_short(file, samples.data(), count);
    bool ok = written == count;
    if (!ok) {
        why = sf_strerror(file);
    }
    if (sf_close(file) != 0 && ok) {
        ok = false;
        why = "libsndfile could not finish the file";
    }
    return ok;
}

}  // namespace

std::string extension_of(const std::string& path) {
    const std::string base = base_name_of(path);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return base.substr(dot + 1);
}

std::optional<file_type> file_type_from_name(const std::string& name) {
    const std::string ext = lower(name);
    if (ext.empty()) {
        return std::nullopt;
    }
    if (ext == "raw" || ext == "sln" || ext == "pcm") {
        return file_type{file_format::raw, 0};
    }
    if (ext == "bit") {
        return file_type{file_format::bit, 0};
    }
    if (ext == "g729") {
        return file_type{file_format::g729, 0};
    }
    const int major = sndfile_major_for_extension(ext);
    if (major == 0) {
        return std::nullopt;
    }
    SF_INFO check{};
    check.samplerate = sample_rate;
    check.channels = 1;
    check.format = major | sndfile_subtype_for(major);
    if (sf_format_check(&check) == 0) {
        return std::nullopt;
    }
    return file_type{file_format::audio, major};
}

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    data.clear();
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = path + ": cannot read: " + system_error();
        return false;
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = path + ": cannot read: " + system_error();
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
    close(fd);
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error) {
    return write_through_temporary(
        path, [&](int fd, std::string& why) { return write_all(fd, data.data(), data.size(), why); }, error);
}

bool parse_raw_samples(const std::vector<std::uint8_t>& data, std::vector<std::int16_t>& samples,
                       std::string& error) {
    if (data.size() % 2 != 0) {
        error = "byte " + std::to_string(data.size() - 1) + ": odd length, half a 16-bit sample at the end";
        return false;
    }
    samples.resize(data.size() / 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * n] | (data[2 * n + 1] << 8)));
    }
    return true;
}

std::vector<std::uint8_t> format_raw_samples(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> data(samples.size() * 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const auto value = static_cast<std::uint16_t>(samples[n]);
        data[2 * n] = static_cast<std::uint8_t>(value & 0xFF);
        data[2 * n + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return data;
}

bool read_audio(const std::string& path, const file_type& type, std::vector<std::int16_t>& samples,
                std::vector<std::string>& notes, std::string& error) {
    samples.clear();
    if (type.format == file_format::raw) {
        std::vector<std::uint8_t> data;
        if (!read_file_bytes(path, data, error)) {
            return false;
        }
        std::string why;
        if (!parse_raw_samples(data, samples, why)) {
            error = path + ": " + why;
            return false;
        }
        return true;
    }
    return read_sndfile(path, samples, notes, error);
}

bool write_audio(const std::string& path, const file_type& type, const std::vector<std::int16_t>& samples,
                 std::string& error) {
    if (type.format == file_format::raw) {
        return write_file_atomically(path, format_raw_samples(samples), error);
    }
    const int major = type.sndfile_major != 0 ? type.sndfile_major : SF_FORMAT_WAV;
    return write_through_temporary(
        path, [&](int fd, std::string& why) { return write_sndfile(fd, major, samples, why); }, error);
}

int pad_to_frames(std::vector<std::int16_t>& samples) {
    const std::size_t rest = samples.size() % frame_length;
    if (rest == 0) {
        return 0;
    }
    const int zeros = frame_length - static_cast<int>(rest);
    samples.insert(samples.end(), static_cast<std::size_t>(zeros), 0);
    return zeros;
}

}  // namespace g729::tools
