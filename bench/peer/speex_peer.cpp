// Speex narrowband at quality 3 (8 kbit/s), constant bit rate, the library's own other defaults, which the
// settings line reads back so that a different libspeex build shows in the results.
#include <speex/speex.h>

#include <string>

#include "bench/peer/peer_codec.h"

namespace peer {
namespace {

// At 8000 bit/s a 20 ms frame takes 160 bits, or 20 bytes, well within this limit.
constexpr int speex_max_packet_bytes = 64;

// A Speex state works together with a bit buffer that the caller has to supply, so the encoder and
// the decoder each carry their own pair behind the single pointer peer_codec offers.
struct speex_side {
    void* state;
    SpeexBits bits;
};

int speex_encode_frame(void* encoder, const std::int16_t* pcm, std::uint8_t* packet)
{
    auto* side = static_cast<speex_side*>(encoder);
    // Without the reset, the bits of earlier frames would stay in the buffer and be written out
    // again ahead of the new ones.
    speex_bits_reset(&side->bits);
    speex_encode_int(side->state, const_cast<spx_int16_t*>(pcm), &side->bits);
    return speex_bits_write(&side->bits, reinterpret_cast<char*>(packet), speex_max_packet_bytes);
}

bool speex_decode_frame(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm)
{
    auto* side = static_cast<speex_side*>(decoder);
    // Replaces the buffer's contents with this packet, so no reset is needed on this side.
    speex_bits_read_from(&side->bits, reinterpret_cast<const char*>(packet), bytes);
    // Zero means a decoded frame; the library's negative codes for the end of the stream and for
    // corrupt data both count as a refusal.
    return speex_decode_int(side->state, &side->bits, pcm) == 0;
}

void speex_close(peer_codec& codec)
{
    auto* encoder = static_cast<speex_side*>(codec.encoder);
    auto* decoder = static_cast<speex_side*>(codec.decoder);
    // The buffers and states are released through the side records, so the records themselves go
    // last.
    speex_bits_destroy(&encoder->bits);
    speex_encoder_destroy(encoder->state);
    speex_bits_destroy(&decoder->bits);
    speex_decoder_destroy(decoder->state);
    delete encoder;
    delete decoder;
}

// Encoder and decoder states have separate control functions, and encoder_side must match the kind
// of state passed in.
int speex_get(void* state, int request, bool encoder_side)
{
    int value = 0;
    if (encoder_side) {
        speex_encoder_ctl(state, request, &value);
    } else {
        speex_decoder_ctl(state, request, &value);
    }
    return value;
}

}  // namespace

bool open_speex(peer_codec& codec)
{
    auto* encoder = new speex_side{speex_encoder_init(&speex_nb_mode), {}};
    auto* decoder = new speex_side{speex_decoder_init(&speex_nb_mode), {}};
    // The bit buffers are not initialised yet at this point, so only the states that were created
    // and the two records need freeing.
    if (encoder->state == nullptr || decoder->state == nullptr) {
        if (encoder->state != nullptr) speex_encoder_destroy(encoder->state);
        if (decoder->state != nullptr) speex_decoder_destroy(decoder->state);
        delete encoder;
        delete decoder;
        return false;
    }
    int quality = 3;
    int off = 0;
    // Quality 3 is what selects 8000 bit/s in narrowband; the rate is never set directly, only
    // read back below.
    speex_encoder_ctl(encoder->state, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(encoder->state, SPEEX_SET_VBR, &off);
    speex_encoder_ctl(encoder->state, SPEEX_SET_VAD, &off);
    speex_encoder_ctl(encoder->state, SPEEX_SET_DTX, &off);
    // speex_close destroys both buffers, so they must be initialised before the codec is handed
    // over.
    speex_bits_init(&encoder->bits);
    speex_bits_init(&decoder->bits);

    const int bitrate = speex_get(encoder->state, SPEEX_GET_BITRATE, true);
    const int vbr = speex_get(encoder->state, SPEEX_GET_VBR, true);
    const int vad = speex_get(encoder->state, SPEEX_GET_VAD, true);
    const int dtx = speex_get(encoder->state, SPEEX_GET_DTX, true);
    codec.name = "Speex NB q3";
    codec.settings = "narrowband, quality 3, " + std::to_string(bitrate) + " bit/s, complexity " +
                     std::to_string(speex_get(encoder->state, SPEEX_GET_COMPLEXITY, true)) + ", vbr " +
                     std::to_string(vbr) + ", vad " + std::to_string(vad) + ", dtx " + std::to_string(dtx) +
                     ", decoder enhancement " + std::to_string(speex_get(decoder->state, SPEEX_GET_ENH, false));
    // Complexity and decoder enhancement are left at the library's defaults, so they appear in the
    // text but are not compared.
    codec.settings_as_asked = bitrate == 8000 && vbr == 0 && vad == 0 && dtx == 0;
    // The frame length comes from the library itself: 160 samples, or 20 ms, in narrowband mode.
    codec.frame_samples = speex_get(encoder->state, SPEEX_GET_FRAME_SIZE, true);
    codec.max_packet_bytes = speex_max_packet_bytes;
    codec.nominal_bitrate = 8000;
    codec.encoder = encoder;
    codec.decoder = decoder;
    codec.encode = speex_encode_frame;
    codec.decode = speex_decode_frame;
    codec.close = speex_close;
    return true;
}

}  // namespace peer
