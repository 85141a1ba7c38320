// The decoder's frame driver: frame type, concealment of erased frames and parity errors, speech
// or comfort-noise decoding, postfilter, output filter and rounding to 16-bit samples.
#include "codec/decoder/decoder.h"

#include <cmath>
#include <cstring>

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

constexpr int lag_limit = 143;
constexpr double sharpening_min = 0.2;
constexpr double sharpening_max = 0.7945;
constexpr std::int16_t erasure_seed_start = 21845;
constexpr std::int16_t noise_seed_start = 11111;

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
    state.previous_lag = state.previous_lag + 1 < lag_limit ? state.previous_lag + 1 : lag_limit;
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

double bound_sharpening(double gain_pitch)
{
    if (gain_pitch > sharpening_max) return sharpening_max;
    return gain_pitch > sharpening_min ? gain_pitch : sharpening_min;
}

void mix_excitation(double* exc, const double* code, double gain_pitch, double gain_code)
{
    for (int n = 0; n < subframe_length; ++n) exc[n] = gain_pitch * exc[n] + gain_code * code[n];
}

void decode_subframe(decoder_state& state, received_params& rp, int s, const double* a, double* synth, int& t0)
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
    state.pitch_sharpening = bound_sharpening(state.decoded_pitch_gain);

    mix_excitation(exc, code, state.decoded_pitch_gain, state.decoded_code_gain);
    synthesis_filter(a, exc, synth + k, subframe_length, state.synthesis_filter_memory, 1);
}

void decode_active_frame(decoder_state& state, received_params& rp, double* synth, double* lpc_set, int* lags)
{
    state.noise_seed = noise_seed_start;

    double lsp[lpc_order];
    decode_lsp(state.lsp_decoder_state, rp.params.slots[slot_l0_l1], rp.params.slots[slot_l2_l3], rp.erased, lsp);
    interpolate_lpc(state.previous_lsp_q, lsp, lpc_set);
    copy_vector(lsp, state.previous_lsp_q, lpc_order);

    int t0 = state.previous_lag;
    for (int s = 0; s < 2; ++s) {
        decode_subframe(state, rp, s, lpc_set + s * lpc_size, synth, t0);
        lags[s] = t0;
    }
}

void decode_noise_frame(decoder_state& state, const received_params& rp, double* synth, double* lpc_set, int* lags)
{
    double* exc = current_excitation(state);

    lsp_predictor_memory working_memory = state.lsp_decoder_state.predictor_memory;
    decode_comfort_noise(state.comfort_noise_state, state.previous_frame_type, rp.params, exc, state.previous_lsp_q,
                         lpc_set, state.noise_seed, working_memory, state.noise_predictor);
    state.lsp_decoder_state.predictor_memory = working_memory;

    for (int s = 0; s < 2; ++s) {
        const int k = s * subframe_length;
        synthesis_filter(lpc_set + s * lpc_size, exc + k, synth + k, subframe_length, state.synthesis_filter_memory,
                         0);
        // Copied as is: the filter's own update would flush tiny values, this one must not.
        copy_vector(synth + k + subframe_length - lpc_order, state.synthesis_filter_memory, lpc_order);
        lags[s] = state.previous_lag;
    }
    state.pitch_sharpening = sharpening_min;
}

void finish_frame(decoder_state& state, int frame_class)
{
    state.previous_frame_type = frame_class;
    copy_vector(state.excitation_history + frame_length, state.excitation_history, excitation_past_length);
}

bool all_finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// A stream can drive the pitch loop past the range of a double. Such a frame is emitted as
// silence and the decoder starts afresh, so the stream after it decodes normally.
void restart_after_overflow(decoder_state& state, std::int16_t* out)
{
    for (int n = 0; n < frame_length; ++n) out[n] = 0;
    decoder_init(state);
}

void decode_received_frame(decoder_state& state, received_params& rp, std::int16_t* out)
{
    double lpc_set[lpc_set_size];
    int lags[2];
    int frame_class = frame_speech;
    double* synth = state.synthesis_buffer + lpc_order;

    decode_params(state, rp, synth, lpc_set, lags, frame_class);
    postfilter_frame(state.postfilter_state, synth, lpc_set, lags, frame_class);
    postprocess(state.postprocess_state, synth, frame_length);

    if (!all_finite(synth, frame_length)) {
        restart_after_overflow(state, out);
        return;
    }
    for (int n = 0; n < frame_length; ++n) out[n] = round_to_pcm(synth[n]);
}

}  // namespace

std::int16_t round_to_pcm(double v)
{
    // Written as selections rather than branches: the sign of speech samples is unpredictable.
    const double rounded = v < 0 ? v - 0.5 : v + 0.5;
    const double saturated = rounded > 32767.0 ? 32767.0 : (rounded < -32768.0 ? -32768.0 : rounded);
    return static_cast<std::int16_t>(static_cast<int>(saturated));
}

void decoder_reset(decoder_state& state)
{
    zero_vector(state.excitation_history, excitation_past_length);
    zero_vector(state.synthesis_filter_memory, lpc_order);

    state.previous_lag = 60;
    state.decoded_code_gain = 0.0;
    state.decoded_pitch_gain = 0.0;
    state.pitch_sharpening = sharpening_min;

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
    decoder_reset(state);
    init_postfilter(state.postfilter_state);
    init_postprocess(state.postprocess_state);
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
    frame_class = resolve_frame_type(state, rp);
    if (frame_class == frame_speech) {
        decode_active_frame(state, rp, synth, lpc_set, lags);
    } else {
        decode_noise_frame(state, rp, synth, lpc_set, lags);
    }
    finish_frame(state, frame_class);
}

}  // namespace g729
