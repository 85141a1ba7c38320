// Files of the transcoder: which kind a name means, and whole signals in and out (for tests and small
// jobs; the transcoder itself streams through audio_reader and audio_writer).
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
// Text with ASCII capitals made small, as format names and extensions are compared.
[[nodiscard]] std::string lowercase(std::string text);
// The extension of a path ("in.WAV" -> "WAV"), empty when there is none.
[[nodiscard]] std::string extension_of(const std::string& path);

// Whole files as bytes ("-" for the standard streams); false with a message naming the file on
// failure. Writing goes through a temporary file, so a failure leaves the old file as it was.
[[nodiscard]] bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& error);
[[nodiscard]] bool write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& data,
                                         std::string& error);

// Headerless little-endian 16-bit samples; an odd byte count is a fault.
[[nodiscard]] bool parse_raw_samples(const std::vector<std::uint8_t>& data, std::vector<std::int16_t>& samples,
                                     std::string& error);
[[nodiscard]] std::vector<std::uint8_t> format_raw_samples(const std::vector<std::int16_t>& samples);

// Audio as 8 kHz mono 16-bit samples. Audio of another rate or channel count is mixed to mono and
// resampled; each conversion made is described in notes. Errors name the file.
[[nodiscard]] bool read_audio(const std::string& path, const file_type& type, std::vector<std::int16_t>& samples,
                              std::vector<std::string>& notes, std::string& error);
[[nodiscard]] bool write_audio(const std::string& path, const file_type& type, const std::vector<std::int16_t>& samples,
                               std::string& error);

// Pads samples with zeros to whole 80-sample frames; returns how many zeros were added.
int pad_to_frames(std::vector<std::int16_t>& samples);

}  // namespace g729::tools
