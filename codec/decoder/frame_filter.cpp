// The frame's synthesis, postfilter and output filter, grouped so that every recursive filter runs
// beside independent work: each output of such a filter waits on a long chain of dependent
// arithmetic, and alone it would leave the machine idle most of the time. The energies of the gain
// control are summed, and its smoothed gain applied, inside these loops for the same reason. The
// results are exactly those of the stages one after another (synthesis of each subframe, then the
// postfilter of each, then the output filter).
#include "codec/decoder/decoder_stages.h"
#include "codec/decoder/postfilter.h"
#include "codec/kernels/second_order_section.h"
#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

double* current_excitation(decoder_state& state)
{
    return state.excitation_history + excitation_past_length;
}

}  // namespace

synthesis_run subframe_synthesis(decoder_state& state, const frame_control& control, int s, double* synth)
{
    const int k = s * subframe_length;
    return {control.lpc_set + s * lpc_size, current_excitation(state) + k, synth + k, state.synthesis_filter_memory,
            control.frame_type == frame_speech};
}

void finish_subframe_synthesis(decoder_state& state, const frame_control& control, int s, const double* synth)
{
    if (control.frame_type != frame_speech) {
        const int k = s * subframe_length;
        copy_vector(synth + k + subframe_length - lpc_order, state.synthesis_filter_memory, lpc_order);
    }
}

void finish_frame(decoder_state& state, const frame_control& control)
{
    state.previous_frame_type = control.frame_type;
    copy_vector(state.excitation_history + frame_length, state.excitation_history, excitation_past_length);
}

void filter_frame(decoder_state& state, const frame_control& control, double* synth)
{
    postfilter_state& post = state.postfilter_state;
    postfilter_subframe sub[subframe_count];
    begin_postfilter_subframe(sub[0], control.lpc_set);
    begin_postfilter_subframe(sub[1], control.lpc_set + lpc_size);
    double filtered[frame_length];
    const double* x[subframe_count] = {synth, synth + subframe_length};
    double* y[subframe_count] = {filtered, filtered + subframe_length};

    // The first subframe's synthesis and its energy, beside both tilt responses (a pair of
    // lanes), which depend on the LPC alone.
    synthesis_registers synthesis0(subframe_synthesis(state, control, 0, synth));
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
    finish_subframe_synthesis(state, control, 0, synth);
    shape_postfilter_subframe(post, sub[0], x[0], control.lags[0], control.frame_type, kernels_for(state.cpu));
    advance_residual_history(post);

    // The second subframe's synthesis and the first one's postfilter output, a pair of lanes,
    // with their energies summed side by side in a pair too: {gin of the second subframe, gout
    // of the first}.
    synthesis_register_pair synthesis1_output0(subframe_synthesis(state, control, 1, synth),
                                               postfilter_output_run(post, sub[0], y[0]));
    double_pair energies = splat_pair(0.0);
    for (int n = 0; n < subframe_length; ++n) {
        const double_pair v = synthesis1_output0.step(n);
        energies += v * v;
    }
    synthesis1_output0.finish();
    const double gin1 = energies[0];
    const double gout0 = energies[1];
    finish_subframe_synthesis(state, control, 1, synth);
    finish_frame(state, control);
    gain_control gain0 = begin_gain_control(post, gin0, gout0);
    shape_postfilter_subframe(post, sub[1], x[1], control.lags[1], control.frame_type, kernels_for(state.cpu));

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

}  // namespace g729
