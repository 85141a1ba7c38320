/*
 * Turns coded frames into RTP packets one frame at a time, with the state held in the packetizer.
 * Starting it comes first, as that sets the loss threshold and the frames per packet; each frame
 * then fills, closes or opens the one packet in progress, and finishing closes what is left over.
 * A closed packet either counts as lost or goes to the sink, by reference to storage that the next
 * packet reuses. The whole-list form runs the same steps with a sink that keeps copies.
 */
#include "tools/capture/rtp_packetizer.h"

#include <algorithm>
#include <random>

#include "tools/capture/g729_payload.h"

namespace g729::tools::capture {

namespace {

constexpr std::int64_t frame_ns = 10000000;
constexpr std::size_t rtp_header_bytes = 12;

bool transmitted(const coded_frame& frame)
{
    return frame.kind == frame_kind::speech || frame.kind == frame_kind::sid;
}

// Draws the packet's fate and hands it on unless it is lost.
void close_packet(rtp_packetizer& p, const packet_out_sink& sink)
{
    p.open = false;
    ++p.sent;
    // One draw is spent on each packet, lost or not, so the seed and the packet's place decide its
    // fate. A threshold of 0 loses none and one of 2^32 loses all, as a draw is at most 2^32 - 1.
    if (static_cast<double>(p.generator()) < p.threshold) {
        ++p.lost;
        if (p.first_lost.size() < max_listed_losses) p.first_lost.push_back(p.packet.sequence);
        return;
    }
    sink(p.packet);
}

void open_packet(rtp_packetizer& p, const coded_frame& frame, std::size_t n)
{
    p.open = true;
    p.taken = 0;
    // Both times come from the frame's index, not from the packets sent, so silence shows as a
    // jump; the 32-bit timestamp wraps.
    p.packet.capture_ns = p.options.start_ns + static_cast<std::int64_t>(n) * frame_ns;
    p.packet.sequence = p.sequence++;
    p.packet.timestamp = p.options.first_timestamp + static_cast<std::uint32_t>(n * samples_per_frame);
    // Speech after a SID or an untransmitted frame starts a talkspurt; speech after speech does
    // not, even in a new packet.
    p.packet.marker = frame.kind == frame_kind::speech && (n == 0 || p.previous != frame_kind::speech);
    p.packet.payload.clear();
}

}  // namespace

void start_packetizer(rtp_packetizer& packetizer, const packetizer_options& options)
{
    packetizer = rtp_packetizer{};
    packetizer.options = options;
    packetizer.generator.seed(options.seed);
    // Scales the percentage to the generator's 32-bit range: 25 gives 1073741824, a quarter of
    // 2^32.
    packetizer.threshold = options.loss_percent / 100.0 * 4294967296.0;
    packetizer.per_packet = static_cast<std::size_t>(options.ptime_ms / 10);
    packetizer.sequence = options.first_sequence;
}

// Puts the frame into the open packet if it belongs there: speech up to ptime's worth, or a SID,
// which closes it. False when the packet is full or the frame carries nothing.
bool add_to_packet(rtp_packetizer& p, const coded_frame& frame, const packet_out_sink& sink)
{
    if (p.taken >= p.per_packet) return false;
    if (frame.kind == frame_kind::speech) {
        p.packet.payload.insert(p.packet.payload.end(), frame.bytes.begin(),
                                frame.bytes.begin() + payload_speech_bytes);
        if (++p.taken == p.per_packet) close_packet(p, sink);
        return true;
    }
    if (frame.kind == frame_kind::sid) {
        p.packet.payload.insert(p.packet.payload.end(), frame.bytes.begin(), frame.bytes.begin() + payload_sid_bytes);
        close_packet(p, sink);
        return true;
    }
    return false;
}

void packetize_frame(rtp_packetizer& p, const coded_frame& frame, const packet_out_sink& sink)
{
    const std::size_t n = p.next_frame++;
    const bool taken = p.open && add_to_packet(p, frame, sink);
    // With two frames a packet, speech, untransmitted, speech gives two packets of one frame each:
    // the second frame closes the first packet, and the third opens another stamped two frames
    // later.
    if (!taken) {
        if (p.open) close_packet(p, sink);
        if (transmitted(frame)) {
            open_packet(p, frame, n);
            add_to_packet(p, frame, sink);
        }
    }
    // Set last, as the marker is decided from the frame before this one.
    p.previous = frame.kind;
}

void finish_packetizer(rtp_packetizer& p, const packet_out_sink& sink)
{
    if (p.open) close_packet(p, sink);
}

packetized packetize(const std::vector<coded_frame>& frames, const packetizer_options& options)
{
    packetized result;
    rtp_packetizer packetizer;
    start_packetizer(packetizer, options);
    const packet_out_sink keep = [&](const rtp_packet_out& packet) { result.packets.push_back(packet); };
    for (const coded_frame& frame : frames) packetize_frame(packetizer, frame, keep);
    finish_packetizer(packetizer, keep);
    result.sent = packetizer.sent;
    // Sequence numbers run on through lost packets: the gaps among those kept are the lost ones.
    std::size_t kept = 0;
    // The packetizer lists just its first losses, so the full list is rebuilt here. Starting at
    // 65535 with three sent and the middle one lost, 65535 and 1 are kept and 0 is listed.
    for (std::size_t k = 0; k < result.sent; ++k) {
        const auto sequence = static_cast<std::uint16_t>(options.first_sequence + k);
        if (kept < result.packets.size() && result.packets[kept].sequence == sequence) {
            ++kept;
        } else {
            result.lost.push_back(sequence);
        }
    }
    return result;
}

std::vector<std::uint8_t> format_rtp(const rtp_packet_out& packet, std::uint8_t payload_type, std::uint32_t ssrc)
{
    const std::uint8_t header[rtp_header_bytes] = {
        0x80,
        static_cast<std::uint8_t>((packet.marker ? 0x80 : 0) | (payload_type & 0x7F)),
        static_cast<std::uint8_t>(packet.sequence >> 8),
        static_cast<std::uint8_t>(packet.sequence),
        static_cast<std::uint8_t>(packet.timestamp >> 24),
        static_cast<std::uint8_t>(packet.timestamp >> 16),
        static_cast<std::uint8_t>(packet.timestamp >> 8),
        static_cast<std::uint8_t>(packet.timestamp),
        static_cast<std::uint8_t>(ssrc >> 24),
        static_cast<std::uint8_t>(ssrc >> 16),
        static_cast<std::uint8_t>(ssrc >> 8),
        static_cast<std::uint8_t>(ssrc),
    };
    std::vector<std::uint8_t> bytes(rtp_header_bytes + packet.payload.size());
    std::copy(header, header + rtp_header_bytes, bytes.begin());
    std::copy(packet.payload.begin(), packet.payload.end(), bytes.begin() + rtp_header_bytes);
    return bytes;
}

}  // namespace g729::tools::capture
