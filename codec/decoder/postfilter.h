// The decoder's adaptive postfilter: long-term, short-term, tilt compensation and gain control.
#pragma once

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

}  // namespace g729
