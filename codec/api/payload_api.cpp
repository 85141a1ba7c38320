// RTP payloads behind the C interface: zero or more 10-byte speech frames and at most one 2-byte SID at
// the end, counted from the length alone and decoded through the one-frame call.
#include <climits>

#include "g729/g729.h"

namespace {

// So many frames that their samples would overflow the int the calls return.
constexpr size_t most_payload_frames = INT_MAX / G729_FRAME_SAMPLES;

// The frames of a payload `length` bytes long, or G729_BAD_LENGTH.
int frames_in_length(size_t length)
{
    const size_t speech_frames = length / G729_SPEECH_FRAME_BYTES;
    const size_t remainder = length % G729_SPEECH_FRAME_BYTES;
    if (remainder != 0 && remainder != G729_SID_FRAME_BYTES) return G729_BAD_LENGTH;
    const size_t frames = speech_frames + (remainder == G729_SID_FRAME_BYTES ? 1 : 0);
    if (frames > most_payload_frames) return G729_BAD_LENGTH;
    return static_cast<int>(frames);
}

}  // namespace

extern "C" {

int g729_payload_frames(const unsigned char* payload, size_t length)
{
    if (payload == nullptr && length != 0) return G729_BAD_ARG;
    return frames_in_length(length);
}

int g729_decode_payload(g729_decoder* decoder, const unsigned char* payload, size_t length, int16_t* pcm,
                        size_t out_samples)
{
    if (decoder == nullptr || pcm == nullptr) return G729_BAD_ARG;
    const int frames = g729_payload_frames(payload, length);
    if (frames < 0) return frames;
    const size_t samples = static_cast<size_t>(frames) * G729_FRAME_SAMPLES;
    if (out_samples < samples) return G729_BUFFER_TOO_SMALL;
    // Every frame is now known to be whole, so none of the calls below can refuse.
    size_t offset = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const int frame_bytes =
            length - offset >= G729_SPEECH_FRAME_BYTES ? G729_SPEECH_FRAME_BYTES : G729_SID_FRAME_BYTES;
        g729_decode(decoder, payload + offset, frame_bytes, pcm + static_cast<size_t>(frame) * G729_FRAME_SAMPLES);
        offset += static_cast<size_t>(frame_bytes);
    }
    return static_cast<int>(samples);
}

}  // extern "C"
