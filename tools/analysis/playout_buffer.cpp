#include "tools/analysis/playout_buffer.h"

#include <algorithm>
#include <cmath>

namespace g729::tools::analysis {

namespace {

// An adaptive buffer keeps this much beyond the spread it saw, and moves by at most a step at a time.
constexpr double adaptive_margin_ms = 10.0;
constexpr double adaptive_step_ms = 20.0;

double next_adaptive_depth(const playout_buffer& buffer)
{
    const playout_settings& s = buffer.settings;
    double wanted = std::ceil((buffer.latest_ms - buffer.earliest_ms + adaptive_margin_ms) / 10.0) * 10.0;
    // Late packets mean the spread seen fell short: grow at least a step.
    if (buffer.late_in_talkspurt) wanted = std::max(wanted, buffer.depth_ms + adaptive_step_ms);
    // Shrinking a step at a time, so that one calm talkspurt does not undo what a rough one taught.
    wanted = std::max(wanted, buffer.depth_ms - adaptive_step_ms);
    return std::clamp(wanted, s.min_ms, s.max_ms);
}

}  // namespace

void start_playout(playout_buffer& buffer, const playout_settings& settings)
{
    buffer = playout_buffer{};
    buffer.settings = settings;
    buffer.depth_ms = settings.initial_ms;
    if (settings.mode == playout_mode::adaptive) {
        buffer.depth_ms = std::clamp(settings.initial_ms, settings.min_ms, settings.max_ms);
    }
}

playout_verdict play_packet(playout_buffer& buffer, std::int64_t sequence, double arrival_ms, double packet_ms,
                            packet_start start)
{
    if (!buffer.started || start != packet_start::within) {
        if (buffer.started && start == packet_start::talkspurt && buffer.settings.mode == playout_mode::adaptive) {
            buffer.depth_ms = next_adaptive_depth(buffer);
        }
        buffer.started = true;
        buffer.anchor_sequence = sequence;
        buffer.anchor_arrival_ms = arrival_ms;
        buffer.packet_ms = packet_ms > 0.0 ? packet_ms : 20.0;
        if (start != packet_start::resumed) {
            buffer.earliest_ms = 0.0;
            buffer.latest_ms = 0.0;
            buffer.late_in_talkspurt = false;
        }
    }
    const double even_arrival =
        buffer.anchor_arrival_ms + static_cast<double>(sequence - buffer.anchor_sequence) * buffer.packet_ms;
    const double off = arrival_ms - even_arrival;
    buffer.earliest_ms = std::min(buffer.earliest_ms, off);
    buffer.latest_ms = std::max(buffer.latest_ms, off);

    playout_verdict verdict;
    verdict.depth_ms = buffer.depth_ms;
    verdict.playout_ms = even_arrival + buffer.depth_ms;
    verdict.late = arrival_ms > verdict.playout_ms;
    buffer.late_in_talkspurt = buffer.late_in_talkspurt || verdict.late;
    buffer.late += verdict.late ? 1 : 0;
    ++buffer.packets;
    buffer.depth_sum_ms += buffer.depth_ms;
    buffer.depth_max_ms = std::max(buffer.depth_max_ms, buffer.depth_ms);
    return verdict;
}

double mean_depth_ms(const playout_buffer& buffer)
{
    return buffer.packets == 0 ? 0.0 : buffer.depth_sum_ms / static_cast<double>(buffer.packets);
}

}  // namespace g729::tools::analysis
