// What a receiver learns of an RTP stream: packets put in sequence across the 16-bit wrap, the
// lost, duplicated and reordered ones, and the interarrival jitter as RFC 3550 computes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/capture/rtp_streams.h"

namespace g729::tools::capture {

struct packet_order {
    std::vector<std::int64_t> extended;    // per packet (arrival order): sequence number with its wraps
    std::vector<std::size_t> in_sequence;  // indices of the distinct packets by extended sequence number
    std::vector<std::size_t> duplicates;   // indices of later copies of a packet already received
    std::vector<std::size_t> reordered;    // indices of packets that came after a later-numbered one
};

[[nodiscard]] packet_order order_packets(const rtp_stream& stream);

struct stream_statistics {
    std::size_t packets = 0;  // as captured, copies included
    std::size_t speech_frames = 0;
    std::size_t sid_frames = 0;
    std::size_t lost = 0;  // sequence numbers never seen between the first and the last
    std::size_t duplicates = 0;
    std::size_t reordered = 0;
    std::size_t malformed = 0;  // payloads that are no G.729 layout
    std::size_t cut = 0;        // payloads that the snap length cut
    std::int64_t first_ns = 0;
    std::int64_t last_ns = 0;
    double jitter = 0.0;  // RTP timestamp units (1/8000 s)
};

[[nodiscard]] stream_statistics compute_statistics(const rtp_stream& stream, const packet_order& order);

// One step of the RFC 3550 estimator: transit difference d in timestamp units.
[[nodiscard]] double next_jitter(double jitter, double d);

}  // namespace g729::tools::capture
