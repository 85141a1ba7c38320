// This codec in the race: Annex A without silence compression, as the peers run without theirs. The only file of
// the benchmark that knows the codec's own calls.
#include <memory>

#include "bench/peer/peer_codec.h"
#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"

namespace peer {
namespace {

int g729_encode_frame(void* encoder, const std::int16_t* pcm, std::uint8_t* packet)
{
    return g729::encode_frame(*static_cast<g729::encoder_state*>(encoder), pcm, packet);
}

bool g729_decode_frame(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm)
{
    return g729::decode_frame(*static_cast<g729::decoder_state*>(decoder), pcm, packet, bytes) == 0;
}

void g729_close(peer_codec& codec)
{
    delete static_cast<g729::encoder_state*>(codec.encoder);
    delete static_cast<g729::decoder_state*>(codec.decoder);
}

}  // namespace

bool open_g729(peer_codec& codec)
{
    auto encoder = std::make_unique<g729::encoder_state>();
    auto decoder = std::make_unique<g729::decoder_state>();
    g729::encoder_init(*encoder, 0);
    g729::decoder_init(*decoder);
    codec.name = "G.729A";
    codec.settings = "this codec, Annex A, silence compression off";
    codec.frame_samples = g729::frame_length;
    codec.max_packet_bytes = g729::speech_frame_bytes;
    codec.nominal_bitrate = 8000;
    codec.encoder = encoder.release();
    codec.decoder = decoder.release();
    codec.encode = g729_encode_frame;
    codec.decode = g729_decode_frame;
    codec.close = g729_close;
    return true;
}

}  // namespace peer
