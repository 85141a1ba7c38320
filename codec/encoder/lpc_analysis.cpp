// Windowed autocorrelation and lag windowing of the 240-sample analysis buffer.
#include "codec/encoder/lpc_analysis.h"

#include <cstring>

#include "codec/common/signal_filters.h"
#include "codec/encoder/analysis_window.h"

namespace g729 {

void window_autocorrelation(const double* x, int m, double* r)
{
    // One spare zero past the window: the lane of lag 13 below reads it.
    double y[analysis_window_length + 1];
    for (int n = 0; n < analysis_window_length; ++n) {
        y[n] = x[n] * analysis_window[n];
    }
    y[analysis_window_length] = 0.0;
    // All 13 lags advance together, sample by sample, two to a register: each lag's sum still takes
    // its products one at a time in increasing n, but the independent sums no longer wait on one
    // another, and the products of neighbouring lags read neighbouring samples. A fourteenth lane
    // (lag 13) is formed and dropped, and so are lags above m (at most 12); they touch no other.
    constexpr int lags = autocorrelation_order + 1;
    constexpr int lag_pairs = (lags + 1) / 2;
    constexpr int full_rows = analysis_window_length - autocorrelation_order;
    double_pair paired[lag_pairs] = {};
    for (int n = 0; n < full_rows; ++n) {
        const double_pair yn = splat_pair(y[n]);
        for (int k = 0; k < lag_pairs; ++k) {
            paired[k] = paired[k] + yn * load_pair(y + n + 2 * k);
        }
    }
    double sum[2 * lag_pairs];
    std::memcpy(sum, paired, sizeof paired);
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
