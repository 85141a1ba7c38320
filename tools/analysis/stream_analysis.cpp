/*
 * Measures one RTP stream packet by packet: loss, bursts, reordering, duplicates, jitter,
 * timestamp faults and lateness against a modelled playout buffer. start_stream_analysis must come
 * first, then observe for each packet in capture order, then finish_stream_analysis, after which
 * the figures can be read. Sequence numbers are extended past 16 bits and kept in a sliding
 * window, so a number is judged received, late or lost only when it leaves the window or the
 * stream ends. The counters, the event list and the timeline bins all live in stream_analysis.
 */
#include "tools/analysis/stream_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/capture/g729_payload.h"
#include "tools/capture/stream_statistics.h"

namespace g729::tools::analysis {

namespace {

constexpr double units_per_ms = 8.0;  // RTP clock of narrowband audio: 8000 Hz
constexpr double timeline_bin_s = 0.1;

struct payload_facts {
    std::int64_t units = 0;  // timestamp units it carries; 0 when not known
    std::size_t speech = 0;
    bool sid = false;
    bool valid = true;
};

payload_facts facts_of(const stream_analysis& stream, const observed_packet& packet)
{
    payload_facts facts;
    if (stream.settings.codec == capture::payload_codec::g729) {
        const capture::payload_layout layout = capture::layout_of_payload(packet.payload_bytes);
        facts.valid = layout.valid && !packet.cut;
        facts.speech = layout.speech;
        facts.sid = layout.sid;
        // A cut packet is not valid but keeps its units: payload_bytes is then the claimed size,
        // so its place in time is still known. Two speech frames and a SID count as three frames.
        facts.units = layout.valid
                          ? static_cast<std::int64_t>(layout.speech + (layout.sid ? 1 : 0)) * capture::samples_per_frame
                          : 0;
    } else {
        facts.units = capture::payload_units(stream.settings.codec, packet.payload_bytes);
    }
    return facts;
}

double seconds_from_origin(const stream_analysis& stream, std::int64_t capture_ns)
{
    return static_cast<double>(capture_ns - stream.settings.origin_ns) / 1e9;
}

std::string sequence_range(std::int64_t first, std::size_t count)
{
    const auto low = static_cast<std::uint16_t>(first);
    // The casts bring extended numbers back to wire form: first 65534 with count 4 prints as
    // 65534-1.
    const auto high = static_cast<std::uint16_t>(first + static_cast<std::int64_t>(count) - 1);
    return count == 1 ? "seq " + std::to_string(low) : "seq " + std::to_string(low) + "-" + std::to_string(high);
}

// The loss or late verdict of one sequence number, for the burst ratio.
void chain_step(stream_analysis& stream, bool bad)
{
    if (stream.have_last) {
        stream.good_to_bad += !stream.last_bad && bad ? 1 : 0;
        stream.bad_to_good += stream.last_bad && !bad ? 1 : 0;
    }
    (bad ? stream.bad : stream.good) += 1;
    stream.last_bad = bad;
    stream.have_last = true;
}

void close_loss_run(stream_analysis& stream, const sequence_slot& after)
{
    // Called for each received number, so it returns at once when no loss is open. The run is
    // booked at the time and packet number of the packet that ended it, as lost packets have
    // neither.
    if (stream.run == 0) return;
    ++stream.burst_count;
    stream.burst_longest = std::max(stream.burst_longest, stream.run);
    stream.burst_total += stream.run;
    if (timeline_bin* bin = bin_at(stream.timeline, after.t)) bin->lost += stream.run;
    add_event(stream.events, {after.t, after.number, fault_kind::loss,
                              std::to_string(stream.run) + (stream.run == 1 ? " packet (" : " packets (") +
                                  sequence_range(stream.run_first, stream.run) + ") lost"});
    stream.run = 0;
}

// Judges the number at the window's base and moves the base on.
void judge_oldest(stream_analysis& stream)
{
    // window_base starts at the first packet's number and only grows, so the index is never
    // negative. The slot is cleared below because the number sequence_window further on will use
    // it.
    sequence_slot& slot = stream.window[static_cast<std::size_t>(stream.window_base) % sequence_window];
    if (slot.received) {
        close_loss_run(stream, slot);
    } else {
        if (stream.run == 0) stream.run_first = stream.window_base;
        ++stream.run;
    }
    // A late packet counts as bad here, as the listener misses it too, yet it does not extend the
    // loss run.
    chain_step(stream, !slot.received || slot.late);
    slot = sequence_slot{};
    ++stream.window_base;
}

// The nearest number with these low 16 bits to the highest so far: a wrap goes forwards, a late
// packet from before a wrap backwards.
std::int64_t extend_sequence(const stream_analysis& stream, std::uint16_t sequence)
{
    if (stream.packets == 0) return sequence;
    // The signed 16-bit difference gives the shortest way: with highest 65535, sequence 2 is step
    // 3 and becomes 65538; after that, 65535 is step -3 and goes back to 65535.
    const auto step =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(stream.highest)));
    return stream.highest + step;
}

void note_timestamp_fault(stream_analysis& stream, timestamp_fault fault, const observed_packet& packet, double t)
{
    if (fault == timestamp_fault::none) {
        stream.previous_fault = fault;
        return;
    }
    (fault == timestamp_fault::frozen      ? stream.frozen
     : fault == timestamp_fault::backwards ? stream.backwards
                                           : stream.irregular) += 1;
    if (timeline_bin* bin = bin_at(stream.timeline, t)) ++bin->timestamp_faults;
    // One listed fault per run of the same kind: a frozen stream is one fault, not one per packet.
    if (fault != stream.previous_fault) {
        const char* what = fault == timestamp_fault::frozen      ? "timestamp does not advance"
                           : fault == timestamp_fault::backwards ? "timestamp runs backwards"
                                                                 : "timestamp step is not the frames carried";
        add_event(stream.events, {t, packet.number, fault_kind::timestamp,
                                  std::string(what) + " (seq " + std::to_string(packet.sequence) + ", timestamp " +
                                      std::to_string(packet.rtp_timestamp) + ")"});
    }
    stream.previous_fault = fault;
}

double packet_ms_of(const payload_facts& facts)
{
    // Where the payload's duration is unknown, 20 ms stands in so that the playout still has a
    // packet length.
    return facts.units > 0 ? static_cast<double>(facts.units) / units_per_ms : 20.0;
}

}  // namespace

// Finds this packet's timestamp fault by which counter grew, so before and after must be the
// statistics taken just either side of this one packet.
observed_packet observed_from(const capture::rtp_packet_view& packet, const capture::stream_statistics& before,
                              const capture::stream_statistics& after)
{
    observed_packet p;
    p.number = packet.number;
    p.capture_ns = packet.capture_ns;
    p.sequence = packet.sequence;
    p.rtp_timestamp = packet.timestamp;
    p.marker = packet.marker;
    p.cut = packet.cut;
    p.payload_bytes = packet.cut ? packet.claimed : packet.payload.size;
    if (after.frozen > before.frozen) {
        p.timestamp = timestamp_fault::frozen;
    } else if (after.backwards > before.backwards) {
        p.timestamp = timestamp_fault::backwards;
    } else if (after.short_steps > before.short_steps) {
        p.timestamp = timestamp_fault::irregular;
    }
    return p;
}

void add_event(event_list& events, fault_event event)
{
    ++events.total;
    if (events.list.size() < max_listed_events) events.list.push_back(std::move(event));
}

void timeline_bin::merge(const timeline_bin& other)
{
    packets += other.packets;
    delta_ms.merge(other.delta_ms);
    jitter_ms.merge(other.jitter_ms);
    lost += other.lost;
    late += other.late;
    timestamp_faults += other.timestamp_faults;
}

// Clears everything from an earlier run and allocates the window; observe indexes the window
// without checking its size, so this must run first.
void start_stream_analysis(stream_analysis& stream, const stream_settings& settings)
{
    stream = stream_analysis{};
    stream.settings = settings;
    stream.window.assign(sequence_window, sequence_slot{});
    start_series(stream.timeline, timeline_bin_s);
    start_playout(stream.playout, settings.playout);
}

void observe(stream_analysis& stream, const observed_packet& packet)
{
    const std::int64_t extended = extend_sequence(stream, packet.sequence);
    const double t = seconds_from_origin(stream, packet.capture_ns);
    const bool first = stream.packets == 0;
    if (first) {
        stream.first_ns = stream.last_ns = packet.capture_ns;
        stream.lowest = stream.highest = stream.window_base = extended;
    }
    ++stream.packets;
    stream.first_ns = std::min(stream.first_ns, packet.capture_ns);
    stream.last_ns = std::max(stream.last_ns, packet.capture_ns);
    stream.markers += packet.marker ? 1 : 0;

    // Numbers pushed out at the low end are judged first, until this one fits between window_base
    // and window_base + sequence_window - 1. A packet older than the base has no slot left, so it
    // skips both this and the duplicate check.
    if (extended >= stream.window_base) {
        while (extended >= stream.window_base + static_cast<std::int64_t>(sequence_window)) judge_oldest(stream);
        if (stream.window[static_cast<std::size_t>(extended) % sequence_window].received) {
            ++stream.duplicates;
            add_event(stream.events, {t, packet.number, fault_kind::duplicate,
                                      "copy of seq " + std::to_string(packet.sequence) + " dropped"});
            // Leaving here keeps the copy out of distinct, jitter, playout and the previous_
            // fields, though it has counted in packets, markers and the first and last times.
            return;
        }
    }
    ++stream.distinct;
    const payload_facts facts = facts_of(stream, packet);
    if (stream.settings.codec == capture::payload_codec::g729) {
        if (facts.valid) {
            stream.speech_frames += facts.speech;
            stream.sid_frames += facts.sid ? 1 : 0;
        } else {
            ++(packet.cut ? stream.cut : stream.malformed);
            add_event(stream.events,
                      {t, packet.number, fault_kind::malformed,
                       std::to_string(packet.payload_bytes) + "-byte payload " +
                           (packet.cut ? "cut by the snap length" : "is no G.729 layout") + ", its frames concealed"});
        }
    }
    const bool reordered = !first && extended < stream.highest;
    if (reordered) {
        ++stream.reordered;
        add_event(stream.events, {t, packet.number, fault_kind::reorder,
                                  "seq " + std::to_string(packet.sequence) + " came after a later one"});
    }
    // Compares with the packet that arrived just before, not the highest, so one swap counts more
    // than once: arrivals 1, 3, 2, 4 give three errors but one reordered packet.
    if (!first && extended != stream.previous_sequence + 1) ++stream.sequence_errors;

    // Arrival and transit against the packet before, in RTP units from the stream's first packet.
    timestamp_fault fault = timestamp_fault::none;
    const double arrival_units = static_cast<double>(packet.capture_ns - stream.first_ns) * (units_per_ms / 1e6);
    bool talkspurt_start = first || packet.marker;
    bool resumed = false;
    if (!first) {
        const double delta_ms = (arrival_units - stream.previous_arrival_units) / units_per_ms;
        stream.delta_ms.add(delta_ms);
        // The 32-bit wrap cancels out in the subtraction: from 4294967200 to 64 is 160.
        const auto sent = static_cast<std::int32_t>(packet.rtp_timestamp - stream.previous_timestamp);
        // A packet that arrives 25 ms (200 units) after one sent 160 units earlier feeds 40 units
        // into the jitter.
        stream.jitter_units =
            capture::next_jitter(stream.jitter_units, (arrival_units - stream.previous_arrival_units) - sent);
        fault = packet.timestamp;
        // Speech after a SID, or after a silent gap in the timestamps, starts a talkspurt unmarked.
        const bool after_gap = fault == timestamp_fault::none && extended == stream.previous_sequence + 1 &&
                               stream.previous_units > 0 && sent > stream.previous_units;
        // After a 160-unit packet, the next number with a timestamp 480 on skipped 320 units of
        // silence. A jump in sequence is not taken as silence, since lost packets would explain
        // it.
        resumed = stream.previous_ended_silence || after_gap;
        if (facts.speech > 0 && resumed) talkspurt_start = true;
    }
    stream.jitter_ms.add(stream.jitter_units / units_per_ms);
    note_timestamp_fault(stream, fault, packet, t);
    stream.talkspurts += talkspurt_start ? 1 : 0;

    // Playout works in milliseconds from origin_ns, not from the stream's first packet, and the
    // lateness below is measured on that same scale.
    const playout_verdict verdict =
        play_packet(stream.playout, extended, static_cast<double>(packet.capture_ns - stream.settings.origin_ns) / 1e6,
                    packet_ms_of(facts),
                    talkspurt_start ? packet_start::talkspurt
                    : resumed       ? packet_start::resumed
                                    : packet_start::within);
    if (verdict.late) {
        char detail[128];
        std::snprintf(detail, sizeof detail, "seq %u came %.1f ms after its playout time (buffer %.0f ms), concealed",
                      static_cast<unsigned>(packet.sequence),
                      static_cast<double>(packet.capture_ns - stream.settings.origin_ns) / 1e6 - verdict.playout_ms,
                      verdict.depth_ms);
        add_event(stream.events, {t, packet.number, fault_kind::late, detail});
    }

    // Marks the number received, which the duplicate check and judge_oldest rely on. One already
    // behind the base was judged, and its slot now belongs to a newer number.
    if (extended >= stream.window_base) {
        sequence_slot& slot = stream.window[static_cast<std::size_t>(extended) % sequence_window];
        slot = {true, verdict.late, packet.number, t};
    }
    if (timeline_bin* bin = bin_at(stream.timeline, t)) {
        ++bin->packets;
        if (!first) bin->delta_ms.add((arrival_units - stream.previous_arrival_units) / units_per_ms);
        bin->jitter_ms.add(stream.jitter_units / units_per_ms);
        bin->late += verdict.late ? 1 : 0;
    }
    stream.lowest = std::min(stream.lowest, extended);
    stream.highest = std::max(stream.highest, extended);
    // Written last, because the steps above compare with the packet before. These follow arrival
    // order, so after a reordering previous_sequence can be below highest.
    stream.previous_sequence = extended;
    stream.previous_timestamp = packet.rtp_timestamp;
    stream.previous_arrival_units = arrival_units;
    stream.previous_units = facts.units;
    // A SID or a valid G.729 payload without frames means the sender fell silent, so speech that
    // follows starts a talkspurt.
    stream.previous_ended_silence =
        facts.sid || (facts.valid && facts.units == 0 && stream.settings.codec == capture::payload_codec::g729);
}

void finish_stream_analysis(stream_analysis& stream)
{
    // Judges what the window still holds. The highest number was received, so the last step closes
    // an open loss run; before this call the burst figures miss the tail.
    if (stream.packets == 0) return;
    while (stream.window_base <= stream.highest) judge_oldest(stream);
}

std::size_t expected_packets(const stream_analysis& stream)
{
    return stream.packets == 0 ? 0 : static_cast<std::size_t>(stream.highest - stream.lowest + 1);
}

std::size_t lost_packets(const stream_analysis& stream)
{
    const std::size_t expected = expected_packets(stream);
    // distinct can exceed the span when copies arrive behind the window and count as new; the test
    // keeps the unsigned subtraction from wrapping.
    return expected > stream.distinct ? expected - stream.distinct : 0;
}

double loss_percent(const stream_analysis& stream)
{
    const std::size_t expected = expected_packets(stream);
    return expected == 0 ? 0.0 : 100.0 * static_cast<double>(lost_packets(stream)) / static_cast<double>(expected);
}

double effective_loss_percent(const stream_analysis& stream)
{
    const std::size_t expected = expected_packets(stream);
    if (expected == 0) return 0.0;
    const double gone = static_cast<double>(lost_packets(stream) + stream.playout.late);
    return std::min(100.0, 100.0 * gone / static_cast<double>(expected));
}

double burst_ratio(const stream_analysis& stream)
{
    // Without both good and bad packets there are no transitions to measure, so losses are taken
    // as random (1).
    if (stream.bad == 0 || stream.good == 0) return 1.0;
    const double p = static_cast<double>(stream.good_to_bad) / static_cast<double>(stream.good);
    const double q = static_cast<double>(stream.bad_to_good) / static_cast<double>(stream.bad);
    // With 90 good, 10 bad and 5 bursts, p is 5/90 and q 5/10, giving 1.8. Isolated random losses
    // give about 1, and lower results are raised to 1.
    return p + q > 0.0 ? std::max(1.0, 1.0 / (p + q)) : 1.0;
}

timestamp_fault stream_timestamp_fault(const stream_analysis& stream)
{
    // On a tie frozen wins over backwards, and backwards over irregular.
    const std::size_t most = std::max({stream.frozen, stream.backwards, stream.irregular});
    if (most == 0) return timestamp_fault::none;
    if (most == stream.frozen) return timestamp_fault::frozen;
    if (most == stream.backwards) return timestamp_fault::backwards;
    return timestamp_fault::irregular;
}

std::size_t timestamp_fault_count(const stream_analysis& stream)
{
    return stream.frozen + stream.backwards + stream.irregular;
}

const char* fault_kind_name(fault_kind kind)
{
    switch (kind) {
        case fault_kind::loss:
            return "loss";
        case fault_kind::late:
            return "late";
        case fault_kind::timestamp:
            return "timestamp";
        case fault_kind::duplicate:
            return "duplicate";
        case fault_kind::reorder:
            return "reorder";
        case fault_kind::malformed:
            return "malformed";
    }
    return "";
}

const char* timestamp_fault_name(timestamp_fault fault)
{
    switch (fault) {
        case timestamp_fault::none:
            return "none";
        case timestamp_fault::frozen:
            return "frozen";
        case timestamp_fault::backwards:
            return "backwards";
        case timestamp_fault::irregular:
            return "irregular";
    }
    return "";
}

}  // namespace g729::tools::analysis
