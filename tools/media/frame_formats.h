// Coded speech on disk, a frame at a time: the serial .bit format of the G.729 test streams and the
// packed .g729 format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/coded_frame.h"

namespace g729::tools {

inline constexpr std::uint16_t bit_sync_good = 0x6B21;
inline constexpr std::uint16_t bit_sync_bad = 0x6B20;
inline constexpr std::uint16_t bit_zero = 0x007F;
inline constexpr std::uint16_t bit_one = 0x0081;
inline constexpr int bit_speech_size = 80;
inline constexpr int bit_sid_size = 15;
inline constexpr int bit_sid_size_with_fill = 16;

// One frame of either format from the front of data, which holds left bytes (all that remain, or at
// least a whole frame's worth); index and offset only name the frame in error. used is its size.
[[nodiscard]] bool parse_bit_frame(const std::uint8_t* data, std::size_t left, std::size_t index, std::size_t offset,
                                   coded_frame& frame, std::size_t& used, std::string& error);
[[nodiscard]] bool parse_g729_frame(const std::uint8_t* data, std::size_t left, std::size_t index, std::size_t offset,
                                    coded_frame& frame, std::size_t& used, std::string& error);
// The most bytes either format's frame takes: a .bit speech frame's header and 80 bit words.
inline constexpr std::size_t max_stored_frame_bytes = 4 + 2 * bit_speech_size;

void append_bit_frame(const coded_frame& frame, std::vector<std::uint8_t>& data);
// A .g729 frame; last says whether it ends the file, where alone a SID frame can stand.
[[nodiscard]] bool append_g729_frame(const coded_frame& frame, std::size_t index, bool last,
                                     std::vector<std::uint8_t>& data, std::string& error);

}  // namespace g729::tools
