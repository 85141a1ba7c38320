// This codec in the race: Annex A without silence compression, as the peers run without theirs, through its
// public C calls as any other program would use it. The only file of the benchmark that knows them.
#include "bench/peer/peer_codec.h"
#include "g729/g729.h"

namespace peer {
namespace {

int g729_encode_frame(void* encoder, const std::int16_t* pcm, std::uint8_t* packet)
{
    return g729_encode(static_cast<g729_encoder*>(encoder), pcm, packet, G729_MAX_FRAME_BYTES);
}

bool g729_decode_frame(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm)
{
    return g729_decode(static_cast<g729_decoder*>(decoder), packet, bytes, pcm) == G729_FRAME_SAMPLES;
}

void g729_close(peer_codec& codec)
{
    g729_encoder_destroy(static_cast<g729_encoder*>(codec.encoder));
    g729_decoder_destroy(static_cast<g729_decoder*>(codec.decoder));
}

}  // namespace

bool open_g729(peer_codec& codec)
{
    g729_encoder* encoder = g729_encoder_create(0, nullptr);
    g729_decoder* decoder = g729_decoder_create(0, nullptr);
    if (encoder == nullptr || decoder == nullptr) {
        g729_encoder_destroy(encoder);
        g729_decoder_destroy(decoder);
        return false;
    }
    codec.name = "G.729A";
    codec.settings = "this codec, Annex A, silence compression off";
    codec.frame_samples = G729_FRAME_SAMPLES;
    codec.max_packet_bytes = G729_SPEECH_FRAME_BYTES;
    codec.nominal_bitrate = 8000;
    codec.encoder = encoder;
    codec.decoder = decoder;
    codec.encode = g729_encode_frame;
    codec.decode = g729_decode_frame;
    codec.close = g729_close;
    return true;
}

}  // namespace peer
