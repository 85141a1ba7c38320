#include "tools/capture/frame_placement.h"

#include <algorithm>
#include <cstdlib>

#include "tools/capture/g729_payload.h"

namespace g729::tools::capture {

namespace {

enum class payload_state { good, malformed, cut };

struct packet_shape {
    payload_state state = payload_state::good;
    payload_layout layout;
    std::int64_t frames = 0;  // slots it covers
};

std::int64_t floor_frames(std::int64_t units)
{
    return units >= 0 ? units / samples_per_frame : -((-units + samples_per_frame - 1) / samples_per_frame);
}

packet_shape shape_of(const held_packet& packet)
{
    packet_shape shape;
    if (packet.cut) {
        shape.state = payload_state::cut;
        const payload_layout claimed = layout_of_payload(packet.claimed);
        shape.frames = static_cast<std::int64_t>(claimed.valid ? claimed.speech + (claimed.sid ? 1 : 0)
                                                               : packet.claimed / payload_speech_bytes);
        return shape;
    }
    shape.layout = layout_of_payload(packet.payload.size());
    if (!shape.layout.valid) {
        shape.state = payload_state::malformed;
        shape.frames = static_cast<std::int64_t>(packet.payload.size() / payload_speech_bytes);
        return shape;
    }
    shape.frames = static_cast<std::int64_t>(shape.layout.speech + (shape.layout.sid ? 1 : 0));
    return shape;
}

void record_event(frame_placer& placer, const stream_event& event)
{
    ++placer.event_count;
    if (placer.events.size() < max_kept_events) placer.events.push_back(event);
}

void emit_payload(const held_packet& packet, const packet_shape& shape, const frame_sink& sink)
{
    coded_frame frame;
    for (std::size_t f = 0; f < shape.layout.speech; ++f) {
        frame.kind = frame_kind::speech;
        std::copy_n(packet.payload.begin() + static_cast<std::ptrdiff_t>(f * payload_speech_bytes),
                    payload_speech_bytes, frame.bytes.begin());
        sink(frame);
    }
    if (shape.layout.sid) {
        frame.kind = frame_kind::sid;
        frame.bytes = {};
        std::copy_n(packet.payload.end() - static_cast<std::ptrdiff_t>(payload_sid_bytes), payload_sid_bytes,
                    frame.bytes.begin());
        sink(frame);
    }
}

void emit_empty(frame_kind kind, std::int64_t count, const frame_sink& sink)
{
    coded_frame frame;
    frame.kind = kind;
    for (std::int64_t f = 0; f < count; ++f) sink(frame);
}

// Where the packet's first sample lies, in RTP units from frame 0: by the timestamp step from the
// packet before it, each step read as a signed 32-bit difference so that the wrap of the timestamp
// is a step like any other; or by what the packets in between carried.
std::int64_t position_of(frame_placer& placer, const held_packet& packet, std::int64_t missing)
{
    const std::int64_t carried = placer.last_frames * samples_per_frame;
    const std::int64_t closed_up = placer.last_position + carried;
    const std::int64_t limit = placer.limits.max_frames * samples_per_frame;
    if (placer.mode == placement_mode::sequence) {
        return std::min(closed_up + missing * carried, std::max(closed_up, limit));
    }
    const auto step = static_cast<std::int32_t>(packet.timestamp - placer.last_timestamp);
    const std::int64_t reached = placer.last_position + step;
    // What the capture's clock allows between the two packets.
    const std::int64_t elapsed = std::max<std::int64_t>(0, packet.capture_ns - placer.last_ns) / 125000;
    const bool believed = std::llabs(step) <= placer.limits.max_step && reached <= limit &&
                          (step <= carried || step <= elapsed + capture_time_slack);
    if (believed) return reached;
    stream_event jump;
    jump.kind = event_kind::jump;
    jump.packet = packet.number;
    jump.seconds = step / 8000.0;
    record_event(placer, jump);
    return closed_up;
}

void release(frame_placer& placer, std::int64_t extended, const held_packet& packet, const frame_sink& sink)
{
    const packet_shape shape = shape_of(packet);
    std::int64_t missing = 0;
    std::int64_t position = 0;
    std::uint64_t after = 0;
    if (!placer.started) {
        placer.started = true;
        placer.start_ns = packet.capture_ns;
    } else {
        missing = extended - placer.last_extended - 1;
        position = position_of(placer, packet, missing);
        after = placer.last_number;
    }
    const std::int64_t first = floor_frames(position);
    const bool silent = missing == 0 && placer.last_good;
    placer.last_extended = extended;
    placer.last_position = position;
    placer.last_frames = shape.frames;
    placer.last_ns = packet.capture_ns;
    placer.last_timestamp = packet.timestamp;
    placer.last_number = packet.number;
    placer.last_good = false;
    if (first < placer.emitted) {
        stream_event misplaced;
        misplaced.kind = event_kind::out_of_place;
        misplaced.packet = packet.number;
        record_event(placer, misplaced);
        return;
    }
    const std::int64_t gap = first - placer.emitted;
    emit_empty(silent ? frame_kind::untransmitted : frame_kind::missing, gap, sink);
    if (missing > 0) {
        stream_event lost;
        lost.kind = event_kind::lost;
        lost.packet = packet.number;
        lost.after = after;
        lost.first_sequence = static_cast<std::uint16_t>(extended - missing);
        lost.count = static_cast<std::size_t>(missing);
        lost.frames = static_cast<std::size_t>(gap);
        record_event(placer, lost);
    }
    if (shape.state == payload_state::good) {
        emit_payload(packet, shape, sink);
        placer.last_good = true;
    } else {
        emit_empty(frame_kind::missing, shape.frames, sink);
        stream_event damaged;
        damaged.kind = shape.state == payload_state::cut ? event_kind::cut : event_kind::malformed;
        damaged.packet = packet.number;
        damaged.count = shape.state == payload_state::cut ? packet.claimed : packet.payload.size();
        damaged.frames = static_cast<std::size_t>(shape.frames);
        record_event(placer, damaged);
    }
    placer.emitted = first + shape.frames;
}

}  // namespace

void start_placer(frame_placer& placer, placement_mode mode, const placement_limits& limits)
{
    placer = frame_placer{};
    placer.mode = mode;
    placer.limits = limits;
}

void place_packet(frame_placer& placer, const rtp_packet_view& packet, const frame_sink& sink)
{
    const sequence_step step = track_sequence(placer.sequence, packet.sequence);
    if (step.duplicate || placer.window.count(step.extended) != 0) {
        stream_event duplicate;
        duplicate.kind = event_kind::duplicate;
        duplicate.packet = packet.number;
        record_event(placer, duplicate);
        return;
    }
    if (placer.started && step.extended <= placer.last_extended) {
        // It comes after the window has let later packets out: its frames are given out already.
        stream_event misplaced;
        misplaced.kind = event_kind::out_of_place;
        misplaced.packet = packet.number;
        record_event(placer, misplaced);
        return;
    }
    held_packet& held = placer.window[step.extended];
    held.number = packet.number;
    held.capture_ns = packet.capture_ns;
    held.timestamp = packet.timestamp;
    held.cut = packet.cut;
    held.claimed = packet.claimed;
    held.payload.assign(packet.payload.data, packet.payload.data + packet.payload.size);
    while (placer.window.size() > placer.limits.window) {
        const auto oldest = placer.window.begin();
        release(placer, oldest->first, oldest->second, sink);
        placer.window.erase(oldest);
    }
}

void finish_placer(frame_placer& placer, const frame_sink& sink)
{
    for (const auto& [extended, packet] : placer.window) {
        release(placer, extended, packet, sink);
    }
    placer.window.clear();
    std::stable_sort(placer.events.begin(), placer.events.end(),
                     [](const stream_event& a, const stream_event& b) { return a.packet < b.packet; });
}

placed_stream place_frames(const rtp_stream& stream, const placement_limits& limits, placement_mode mode)
{
    placed_stream placed;
    frame_placer placer;
    start_placer(placer, mode, limits);
    const frame_sink collect = [&](const coded_frame& frame) { placed.frames.push_back(frame); };
    for (const rtp_packet_record& packet : stream.packets) {
        place_packet(placer, view_of(stream, packet), collect);
    }
    finish_placer(placer, collect);
    placed.start_ns = placer.start_ns;
    placed.events = placer.events;
    return placed;
}

}  // namespace g729::tools::capture
