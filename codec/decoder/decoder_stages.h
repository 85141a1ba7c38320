// The decoder's stages, in the order decode_frame runs them. Private to the decoder (and to the
// tests, whose staged twin of filter_frame runs the same stages around it).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "codec/common/codec_params.h"
#include "codec/decoder/decoder.h"
#include "codec/kernels/synthesis.h"

namespace g729 {

// What decoding decides for this one frame, apart from the received parameters: the frame type
// concealment settles on, the parity verdict, the pulses of the subframes (received, or drawn
// for an erasure), then what the excitation hands to the filters.
struct frame_control {
    g729::frame_type frame_type;  // an erasure continues as speech after speech, as untransmitted after silence
    bool erased;
    bool parity_error;  // the first subframe's lag is concealed
    int positions[subframe_count];
    int signs[subframe_count];
    double lpc_set[lpc_set_size];
    int lags[subframe_count];
};

// Carried between the steps of a subframe's excitation while the filters run beside them: the
// frame's parameters, the lag so far (the first subframe's while the second one's is decoded) and
// the code vector.
struct subframe_in_progress {
    const codec_params* params;
    int t0;
    double code[subframe_length];
};

// The concealment and parity decisions (concealment.cpp); draws the erased subframes' pulses from
// the erasure seed.
[[nodiscard]] frame_control plan_frame(concealment_state& state, const received_params& received);

// The frame's LPC vectors, lags and excitation of both subframes, into control and the
// excitation history; the excitation never depends on the synthesis (excitation_stage.cpp).
void decode_excitation(decoder_state& state, const codec_params& params, frame_control& control);

// decode_excitation in parts, so that filter_frame can run the second subframe's excitation beside
// the first subframe's synthesis, which does not read it, rather than make that synthesis wait for
// it: begin_excitation does all but the second subframe of a speech frame (params must outlive
// the frame), then step_excitation takes the steps below in order (nothing for comfort noise);
// pending carries the subframe between them.
enum excitation_step : int {
    excitation_lag_and_adaptive_vector,
    excitation_code_vector,
    excitation_gains,  // the pitch gain then also sharpens the next subframe's code vector
    excitation_mix,
    excitation_steps
};
void begin_excitation(decoder_state& state, const codec_params& params, frame_control& control,
                      subframe_in_progress& pending);
void step_excitation(decoder_state& state, frame_control& control, subframe_in_progress& pending, int step);

// After begin_excitation: the steps of the excitation, synthesis, postfilter and output filter of
// the frame into synth (the frame's first sample in state.synthesis_buffer), grouped for speed,
// and its 16-bit samples into out; finishes the frame (filter_stage.cpp). False when a sample is
// not finite: out then holds nothing of use.
[[nodiscard]] bool filter_frame(decoder_state& state, frame_control& control, subframe_in_progress& pending,
                                double* synth, std::int16_t* out);

// The synthesis of one subframe, and what follows it. Speech keeps the filter's own memory
// update; comfort noise copies its last outputs afterwards, since the filter's update would flush
// tiny values and this one must not.
[[nodiscard]] synthesis_run subframe_synthesis(decoder_state& state, const frame_control& control, int s,
                                               double* synth);
void finish_subframe_synthesis(decoder_state& state, const frame_control& control, int s, const double* synth);
// The frame type remembered and the excitation history moved on.
void finish_frame(decoder_state& state, const frame_control& control);

// Rounds half away from zero and saturates to 16 bits. Written as selections of one operand
// rather than of two results, which the compiler turns into branch-free code: the sign of speech
// samples is unpredictable. Adding -0.5 is exactly subtracting 0.5. The bounds are tested so that
// a NaN saturates too (to a sample that is then discarded) rather than reach the conversion.
inline std::int16_t round_sample(double v)
{
    const double half = v < 0 ? -0.5 : 0.5;
    double saturated = v + half;
    saturated = saturated < 32767.0 ? saturated : 32767.0;
    saturated = saturated > -32768.0 ? saturated : -32768.0;
    return static_cast<std::int16_t>(static_cast<int>(saturated));
}

// Whether a filtered sample can be emitted; a frame is checked whole, without an early exit.
inline bool finite_sample(double v)
{
    return std::fabs(v) <= std::numeric_limits<double>::max();
}

// A frame that is not finite: silence, and the decoder starts afresh.
void emit_silence_and_restart(decoder_state& state, std::int16_t* out);

}  // namespace g729
