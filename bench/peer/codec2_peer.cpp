// Codec2 at 3200 bit/s: 160 samples to 8 bytes. One of its states serves both directions; each side has its own.
#include <codec2/codec2.h>

#include "bench/peer/peer_codec.h"

namespace peer {
namespace {

int codec2_encode_frame(void* encoder, const std::int16_t* pcm, std::uint8_t* packet)
{
    auto* state = static_cast<CODEC2*>(encoder);
    // codec2's prototype is not const-qualified; it only reads the samples.
    codec2_encode(state, packet, const_cast<short*>(pcm));
    return codec2_bytes_per_frame(state);
}

bool codec2_decode_frame(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm)
{
    auto* state = static_cast<CODEC2*>(decoder);
    if (bytes != codec2_bytes_per_frame(state)) return false;
    codec2_decode(state, pcm, packet);
    return true;
}

void codec2_close(peer_codec& codec)
{
    codec2_destroy(static_cast<CODEC2*>(codec.encoder));
    codec2_destroy(static_cast<CODEC2*>(codec.decoder));
}

}  // namespace

bool open_codec2(peer_codec& codec)
{
    CODEC2* encoder = codec2_create(CODEC2_MODE_3200);
    CODEC2* decoder = codec2_create(CODEC2_MODE_3200);
    if (encoder == nullptr || decoder == nullptr) {
        if (encoder != nullptr) codec2_destroy(encoder);
        if (decoder != nullptr) codec2_destroy(decoder);
        return false;
    }
    codec.name = "Codec2 3200";
    codec.settings = "mode 3200, " + std::to_string(codec2_bits_per_frame(encoder)) + " bits per " +
                     std::to_string(codec2_samples_per_frame(encoder)) + " samples";
    codec.frame_samples = codec2_samples_per_frame(encoder);
    codec.max_packet_bytes = codec2_bytes_per_frame(encoder);
    codec.nominal_bitrate = 3200;
    // libcodec2's decoder draws its synthesis phases from one random generator for the whole process.
    codec.decoders_independent = false;
    codec.encoder = encoder;
    codec.decoder = decoder;
    codec.encode = codec2_encode_frame;
    codec.decode = codec2_decode_frame;
    codec.close = codec2_close;
    return true;
}

}  // namespace peer
