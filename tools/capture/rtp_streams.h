// The RTP streams of a capture: one per source, destination, SSRC and payload type, with its packets
// in the order they arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "tools/capture/packet_layers.h"
#include "tools/capture/rtp_header.h"
#include "tools/capture/rtp_packet_view.h"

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

struct rtp_stream {
    stream_key key;
    std::vector<rtp_packet_record> packets;  // arrival order
};

// Streams in the order of their first packet.
struct stream_table {
    std::vector<rtp_stream> streams;
    std::map<stream_key, std::size_t> index;
};

// Files a copy of the packet under its stream, starting a stream for a new key (a new SSRC among
// them). For the tests and the fuzzer, which look at whole streams; the commands keep no packets.
void add_packet(stream_table& table, const rtp_packet_view& packet);
// A kept packet handed on again as the reader first gave it.
[[nodiscard]] rtp_packet_view view_of(const rtp_stream& stream, const rtp_packet_record& packet);

}  // namespace g729::tools::capture
