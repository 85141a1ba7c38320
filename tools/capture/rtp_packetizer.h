// Coded frames into RTP packets as a G.729 sender sends them: ptime's worth of frames a packet, a SID
// closing its packet, nothing during untransmitted frames, the marker on each talkspurt's first packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "tools/media/coded_frame.h"

namespace g729::tools::capture {

struct packetizer_options {
    int ptime_ms = 20;  // a multiple of 10
    std::uint8_t payload_type = 18;
    std::uint32_t ssrc = 0x47373239;
    std::uint16_t first_sequence = 1;
    std::uint32_t first_timestamp = 0;
    std::int64_t start_ns = 0;  // capture time of frame 0
    double loss_percent = 0.0;  // packets left out of the capture, drawn from seed
    std::uint32_t seed = 1;
};

struct rtp_packet_out {
    std::int64_t capture_ns = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    bool marker = false;
    std::vector<std::uint8_t> payload;
};

struct packetized {
    std::vector<rtp_packet_out> packets;  // as written: lost ones left out
    std::size_t sent = 0;                 // lost ones included
    std::vector<std::uint16_t> lost;      // sequence numbers left out
};

using packet_out_sink = std::function<void(const rtp_packet_out&)>;

// Frames in, packets out as each one closes, in fixed memory.
struct rtp_packetizer {
    packetizer_options options;
    std::mt19937 generator;  // its raw output is fixed by the C++ standard: a seed drops the same packets everywhere
    double threshold = 0.0;
    std::size_t per_packet = 2;
    std::uint16_t sequence = 0;
    std::size_t next_frame = 0;  // index of the frame that comes next
    frame_kind previous = frame_kind::untransmitted;
    bool open = false;  // a packet is being filled
    std::size_t taken = 0;
    rtp_packet_out packet;
    std::size_t sent = 0;  // lost ones included
    std::size_t lost = 0;
    std::vector<std::uint16_t> first_lost;  // the first max_listed_losses sequence numbers left out
};

inline constexpr std::size_t max_listed_losses = 20;

void start_packetizer(rtp_packetizer& packetizer, const packetizer_options& options);
// Missing frames are sent as nothing, like untransmitted ones (a sender has no such frames).
void packetize_frame(rtp_packetizer& packetizer, const coded_frame& frame, const packet_out_sink& sink);
void finish_packetizer(rtp_packetizer& packetizer, const packet_out_sink& sink);

// The same over whole frames, every packet kept.
[[nodiscard]] packetized packetize(const std::vector<coded_frame>& frames, const packetizer_options& options);

// The RTP header and payload of one packet as it goes on the wire.
[[nodiscard]] std::vector<std::uint8_t> format_rtp(const rtp_packet_out& packet, std::uint8_t payload_type,
                                                   std::uint32_t ssrc);

}  // namespace g729::tools::capture
