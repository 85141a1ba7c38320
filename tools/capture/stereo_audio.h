// The two directions of a call as one stereo file: left the first stream, right the second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/file_types.h"

namespace g729::tools::capture {

// Each channel starts at its own offset in samples (its capture time against the earlier one); the
// shorter side is filled with silence.
[[nodiscard]] std::vector<std::int16_t> interleave_channels(const std::vector<std::int16_t>& left,
                                                            std::size_t left_offset,
                                                            const std::vector<std::int16_t>& right,
                                                            std::size_t right_offset);

// Writes interleaved 8000 Hz stereo samples as type says (raw, or a libsndfile container).
[[nodiscard]] bool write_stereo_audio(const std::string& path, const file_type& type,
                                      const std::vector<std::int16_t>& interleaved, std::string& error);

}  // namespace g729::tools::capture
