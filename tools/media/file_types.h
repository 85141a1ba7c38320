// Files of the transcoder: which kind a name means (format names, extensions, sample encodings).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace g729::tools {

enum class file_format {
    audio,    // anything libsndfile handles
    raw,      // headerless samples: 16-bit little-endian mono at 8000 Hz unless told otherwise
    bit,      // serial test-stream format
    g729,     // packed frames back to back
    capture,  // RTP in a pcap or pcapng packet capture
};

struct file_type {
    file_format format = file_format::audio;
    int sndfile_major = 0;  // libsndfile container for writing audio; 0 lets libsndfile detect on reading
    int encoding = 0;       // libsndfile subtype a name implies (mu-law for .ul); 0: the container's own
};

inline constexpr int sample_rate = 8000;

// A format name as given to --in-format/--out-format or as a file extension ("wav", "flac", "raw",
// "sln", "pcm", "ul", "al", "bit", "g729", "pcap", ...), case-insensitive; nullopt when unknown.
[[nodiscard]] std::optional<file_type> file_type_from_name(const std::string& name);
// A sample encoding as given to --encoding / --out-encoding ("s16", "float", "mu-law", ...), as a
// libsndfile subtype; 0 when unknown.
[[nodiscard]] int encoding_from_name(const std::string& name);
// The names encoding_from_name knows, for help and completion.
[[nodiscard]] std::vector<std::string> encoding_names();
// The subtype a container gets when none is asked for: 16-bit, or Vorbis for Ogg.
[[nodiscard]] int default_encoding_for(int major);

// Text with ASCII capitals made small, as format names and extensions are compared.
[[nodiscard]] std::string lowercase(std::string text);
// The extension of a path ("in.WAV" -> "WAV"), empty when there is none.
[[nodiscard]] std::string extension_of(const std::string& path);

}  // namespace g729::tools
