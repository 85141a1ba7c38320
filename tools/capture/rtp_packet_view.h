// One RTP packet as the capture reader hands it on, in capture order, before anything is kept: the
// flow that the streams' statistics, their placement and any per-stream analysis all consume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "tools/capture/packet_layers.h"

namespace g729::tools::capture {

// What tells one RTP stream from another: a new SSRC or payload type on the same ports is a new stream.
struct stream_key {
    endpoint source;
    endpoint destination;
    std::uint32_t ssrc = 0;
    std::uint8_t payload_type = 0;

    bool operator<(const stream_key& other) const
    {
        return std::tie(source, destination, ssrc, payload_type) <
               std::tie(other.source, other.destination, other.ssrc, other.payload_type);
    }
};

struct rtp_packet_view {
    std::uint64_t number = 0;  // 1-based position in the capture, as packet tools count
    std::int64_t capture_ns = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    bool marker = false;
    // Valid only during the call it is handed to: the reader's buffer is reused for the next packet.
    byte_span payload;
    // The snap length cut the packet: payload holds what was kept, claimed what was sent.
    bool cut = false;
    std::size_t claimed = 0;
    stream_key key;
};

}  // namespace g729::tools::capture
