// Windowed autocorrelation and lag windowing of the 240-sample analysis buffer.
#include "codec/encoder/lpc_analysis.h"

#include "codec/encoder/analysis_window.h"
#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

void apply_window(const double* x, int n, double* y)
{
    for (int i = 0; i < n; ++i) {
        y[i] = x[i] * analysis_window[i];
    }
}

// r[0..m] from the sums, the energy floored.
void take_sums(const double* sum, int m, double* r)
{
    for (int k = 0; k <= m; ++k) {
        r[k] = sum[k];
    }
    // Silent input would otherwise hand the recursion a zero energy to divide by.
    if (r[0] < 1.0) {
        r[0] = 1.0;
    }
}

}  // namespace

void window_autocorrelation(const double* x, int m, double* r, const kernel_set& kernels)
{
    // Spare zeros past the window for the kernel's spare lanes to read.
    constexpr int spare = 8;
    double y[analysis_window_length + spare];
    apply_window(x, analysis_window_length, y);
    zero_vector(y + analysis_window_length, spare);
    // Lags beyond the LPC order serve the silence detector alone.
    double sum[autocorrelation_order + 1];
    if (m < lpc_size) {
        kernels.short_autocorrelation(y, analysis_window_length, sum);
    } else {
        kernels.autocorrelation(y, analysis_window_length, sum);
    }
    take_sums(sum, m, r);
}

void preprocess_beside_autocorrelation(second_order_state& state, double* x, windowed_buffer& w,
                                       const kernel_set& kernels)
{
    kernels.high_pass_beside_autocorrelation(state, x, analysis_window, w.y, w.r);
}

void finish_window_autocorrelation(int m, const windowed_buffer& w, double* r)
{
    take_sums(w.r, m, r);
}

void apply_lag_window(double* r, int m)
{
    for (int i = 0; i <= m; ++i) {
        r[i] *= lag_window_table[i];
    }
}

}  // namespace g729
