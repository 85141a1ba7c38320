// The decoder's adaptive postfilter: long-term, short-term, tilt compensation and gain control.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"

namespace g729 {

struct postfilter_state {
    double residual_history[183];
    double denominator_memory[10];
    double preemphasis_memory;
    double agc_gain;
};

void init_postfilter(postfilter_state& state);

// synth points at the frame's first sample with the 10-sample history before it; overwritten in
// place. lpc_set: the two subframes' LPC vectors; lags: their integer pitch delays.
void postfilter_frame(postfilter_state& state, double* synth, const double* lpc_set, const int* lags, int frame_class);

// The postfilter of one subframe in stages, for a driver that runs the two recursive filters
// (the tilt impulse response and the output filter) alongside other independent filters.
// postfilter_frame is these stages in order:
//   begin_postfilter_subframe; tilt_response_run filtered over tilt_response_length samples or
//   more; shape_postfilter_subframe; postfilter_output_run filtered over the subframe;
//   end_postfilter_subframe.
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
                               int frame_class);
[[nodiscard]] synthesis_run postfilter_output_run(postfilter_state& state, const postfilter_subframe& sub, double* y);
// Gain control of y towards the power of x, and the residual history moved on by a subframe.
void end_postfilter_subframe(postfilter_state& state, const double* x, double* y);

}  // namespace g729
