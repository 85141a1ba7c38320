/*
 * Decodes a frame in whole-frame passes over one buffer: excitation and synthesis first, then the
 * postfilter, the output filter and the rounding. staged_decode drives the order, and each pass
 * overwrites or reads what the one before left in state.synthesis_buffer, so no pass may start
 * early. The samples just before the frame in that buffer carry the unfiltered synthesis from one
 * frame to the next.
 */
#include "reference/staged_decoder.h"

#include "codec/common/signal_filters.h"
#include "codec/kernels/vectors.h"

namespace g729_reference {

using namespace g729;

// Sums both energies over the whole subframe before scaling anything, because y is rewritten in
// place and a scaled sample would falsify gout.
void end_postfilter_subframe(postfilter_state& state, const double* x, double* y)
{
    double gout = 0.0;
    double gin = 0.0;
    for (int n = 0; n < subframe_length; ++n) {
        gout += y[n] * y[n];
        gin += x[n] * x[n];
    }
    gain_control control = begin_gain_control(state, gin, gout);
    for (int n = 0; n < subframe_length; ++n) y[n] = scale_sample(control, y[n]);
    end_gain_control(state, control);
}

void postfilter_frame(postfilter_state& state, double* synth, const double* lpc_set, const int* lags,
                      frame_type frame_type)
{
    // The residual of the second subframe reads the unfiltered first one, so the output waits here.
    double filtered[frame_length];
    for (int s = 0; s < subframe_count; ++s) {
        const int k = s * subframe_length;
        postfilter_subframe sub;
        begin_postfilter_subframe(sub, lpc_set + s * lpc_size);
        // The tilt response has to be filtered here, since tilt_factor reads it below.
        synthesis_filter(tilt_response_run(sub), tilt_response_length);
        long_term_search<2> search(state, sub, s, synth + k, lags[s]);
        // The search covers the whole subframe in blocks before choose is asked for its result.
        for (int n = 0; n < subframe_length; n += residual_block) search.step_block(n);
        emphasis shaping(state, sub, search.choose(frame_type), tilt_factor(sub.tilt_response));
        for (int n = 0; n < subframe_length; ++n) shaping.step(n);
        shaping.finish();
        synthesis_filter(postfilter_output_run(state, sub, filtered + k), subframe_length);
        end_postfilter_subframe(state, synth + k, filtered + k);
    }
    advance_residual_history(state);
    // Saves the tail of the unfiltered synthesis as the next frame's history; after the next line
    // only filtered samples would be left to save.
    copy_vector(synth + frame_length - lpc_order, synth - lpc_order, lpc_order);
    copy_vector(filtered, synth, frame_length);
}

void emit_frame(decoder_state& state, const double* synth, std::int16_t* out)
{
    // One sample that is not finite discards the frame, so all are checked before anything is
    // written to out.
    bool finite = true;
    for (int n = 0; n < frame_length; ++n) finite &= finite_sample(synth[n]);
    if (!finite) {
        emit_silence_and_restart(state, out);
        return;
    }
    for (int n = 0; n < frame_length; ++n) out[n] = round_sample(synth[n]);
}

frame_control decode_params(decoder_state& state, const received_params& received, double* synth)
{
    frame_control control = plan_frame(state.concealment, received);
    decode_excitation(state, received.params, control);
    // Subframes run in order, each finished before the next one is synthesized.
    for (int s = 0; s < subframe_count; ++s) {
        synthesis_filter(subframe_synthesis(state, control, s, synth), subframe_length);
        finish_subframe_synthesis(state, control, s, synth);
    }
    finish_frame(state, control);
    return control;
}

void staged_decode(decoder_state& state, const received_params& received, std::int16_t* out)
{
    // The offset leaves room for the history that postfilter_frame rewrites at synth - lpc_order.
    double* synth = state.synthesis_buffer + lpc_order;
    const frame_control control = decode_params(state, received, synth);
    postfilter_frame(state.postfilter_state, synth, control.lpc_set, control.lags, control.frame_type);
    postprocess(state.postprocess_state, synth, frame_length);
    emit_frame(state, synth, out);
}

}  // namespace g729_reference
