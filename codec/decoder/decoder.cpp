// The decoder's frame driver: frame type, concealment of erased frames and parity errors, speech
// or comfort-noise decoding, postfilter, output filter and rounding to 16-bit samples.
#include "codec/decoder/decoder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "codec/common/bitstream.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/random_generator.h"
#include "codec/dtx/comfort_noise.h"
#include "codec/excitation/adaptive_codebook.h"
#include "codec/excitation/excitation_error.h"
#include "codec/excitation/fixed_codebook.h"
#include "codec/excitation/gain_decoder.h"

namespace g729 {
namespace {

constexpr std::int16_t erasure_seed_start = 21845;

struct subframe_slots {
    int lag;
    int positions;
    int signs;
    int gains;
};

constexpr subframe_slots subframe_slot[2] = {
    {slot_p1, slot_c1, slot_s1, slot_ga1_gb1},
    {slot_p2, slot_c2, slot_s2, slot_ga2_gb2},
};

// Written as selections of one operand rather than of two results, which the compiler turns into
// branch-free (and, over the output loop, vector) code: the sign of speech samples is
// unpredictable. Adding -0.5 is exactly subtracting 0.5. Kept here in the unit so the output loop
// inlines it.
inline std::int16_t round_sample(double v)
{
    const double half = v < 0 ? -0.5 : 0.5;
    double saturated = v + half;
    saturated = saturated > 32767.0 ? 32767.0 : saturated;
    saturated = saturated < -32768.0 ? -32768.0 : saturated;
    return static_cast<std::int16_t>(static_cast<int>(saturated));
}

double* current_excitation(decoder_state& state)
{
    return state.excitation_history + excitation_past_length;
}

// An erasure continues whatever was going on: speech after speech, comfort noise after silence.
int resolve_frame_type(const decoder_state& state, received_params& rp)
{
    if (rp.erased != 0) {
        rp.params.frame_type = state.previous_frame_type == frame_speech ? frame_speech : frame_untransmitted;
    }
    return rp.params.frame_type;
}

// The lag the decoder trusts when it cannot read one: the previous lag, drifting up by one.
int conceal_lag(decoder_state& state)
{
    const int t0 = state.previous_lag;
    state.previous_lag = state.previous_lag + 1 < pitch_max ? state.previous_lag + 1 : pitch_max;
    return t0;
}

// t0 holds the first subframe's lag on entry for s = 1, since its code is relative to it.
void decode_subframe_lag(decoder_state& state, const received_params& rp, int s, int& t0, int& frac)
{
    const int* slots = rp.params.slots;
    const bool readable = rp.erased == 0 && (s == 1 || slots[slot_p0] == 0);
    if (readable) {
        decode_pitch_lag(slots[subframe_slot[s].lag], pitch_min, pitch_max, s * subframe_length, t0, frac);
        state.previous_lag = t0;
    } else {
        t0 = conceal_lag(state);
        frac = 0;
    }
}

// An erased subframe gets random pulses, drawn positions first.
void draw_random_pulses(decoder_state& state, received_params& rp, int s)
{
    rp.params.slots[subframe_slot[s].positions] = draw_random(state.erasure_seed) & 0x1fff;
    rp.params.slots[subframe_slot[s].signs] = draw_random(state.erasure_seed) & 0xf;
}

void mix_excitation(double* exc, const double* code, double gain_pitch, double gain_code)
{
    for (int n = 0; n < subframe_length; ++n) exc[n] = gain_pitch * exc[n] + gain_code * code[n];
}

void decode_subframe_excitation(decoder_state& state, received_params& rp, int s, int& t0)
{
    const int k = s * subframe_length;
    double* exc = current_excitation(state) + k;
    const subframe_slots& slot = subframe_slot[s];

    int frac = 0;
    decode_subframe_lag(state, rp, s, t0, frac);
    build_adaptive_vector(exc, t0, frac, subframe_length);

    if (rp.erased != 0) draw_random_pulses(state, rp, s);
    double code[subframe_length];
    decode_fixed_codebook(rp.params.slots[slot.signs], rp.params.slots[slot.positions], code);
    sharpen_pitch(code, t0, state.pitch_sharpening);

    decode_gains(state.gain_predictor_state, rp.params.slots[slot.gains], code, subframe_length, rp.erased,
                 state.decoded_pitch_gain, state.decoded_code_gain);
    state.pitch_sharpening = bound_pitch_sharpening(state.decoded_pitch_gain);

    mix_excitation(exc, code, state.decoded_pitch_gain, state.decoded_code_gain);
}

void decode_active_excitation(decoder_state& state, received_params& rp, double* lpc_set, int* lags)
{
    state.noise_seed = noise_seed_start;

    double lsp[lpc_order];
    decode_lsp(state.lsp_decoder_state, rp.params.slots[slot_l0_l1], rp.params.slots[slot_l2_l3], rp.erased, lsp);
    interpolate_lpc(state.previous_lsp_q, lsp, lpc_set);
    copy_vector(lsp, state.previous_lsp_q, lpc_order);

    int t0 = state.previous_lag;
    for (int s = 0; s < 2; ++s) {
        decode_subframe_excitation(state, rp, s, t0);
        lags[s] = t0;
    }
}

void decode_noise_excitation(decoder_state& state, const received_params& rp, double* lpc_set, int* lags)
{
    lsp_predictor_memory working_memory = state.lsp_decoder_state.predictor_memory;
    decode_comfort_noise(state.comfort_noise_state, state.previous_frame_type, rp.params, current_excitation(state),
                         state.previous_lsp_q, lpc_set, state.noise_seed, working_memory, state.noise_predictor);
    state.lsp_decoder_state.predictor_memory = working_memory;

    lags[0] = state.previous_lag;
    lags[1] = state.previous_lag;
    state.pitch_sharpening = pitch_sharpening_min;
}

// The frame's LPC vectors, lags and excitation of both subframes; the excitation never depends on
// the synthesis, so the synthesis filters can run afterwards in any grouping.
void decode_excitation(decoder_state& state, received_params& rp, double* lpc_set, int* lags, int& frame_class)
{
    frame_class = resolve_frame_type(state, rp);
    if (frame_class == frame_speech) {
        decode_active_excitation(state, rp, lpc_set, lags);
    } else {
        decode_noise_excitation(state, rp, lpc_set, lags);
    }
}

// Speech keeps the filter's own memory update; comfort noise copies its last outputs afterwards
// (finish_subframe_synthesis), since the filter's update would flush tiny values and this one
// must not.
synthesis_run subframe_synthesis(decoder_state& state, const double* lpc_set, int s, int frame_class, double* synth)
{
    const int k = s * subframe_length;
    return {lpc_set + s * lpc_size, current_excitation(state) + k, synth + k, state.synthesis_filter_memory,
            frame_class == frame_speech};
}

void finish_subframe_synthesis(decoder_state& state, int s, int frame_class, const double* synth)
{
    if (frame_class != frame_speech) {
        const int k = s * subframe_length;
        copy_vector(synth + k + subframe_length - lpc_order, state.synthesis_filter_memory, lpc_order);
    }
}

void finish_frame(decoder_state& state, int frame_class)
{
    state.previous_frame_type = frame_class;
    copy_vector(state.excitation_history + frame_length, state.excitation_history, excitation_past_length);
}

// Without an early exit, so the loop runs as a branch-free reduction over the whole frame: a
// non-finite frame is rare and costs nothing extra to find.
bool all_finite(const double* v, int n)
{
    bool finite = true;
    for (int i = 0; i < n; ++i) finite &= std::fabs(v[i]) <= std::numeric_limits<double>::max();
    return finite;
}

// A stream can drive the pitch loop past the range of a double. Such a frame is emitted as
// silence and the decoder starts afresh, so the stream after it decodes normally.
void restart_after_overflow(decoder_state& state, std::int16_t* out)
{
    for (int n = 0; n < frame_length; ++n) out[n] = 0;
    decoder_init(state);
}

// Synthesis, postfilter and output filter of the frame, with the results of decode_params,
// postfilter_frame and postprocess one after another, but grouped so that every recursive filter
// runs beside independent work: each output of such a filter waits on a long chain of dependent
// arithmetic, and alone it would leave the machine idle most of the time. The energies of the
// gain control are summed, and its smoothed gain applied, inside these loops for the same reason.
// The excitation must be decoded; the frame is finished here.
void filter_frame(decoder_state& state, const double* lpc_set, const int* lags, int frame_class, double* synth)
{
    postfilter_state& post = state.postfilter_state;
    postfilter_subframe sub[2];
    begin_postfilter_subframe(sub[0], lpc_set);
    begin_postfilter_subframe(sub[1], lpc_set + lpc_size);
    double filtered[frame_length];
    const double* x[2] = {synth, synth + subframe_length};
    double* y[2] = {filtered, filtered + subframe_length};

    // The first subframe's synthesis and its energy, beside both tilt responses (a pair of
    // lanes), which depend on the LPC alone.
    synthesis_registers synthesis0(subframe_synthesis(state, lpc_set, 0, frame_class, synth));
    synthesis_register_pair tilts(tilt_response_run(sub[0]), tilt_response_run(sub[1]));
    double gin0 = 0.0;
    for (int n = 0; n < tilt_response_length; ++n) {
        const double v = synthesis0.step(n);
        gin0 += v * v;
        tilts.step(n);
    }
    for (int n = tilt_response_length; n < subframe_length; ++n) {
        const double v = synthesis0.step(n);
        gin0 += v * v;
    }
    synthesis0.finish();
    finish_subframe_synthesis(state, 0, frame_class, synth);
    shape_postfilter_subframe(post, sub[0], x[0], lags[0], frame_class);
    advance_residual_history(post);

    // The second subframe's synthesis and the first one's postfilter output, a pair of lanes,
    // with their energies summed side by side in a pair too: {gin of the second subframe, gout
    // of the first}.
    synthesis_register_pair synthesis1_output0(subframe_synthesis(state, lpc_set, 1, frame_class, synth),
                                               postfilter_output_run(post, sub[0], y[0]));
    double_pair energies = splat_pair(0.0);
    for (int n = 0; n < subframe_length; ++n) {
        const double_pair v = synthesis1_output0.step(n);
        energies += v * v;
    }
    synthesis1_output0.finish();
    const double gin1 = energies[0];
    const double gout0 = energies[1];
    finish_subframe_synthesis(state, 1, frame_class, synth);
    finish_frame(state, frame_class);
    gain_control gain0 = begin_gain_control(post, gin0, gout0);
    shape_postfilter_subframe(post, sub[1], x[1], lags[1], frame_class);

    // The second subframe's postfilter output and its energy, beside the first one's gain control
    // and output filter.
    synthesis_registers output1(postfilter_output_run(post, sub[1], y[1]));
    second_order_registers<output_high_pass> highpass(state.postprocess_state);
    double gout1 = 0.0;
    for (int n = 0; n < subframe_length; ++n) {
        const double v = output1.step(n);
        gout1 += v * v;
        y[0][n] = highpass.step(scale_sample(gain0, y[0][n]));
    }
    output1.finish();
    end_gain_control(post, gain0);

    // The second subframe's gain control, fed straight into the output filter.
    gain_control gain1 = begin_gain_control(post, gin1, gout1);
    for (int n = 0; n < subframe_length; ++n) y[1][n] = highpass.step(scale_sample(gain1, y[1][n]));
    end_gain_control(post, gain1);
    advance_residual_history(post);
    highpass.store(state.postprocess_state);

    copy_vector(synth + frame_length - lpc_order, synth - lpc_order, lpc_order);
    copy_vector(filtered, synth, frame_length);
}

void decode_received_frame(decoder_state& state, received_params& rp, std::int16_t* out)
{
    double lpc_set[lpc_set_size];
    int lags[2];
    int frame_class = frame_speech;
    double* synth = state.synthesis_buffer + lpc_order;

    decode_excitation(state, rp, lpc_set, lags, frame_class);
    filter_frame(state, lpc_set, lags, frame_class, synth);

    if (!all_finite(synth, frame_length)) {
        restart_after_overflow(state, out);
        return;
    }
    for (int n = 0; n < frame_length; ++n) out[n] = round_sample(synth[n]);
}

}  // namespace

std::int16_t round_to_pcm(double v)
{
    return round_sample(v);
}

static void reset_decoding(decoder_state& state)
{
    zero_vector(state.excitation_history, excitation_past_length);
    zero_vector(state.synthesis_filter_memory, lpc_order);

    state.previous_lag = 60;
    state.decoded_code_gain = 0.0;
    state.decoded_pitch_gain = 0.0;
    state.pitch_sharpening = pitch_sharpening_min;

    reset_lsp_decoder(state.lsp_decoder_state);
    init_excitation_error(state.comfort_noise_state.excitation_error);
    for (int i = 0; i < lpc_order; ++i) state.previous_lsp_q[i] = initial_lsp[i];

    state.previous_frame_type = frame_speech;
    state.erasure_seed = erasure_seed_start;
    state.noise_seed = noise_seed_start;

    init_noise_predictor(state.noise_predictor);
    init_gain_memory(state.gain_predictor_state);
}

void decoder_init(decoder_state& state)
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
}

int decode_frame(decoder_state& state, std::int16_t* out, const std::uint8_t* bytes, int length)
{
    int type;
    if (length == speech_frame_bytes) {
        type = frame_speech;
    } else if (length == sid_frame_bytes) {
        type = frame_sid;
    } else {
        return -1;
    }
    received_params rp = unpack_frame(bytes, type);
    decode_received_frame(state, rp, out);
    return 0;
}

void decode_missing_frame(decoder_state& state, std::int16_t* out)
{
    received_params rp = unpack_frame(nullptr, frame_untransmitted);
    decode_received_frame(state, rp, out);
}

void decode_params(decoder_state& state, received_params& rp, double* synth, double* lpc_set, int* lags,
                   int& frame_class)
{
    decode_excitation(state, rp, lpc_set, lags, frame_class);
    for (int s = 0; s < 2; ++s) {
        synthesis_filter(subframe_synthesis(state, lpc_set, s, frame_class, synth), subframe_length);
        finish_subframe_synthesis(state, s, frame_class, synth);
    }
    finish_frame(state, frame_class);
}

}  // namespace g729
