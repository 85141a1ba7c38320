// The decoder's adaptive postfilter: long-term, short-term, tilt compensation and gain control.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"

namespace g729 {

struct postfilter_state {
    double residual_history[pitch_past_length + subframe_length];
    double denominator_memory[lpc_order];
    double preemphasis_memory;
    double agc_gain;
};

void init_postfilter(postfilter_state& state);

// The postfilter of one subframe in stages, so that the decoder can run the two recursive filters
// (the tilt impulse response and the output filter) alongside other independent filters:
//   begin_postfilter_subframe; tilt_response_run filtered over tilt_response_length samples or
//   more; shape_postfilter_subframe; postfilter_output_run filtered over the subframe; then the
//   gain control and advance_residual_history.
inline constexpr int tilt_response_length = 22;

struct postfilter_subframe {
    double numerator[lpc_size];    // A(z/0.55)
    double denominator[lpc_size];  // A(z/0.7)
    // The impulse response of A(z/0.55)/A(z/0.7) in its first 22 samples; room for a full
    // subframe so that it can run beside a subframe-long filter.
    double tilt_response[subframe_length];
    double emphasized[subframe_length];  // the residual after the long-term and tilt stages
};

void begin_postfilter_subframe(postfilter_subframe& sub, const double* a);
[[nodiscard]] synthesis_run tilt_response_run(postfilter_subframe& sub);
// x: the subframe's synthesis, with the 10 samples before it readable.
void shape_postfilter_subframe(postfilter_state& state, postfilter_subframe& sub, const double* x, int lag,
                               int frame_type, const kernel_set& kernels = generic_kernels::kernels);
[[nodiscard]] synthesis_run postfilter_output_run(postfilter_state& state, const postfilter_subframe& sub, double* y);
// The gain control of the output y towards the power of the synthesis x, in parts, so that the
// decoder can sum the two energies and apply the smoothed gain inside loops it runs anyway:
// begin_gain_control from the energies of y (gout) and x (gin), each summed in index order from
// 0; scale_sample on y[0], y[1], ... in order; end_gain_control.
struct gain_control {
    double step;   // the part of the target gain added at every sample
    double gain;   // the smoothed gain, carried from subframe to subframe
    bool scaling;  // false when y is silent: y stays as it is and the gain drops to zero
};

[[nodiscard]] gain_control begin_gain_control(const postfilter_state& state, double gin, double gout);

inline double scale_sample(gain_control& control, double y)
{
    if (!control.scaling) return y;
    control.gain = 0.9 * control.gain + control.step;
    return control.gain * y;
}

void end_gain_control(postfilter_state& state, const gain_control& control);
void advance_residual_history(postfilter_state& state);

}  // namespace g729
