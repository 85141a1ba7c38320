// A run of frames through one codec: encoded into packets kept apart, then those packets decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/peer/peer_codec.h"

namespace peer {

struct packet_run {
    std::vector<std::uint8_t> bytes;  // frame i at i * max_packet_bytes
    std::vector<int> lengths;
    int frames = 0;
};

// Room for frames packets of codec; allocated once, outside any timing.
void reserve_packets(packet_run& packets, const peer_codec& codec, int frames);

// Encodes the packets' frame count of frames from samples. False when the codec refuses a frame.
[[nodiscard]] bool encode_run(peer_codec& codec, const std::int16_t* samples, packet_run& packets);
// Decodes every packet of the run into out. False when the codec refuses a packet.
[[nodiscard]] bool decode_run(peer_codec& codec, const packet_run& packets, std::int16_t* out);

// Bytes of the run's packets together.
long packet_bytes(const packet_run& packets);

}  // namespace peer
