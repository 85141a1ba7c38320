// The decoder's frames of one RTP stream, a frame at a time: every 10 ms slot from the first packet
// to the last, filled by RTP timestamp (or, for a stream whose timestamps cannot be believed, by
// sequence number and payload size), with what the network did to the stream told as events.
// Packets wait in a reorder window of bounded size and leave it in sequence once a later one has
// pushed them out, so that memory stays flat whatever the length of the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "tools/capture/rtp_packet_view.h"
#include "tools/capture/rtp_streams.h"
#include "tools/capture/stream_statistics.h"
#include "tools/media/coded_frame.h"

namespace g729::tools::capture {

enum class event_kind {
    lost,          // sequence numbers missing between two packets
    malformed,     // a payload that is no G.729 layout: its frames concealed
    cut,           // a payload that the snap length cut: its frames concealed
    duplicate,     // a second copy, dropped
    jump,          // a timestamp step beyond the bound, or beyond the capture time between the packets
    out_of_place,  // a packet whose time lies before the stream's start or on frames already given out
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

// Timestamp steps beyond this (in RTP units: 60 s) are not believed.
inline constexpr std::int64_t max_timestamp_step = 60 * 8000;
// Nor steps that would take a stream past a day of frames.
inline constexpr std::int64_t max_stream_frames = 24 * 3600 * 100;
// Nor a step longer than the capture time between the two packets allows, beyond this slack for
// the network's jitter (RTP units: 2 s): a silence the capture does not hold is a jump to report.
inline constexpr std::int64_t capture_time_slack = 2 * 8000;
// Packets held back for reordering: at 20 ms a packet, over a second of the call.
inline constexpr std::size_t reorder_window = 64;
// Events kept to be listed; the rest are counted.
inline constexpr std::size_t max_kept_events = 100;

struct placement_limits {
    std::int64_t max_step = max_timestamp_step;  // RTP units
    std::int64_t max_frames = max_stream_frames;
    std::size_t window = reorder_window;
};

enum class placement_mode {
    timestamp,  // slots by RTP timestamp
    sequence,   // slots by sequence number and the frames each packet carries; losses sized like
                // the packet before them; silences cannot be told and are closed up
};

using frame_sink = std::function<void(const coded_frame&)>;

struct held_packet {
    std::uint64_t number = 0;
    std::int64_t capture_ns = 0;
    std::uint32_t timestamp = 0;
    bool cut = false;
    std::size_t claimed = 0;
    std::vector<std::uint8_t> payload;
};

struct frame_placer {
    placement_mode mode = placement_mode::timestamp;
    placement_limits limits;
    sequence_tracker sequence;
    std::map<std::int64_t, held_packet> window;  // by extended sequence number
    bool started = false;                        // a packet has left the window
    std::int64_t start_ns = 0;                   // capture time of frame 0
    std::int64_t emitted = 0;                    // frames handed out
    // The packet that left the window last.
    std::int64_t last_extended = 0;
    std::int64_t last_position = 0;  // RTP units from frame 0
    std::int64_t last_frames = 0;
    std::int64_t last_ns = 0;
    std::uint32_t last_timestamp = 0;
    std::uint64_t last_number = 0;
    bool last_good = false;            // placed with a payload of G.729 layout
    std::vector<stream_event> events;  // the first max_kept_events
    std::size_t event_count = 0;
};

void start_placer(frame_placer& placer, placement_mode mode, const placement_limits& limits = {});
// Takes the stream's next packet in arrival order; frames that can no longer change go to sink.
void place_packet(frame_placer& placer, const rtp_packet_view& packet, const frame_sink& sink);
// Lets the rest of the window out at the end of the stream.
void finish_placer(frame_placer& placer, const frame_sink& sink);

struct placed_stream {
    std::vector<coded_frame> frames;
    std::int64_t start_ns = 0;
    std::vector<stream_event> events;
};

// A kept stream through the same placer, every frame collected: for the tests and the fuzzer.
[[nodiscard]] placed_stream place_frames(const rtp_stream& stream, const placement_limits& limits = {},
                                         placement_mode mode = placement_mode::timestamp);

}  // namespace g729::tools::capture
