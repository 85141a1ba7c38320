// Windowed autocorrelation and lag windowing of the 240-sample analysis buffer.
#include "codec/encoder/lpc_analysis.h"

#include "codec/encoder/analysis_window.h"

namespace g729 {

void window_autocorrelation(const double* x, int m, double* r)
{
    double y[analysis_window_length];
    for (int n = 0; n < analysis_window_length; ++n) {
        y[n] = x[n] * analysis_window[n];
    }
    // All 13 lags advance together, sample by sample: each lag's sum still takes its products one
    // at a time in increasing n, but the independent sums no longer wait on one another. Lags above
    // m (at most 12) are formed and dropped; they do not touch the others.
    constexpr int lags = autocorrelation_order + 1;
    constexpr int full_rows = analysis_window_length - autocorrelation_order;
    double sum[lags] = {};
    for (int n = 0; n < full_rows; ++n) {
        for (int k = 0; k < lags; ++k) {
            sum[k] += y[n] * y[n + k];
        }
    }
    for (int n = full_rows; n < analysis_window_length; ++n) {
        for (int k = 0; k < analysis_window_length - n; ++k) {
            sum[k] += y[n] * y[n + k];
        }
    }
    for (int k = 0; k <= m; ++k) {
        r[k] = sum[k];
    }
    // Silent input would otherwise hand the recursion a zero energy to divide by.
    if (r[0] < 1.0) {
        r[0] = 1.0;
    }
}

void apply_lag_window(double* r, int m)
{
    for (int i = 0; i <= m; ++i) {
        r[i] *= lag_window_table[i];
    }
}

}  // namespace g729
