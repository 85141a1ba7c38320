// Whole signals in and out (for small jobs such as a capture's streams; the transcoder itself streams
// through audio_reader and audio_writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/file_types.h"

namespace g729::tools {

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
