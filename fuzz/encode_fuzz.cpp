// libFuzzer target for the encoder's outside input: any byte string becomes a run of 16-bit samples, coded with
// discontinuous transmission off or on as the first byte says, and the frames decoded again. Aborts on a length the
// mode cannot give, on a byte written past the reported length, on a record that holds a non-finite value, and on
// any difference between two encoders fed the same samples.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"

namespace {

constexpr std::uint8_t untouched = 0xa5;

bool finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// The signal-carrying doubles of the record; one non-finite value would spread to every later frame.
bool state_is_finite(const g729::encoder_state& s)
{
    return finite(s.speech_history, g729::speech_history_length) &&
           finite(s.weighted_history, g729::weighted_history_length) &&
           finite(s.excitation_history, g729::excitation_history_length) && finite(s.previous_lsp, g729::lpc_order) &&
           finite(s.lsp.previous_lsp_q, g729::lpc_order) && finite(s.target_memory, g729::lpc_order) &&
           finite(s.weighting_memory, g729::lpc_order) && std::isfinite(s.pitch_sharpening) &&
           std::isfinite(s.preprocess_state.x1) && std::isfinite(s.preprocess_state.x2) &&
           std::isfinite(s.preprocess_state.y1) && std::isfinite(s.preprocess_state.y2);
}

bool length_fits_mode(int length, bool dtx)
{
    return length == 10 || (dtx && (length == 2 || length == 0));
}

struct coders {
    g729::encoder_state main;
    g729::encoder_state twin;
    g729::decoder_state decoder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static coders* c = new coders;  // reused between inputs; reinitialised below
    const bool dtx = (data[0] & 1) != 0;
    g729::encoder_init(c->main, dtx ? 1 : 0);
    g729::encoder_init(c->twin, dtx ? 1 : 0);
    g729::decoder_init(c->decoder);

    const std::size_t frame_bytes = 2 * g729::frame_length;
    for (std::size_t i = 1; i + frame_bytes <= size; i += frame_bytes) {
        std::int16_t samples[g729::frame_length];
        std::memcpy(samples, data + i, frame_bytes);
        std::uint8_t bytes[10];
        std::uint8_t twin_bytes[10];
        std::memset(bytes, untouched, sizeof bytes);
        std::memset(twin_bytes, untouched, sizeof twin_bytes);
        const int length = g729::encode_frame(c->main, samples, bytes);
        const int twin_length = g729::encode_frame(c->twin, samples, twin_bytes);
        if (!length_fits_mode(length, dtx) || twin_length != length) std::abort();
        for (int b = length; b < 10; ++b) {
            if (bytes[b] != untouched) std::abort();
        }
        if (std::memcmp(bytes, twin_bytes, sizeof bytes) != 0) std::abort();
        if (!state_is_finite(c->main)) std::abort();

        // Whatever the encoder sends, the decoder takes.
        std::int16_t out[g729::frame_length];
        if (length == 0) {
            g729::decode_missing_frame(c->decoder, out);
        } else if (g729::decode_frame(c->decoder, out, bytes, length) != 0) {
            std::abort();
        }
    }
    return 0;
}
