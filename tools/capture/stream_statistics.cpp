/*
 * Keeps a stream's statistics up to date packet by packet, without storing packets. Each packet
 * first has its 16-bit sequence number placed on a running 64-bit scale, which tells new, late and
 * repeated ones apart; copies stop there, and the rest feed the payload counts, loss, jitter and
 * timestamp checks. Jitter and timestamps compare a packet with the last one that was not a copy,
 * so a tracker must be started once and then see its packets in arrival order.
 */
#include "tools/capture/stream_statistics.h"

#include <algorithm>
#include <cmath>

#include "tools/capture/g729_payload.h"

namespace g729::tools::capture {

namespace {

constexpr double timestamp_rate = 8000.0;

// Capture time in RTP timestamp units, relative to the first packet so that the double keeps its
// precision whatever the epoch.
double arrival_units(std::int64_t capture_ns, std::int64_t origin_ns)
{
    // The subtraction is done in integers, before any rounding; 20 ms comes to 160 units.
    return static_cast<double>(capture_ns - origin_ns) * (timestamp_rate / 1e9);
}

void count_payload(stream_tracker& tracker, const rtp_packet_view& packet)
{
    stream_statistics& stats = tracker.stats;
    stats.payload_bytes += packet.payload.size;
    // A cut payload's length is not the one sent, so no frames are counted from it, though its
    // kept bytes are.
    if (packet.cut) {
        ++stats.cut;
        return;
    }
    if (tracker.codec != payload_codec::g729) return;
    const payload_layout layout = layout_of_payload(packet.payload.size);
    if (!layout.valid) {
        ++stats.malformed;
        return;
    }
    stats.speech_frames += layout.speech;
    stats.sid_frames += layout.sid ? 1 : 0;
}

// A sender stamps each packet with the time of its first sample: the next packet in sequence comes
// at least as many units later as this one carried. Silence may make the step longer, never shorter.
void check_timestamp(stream_tracker& tracker, const rtp_packet_view& packet, std::int64_t extended)
{
    stream_statistics& stats = tracker.stats;
    if (extended != tracker.previous_extended + 1) return;
    ++stats.timestamp_steps;
    // The signed difference survives the timestamp's wrap: from 4294967200 to 64 is a step of 160.
    const auto step = static_cast<std::int32_t>(packet.timestamp - tracker.previous_timestamp);
    std::size_t* fault = nullptr;
    if (step == 0) {
        fault = &stats.frozen;
    } else if (step < 0) {
        fault = &stats.backwards;
    } else if (step < tracker.previous_units) {
        fault = &stats.short_steps;
    }
    if (fault == nullptr) return;
    ++*fault;
    if (timestamp_faults(stats) == 1) stats.first_fault = packet.number;
}

}  // namespace

sequence_step track_sequence(sequence_tracker& tracker, std::uint16_t sequence)
{
    sequence_step step;
    if (!tracker.started) {
        tracker.started = true;
        tracker.highest = sequence;
        tracker.lowest = sequence;
        tracker.distinct = 1;
        tracker.seen.set(sequence % sequence_history);
        step.extended = sequence;
        return step;
    }
    // The number is taken as the nearest to the highest so far: after 65535, a 2 is 3 ahead and
    // becomes 65538, while 65533 is 2 behind.
    const auto delta =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(tracker.highest)));
    step.extended = tracker.highest + delta;
    const auto history = static_cast<std::int64_t>(sequence_history);
    if (step.extended > tracker.highest) {
        // Numbers passed over are forgotten as the window moves.
        const std::int64_t advance = step.extended - tracker.highest;
        if (advance >= history) {
            tracker.seen.reset();
        } else {
            for (std::int64_t n = tracker.highest + 1; n <= step.extended; ++n) {
                tracker.seen.reset(static_cast<std::size_t>(n % history));
            }
        }
        tracker.highest = step.extended;
        tracker.seen.set(static_cast<std::size_t>(step.extended % history));
        ++tracker.distinct;
        return step;
    }
    // The highest number repeated is not behind, and falls through to the duplicate test.
    step.reordered = step.extended < tracker.highest;
    if (step.extended <= tracker.highest - history) {
        return step;  // too late to tell from a copy
    }
    // A number from before the first arrival can be negative, and so can its remainder: 65534
    // after a first 1 becomes -2, which this brings to slot history - 2.
    const auto bit = static_cast<std::size_t>(((step.extended % history) + history) % history);
    if (tracker.seen.test(bit)) {
        step.duplicate = true;
        step.reordered = false;
        return step;
    }
    tracker.seen.set(bit);
    ++tracker.distinct;
    // A packet older than the first arrival widens the range over which losses are counted.
    tracker.lowest = std::min(tracker.lowest, step.extended);
    return step;
}

void start_tracker(stream_tracker& tracker, payload_codec codec)
{
    tracker = stream_tracker{};
    tracker.codec = codec;
}

sequence_step track_packet(stream_tracker& tracker, const rtp_packet_view& packet)
{
    stream_statistics& stats = tracker.stats;
    const bool first = stats.packets == 0;
    ++stats.packets;
    stats.first_ns = first ? packet.capture_ns : std::min(stats.first_ns, packet.capture_ns);
    stats.last_ns = first ? packet.capture_ns : std::max(stats.last_ns, packet.capture_ns);
    const sequence_step step = track_sequence(tracker.sequence, packet.sequence);
    // A copy counts as a packet and can move the first and last times, but must not reach the
    // loss, jitter or timestamp figures.
    if (step.duplicate) {
        ++stats.duplicates;
        return step;
    }
    stats.reordered += step.reordered ? 1 : 0;
    count_payload(tracker, packet);
    const sequence_tracker& seq = tracker.sequence;
    // Worked out afresh each time, so a late packet takes back its loss: 10, 11, 14 span 5 with 3
    // seen, 2 lost; when 12 arrives, 1 is. The minimum keeps the unsigned result from wrapping.
    stats.lost = static_cast<std::size_t>(seq.highest - seq.lowest + 1) -
                 std::min<std::size_t>(seq.distinct, static_cast<std::size_t>(seq.highest - seq.lowest + 1));

    // In arrival order, copies left out: each packet's transit time against the one before it.
    if (!tracker.have_previous) {
        tracker.origin_ns = packet.capture_ns;
    } else {
        // Arrival spacing less timestamp spacing: packets 25 ms apart with a step of 160 give 200
        // - 160 = 40, which takes a jitter of 0 to 2.5.
        const double d = (arrival_units(packet.capture_ns, tracker.origin_ns) -
                          arrival_units(tracker.previous_ns, tracker.origin_ns)) -
                         static_cast<std::int32_t>(packet.timestamp - tracker.previous_timestamp);
        stats.jitter = next_jitter(stats.jitter, d);
        check_timestamp(tracker, packet, step.extended);
    }
    tracker.have_previous = true;
    tracker.previous_ns = packet.capture_ns;
    tracker.previous_timestamp = packet.timestamp;
    tracker.previous_extended = step.extended;
    // The units a cut packet carried are unknown; 0 keeps the next step from being called short.
    tracker.previous_units = packet.cut ? 0 : payload_units(tracker.codec, packet.payload.size);
    return step;
}

// Replays stored packets through the same tracker as a live scan, so both count by the same rules.
stream_statistics compute_statistics(const rtp_stream& stream, payload_codec codec)
{
    stream_tracker tracker;
    start_tracker(tracker, codec);
    for (const rtp_packet_record& packet : stream.packets) {
        track_packet(tracker, view_of(stream, packet));
    }
    return tracker.stats;
}

// Moves a sixteenth of the way to the new deviation, the running estimate of RFC 3550; the sign of
// d does not matter.
double next_jitter(double jitter, double d)
{
    return jitter + (std::fabs(d) - jitter) / 16.0;
}

}  // namespace g729::tools::capture
