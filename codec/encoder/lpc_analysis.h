// Windowed autocorrelation and lag windowing of the encoder's analysis buffer.
#pragma once

#include "codec/common/signal_filters.h"
#include "codec/geometry.h"
#include "codec/kernels/high_pass_autocorrelation.h"
#include "codec/kernels/kernel_set.h"

namespace g729 {

// White-noise correction in entry 0, then the 60 Hz Gaussian lag window.
inline constexpr double lag_window_table[autocorrelation_order + 1] = {
    1.0001,     0.99889028, 0.99556851, 0.99005681, 0.9823916, 0.97262347, 0.96081644,
    0.94704735, 0.93140495, 0.91398895, 0.89490914, 0.8742858, 0.8522135,
};

// The windowed buffer and its autocorrelation sums between the two parts of a frame's analysis.
struct windowed_buffer {
    double y[windowed_room];
    double r[autocorrelation_order + 1];
};

// r[0..m] of the windowed 240-sample buffer x; r[0] floored at 1.0.
void window_autocorrelation(const double* x, int m, double* r, const kernel_set& kernels);

// The same around the input high-pass. x is the analysis buffer, whose last 80 samples are not
// yet filtered: the first part filters them in place (preprocess), forming the sums beside; the
// second takes r[0..m] from them. Together they give exactly preprocess followed by
// window_autocorrelation.
void preprocess_beside_autocorrelation(second_order_state& state, double* x, windowed_buffer& w,
                                       const kernel_set& kernels);
void finish_window_autocorrelation(int m, const windowed_buffer& w, double* r);

void apply_lag_window(double* r, int m);

}  // namespace g729
