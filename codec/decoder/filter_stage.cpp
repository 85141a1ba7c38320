// The frame's synthesis, postfilter and output filter, grouped so that every recursive filter runs
// beside independent work: each output of such a filter waits on a long chain of dependent
// arithmetic, and alone it would leave the machine idle most of the time. Between the filters
// there is therefore no work of its own: each subframe's residual and delay search step inside the
// loop of its synthesis, its emphasis inside the loop of its output filter, the energies of the
// gain control and its smoothed gain, the 16-bit samples and the check that they are finite inside
// these loops too. The results are exactly those of the stages one after another (synthesis of
// each subframe, then the postfilter of each, then the output filter, then the samples).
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
    state.concealment.previous_frame_type = control.frame_type;
    copy_vector(state.excitation_history + frame_length, state.excitation_history, excitation_past_length);
}

namespace {

// Built once for each cpu_path, width the lanes of its residual: the loops hold more values than
// the baseline's sixteen registers, and the wider paths' thirty-two (and three-operand forms)
// spare them the spills and copies. The arithmetic is the same on every path.
template <int width>
G729_ALWAYS_INLINE bool filter_frame_on(decoder_state& state, frame_control& control, subframe_in_progress& pending,
                                        double* synth, std::int16_t* out)
{
    static_assert(subframe_length % residual_block == 0, "the search steps whole blocks");
    postfilter_state& post = state.postfilter_state;
    postfilter_subframe sub[subframe_count];
    begin_postfilter_subframe(sub[0], control.lpc_set);
    begin_postfilter_subframe(sub[1], control.lpc_set + lpc_size);
    double filtered[frame_length];  // the postfilter's output before its gain control
    double* const synth1 = synth + subframe_length;
    double* const filtered1 = filtered + subframe_length;
    std::int16_t* const out1 = out + subframe_length;

    // The first subframe's synthesis and its energy, beside both tilt responses (which depend on
    // the LPC alone; in lanes of the synthesis's own vector where it holds four), the second
    // subframe's excitation in its steps (it reads nothing of this synthesis) and, a block behind
    // the synthesis, the first subframe's residual and delay search. A block behind: a block's
    // residual reads the samples just formed, and stepped at once it would wait on the end of the
    // chain and hold up the next block's samples behind it; the block before is ready. The tilt
    // factors likewise wait a block after their responses are complete.
    synthesis_register_triple<width> synthesis0(subframe_synthesis(state, control, 0, synth), tilt_response_run(sub[0]),
                                                tilt_response_run(sub[1]), tilt_response_length);
    long_term_search<width> search0(post, sub[0], 0, synth, control.lags[0]);
    double gin0 = 0.0;
    double tilt[subframe_count] = {};
    for (int n0 = 0; n0 < subframe_length; n0 += residual_block) {
        for (int n = n0; n < n0 + residual_block; ++n) {
            const double v = synthesis0.step(n);
            gin0 += v * v;
        }
        if (n0 >= tilt_response_length && n0 - residual_block < tilt_response_length) {
            tilt[0] = tilt_factor(sub[0].tilt_response);
            tilt[1] = tilt_factor(sub[1].tilt_response);
        }
        if (n0 > 0) search0.step_block(n0 - residual_block);
        if (n0 / residual_block < excitation_steps) step_excitation(state, control, pending, n0 / residual_block);
    }
    search0.step_block(subframe_length - residual_block);
    synthesis0.finish();
    finish_subframe_synthesis(state, control, 0, synth);

    // The second subframe's synthesis and the first one's postfilter output with their energies,
    // the first subframe's emphasis feeding the output filter and the second subframe's residual
    // and search following its synthesis a block behind. The two filters share a pair of lanes:
    // the synthesis then waits for the delay choice before its first sample, but the loop carries
    // half the arithmetic, which is what held it back.
    emphasis emphasis0(post, sub[0], search0.choose(control.frame_type), tilt[0]);
    synthesis_register_pair synthesis1_output0(subframe_synthesis(state, control, 1, synth),
                                               postfilter_output_run(post, sub[0], filtered));
    long_term_search<width> search1(post, sub[1], 1, synth1, control.lags[1]);
    double gin1 = 0.0;
    double gout0 = 0.0;
    for (int n0 = 0; n0 < subframe_length; n0 += residual_block) {
        for (int n = n0; n < n0 + residual_block; ++n) {
            emphasis0.step(n);
            const double_pair v = synthesis1_output0.step(n);
            gin1 += v[0] * v[0];
            gout0 += v[1] * v[1];
        }
        if (n0 > 0) search1.step_block(n0 - residual_block);
    }
    search1.step_block(subframe_length - residual_block);
    synthesis1_output0.finish();
    emphasis0.finish();
    finish_subframe_synthesis(state, control, 1, synth);
    // The next frame's residual reads the unfiltered synthesis; the output takes its place below.
    copy_vector(synth + frame_length - lpc_order, synth - lpc_order, lpc_order);

    // The second subframe's emphasis and postfilter output with its energy, beside the first
    // one's gain control, output filter and samples.
    emphasis emphasis1(post, sub[1], search1.choose(control.frame_type), tilt[1]);
    synthesis_registers output1(postfilter_output_run(post, sub[1], filtered1));
    gain_control gain0 = begin_gain_control(post, gin0, gout0);
    second_order_registers<output_high_pass> highpass(state.postprocess_state);
    double gout1 = 0.0;
    bool finite = true;
    for (int n = 0; n < subframe_length; ++n) {
        emphasis1.step(n);
        const double v = output1.step(n);
        gout1 += v * v;
        const double w = highpass.step(scale_sample(gain0, filtered[n]));
        synth[n] = w;
        finite &= finite_sample(w);
        out[n] = round_sample(w);
    }
    output1.finish();
    emphasis1.finish();
    end_gain_control(post, gain0);

    // The second subframe's gain control, fed straight into the output filter.
    gain_control gain1 = begin_gain_control(post, gin1, gout1);
    for (int n = 0; n < subframe_length; ++n) {
        const double w = highpass.step(scale_sample(gain1, filtered1[n]));
        synth1[n] = w;
        finite &= finite_sample(w);
        out1[n] = round_sample(w);
    }
    end_gain_control(post, gain1);
    highpass.store(state.postprocess_state);
    // The histories move on last, beside the end of the output filter's chain.
    advance_residual_history(post);
    finish_frame(state, control);
    return finite;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) bool filter_frame_avx2(decoder_state& state, frame_control& control,
                                                       subframe_in_progress& pending, double* synth, std::int16_t* out)
{
    return filter_frame_on<4>(state, control, pending, synth, out);
}

__attribute__((target("avx512f,avx512vl,avx512dq"))) bool filter_frame_avx512(decoder_state& state,
                                                                              frame_control& control,
                                                                              subframe_in_progress& pending,
                                                                              double* synth, std::int16_t* out)
{
    return filter_frame_on<4>(state, control, pending, synth, out);
}
#endif

}  // namespace

bool filter_frame(decoder_state& state, frame_control& control, subframe_in_progress& pending, double* synth,
                  std::int16_t* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (state.cpu == cpu_path::avx512) return filter_frame_avx512(state, control, pending, synth, out);
    if (state.cpu == cpu_path::avx2) return filter_frame_avx2(state, control, pending, synth, out);
#endif
    return filter_frame_on<2>(state, control, pending, synth, out);
}

}  // namespace g729
