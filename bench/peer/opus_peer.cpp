// Opus at 8 kHz, 8 kbit/s, narrowband, 20 ms frames, for voice; the complexity is set, never left to the default,
// and every setting is read back from the encoder for the results.
#include <opus/opus.h>

#include <string>

#include "bench/peer/peer_codec.h"

namespace peer {
namespace {

// 20 ms at 8 kHz is 0.02 * 8000 = 160 samples, both the length handed to the encoder and the count
// the decoder has to give back.
constexpr int opus_frame_samples = 160;
// Room for a single packet. At 8000 bit/s a 20 ms frame averages 160 bits, or 20 bytes, so this
// leaves wide room for variable-rate peaks.
constexpr int opus_max_packet_bytes = 256;

// libopus returns the packet's length or a negative error code, which is just what
// peer_codec::encode promises, so the result goes through unchanged.
int opus_encode_frame(void* encoder, const std::int16_t* pcm, std::uint8_t* packet)
{
    return opus_encode(static_cast<OpusEncoder*>(encoder), pcm, opus_frame_samples, packet, opus_max_packet_bytes);
}

bool opus_decode_frame(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm)
{
    // The final 0 asks for an ordinary decode without forward error correction. A negative error
    // code and a packet of some other duration both miss the count of 160, so either one reads as
    // a refusal.
    return opus_decode(static_cast<OpusDecoder*>(decoder), packet, bytes, pcm, opus_frame_samples, 0) ==
           opus_frame_samples;
}

// Installed by open_opus only once both states exist, so neither pointer is tested here.
void opus_close(peer_codec& codec)
{
    opus_encoder_destroy(static_cast<OpusEncoder*>(codec.encoder));
    opus_decoder_destroy(static_cast<OpusDecoder*>(codec.decoder));
}

// The encoder tells its bandwidth only once it has coded a frame, so one frame of silence is coded and the
// encoder then reset, which keeps every setting.
int coded_bandwidth(OpusEncoder* encoder)
{
    const std::int16_t silence[opus_frame_samples] = {};
    unsigned char packet[opus_max_packet_bytes];
    const int length = opus_encode(encoder, silence, opus_frame_samples, packet, opus_max_packet_bytes);
    // The bandwidth is read from the packet's own header. If the trial frame fails, its error code
    // is returned instead; that never equals OPUS_BANDWIDTH_NARROWBAND, so settings_as_asked comes
    // out false.
    const int bandwidth = length > 0 ? opus_packet_get_bandwidth(packet) : length;
    opus_encoder_ctl(encoder, OPUS_RESET_STATE);
    return bandwidth;
}

struct opus_readback {
    opus_int32 bitrate = 0, complexity = 0, vbr = 0, dtx = 0, fec = 0;
    int bandwidth = 0;
};

opus_readback read_back(OpusEncoder* encoder)
{
    opus_readback r;
    r.bandwidth = coded_bandwidth(encoder);
    opus_encoder_ctl(encoder, OPUS_GET_BITRATE(&r.bitrate));
    opus_encoder_ctl(encoder, OPUS_GET_COMPLEXITY(&r.complexity));
    opus_encoder_ctl(encoder, OPUS_GET_VBR(&r.vbr));
    opus_encoder_ctl(encoder, OPUS_GET_DTX(&r.dtx));
    opus_encoder_ctl(encoder, OPUS_GET_INBAND_FEC(&r.fec));
    return r;
}

std::string opus_settings(const opus_readback& r)
{
    return std::string(opus_get_version_string()) + ", 8 kHz voip, " + std::to_string(r.bitrate) +
           " bit/s, complexity " + std::to_string(r.complexity) +
           (r.bandwidth == OPUS_BANDWIDTH_NARROWBAND ? ", narrowband" : ", bandwidth " + std::to_string(r.bandwidth)) +
           ", vbr " + std::to_string(r.vbr) + ", dtx " + std::to_string(r.dtx) + ", fec " + std::to_string(r.fec) +
           ", 20 ms frames";
}

bool open_opus(peer_codec& codec, int complexity, const char* name)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(sample_rate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) return false;
    OpusDecoder* decoder = opus_decoder_create(sample_rate, 1, &error);
    if (error != OPUS_OK) {
        // A caller closes nothing after a false return, so the encoder already created has to be
        // freed here.
        opus_encoder_destroy(encoder);
        return false;
    }
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(8000));
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_NARROWBAND));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder, OPUS_SET_DTX(0));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(0));

    codec.name = name;
    // This has to follow the set calls, because the trial frame inside is coded with whatever is
    // set by then. It ends in a reset, so the encoder is still handed over at its initial state.
    const opus_readback r = read_back(encoder);
    codec.settings = opus_settings(r);
    // The vbr value is not compared, since no call above sets it; it only shows in the settings
    // text.
    codec.settings_as_asked = r.bitrate == 8000 && r.complexity == complexity &&
                              r.bandwidth == OPUS_BANDWIDTH_NARROWBAND && r.dtx == 0 && r.fec == 0;
    codec.frame_samples = opus_frame_samples;
    codec.max_packet_bytes = opus_max_packet_bytes;
    codec.nominal_bitrate = 8000;
    codec.encoder = encoder;
    codec.decoder = decoder;
    codec.encode = opus_encode_frame;
    codec.decode = opus_decode_frame;
    codec.close = opus_close;
    return true;
}

}  // namespace

bool open_opus_c0(peer_codec& codec)
{
    return open_opus(codec, 0, "Opus 8k c0");
}

bool open_opus_c10(peer_codec& codec)
{
    return open_opus(codec, 10, "Opus 8k c10");
}

}  // namespace peer
