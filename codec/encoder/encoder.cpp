// The encoder's state and frame driver: pre-processing, then per frame the spectral analysis and
// either the speech path (LSP quantization, weighting, pitch, codebooks, gains) or, with
// discontinuous transmission on, the noise path; then the history shifts.
#include "codec/encoder/encoder.h"

#include <cstring>

#include "codec/common/bitstream.h"
#include "codec/common/levinson_durbin.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/random_generator.h"
#include "codec/encoder/lpc_analysis.h"
#include "codec/encoder/lsp_quantizer.h"
#include "codec/encoder/open_loop_pitch.h"
#include "codec/excitation/adaptive_codebook.h"
#include "codec/excitation/excitation_mix.h"
#include "codec/excitation/fixed_codebook.h"
#include "codec/excitation/gain_quantizer.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/kernel_set.h"
#include "codec/kernels/vectors.h"
#include "codec/path_builds.h"

namespace g729 {

namespace {

constexpr int new_samples_offset = speech_history_length - frame_length;
static_assert(new_samples_offset == window_history_length, "the new samples end the analysis window");
constexpr int coded_speech_offset = new_samples_offset - lookahead_length;
constexpr int frame_count_wrap = 32767;
constexpr int frame_count_restart = 256;

constexpr double weighting_factor = 0.75;
constexpr double tilt_factor = 0.7;
constexpr double taming_cap = 0.95;

// Sums over a filter's outputs grow beside the filter (the backward-filtered targets of the pitch
// search in lanes of two, this unit running on the baseline; the pitch gain's), terms_delay
// samples behind it: the terms of the sample just formed would wait on it and hold up the
// filter's next steps.
constexpr int backward_lanes = 2;
constexpr int terms_delay = 4;

// What the spectral analysis of a frame hands to the two coding paths.
struct frame_analysis {
    double r[autocorrelation_order + 1];  // lag-windowed
    double r_unwindowed[lpc_size];        // lags 0..10 before the lag window, for the noise statistics
    double a[lpc_size];
    double rc[lpc_order];
    double lsp[lpc_order];
    double lsf[lpc_order];  // of lsp: the silence detector and the quantizer both read them
};

double* coded_speech(encoder_state& state)
{
    return state.speech_history + coded_speech_offset;
}

double* frame_excitation(encoder_state& state)
{
    return state.excitation_history + excitation_past_length;
}

double* frame_weighted_speech(encoder_state& state)
{
    return state.weighted_history + pitch_past_length;
}

// The new samples into the analysis buffer through the input high-pass, the frame counted, and
// most of the windowed autocorrelation formed beside the filter.
void take_samples(encoder_state& state, const kernel_set& kernels, const std::int16_t* samples, windowed_buffer& w)
{
    double* incoming = state.speech_history + new_samples_offset;
    for (int n = 0; n < frame_length; ++n) {
        incoming[n] = static_cast<double>(samples[n]);
    }
    // The count restarts at 256, not 0: the voice activity detector treats its first frames specially.
    state.frame_count = state.frame_count == frame_count_wrap ? frame_count_restart : state.frame_count + 1;
    preprocess_beside_autocorrelation(state.preprocess_state, state.speech_history, w, kernels);
}

void analyse_frame(encoder_state& state, const kernel_set& kernels, const std::int16_t* samples, frame_analysis& frame)
{
    windowed_buffer w;
    take_samples(state, kernels, samples, w);
    // Lags 11 and 12 serve the silence detector alone.
    const int m = state.dtx_enabled ? autocorrelation_order : lpc_order;
    finish_window_autocorrelation(m, w, frame.r);
    copy_vector(frame.r, frame.r_unwindowed, lpc_size);
    apply_lag_window(frame.r, m);
    (void)levinson_durbin(frame.r, frame.a, frame.rc);
    lpc_to_lsp(frame.a, state.previous_lsp, frame.lsp, kernels);
    lsp_to_lsf(frame.lsp, frame.lsf, lpc_order);
}

bool detect_activity(encoder_state& state, const frame_analysis& frame)
{
    const bool vad = detect_voice_activity(state.vad_state, frame.rc[1], frame.lsf, frame.r, state.speech_history,
                                           state.frame_count, state.previous_vad, state.second_previous_vad);
    update_dtx_statistics(state.dtx_state, frame.r_unwindowed, vad);
    return vad;
}

void push_vad_decision(encoder_state& state, bool vad)
{
    state.second_previous_vad = state.previous_vad;
    state.previous_vad = vad;
}

// The weighting filter of one subframe: 1/A(z/0.75) with a tilt.
void tilted_weighting(const double* ap, double* w)
{
    w[0] = 1.0;
    for (int i = 1; i <= lpc_order; ++i) {
        w[i] = ap[i] - tilt_factor * ap[i - 1];
    }
}

// The filters of a subframe's weighted speech (the residual through the tilted 1/A(z/0.75)), of its
// impulse response and of its target (the residual through 1/A(z/0.75) from the error memory), for
// running side by side. The first two only need the subframe's filter; the target also needs the
// memory the previous subframe leaves.
struct subframe_filters {
    double w[lpc_size];
    double h[subframe_length + pulses::running_spare];        // zeros past the subframe
    double h_reversed[subframe_length + backward_lanes - 1];  // zeros after h[0]
    double d[subframe_length];                                // the target filtered backward
};

void prepare_subframe_filters(const double* ap, subframe_filters& f)
{
    tilted_weighting(ap, f.w);
    f.h[0] = 1.0;
    clear_vector<subframe_length - 1 + pulses::running_spare>(f.h + 1);
    clear_vector<backward_lanes - 1>(f.h_reversed + subframe_length);
    clear_vector<subframe_length>(f.d);
}

void reverse_impulse_response(subframe_filters& f)
{
    for (int i = 0; i < subframe_length; ++i) f.h_reversed[subframe_length - 1 - i] = f.h[i];
}

// The backward terms of x[i - terms_delay] once the target filter has formed x[i].
void add_delayed_backward_terms(subframe_filters& f, const double* x, int i)
{
    if (i >= terms_delay) {
        add_backward_terms<backward_lanes>(f.h_reversed, x[i - terms_delay], i - terms_delay, f.d);
    }
}

void finish_backward_terms(subframe_filters& f, const double* x)
{
    for (int m = subframe_length - terms_delay; m < subframe_length; ++m) {
        add_backward_terms<backward_lanes>(f.h_reversed, x[m], m, f.d);
    }
}

synthesis_run weighting_run(encoder_state& state, subframe_filters& f, const double* residual, double* wsp)
{
    return {f.w, residual, wsp, state.weighting_memory, true};
}

// In place, the zeros after h[0] serving as the filter's empty memory.
synthesis_run impulse_response_run(const double* ap, subframe_filters& f)
{
    return {ap, f.h, f.h, f.h + 1, false};
}

synthesis_run target_run(encoder_state& state, const double* ap, const double* residual, double* x)
{
    return {ap, residual, x, state.target_memory, false};
}

lag_range first_subframe_range(int open_loop_lag)
{
    lag_range range{open_loop_lag - 3, open_loop_lag + 3};
    if (range.min < pitch_min) {
        range = {pitch_min, pitch_min + 6};
    } else if (range.max > pitch_max) {
        range = {pitch_max - 6, pitch_max};
    }
    return range;
}

// f holds the subframe's impulse response and its target x filtered backward.
void code_speech_subframe(encoder_state& state, const kernel_set& kernels, const double* ap, int s, lag_range& range,
                          subframe_filters& f, const double* x, codec_params& params)
{
    const int k = s * subframe_length;
    double* exc = frame_excitation(state) + k;
    double* h = f.h;

    const pitch_lag lag = search_pitch_closed_loop(exc, f.d, subframe_length, range, k, kernels);
    params.slots[subframe_slot[s].lag] = encode_pitch_lag(lag, range.min, k);
    if (s == 0) {
        params.slots[slot_p0] = pitch_parity(params.slots[slot_p1]);
        range = second_subframe_range(lag.t0);
    }

    // Beside the filtering of the adaptive-codebook vector grow the pitch gain's sums and, a step
    // to each sample, the fixed codebook's correlations of the impulse response, sharpened now that
    // the lag is known: they need neither the filtered vector nor the target it leaves.
    sharpen_pitch(h, lag.t0, state.pitch_sharpening);
    pulses::pulse_correlations correlations;
    double energy = 0.0;
    double y1[subframe_length];
    double empty_memory[lpc_order] = {};
    pitch_gain_sums sums;
    synthesis_filter({ap, exc, y1, empty_memory, false}, subframe_length, [&](int i) {
        if (i >= terms_delay) add_pitch_gain_terms(sums, x[i - terms_delay], y1[i - terms_delay]);
        pulses::add_correlation_step<register_lanes>(h, i, energy, correlations);
    });
    for (int n = subframe_length - terms_delay; n < subframe_length; ++n) add_pitch_gain_terms(sums, x[n], y1[n]);
    double gain_terms[gain_term_count];
    double gain_pitch = pitch_gain_from_sums(sums, gain_terms);
    const bool taming = test_excitation_error(state.excitation_error_state, lag.t0, lag.frac) == 1;
    if (taming && gain_pitch > taming_cap) {
        gain_pitch = taming_cap;
    }

    double x2[subframe_length];
    for (int n = 0; n < subframe_length; ++n) {
        x2[n] = x[n] - gain_pitch * y1[n];
    }
    double code[subframe_length];
    double y2[subframe_length];
    const fixed_code_choice pulses =
        search_fixed_codebook(x2, h, lag.t0, state.pitch_sharpening, correlations, code, y2, kernels);
    params.slots[subframe_slot[s].positions] = pulses.positions;
    params.slots[subframe_slot[s].signs] = pulses.signs;

    compute_gain_terms(x, y1, y2, gain_terms);
    const quantized_gains gains =
        quantize_gains(state.gain_predictor_state, code, gain_terms, subframe_length, taming, kernels);
    params.slots[subframe_slot[s].gains] = gains.index;
    state.pitch_sharpening = bound_pitch_sharpening(gains.pitch);

    mix_excitation(exc, code, gains.pitch, gains.code);
    update_excitation_error(state.excitation_error_state, lag.t0, gains.pitch);

    // The weighted error at the subframe's end, formed from the filtered vectors already at hand
    // instead of filtering the new excitation once more.
    for (int j = 0; j < lpc_order; ++j) {
        const int n = subframe_length - lpc_order + j;
        state.target_memory[j] = (x[n] - gains.pitch * y1[n]) - gains.code * y2[n];
    }
}

void code_speech_frame(encoder_state& state, const kernel_set& kernels, const frame_analysis& frame,
                       codec_params& params)
{
    params.frame_type = frame_speech;
    state.noise_seed = noise_seed_start;
    push_vad_decision(state, true);

    double lsp_q[lpc_order];
    quantize_lsf(state.lsp.predictor, frame.lsf, lsp_q, params, kernels);
    double aq[lpc_set_size];
    advance_lsp_history(state.lsp, lsp_q, aq);
    double ap[lpc_set_size];
    weight_lpc(aq, lpc_order, weighting_factor, ap);
    weight_lpc(aq + lpc_size, lpc_order, weighting_factor, ap + lpc_size);
    copy_vector(frame.lsp, state.previous_lsp, lpc_order);

    const double* speech = coded_speech(state);
    double* exc = frame_excitation(state);
    double* wsp = frame_weighted_speech(state);
    double* exc1 = exc + subframe_length;
    residual_filter(aq, speech, exc, subframe_length, kernels);
    residual_filter(aq + lpc_size, speech + subframe_length, exc1, subframe_length, kernels);

    // The weighting runs through both subframes as one chain; beside it run the filterings ready
    // by then (kernels/synthesis.h): both impulse responses with subframe 0, subframe 0's target
    // with subframe 1, and beside that target its backward filtering for the pitch search. A
    // triple has no room left for such sums. exc holds the LPC residual until its subframe is
    // coded.
    subframe_filters filters[subframe_count];
    prepare_subframe_filters(ap, filters[0]);
    prepare_subframe_filters(ap + lpc_size, filters[1]);
    synthesis_filter_triple(weighting_run(state, filters[0], exc, wsp), impulse_response_run(ap, filters[0]),
                            impulse_response_run(ap + lpc_size, filters[1]), subframe_length);
    reverse_impulse_response(filters[0]);
    reverse_impulse_response(filters[1]);
    double x0[subframe_length];
    synthesis_filter_pair(weighting_run(state, filters[1], exc1, wsp + subframe_length), target_run(state, ap, exc, x0),
                          subframe_length, [&](int i) { add_delayed_backward_terms(filters[0], x0, i); });
    finish_backward_terms(filters[0], x0);

    lag_range range = first_subframe_range(open_loop_pitch(wsp, frame_length, kernels));
    code_speech_subframe(state, kernels, ap, 0, range, filters[0], x0, params);
    double x1[subframe_length];
    synthesis_filter(target_run(state, ap + lpc_size, exc1, x1), subframe_length,
                     [&](int i) { add_delayed_backward_terms(filters[1], x1, i); });
    finish_backward_terms(filters[1], x1);
    code_speech_subframe(state, kernels, ap + lpc_size, 1, range, filters[1], x1, params);
}

// The comfort-noise excitation replaces the coded one; the weighting and target filters still run
// over the real speech so that they are in step when speech resumes.
void code_noise_frame(encoder_state& state, const kernel_set& kernels, codec_params& params)
{
    double* exc = frame_excitation(state);
    double aq[lpc_set_size];
    encode_noise_frame(state.dtx_state, state.lsp, state.excitation_error_state, state.noise_seed, state.previous_vad,
                       exc, aq, params, kernels);
    push_vad_decision(state, false);

    const double* speech = coded_speech(state);
    double* wsp = frame_weighted_speech(state);
    for (int s = 0; s < subframe_count; ++s) {
        const int k = s * subframe_length;
        const double* aq_s = aq + s * lpc_size;
        double residual[subframe_length];
        residual_filter(aq_s, speech + k, residual, subframe_length, kernels);
        double ap[lpc_size];
        weight_lpc(aq_s, lpc_order, weighting_factor, ap);
        double w[lpc_size];
        tilted_weighting(ap, w);
        double error[subframe_length];
        for (int n = 0; n < subframe_length; ++n) {
            error[n] = residual[n] - exc[k + n];
        }
        synthesis_filter_pair({w, residual, wsp + k, state.weighting_memory, true},
                              {ap, error, error, state.target_memory, true}, subframe_length);
    }
    state.pitch_sharpening = pitch_sharpening_min;
}

void shift_histories(encoder_state& state)
{
    copy_vector(state.speech_history + frame_length, state.speech_history, speech_history_length - frame_length);
    copy_vector(state.weighted_history + frame_length, state.weighted_history, pitch_past_length);
    copy_vector(state.excitation_history + frame_length, state.excitation_history, excitation_past_length);
}

}  // namespace

void encoder_init(encoder_state& state, bool dtx_enabled, cpu_path cpu)
{
    // Everything starts from zero, padding included, so that two fresh encoders are identical
    // byte for byte and a re-initialised one is exactly a fresh one (the histories, the filter
    // memories, the frame count, the silence statistics); only what starts elsewhere is set below.
    std::memset(&state, 0, sizeof state);
    state.dtx_enabled = dtx_enabled;
    state.cpu = cpu;
    state.pitch_sharpening = pitch_sharpening_min;
    copy_vector(initial_lsp, state.previous_lsp, lpc_order);
    reset_lsp_history(state.lsp);
    init_excitation_error(state.excitation_error_state);
    state.previous_vad = true;
    state.second_previous_vad = true;
    state.noise_seed = noise_seed_start;
    init_vad(state.vad_state);
    init_gain_memory(state.gain_predictor_state);
}

int encode_frame(encoder_state& state, const std::int16_t* samples, std::uint8_t* bytes)
{
    if (const path_build* build = path_build_of(state.cpu)) return build->encode_frame(state, samples, bytes);
    const kernel_set& kernels = kernels_for(state.cpu);
    frame_analysis frame;
    analyse_frame(state, kernels, samples, frame);
    codec_params params{};
    if (!state.dtx_enabled || detect_activity(state, frame)) {
        code_speech_frame(state, kernels, frame, params);
    } else {
        code_noise_frame(state, kernels, params);
    }
    shift_histories(state);
    return params.frame_type == frame_untransmitted ? 0 : pack_frame(params, bytes);
}

}  // namespace g729
