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
    return static_cast<double>(capture_ns - origin_ns) * (timestamp_rate / 1e9);
}

}  // namespace

packet_order order_packets(const rtp_stream& stream)
{
    packet_order order;
    const std::size_t count = stream.packets.size();
    order.extended.resize(count);
    std::int64_t highest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t sequence = stream.packets[i].sequence;
        if (i == 0) {
            highest = sequence;
        }
        // The nearest number with these low 16 bits to the highest one so far: a wrap goes forwards,
        // a late packet from before a wrap goes backwards.
        const auto step =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(highest)));
        const std::int64_t extended = highest + step;
        order.extended[i] = extended;
        highest = std::max(highest, extended);
    }
    std::vector<std::size_t> by_number(count);
    for (std::size_t i = 0; i < count; ++i) by_number[i] = i;
    std::stable_sort(by_number.begin(), by_number.end(),
                     [&](std::size_t a, std::size_t b) { return order.extended[a] < order.extended[b]; });
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = by_number[k];
        if (k > 0 && order.extended[i] == order.extended[by_number[k - 1]]) {
            order.duplicates.push_back(i);
        } else {
            order.in_sequence.push_back(i);
        }
    }
    std::sort(order.duplicates.begin(), order.duplicates.end());
    std::int64_t seen = 0;
    std::size_t d = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool duplicate = d < order.duplicates.size() && order.duplicates[d] == i;
        d += duplicate;
        if (i > 0 && !duplicate && order.extended[i] < seen) {
            order.reordered.push_back(i);
        }
        seen = i == 0 ? order.extended[i] : std::max(seen, order.extended[i]);
    }
    return order;
}

double next_jitter(double jitter, double d)
{
    return jitter + (std::fabs(d) - jitter) / 16.0;
}

stream_statistics compute_statistics(const rtp_stream& stream, const packet_order& order)
{
    stream_statistics stats;
    stats.packets = stream.packets.size();
    stats.duplicates = order.duplicates.size();
    stats.reordered = order.reordered.size();
    if (stream.packets.empty()) {
        return stats;
    }
    stats.first_ns = stream.packets.front().capture_ns;
    stats.last_ns = stream.packets.front().capture_ns;
    for (const rtp_packet_record& packet : stream.packets) {
        stats.first_ns = std::min(stats.first_ns, packet.capture_ns);
        stats.last_ns = std::max(stats.last_ns, packet.capture_ns);
    }
    for (const std::size_t i : order.in_sequence) {
        const rtp_packet_record& packet = stream.packets[i];
        if (packet.cut) {
            ++stats.cut;
            continue;
        }
        const payload_layout layout = layout_of_payload(packet.payload.size());
        if (!layout.valid) {
            ++stats.malformed;
            continue;
        }
        stats.speech_frames += layout.speech;
        stats.sid_frames += layout.sid ? 1 : 0;
    }
    const std::int64_t span = order.extended[order.in_sequence.back()] - order.extended[order.in_sequence.front()] + 1;
    stats.lost = static_cast<std::size_t>(span) - order.in_sequence.size();

    // In arrival order, copies left out: each packet's transit time against the one before it.
    const std::int64_t origin = stream.packets.front().capture_ns;
    std::size_t d = 0;
    bool have_previous = false;
    double previous_arrival = 0.0;
    std::uint32_t previous_timestamp = 0;
    for (std::size_t i = 0; i < stream.packets.size(); ++i) {
        if (d < order.duplicates.size() && order.duplicates[d] == i) {
            ++d;
            continue;
        }
        const double arrival = arrival_units(stream.packets[i].capture_ns, origin);
        const std::uint32_t timestamp = stream.packets[i].timestamp;
        if (have_previous) {
            const auto sent = static_cast<std::int32_t>(timestamp - previous_timestamp);
            stats.jitter = next_jitter(stats.jitter, (arrival - previous_arrival) - sent);
        }
        have_previous = true;
        previous_arrival = arrival;
        previous_timestamp = timestamp;
    }
    return stats;
}

}  // namespace g729::tools::capture
