// The input high-pass over a frame's new samples, and beside it the autocorrelation rows of the
// analysis window that read only samples filtered in earlier frames.
//
// The high-pass is a chain (a product, then four dependent additions per sample) and each
// autocorrelation sum is another (one addition per row); run one after the other, each leaves the
// core mostly idle. The rows of the history need nothing from the new samples, so they advance in
// the same loop, filling the filter's waits, and the sums are taken up at the first row that
// reads a new sample once the window is complete (correlation.h): every sum still takes its terms
// in increasing row from zero, so the results are those of either part alone.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/second_order_section.h"

// Lane values never cross a call (see correlation.h).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace g729 {

// The samples of the analysis window before the frame's new ones.
inline constexpr int window_history_length = analysis_window_length - frame_length;

// Rows of the history's autocorrelation formed beside the high-pass: the rows whose lanes, at any
// width up to eight, read only the history (sixteen lanes hold the thirteen lags).
inline constexpr int history_rows = window_history_length - 16;

// signal[0..79] through the input high-pass in place, and r[k] = y[0] * y[k] + y[1] * y[k + 1] +
// ... over the rows i < history_rows, k <= autocorrelation_order, the terms added one at a time
// from zero. Reads y[0 .. window_history_length - 1]; y must not overlap signal.
template <int n>
G729_ALWAYS_INLINE void high_pass_beside_history(second_order_state& state, double* signal, const double* y, double* r)
{
    constexpr int lag_count = autocorrelation_order + 1;
    constexpr int groups = autocorrelation_groups<n, lag_count>;
    static_assert(history_rows - 1 + groups * n - 1 < window_history_length, "history rows read only the history");
    lanes<n> sum[groups] = {};
    second_order_registers<input_high_pass> filter(state);
    static_assert(history_rows % 2 == 0 && history_rows / 2 <= frame_length, "two rows beside a sample");
    for (int i = 0; i < frame_length; ++i) {
        signal[i] = filter.step(signal[i]);
        if (i < history_rows / 2) {
            add_autocorrelation_row<n, lag_count>(y, 2 * i, sum);
            add_autocorrelation_row<n, lag_count>(y, 2 * i + 1, sum);
        }
    }
    filter.store(state);
    double s[groups * n];
    for (int g = 0; g < groups; ++g) store_lanes<n>(s + n * g, sum[g]);
    for (int k = 0; k < lag_count; ++k) r[k] = s[k];
}

}  // namespace g729

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
