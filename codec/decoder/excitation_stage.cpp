// The decoder's excitation, after concealment's plan: per subframe the pitch lag, the adaptive
// and fixed codebook vectors and the gains, or the comfort noise of a SID or untransmitted frame.
#include "codec/common/bitstream.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/random_generator.h"
#include "codec/decoder/decoder_stages.h"
#include "codec/dtx/comfort_noise.h"
#include "codec/excitation/adaptive_codebook.h"
#include "codec/excitation/excitation_mix.h"
#include "codec/excitation/fixed_codebook.h"
#include "codec/excitation/gain_decoder.h"
#include "codec/kernels/vectors.h"

namespace g729 {
namespace {

double* current_excitation(decoder_state& state)
{
    return state.excitation_history + excitation_past_length;
}

// The lag the decoder trusts when it cannot read one: the previous lag, drifting up by one.
int conceal_lag(concealment_state& state)
{
    const int t0 = state.previous_lag;
    state.previous_lag = state.previous_lag + 1 < pitch_max ? state.previous_lag + 1 : pitch_max;
    return t0;
}

// t0 holds the first subframe's lag on entry for s = 1, since its code is relative to it.
void decode_subframe_lag(decoder_state& state, const codec_params& params, const frame_control& control, int s, int& t0,
                         int& frac)
{
    const bool readable = !control.erased && (s == 1 || !control.parity_error);
    if (readable) {
        const pitch_lag lag = decode_pitch_lag(params.slots[subframe_slot[s].lag], s * subframe_length, t0);
        t0 = lag.t0;
        frac = lag.frac;
        state.concealment.previous_lag = t0;
    } else {
        t0 = conceal_lag(state.concealment);
        frac = 0;
    }
}

// Step `step` of subframe s's excitation (see excitation_step); pending holds the lag so far and
// the code vector between the steps.
void step_subframe_excitation(decoder_state& state, frame_control& control, subframe_in_progress& pending, int s,
                              int step)
{
    const codec_params& params = *pending.params;
    concealment_state& concealment = state.concealment;
    double* exc = current_excitation(state) + s * subframe_length;
    switch (step) {
        case excitation_lag_and_adaptive_vector: {
            int frac = 0;
            decode_subframe_lag(state, params, control, s, pending.t0, frac);
            build_adaptive_vector(exc, pending.t0, frac, subframe_length, kernels_for(state.cpu));
            break;
        }
        case excitation_code_vector:
            decode_fixed_codebook(control.signs[s], control.positions[s], pending.code);
            sharpen_pitch(pending.code, pending.t0, concealment.pitch_sharpening);
            break;
        case excitation_gains:
            decode_gains(state.gain_predictor_state, params.slots[subframe_slot[s].gains], pending.code,
                         subframe_length, control.erased, concealment.decoded_pitch_gain,
                         concealment.decoded_code_gain);
            concealment.pitch_sharpening = bound_pitch_sharpening(concealment.decoded_pitch_gain);
            break;
        case excitation_mix:
        default:
            mix_excitation(exc, pending.code, concealment.decoded_pitch_gain, concealment.decoded_code_gain);
            control.lags[s] = pending.t0;
            break;
    }
}

// The spectrum and the first subframe's excitation wait on nothing of each other: their steps
// alternate, so that the long dependent chains of each (the root conversions and polynomials, the
// code gain's energy, logarithm and power) run side by side.
void begin_active_excitation(decoder_state& state, const codec_params& params, frame_control& control,
                             subframe_in_progress& pending)
{
    state.noise_seed = noise_seed_start;
    pending.t0 = state.concealment.previous_lag;
    step_subframe_excitation(state, control, pending, 0, excitation_lag_and_adaptive_vector);

    double lsp[lpc_order];
    decode_lsp(state.lsp_decoder_state, state.lsp.predictor, params.slots[slot_l0_l1], params.slots[slot_l2_l3],
               control.erased, lsp);
    step_subframe_excitation(state, control, pending, 0, excitation_code_vector);
    step_subframe_excitation(state, control, pending, 0, excitation_gains);
    advance_lsp_history(state.lsp, lsp, control.lpc_set);
    step_subframe_excitation(state, control, pending, 0, excitation_mix);
}

void decode_noise_excitation(decoder_state& state, const codec_params& params, frame_control& control)
{
    decode_comfort_noise(state.comfort_noise_state, state.lsp, state.noise_seed, state.concealment.previous_frame_type,
                         params, current_excitation(state), control.lpc_set, kernels_for(state.cpu));
    for (int s = 0; s < subframe_count; ++s) control.lags[s] = state.concealment.previous_lag;
    state.concealment.pitch_sharpening = pitch_sharpening_min;
}

}  // namespace

void begin_excitation(decoder_state& state, const codec_params& params, frame_control& control,
                      subframe_in_progress& pending)
{
    pending.params = &params;
    if (control.frame_type == frame_speech) {
        begin_active_excitation(state, params, control, pending);
    } else {
        decode_noise_excitation(state, params, control);
    }
}

void step_excitation(decoder_state& state, frame_control& control, subframe_in_progress& pending, int step)
{
    if (control.frame_type == frame_speech) step_subframe_excitation(state, control, pending, 1, step);
}

void decode_excitation(decoder_state& state, const codec_params& params, frame_control& control)
{
    subframe_in_progress pending{};
    begin_excitation(state, params, control, pending);
    for (int step = 0; step < excitation_steps; ++step) step_excitation(state, control, pending, step);
}

}  // namespace g729
