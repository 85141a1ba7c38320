// One pass over a capture that dispatches each RTP packet to its stream's state: the streams'
// statistics kept up as the packets come, and a seam through which any per-stream analysis sees
// the same packets in the same order. Memory grows with the number of streams, not of packets.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "tools/capture/capture_reader.h"
#include "tools/capture/rtp_packet_view.h"
#include "tools/capture/stream_statistics.h"

namespace g729::tools::capture {

struct stream_state {
    std::size_t index = 0;  // 1-based, in the order of first packets, as --stream takes it
    stream_key key;
    stream_tracker tracker;  // statistics so far, the packet being handed on included
};

// Called for every RTP packet after its stream's state has taken it. The view's payload is valid
// only during the call.
using packet_observer = std::function<void(stream_state&, const rtp_packet_view&)>;

// Streams followed at most: a few hundred bytes each, so that a capture of ever new SSRCs or ports
// cannot take more memory than this many streams do. Packets of streams beyond it are counted.
inline constexpr std::size_t max_streams = 65536;

struct capture_scan {
    capture_result result;
    std::deque<stream_state> streams;  // a deque: states stay where they are as streams are added
    std::map<stream_key, std::size_t> index;
    std::size_t beyond_streams = 0;  // RTP packets of streams past max_streams, not followed
};

// Reads stream from where it stands to its end. False, with a message, when it is no capture at
// all; a capture that stops making sense midway gives true and scan.result.stopped.
[[nodiscard]] bool scan_capture(std::FILE* stream, const reader_options& options, int g729_payload_type,
                                capture_scan& scan, const packet_observer& observer, std::string& error);

// The state of a stream by its 1-based index; nullptr when there is none.
[[nodiscard]] const stream_state* stream_by_index(const capture_scan& scan, std::size_t index);

// True when b carries the other direction of a's call: addresses and ports swapped.
[[nodiscard]] bool is_reverse_direction(const stream_key& a, const stream_key& b);

}  // namespace g729::tools::capture
