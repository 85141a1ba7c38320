// Coded speech on disk: the serial .bit format of the G.729 test streams and the packed .g729 format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace g729::tools {

enum class frame_kind {
    speech,         // 10 bytes
    sid,            // 2 bytes, fill bit 0
    untransmitted,  // nothing sent during silence
    missing,        // lost or damaged on the way
};

struct coded_frame {
    frame_kind kind = frame_kind::missing;
    std::array<std::uint8_t, 10> bytes{};
};

// Bytes that the frame occupies as a codec payload: 10, 2, or 0 for frames that carry nothing.
[[nodiscard]] int payload_length(const coded_frame& frame);

inline constexpr std::uint16_t bit_sync_good = 0x6B21;
inline constexpr std::uint16_t bit_sync_bad = 0x6B20;
inline constexpr std::uint16_t bit_zero = 0x007F;
inline constexpr std::uint16_t bit_one = 0x0081;
inline constexpr int bit_speech_size = 80;
inline constexpr int bit_sid_size = 15;
inline constexpr int bit_sid_size_with_fill = 16;

// Parses a whole .bit file. On a truncated or corrupt file returns false and leaves in error a
// message that names the frame and the byte offset; frames then holds the frames before the fault.
[[nodiscard]] bool parse_bit_stream(const std::vector<std::uint8_t>& data, std::vector<coded_frame>& frames,
                                    std::string& error);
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
