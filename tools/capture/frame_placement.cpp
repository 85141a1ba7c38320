#include "tools/capture/frame_placement.h"

#include <algorithm>
#include <cstdlib>

#include "tools/capture/g729_payload.h"

namespace g729::tools::capture {

namespace {

enum class payload_state { good, malformed, cut };

struct packet_slot {
    std::size_t packet = 0;     // index into the stream's packets
    std::int64_t position = 0;  // RTP units from the stream's first packet
    std::size_t frames = 0;     // slots it covers
    payload_state state = payload_state::good;
    payload_layout layout;
};

std::int64_t floor_frames(std::int64_t units)
{
    return units >= 0 ? units / samples_per_frame : -((-units + samples_per_frame - 1) / samples_per_frame);
}

packet_slot describe(const rtp_packet_record& packet, std::size_t index)
{
    packet_slot slot;
    slot.packet = index;
    if (packet.cut) {
        slot.state = payload_state::cut;
        const payload_layout claimed = layout_of_payload(packet.claimed);
        slot.frames = claimed.valid ? claimed.speech + (claimed.sid ? 1 : 0) : packet.claimed / payload_speech_bytes;
        return slot;
    }
    slot.layout = layout_of_payload(packet.payload.size());
    if (!slot.layout.valid) {
        slot.state = payload_state::malformed;
        slot.frames = packet.payload.size() / payload_speech_bytes;
        return slot;
    }
    slot.frames = slot.layout.speech + (slot.layout.sid ? 1 : 0);
    return slot;
}

void write_payload(const rtp_packet_record& packet, const packet_slot& slot, coded_frame* out)
{
    for (std::size_t f = 0; f < slot.layout.speech; ++f) {
        out[f].kind = frame_kind::speech;
        std::copy_n(packet.payload.begin() + static_cast<std::ptrdiff_t>(f * payload_speech_bytes),
                    payload_speech_bytes, out[f].bytes.begin());
    }
    if (slot.layout.sid) {
        coded_frame& sid = out[slot.layout.speech];
        sid.kind = frame_kind::sid;
        sid.bytes = {};
        std::copy_n(packet.payload.end() - static_cast<std::ptrdiff_t>(payload_sid_bytes), payload_sid_bytes,
                    sid.bytes.begin());
    }
}

// Positions in RTP units by timestamp steps between neighbours in sequence, each step read as a
// signed 32-bit difference so that the wrap of the timestamp is a step like any other.
std::vector<packet_slot> position_packets(const rtp_stream& stream, const packet_order& order,
                                          const placement_limits& limits, std::vector<stream_event>& events)
{
    std::vector<packet_slot> slots;
    slots.reserve(order.in_sequence.size());
    for (std::size_t k = 0; k < order.in_sequence.size(); ++k) {
        const std::size_t i = order.in_sequence[k];
        const rtp_packet_record& packet = stream.packets[i];
        packet_slot slot = describe(packet, i);
        if (k > 0) {
            const packet_slot& previous = slots.back();
            const auto step = static_cast<std::int32_t>(packet.timestamp - stream.packets[previous.packet].timestamp);
            const std::int64_t reached = previous.position + step;
            if (std::llabs(step) > limits.max_step || reached > limits.max_frames * samples_per_frame) {
                stream_event jump;
                jump.kind = event_kind::jump;
                jump.packet = packet.number;
                jump.seconds = step / 8000.0;
                events.push_back(jump);
                slot.position = previous.position + static_cast<std::int64_t>(previous.frames) * samples_per_frame;
            } else {
                slot.position = reached;
            }
        }
        slots.push_back(slot);
    }
    return slots;
}

}  // namespace

placed_stream place_frames(const rtp_stream& stream, const packet_order& order, const placement_limits& limits)
{
    placed_stream placed;
    if (order.in_sequence.empty()) {
        return placed;
    }
    for (const std::size_t i : order.duplicates) {
        stream_event duplicate;
        duplicate.kind = event_kind::duplicate;
        duplicate.packet = stream.packets[i].number;
        placed.events.push_back(duplicate);
    }
    const std::vector<packet_slot> slots = position_packets(stream, order, limits, placed.events);
    placed.start_ns = stream.packets[slots.front().packet].capture_ns;

    std::int64_t total = 0;
    for (const packet_slot& slot : slots) {
        const std::int64_t first = floor_frames(slot.position);
        if (first >= 0) {
            total = std::max(total, first + static_cast<std::int64_t>(slot.frames));
        }
    }
    placed.frames.assign(static_cast<std::size_t>(total), coded_frame{});
    std::vector<bool> filled(static_cast<std::size_t>(total), false);

    for (std::size_t k = 0; k < slots.size(); ++k) {
        const packet_slot& slot = slots[k];
        const rtp_packet_record& packet = stream.packets[slot.packet];
        const std::int64_t first = floor_frames(slot.position);
        const bool free = first >= 0 && std::none_of(filled.begin() + first,
                                                     filled.begin() + first + static_cast<std::int64_t>(slot.frames),
                                                     [](bool b) { return b; });
        if (!free) {
            stream_event misplaced;
            misplaced.kind = event_kind::out_of_place;
            misplaced.packet = packet.number;
            placed.events.push_back(misplaced);
            continue;
        }
        std::fill_n(filled.begin() + first, slot.frames, true);
        if (slot.state == payload_state::good) {
            write_payload(packet, slot, placed.frames.data() + first);
        } else {
            stream_event damaged;
            damaged.kind = slot.state == payload_state::cut ? event_kind::cut : event_kind::malformed;
            damaged.packet = packet.number;
            damaged.count = slot.state == payload_state::cut ? packet.claimed : packet.payload.size();
            damaged.frames = slot.frames;
            placed.events.push_back(damaged);
        }
        if (k == 0) {
            continue;
        }
        // The slots between this packet and the one before it in sequence.
        const packet_slot& previous = slots[k - 1];
        const std::int64_t gap_begin =
            std::max<std::int64_t>(0, floor_frames(previous.position) + static_cast<std::int64_t>(previous.frames));
        const std::int64_t missing_numbers = order.extended[slot.packet] - order.extended[previous.packet] - 1;
        const bool silent = missing_numbers == 0 && previous.state == payload_state::good;
        std::size_t gap_frames = 0;
        for (std::int64_t f = gap_begin; f < first; ++f) {
            if (!filled[static_cast<std::size_t>(f)]) {
                placed.frames[static_cast<std::size_t>(f)].kind =
                    silent ? frame_kind::untransmitted : frame_kind::missing;
                ++gap_frames;
            }
        }
        if (missing_numbers > 0) {
            stream_event lost;
            lost.kind = event_kind::lost;
            lost.packet = packet.number;
            lost.after = stream.packets[previous.packet].number;
            lost.first_sequence = static_cast<std::uint16_t>(order.extended[previous.packet] + 1);
            lost.count = static_cast<std::size_t>(missing_numbers);
            lost.frames = gap_frames;
            placed.events.push_back(lost);
        }
    }
    std::stable_sort(placed.events.begin(), placed.events.end(),
                     [](const stream_event& a, const stream_event& b) { return a.packet < b.packet; });
    return placed;
}

}  // namespace g729::tools::capture
