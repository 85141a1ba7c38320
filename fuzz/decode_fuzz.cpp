// libFuzzer target for the decoder's outside input, through the public C calls: any byte string
// becomes a run of speech frames, SID frames, missing frames and refused lengths. Aborts on any sample
// that was not made from finite values, on a refusal that touched the state or the output, and on any
// difference between two decoders fed the same stream.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

// The opaque record's inside, to check that the state stays finite.
#include "codec/api/opaque_states.h"

namespace {

bool finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// The signal-carrying doubles of the record; one non-finite value would spread to the output.
bool state_is_finite(const g729::decoder_state& s)
{
    return finite(s.excitation_history, g729::decoder_excitation_length) && finite(s.lsp.previous_lsp_q, 10) &&
           finite(s.synthesis_filter_memory, 10) && finite(s.synthesis_buffer, g729::synthesis_buffer_length) &&
           finite(s.postfilter_state.residual_history,
                  static_cast<int>(std::size(s.postfilter_state.residual_history))) &&
           finite(s.postfilter_state.denominator_memory, 10) && std::isfinite(s.postfilter_state.preemphasis_memory) &&
           std::isfinite(s.postfilter_state.agc_gain) && std::isfinite(s.postprocess_state.x1) &&
           std::isfinite(s.postprocess_state.x2) && std::isfinite(s.postprocess_state.y1) &&
           std::isfinite(s.postprocess_state.y2) && std::isfinite(s.concealment.decoded_pitch_gain) &&
           std::isfinite(s.concealment.decoded_code_gain) && std::isfinite(s.concealment.pitch_sharpening);
}

struct decoders {
    alignas(G729_ALIGNMENT) g729_decoder main;
    alignas(G729_ALIGNMENT) g729_decoder twin;
    g729_decoder before;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static decoders* d = new decoders;  // reused between inputs; reinitialised below
    if (g729_decoder_init(&d->main, sizeof d->main, 0) != G729_OK) std::abort();
    if (g729_decoder_init(&d->twin, sizeof d->twin, 0) != G729_OK) std::abort();

    std::int16_t out[G729_FRAME_SAMPLES];
    std::int16_t twin_out[G729_FRAME_SAMPLES];
    std::size_t i = 0;
    while (i < size) {
        // One control byte per frame: its low bits choose the kind, the rest is padding of the
        // stream so that the frame bytes stay aligned with what the fuzzer mutates.
        const std::uint8_t control = data[i++];
        const int kind = control & 7;
        if (kind == 7) {
            if (g729_decode_missing(&d->main, out) != G729_FRAME_SAMPLES) std::abort();
            if (g729_decode_missing(&d->twin, twin_out) != G729_FRAME_SAMPLES) std::abort();
        } else if (kind == 6) {
            // A refused length, taken from the control byte: never 2 or 10.
            int length = control >> 3;  // 0..31
            if (length == 2 || length == 10) length += 1;
            std::uint8_t bytes[32] = {};
            const std::size_t available = size - i < 32 ? size - i : 32;
            std::memcpy(bytes, data + i, available);
            std::memcpy(&d->before, &d->main, sizeof d->main);
            std::int16_t untouched[G729_FRAME_SAMPLES];
            std::memcpy(untouched, out, sizeof out);
            if (g729_decode(&d->main, bytes, length, out) != G729_BAD_LENGTH) std::abort();
            if (std::memcmp(&d->before, &d->main, sizeof d->main) != 0) std::abort();
            if (std::memcmp(untouched, out, sizeof out) != 0) std::abort();
            continue;
        } else {
            const int length = kind < 4 ? 10 : 2;
            if (size - i < static_cast<std::size_t>(length)) break;
            if (g729_decode(&d->main, data + i, length, out) != G729_FRAME_SAMPLES) std::abort();
            if (g729_decode(&d->twin, data + i, length, twin_out) != G729_FRAME_SAMPLES) std::abort();
            i += length;
        }
        if (!state_is_finite(d->main.state)) std::abort();
        if (std::memcmp(out, twin_out, sizeof out) != 0) std::abort();
    }
    return 0;
}
