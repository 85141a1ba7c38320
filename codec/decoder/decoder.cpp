// The decoder's frame driver: what the frame decides, its excitation, its filters, its samples.
#include "codec/decoder/decoder.h"

#include <cstring>

#include "codec/common/bitstream.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/random_generator.h"
#include "codec/decoder/decoder_stages.h"
#include "codec/kernels/vectors.h"
#include "codec/path_builds.h"

namespace g729 {
namespace {

void decode_received_frame(decoder_state& state, const received_params& received, std::int16_t* out)
{
    double* synth = state.synthesis_buffer + lpc_order;
    frame_control control = plan_frame(state.concealment, received);
    subframe_in_progress pending{};
    begin_excitation(state, received.params, control, pending);
    if (!filter_frame(state, control, pending, synth, out)) emit_silence_and_restart(state, out);
}

void reset_decoding(decoder_state& state)
{
    zero_vector(state.excitation_history, excitation_past_length);
    zero_vector(state.synthesis_filter_memory, lpc_order);

    reset_concealment(state.concealment);
    reset_lsp_decoder(state.lsp_decoder_state);
    reset_lsp_history(state.lsp);
    state.noise_seed = noise_seed_start;

    init_gain_memory(state.gain_predictor_state);
}

}  // namespace

std::int16_t round_to_pcm(double v)
{
    return round_sample(v);
}

// A stream can drive the pitch loop past the range of a double. Such a frame is emitted as
// silence and the decoder starts afresh, so the stream after it decodes normally.
void emit_silence_and_restart(decoder_state& state, std::int16_t* out)
{
    for (int n = 0; n < frame_length; ++n) out[n] = 0;
    decoder_init(state, state.cpu);
}

void decoder_init(decoder_state& state, cpu_path cpu)
{
    // Fields no stage initialises (the current frame's excitation and synthesis, the comfort
    // noise gain before its first SID) and the padding start from zero, so that two fresh
    // decoders are identical byte for byte.
    std::memset(&state, 0, sizeof state);
    reset_decoding(state);
    init_postfilter(state.postfilter_state);
    state.postprocess_state = second_order_state{};
    zero_vector(state.synthesis_buffer, lpc_order);
    init_comfort_noise(state.comfort_noise_state);
    state.cpu = cpu;
}

int decode_frame(decoder_state& state, std::int16_t* out, const std::uint8_t* bytes, int length)
{
    if (const path_build* build = path_build_of(state.cpu)) return build->decode_frame(state, out, bytes, length);
    frame_type type;
    if (length == speech_frame_bytes) {
        type = frame_speech;
    } else if (length == sid_frame_bytes) {
        type = frame_sid;
    } else {
        return -1;
    }
    decode_received_frame(state, unpack_frame(bytes, type), out);
    return 0;
}

void decode_missing_frame(decoder_state& state, std::int16_t* out)
{
    if (const path_build* build = path_build_of(state.cpu)) {
        build->decode_missing_frame(state, out);
        return;
    }
    decode_received_frame(state, unpack_frame(nullptr, frame_untransmitted), out);
}

}  // namespace g729
