// The input high-pass over a frame's new samples, and beside it the autocorrelation of the
// analysis window as far as the samples formed so far allow.
//
// The high-pass is a chain (a product, then four dependent additions per sample) and each
// autocorrelation sum is another (one addition per row); run one after the other, each leaves the
// core mostly idle. A row needs only the samples it reads: the rows of the history, filtered in
// earlier frames, are ready at once, and each later row once the filter has formed (and the
// window weighted) the last sample its lanes read. So the rows advance in the filter's loop,
// filling its waits, and the few left follow it: every sum still takes its terms in increasing
// row from zero, so the results are those of the two run apart.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/second_order_section.h"

G729_WIDE_LANES_BEGIN

namespace g729 {

// The samples of the analysis window before the frame's new ones.
inline constexpr int window_history_length = analysis_window_length - frame_length;

// The lanes a row reads at any width up to eight: sixteen hold the thirteen lags.
inline constexpr int row_reach = 16;
// Samples between the one a step forms and the last one its rows may read: a row reading the
// sample just formed would wait on the filter, and hold up the steps after it.
inline constexpr int rows_delay = 4;
// Three rows beside a step while the history lasts, then one row a step as the samples arrive;
// the rest after the loop.
inline constexpr int rows_per_early_step = 3;
inline constexpr int early_steps =
    (window_history_length - rows_delay - row_reach - rows_per_early_step + 2) / (rows_per_early_step - 1) + 1;
inline constexpr int rows_beside_high_pass = rows_per_early_step * early_steps + (frame_length - early_steps);

// The room y needs: the window and, past it, zeros for the last rows' lanes to read.
inline constexpr int windowed_room = analysis_window_length + row_reach;

// x[160..239], the frame's new samples, through the input high-pass in place; y[i] = x[i] * window[i]
// of the whole window (x[0..159] filtered before), and r[k] = y[0] * y[k] + y[1] * y[k + 1] + ... +
// y[239 - k] * y[239], k <= autocorrelation_order, the terms added one at a time from zero.
// y[240 .. windowed_room - 1] are cleared. y must not overlap x, and x must be finite.
//
// The lanes of the last rows reach past the window, adding products with those zeros: a sum
// formed from +0 is never -0 (x + -x rounds to +0), so adding a zero of either sign leaves it as
// it is, and every sum is the one of its real terms alone.
template <int n>
G729_ALWAYS_INLINE void high_pass_beside_autocorrelation(second_order_state& state, double* x, const double* window,
                                                         double* y, double* r)
{
    constexpr int lag_count = autocorrelation_order + 1;
    constexpr int groups = autocorrelation_groups<n, lag_count>;
    static_assert(groups * n <= row_reach, "a row reads at most its reach");
    // Step i forms y[160 + i]; its last row reads up to row_reach samples on, which must be at
    // least rows_delay behind. The margin shrinks over the early steps and holds over the late ones.
    static_assert(
        rows_per_early_step * early_steps - 1 + row_reach - 1 <= window_history_length + (early_steps - 1) - rows_delay,
        "early rows read samples already formed");
    static_assert(rows_per_early_step * early_steps + row_reach - 1 <= window_history_length + early_steps - rows_delay,
                  "late rows read samples already formed");
    for (int i = 0; i < window_history_length; ++i) y[i] = x[i] * window[i];
    for (int i = analysis_window_length; i < windowed_room; ++i) y[i] = 0.0;
    lanes<n> sum[groups] = {};
    second_order_registers<input_high_pass> filter(state);
    double* signal = x + window_history_length;
    double* formed = y + window_history_length;
    const double* weight = window + window_history_length;
    for (int i = 0; i < early_steps; ++i) {
        signal[i] = filter.step(signal[i]);
        formed[i] = signal[i] * weight[i];
        for (int j = 0; j < rows_per_early_step; ++j) {
            add_autocorrelation_row<n, lag_count>(y, rows_per_early_step * i + j, sum);
        }
    }
    for (int i = early_steps; i < frame_length; ++i) {
        signal[i] = filter.step(signal[i]);
        formed[i] = signal[i] * weight[i];
        add_autocorrelation_row<n, lag_count>(y, rows_per_early_step * early_steps + (i - early_steps), sum);
    }
    filter.store(state);
    for (int i = rows_beside_high_pass; i < analysis_window_length; ++i) {
        add_autocorrelation_row<n, lag_count>(y, i, sum);
    }
    // Whole groups straight to r, the last one's lags through a copy.
    for (int g = 0; g < groups - 1; ++g) store_lanes<n>(r + n * g, sum[g]);
    double last[n];
    store_lanes<n>(last, sum[groups - 1]);
    for (int k = n * (groups - 1); k < lag_count; ++k) r[k] = last[k - n * (groups - 1)];
}

}  // namespace g729

G729_WIDE_LANES_END
