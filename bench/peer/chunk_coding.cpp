/*
 * Codes a run of consecutive frames through a codec's function pointers, with each packet in a
 * fixed-width slot so that decoding finds it by index. reserve_packets must come first, since
 * encode_run and decode_run take their frame count and buffers from it.
 */
#include "bench/peer/chunk_coding.h"

namespace peer {

void reserve_packets(packet_run& packets, const peer_codec& codec, int frames)
{
    packets.bytes.assign(static_cast<std::size_t>(frames) * codec.max_packet_bytes, 0);
    packets.lengths.assign(frames, 0);
    packets.frames = frames;
}

bool encode_run(peer_codec& codec, const std::int16_t* samples, packet_run& packets)
{
    for (int i = 0; i < packets.frames; ++i) {
        const int length = codec.encode(codec.encoder, samples + static_cast<std::size_t>(i) * codec.frame_samples,
                                        packets.bytes.data() + static_cast<std::size_t>(i) * codec.max_packet_bytes);
        // A negative length is a refusal, while zero passes as an empty packet.
        if (length < 0 || length > codec.max_packet_bytes) return false;
        packets.lengths[i] = length;
    }
    return true;
}

bool decode_run(peer_codec& codec, const packet_run& packets, std::int16_t* out)
{
    for (int i = 0; i < packets.frames; ++i) {
        if (!codec.decode(codec.decoder, packets.bytes.data() + static_cast<std::size_t>(i) * codec.max_packet_bytes,
                          packets.lengths[i], out + static_cast<std::size_t>(i) * codec.frame_samples)) {
            return false;
        }
    }
    return true;
}

long packet_bytes(const packet_run& packets)
{
    long total = 0;
    // Adds the actual lengths, not the slot widths.
    for (int i = 0; i < packets.frames; ++i) total += packets.lengths[i];
    return total;
}

}  // namespace peer
