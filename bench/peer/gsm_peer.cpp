// GSM 06.10 full rate through libgsm: 160 samples to 33 bytes.
#include <gsm.h>

#include "bench/peer/peer_codec.h"

namespace peer {
namespace {

// Both the length reported for an encoded packet and the only length the decoder accepts.
constexpr int gsm_frame_bytes = 33;

int gsm_encode_frame(void* encoder, const std::int16_t* pcm, std::uint8_t* packet)
{
    // libgsm's prototype is not const-qualified; it only reads the samples.
    gsm_encode(static_cast<gsm>(encoder), const_cast<gsm_signal*>(pcm), packet);
    // gsm_encode returns nothing, so there is no failure to pass on.
    return gsm_frame_bytes;
}

bool gsm_decode_frame(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm)
{
    // The length is tested first, so gsm_decode, which reads a full 33 bytes, never sees a shorter
    // packet. It returns 0 on success.
    return bytes == gsm_frame_bytes && gsm_decode(static_cast<gsm>(decoder), const_cast<gsm_byte*>(packet), pcm) == 0;
}

void gsm_close(peer_codec& codec)
{
    gsm_destroy(static_cast<gsm>(codec.encoder));
    gsm_destroy(static_cast<gsm>(codec.decoder));
}

}  // namespace

bool open_gsm(peer_codec& codec)
{
    // Each direction gets its own state, since both carry history from frame to frame.
    gsm encoder = gsm_create();
    gsm decoder = gsm_create();
    if (encoder == nullptr || decoder == nullptr) {
        if (encoder != nullptr) gsm_destroy(encoder);
        if (decoder != nullptr) gsm_destroy(decoder);
        return false;
    }
    codec.name = "GSM 06.10";
    codec.settings = "libgsm, full rate, 13.2 kbit/s";
    codec.frame_samples = 160;
    codec.max_packet_bytes = gsm_frame_bytes;
    // 33 bytes are 264 bits, sent every 20 ms: 13200 bit/s.
    codec.nominal_bitrate = 13200;
    codec.encoder = encoder;
    codec.decoder = decoder;
    codec.encode = gsm_encode_frame;
    codec.decode = gsm_decode_frame;
    codec.close = gsm_close;
    return true;
}

}  // namespace peer
