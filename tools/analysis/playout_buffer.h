// The playout (jitter) buffer of a phone, driven by the capture's arrival times: each talkspurt is
// played from its first packet's arrival plus the buffer's depth, each later packet of it at its
// place in the talkspurt after that; a packet that arrives after its playout time is late and its
// frames are concealed. A fixed buffer keeps its depth; an adaptive one sets it anew at each
// talkspurt start from the spread of arrival times it saw, within bounds, as phones do.
#pragma once

#include <cstdint>

namespace g729::tools::analysis {

enum class playout_mode { fixed, adaptive };

struct playout_settings {
    playout_mode mode = playout_mode::adaptive;
    double initial_ms = 60.0;  // the fixed depth, or where the adaptive one starts
    double min_ms = 20.0;      // adaptive bounds
    double max_ms = 200.0;
};

struct playout_buffer {
    playout_settings settings;
    bool started = false;
    double depth_ms = 0.0;
    // The talkspurt in play: its first packet's sequence number and arrival, and its packets' time.
    std::int64_t anchor_sequence = 0;
    double anchor_arrival_ms = 0.0;
    double packet_ms = 20.0;
    // How far the talkspurt's packets came after (positive) or before their even arrival.
    double earliest_ms = 0.0;
    double latest_ms = 0.0;
    bool late_in_talkspurt = false;
    // Over the call, per packet: the depth in effect.
    double depth_sum_ms = 0.0;
    double depth_max_ms = 0.0;
    std::uint64_t packets = 0;
    std::uint64_t late = 0;
};

void start_playout(playout_buffer& buffer, const playout_settings& settings);

struct playout_verdict {
    bool late = false;
    double playout_ms = 0.0;  // when its first frame was due, arrival clock
    double depth_ms = 0.0;
};

// How a packet stands to the ones before it.
enum class packet_start {
    within,     // follows the packet before in the same run of audio
    resumed,    // after silence (a SID, or a gap in the timestamps): played from its own arrival
    talkspurt,  // speech after silence, or marked: an adaptive buffer sets its depth anew here
};

// One packet in arrival order: its sequence number with wraps, its arrival (ms, any origin) and the
// audio it carries (ms).
[[nodiscard]] playout_verdict play_packet(playout_buffer& buffer, std::int64_t sequence, double arrival_ms,
                                          double packet_ms, packet_start start);

[[nodiscard]] double mean_depth_ms(const playout_buffer& buffer);

}  // namespace g729::tools::analysis
