// The tool's coded frame: what a frame carries and how it travels, whatever file or packet holds it.
#pragma once

#include <array>
#include <cstdint>

#include "g729/g729.h"

namespace g729::tools {

// Samples that one frame codes, and the bytes of a speech frame.
inline constexpr int frame_length = G729_FRAME_SAMPLES;
inline constexpr int speech_frame_bytes = G729_SPEECH_FRAME_BYTES;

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
[[nodiscard]] inline int payload_length(const coded_frame& frame)
{
    switch (frame.kind) {
        case frame_kind::speech:
            return 10;
        case frame_kind::sid:
            return 2;
        default:
            return 0;
    }
}

}  // namespace g729::tools
