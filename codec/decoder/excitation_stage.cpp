// The decoder's excitation: concealment decisions, then per subframe the pitch lag, the adaptive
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

constexpr int position_mask = 0x1fff;
constexpr int sign_mask = 0xf;

double* current_excitation(decoder_state& state)
{
    return state.excitation_history + excitation_past_length;
}

// The lag the decoder trusts when it cannot read one: the previous lag, drifting up by one.
int conceal_lag(decoder_state& state)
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
        state.previous_lag = t0;
    } else {
        t0 = conceal_lag(state);
        frac = 0;
    }
}

// Step `step` of subframe s's excitation (see excitation_step); control.t0 holds the lag so far
// and control.code the code vector between the steps.
void step_subframe_excitation(decoder_state& state, const codec_params& params, frame_control& control, int s, int step)
{
    double* exc = current_excitation(state) + s * subframe_length;
    switch (step) {
        case excitation_lag_and_adaptive_vector: {
            int frac = 0;
            decode_subframe_lag(state, params, control, s, control.t0, frac);
            build_adaptive_vector(exc, control.t0, frac, subframe_length, kernels_for(state.cpu));
            break;
        }
        case excitation_code_vector:
            decode_fixed_codebook(control.signs[s], control.positions[s], control.code);
            sharpen_pitch(control.code, control.t0, state.pitch_sharpening);
            break;
        case excitation_gains:
            decode_gains(state.gain_predictor_state, params.slots[subframe_slot[s].gains], control.code,
                         subframe_length, control.erased, state.decoded_pitch_gain, state.decoded_code_gain);
            state.pitch_sharpening = bound_pitch_sharpening(state.decoded_pitch_gain);
            break;
        case excitation_mix:
        default:
            mix_excitation(exc, control.code, state.decoded_pitch_gain, state.decoded_code_gain);
            control.lags[s] = control.t0;
            break;
    }
}

// The spectrum and the first subframe's excitation wait on nothing of each other: their steps
// alternate, so that the long dependent chains of each (the root conversions and polynomials, the
// code gain's energy, logarithm and power) run side by side.
void begin_active_excitation(decoder_state& state, const codec_params& params, frame_control& control)
{
    state.noise_seed = noise_seed_start;
    control.t0 = state.previous_lag;
    step_subframe_excitation(state, params, control, 0, excitation_lag_and_adaptive_vector);

    double lsp[lpc_order];
    decode_lsp(state.lsp_decoder_state, state.lsp.predictor, params.slots[slot_l0_l1], params.slots[slot_l2_l3],
               control.erased, lsp);
    step_subframe_excitation(state, params, control, 0, excitation_code_vector);
    step_subframe_excitation(state, params, control, 0, excitation_gains);
    advance_lsp_history(state.lsp, lsp, control.lpc_set);
    step_subframe_excitation(state, params, control, 0, excitation_mix);
}

void decode_noise_excitation(decoder_state& state, const codec_params& params, frame_control& control)
{
    decode_comfort_noise(state.comfort_noise_state, state.lsp, state.noise_seed, state.previous_frame_type, params,
                         current_excitation(state), control.lpc_set, kernels_for(state.cpu));
    for (int s = 0; s < subframe_count; ++s) control.lags[s] = state.previous_lag;
    state.pitch_sharpening = pitch_sharpening_min;
}

}  // namespace

frame_control plan_frame(decoder_state& state, const received_params& received)
{
    frame_control control{};
    control.erased = received.erased;
    control.frame_type = received.params.frame_type;
    if (received.erased) {
        control.frame_type = state.previous_frame_type == frame_speech ? frame_speech : frame_untransmitted;
    }
    const int* slots = received.params.slots;
    control.parity_error =
        received.params.frame_type == frame_speech && check_pitch_parity(slots[slot_p1], slots[slot_p0]) != 0;
    for (int s = 0; s < subframe_count; ++s) {
        if (control.erased && control.frame_type == frame_speech) {
            // An erased subframe gets random pulses, drawn positions first.
            control.positions[s] = draw_random(state.erasure_seed) & position_mask;
            control.signs[s] = draw_random(state.erasure_seed) & sign_mask;
        } else {
            control.positions[s] = slots[subframe_slot[s].positions];
            control.signs[s] = slots[subframe_slot[s].signs];
        }
    }
    return control;
}

void begin_excitation(decoder_state& state, const codec_params& params, frame_control& control)
{
    control.params = &params;
    if (control.frame_type == frame_speech) {
        begin_active_excitation(state, params, control);
    } else {
        decode_noise_excitation(state, params, control);
    }
}

void step_excitation(decoder_state& state, frame_control& control, int step)
{
    if (control.frame_type == frame_speech) step_subframe_excitation(state, *control.params, control, 1, step);
}

void decode_excitation(decoder_state& state, const codec_params& params, frame_control& control)
{
    begin_excitation(state, params, control);
    for (int step = 0; step < excitation_steps; ++step) step_excitation(state, control, step);
}

}  // namespace g729
