// Windowed autocorrelation and lag windowing of the 240-sample analysis buffer.
#include "codec/encoder/lpc_analysis.h"

#include "codec/encoder/analysis_window.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/vectors.h"

namespace g729 {

void window_autocorrelation(const double* x, int m, double* r, const kernel_set& kernels)
{
    // Spare zeros past the window for the kernel's spare lanes to read.
    constexpr int spare = 8;
    double y[analysis_window_length + spare];
    for (int n = 0; n < analysis_window_length; ++n) {
        y[n] = x[n] * analysis_window[n];
    }
    zero_vector(y + analysis_window_length, spare);
    // Lags beyond the LPC order serve the silence detector alone.
    double sum[autocorrelation_order + 1];
    if (m < lpc_size) {
        kernels.short_autocorrelation(y, analysis_window_length, sum);
    } else {
        kernels.autocorrelation(y, analysis_window_length, sum);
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
