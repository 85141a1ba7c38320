// The RTP fixed header with its CSRC list, header extension and padding, and the test that tells
// RTCP (which shares the ports of RTP under RFC 5761) from RTP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/capture/packet_layers.h"

namespace g729::tools::capture {

struct rtp_header {
    bool marker = false;
    std::uint8_t payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    byte_span payload;  // after the CSRCs and extension, without padding
};

enum class rtp_result {
    ok,
    not_rtp,  // not version 2, or a header that does not fit its packet
    rtcp,     // second byte 192..223: RTCP packet types
};

inline constexpr std::size_t rtp_fixed_header = 12;

// Parses a UDP payload as one RTP packet. A payload that the capture's snap length cut (cut) has
// lost its end, and with it the padding count, so its payload is what remains after the header.
[[nodiscard]] rtp_result parse_rtp(byte_span packet, bool cut, rtp_header& header);

}  // namespace g729::tools::capture
