// RTP payload types by the static assignments of RFC 3551, for naming a stream and for telling how
// many timestamp units a payload of some size should advance its stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace g729::tools::capture {

struct payload_type_info {
    const char* name = nullptr;  // nullptr: unassigned, reserved or dynamic
    int clock_rate = 0;          // Hz; 0 when the assignment leaves it open
};

[[nodiscard]] payload_type_info static_payload_type(std::uint8_t type);

// "PCMU", "G729", "dynamic", "unassigned", ...
[[nodiscard]] const char* payload_type_name(std::uint8_t type);

enum class payload_codec {
    g729,   // the payload type given as G.729
    pcmu,   // 0: one byte a sample
    pcma,   // 8: one byte a sample
    g722,   // 9: one byte a timestamp unit (its clock runs at 8000 though it samples at 16000)
    gsm,    // 3: 33-byte frames of 160 units
    other,  // units per payload byte unknown here
};

[[nodiscard]] payload_codec codec_of(std::uint8_t type, int g729_payload_type);

// Timestamp units that a payload of this many bytes spans, or 0 when it cannot be told.
[[nodiscard]] std::int64_t payload_units(payload_codec codec, std::size_t bytes);

}  // namespace g729::tools::capture
