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
#include "tools/audio_reader.h"
#include "tools/audio_writer.h"
#include "tools/byte_files.h"

namespace g729::tools {

std::string lowercase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

namespace {

// libsndfile's own list of containers, matched by their usual extension.
int sndfile_major_for_extension(const std::string& ext)
{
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

std::string base_name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct encoding_name {
    const char* name;
    int subtype;
};

constexpr encoding_name encodings[] = {
    {"s8", SF_FORMAT_PCM_S8},  {"u8", SF_FORMAT_PCM_U8},   {"s16", SF_FORMAT_PCM_16},    {"s24", SF_FORMAT_PCM_24},
    {"s32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT}, {"double", SF_FORMAT_DOUBLE}, {"mu-law", SF_FORMAT_ULAW},
    {"ulaw", SF_FORMAT_ULAW},  {"a-law", SF_FORMAT_ALAW},  {"alaw", SF_FORMAT_ALAW},
};

}  // namespace

std::string extension_of(const std::string& path)
{
    const std::string base = base_name_of(path);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return base.substr(dot + 1);
}

std::optional<file_type> file_type_from_name(const std::string& name)
{
    const std::string ext = lowercase(name);
    if (ext.empty()) {
        return std::nullopt;
    }
    if (ext == "raw" || ext == "sln" || ext == "pcm") {
        return file_type{file_format::raw, 0, 0};
    }
    // Telephony's headerless logarithmic samples.
    if (ext == "ul" || ext == "ulaw" || ext == "mulaw" || ext == "mu-law") {
        return file_type{file_format::raw, 0, SF_FORMAT_ULAW};
    }
    if (ext == "al" || ext == "alaw" || ext == "a-law") {
        return file_type{file_format::raw, 0, SF_FORMAT_ALAW};
    }
    if (ext == "bit") {
        return file_type{file_format::bit, 0, 0};
    }
    if (ext == "g729") {
        return file_type{file_format::g729, 0, 0};
    }
    if (ext == "pcap" || ext == "pcapng" || ext == "cap") {
        return file_type{file_format::capture, 0, 0};
    }
    const int major = sndfile_major_for_extension(ext);
    if (major == 0) {
        return std::nullopt;
    }
    SF_INFO check{};
    check.samplerate = sample_rate;
    check.channels = 1;
    check.format = major | default_encoding_for(major);
    if (sf_format_check(&check) == 0) {
        return std::nullopt;
    }
    return file_type{file_format::audio, major, 0};
}

int encoding_from_name(const std::string& name)
{
    const std::string key = lowercase(name);
    for (const encoding_name& e : encodings) {
        if (key == e.name) {
            return e.subtype;
        }
    }
    return 0;
}

std::vector<std::string> encoding_names()
{
    std::vector<std::string> names;
    for (const encoding_name& e : encodings) {
        names.emplace_back(e.name);
    }
    return names;
}

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& error)
{
    data.clear();
    input_file in;
    if (!open_input(in, path, error)) {
        error = path + ": " + error;
        return false;
    }
    std::uint8_t buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (!read_input(in, buffer, sizeof(buffer), got, error)) {
            error = path + ": " + error;
            close_input(in);
            return false;
        }
        if (got == 0) {
            break;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
    close_input(in);
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error)
{
    output_file out;
    if (!open_output(out, path, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!write_output(out, data.data(), data.size(), error)) {
        abandon_output(out);
        error = path + ": " + error;
        return false;
    }
    if (!commit_output(out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool parse_raw_samples(const std::vector<std::uint8_t>& data, std::vector<std::int16_t>& samples, std::string& error)
{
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

std::vector<std::uint8_t> format_raw_samples(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> data(samples.size() * 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const auto value = static_cast<std::uint16_t>(samples[n]);
        data[2 * n] = static_cast<std::uint8_t>(value & 0xFF);
        data[2 * n + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return data;
}

bool read_audio(const std::string& path, const file_type& type, std::vector<std::int16_t>& samples,
                std::vector<std::string>& notes, std::string& error)
{
    samples.clear();
    audio_reader reader;
    if (!open_audio_reader(reader, path, type, reader_settings{}, error)) {
        error = path + ": " + error;
        return false;
    }
    std::int16_t piece[4096];
    for (;;) {
        std::size_t got = 0;
        if (!read_audio_samples(reader, piece, 4096, got, error)) {
            error = path + ": " + error;
            close_audio_reader(reader);
            return false;
        }
        if (got == 0) {
            break;
        }
        samples.insert(samples.end(), piece, piece + got);
    }
    notes = reader_notes(reader);
    // The assumed rate of a headerless file is this function's promise, not news.
    notes.erase(
        std::remove_if(notes.begin(), notes.end(), [](const std::string& n) { return n.rfind("headerless", 0) == 0; }),
        notes.end());
    close_audio_reader(reader);
    return true;
}

bool write_audio(const std::string& path, const file_type& type, const std::vector<std::int16_t>& samples,
                 std::string& error)
{
    audio_writer writer;
    if (!open_audio_writer(writer, path, type, writer_settings{}, error) ||
        !write_audio_samples(writer, samples.data(), samples.size(), error)) {
        abandon_audio_writer(writer);
        error = path + ": " + error;
        return false;
    }
    if (!finish_audio_writer(writer, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

int pad_to_frames(std::vector<std::int16_t>& samples)
{
    const std::size_t rest = samples.size() % frame_length;
    if (rest == 0) {
        return 0;
    }
    const int zeros = frame_length - static_cast<int>(rest);
    samples.insert(samples.end(), static_cast<std::size_t>(zeros), 0);
    return zeros;
}

}  // namespace g729::tools
