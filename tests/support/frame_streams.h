// Whole .bit and .g729 files parsed and formatted at once, for the tests and the fuzz target; the
// tool itself reads and writes a frame at a time (frame_files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/frame_formats.h"

namespace g729::tools {

// Parses a whole .bit file. On a truncated or corrupt file returns false and leaves in error a
// message that names the frame and the byte offset; frames then holds the frames before the fault.
[[nodiscard]] bool parse_bit_stream(const std::vector<std::uint8_t>& data, std::vector<coded_frame>& frames,
                                    std::string& error);
[[nodiscard]] std::vector<std::uint8_t> format_bit_stream(const std::vector<coded_frame>& frames);

// Parses a whole .g729 file, cut the way the g729tolin translator cuts one payload: 10 bytes while at
// least 10 remain, then 2 bytes when exactly 2 remain; any other remainder is a fault.
[[nodiscard]] bool parse_g729_stream(const std::vector<std::uint8_t>& data, std::vector<coded_frame>& frames,
                                     std::string& error);
// A .g729 file can only hold speech frames and one SID frame at its very end, because its reader
// cannot tell a SID frame in the middle from the start of a speech frame. Returns false (and says
// which frame) for anything else.
[[nodiscard]] bool format_g729_stream(const std::vector<coded_frame>& frames, std::vector<std::uint8_t>& data,
                                      std::string& error);

}  // namespace g729::tools
