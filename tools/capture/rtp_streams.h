// The RTP streams of a capture: one per source, destination, SSRC and payload type, with its packets
// in the order they arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "tools/capture/packet_layers.h"
#include "tools/capture/rtp_header.h"

namespace g729::tools::capture {

struct rtp_packet_record {
    std::uint64_t number = 0;  // 1-based position in the capture, as packet tools count
    std::int64_t capture_ns = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    bool marker = false;
    // The snap length cut the packet: payload holds what was kept, claimed what was sent.
    bool cut = false;
    std::size_t claimed = 0;
    std::vector<std::uint8_t> payload;
};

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

struct rtp_stream {
    stream_key key;
    std::vector<rtp_packet_record> packets;  // arrival order
};

// Streams in the order of their first packet.
struct stream_table {
    std::vector<rtp_stream> streams;
    std::map<stream_key, std::size_t> index;
};

// Files the packet under its stream, starting a stream for a new key (a new SSRC among them).
void add_packet(stream_table& table, const stream_key& key, const rtp_header& header, std::uint64_t number,
                std::int64_t capture_ns, bool cut, std::size_t claimed);

// True when b carries the other direction of a's call: addresses and ports swapped.
[[nodiscard]] bool is_reverse_direction(const rtp_stream& a, const rtp_stream& b);

}  // namespace g729::tools::capture
