/*
 * Maps names to the format and sample encoding they stand for. file_type_from_name lowercases its
 * argument, tries the transcoder's own names first and only then looks for a libsndfile container
 * with that extension, which must also pass sf_format_check as mono at the tool's sample rate.
 * Encoding names go through one table that serves both the lookup and the listing. No state is
 * kept between calls, so they may come in any order.
 */
#include "tools/media/file_types.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace g729::tools {

std::string lowercase(std::string text)
{
    for (char& c : text) {
        // std::tolower is undefined for negative values other than EOF, so where char is signed a
        // byte above 127 has to go through unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

namespace {

// libsndfile's own list of containers, matched by their usual extension.
int sndfile_major_for_extension(const std::string& ext)
{
    // The loop below compares with the one extension libsndfile gives each container, so other
    // spellings need a case of their own ahead of it.
    if (ext == "aif") {
        return SF_FORMAT_AIFF;
    }
    if (ext == "ogg" || ext == "oga" || ext == "opus") {
        return SF_FORMAT_OGG;
    }
    // libsndfile lists MPEG audio by no extension of its own.
    if (ext == "mp3") {
        return SF_FORMAT_MPEG;
    }
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field carries the index in and the container's code out, so it is set anew for each
        // query. The first container with a matching extension wins.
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
    // The directory is cut off first so that a dot in it does not count: "v1.2/take" has no
    // extension. Nor has ".bit", whose only dot leads the name, while "a.b.wav" gives "wav".
    const std::string base = base_name_of(path);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return base.substr(dot + 1);
}

int default_encoding_for(int major)
{
    // Ogg and MPEG hold compressed audio, so 16-bit PCM cannot be their default.
    if (major == SF_FORMAT_OGG) return SF_FORMAT_VORBIS;
    if (major == SF_FORMAT_MPEG) return SF_FORMAT_MPEG_LAYER_III;
    return SF_FORMAT_PCM_16;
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
    // An .opus file is Ogg holding Opus, not Vorbis.
    return file_type{file_format::audio, major, ext == "opus" ? SF_FORMAT_OPUS : 0};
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
    // Table order with the aliases kept, so both "mu-law" and "ulaw" are listed.
    for (const encoding_name& e : encodings) {
        names.emplace_back(e.name);
    }
    return names;
}

}  // namespace g729::tools
