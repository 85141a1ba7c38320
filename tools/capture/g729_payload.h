// How G.729 frames sit in one RTP payload (RFC 3551): zero or more 10-byte frames, then at most one
// 2-byte SID frame.
#pragma once

#include <cstddef>

namespace g729::tools::capture {

inline constexpr std::size_t payload_speech_bytes = 10;
inline constexpr std::size_t payload_sid_bytes = 2;
inline constexpr int samples_per_frame = 80;  // RTP timestamp units of one frame

struct payload_layout {
    bool valid = false;
    std::size_t speech = 0;  // frames
    bool sid = false;        // one SID frame after them
};

[[nodiscard]] constexpr payload_layout layout_of_payload(std::size_t bytes)
{
    const std::size_t rest = bytes % payload_speech_bytes;
    if (rest == 0) return {true, bytes / payload_speech_bytes, false};
    if (rest == payload_sid_bytes) return {true, bytes / payload_speech_bytes, true};
    return {};
}

}  // namespace g729::tools::capture
