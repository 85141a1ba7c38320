// The decoder's frames of one RTP stream: every 10 ms slot from the first packet to the last, filled
// by RTP timestamp, with what the network did to the stream told as events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/capture/rtp_streams.h"
#include "tools/capture/stream_statistics.h"
#include "tools/media/coded_frame.h"

namespace g729::tools::capture {

enum class event_kind {
    lost,          // sequence numbers missing between two packets
    malformed,     // a payload that is no G.729 layout: its frames concealed
    cut,           // a payload that the snap length cut: its frames concealed
    duplicate,     // a second copy, dropped
    jump,          // a timestamp step beyond the bound, closed up instead of filled
    out_of_place,  // a packet whose time lies before the stream's start or on frames already filled
};

struct stream_event {
    event_kind kind = event_kind::lost;
    std::uint64_t packet = 0;          // the packet concerned; for lost, the first one after the loss
    std::uint64_t after = 0;           // lost: the last packet before the loss
    std::uint16_t first_sequence = 0;  // lost: the first missing number
    std::size_t count = 0;             // lost: packets; malformed and cut: payload bytes
    std::size_t frames = 0;            // frames concealed for it
    double seconds = 0.0;              // jump: its size
};

struct placed_stream {
    std::vector<coded_frame> frames;
    std::int64_t start_ns = 0;  // capture time of frame 0
    std::vector<stream_event> events;
};

// Timestamp steps beyond this (in RTP units: 60 s) are not believed.
inline constexpr std::int64_t max_timestamp_step = 60 * 8000;
// Nor steps that would take a stream past a day of frames: a string of steps just under the bound
// must not make a small capture allocate hours of audio.
inline constexpr std::int64_t max_stream_frames = 24 * 3600 * 100;

struct placement_limits {
    std::int64_t max_step = max_timestamp_step;  // RTP units
    std::int64_t max_frames = max_stream_frames;
};

// Slots between two packets become untransmitted frames when no sequence number is missing between
// them (the sender kept silent), missing frames otherwise; malformed and cut payloads leave their
// frames missing.
// Steps beyond the limits are closed up and reported as jumps.
[[nodiscard]] placed_stream place_frames(const rtp_stream& stream, const packet_order& order,
                                         const placement_limits& limits = {});

}  // namespace g729::tools::capture
