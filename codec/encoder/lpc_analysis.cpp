// Windowed autocorrelation and lag windowing of the 240-sample analysis buffer.
#include "codec/encoder/lpc_analysis.h"

#include "codec/encoder/analysis_window.h"
#include "codec/kernels/history_autocorrelation.h"
#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

void apply_window(const double* x, int first, int last, double* y)
{
    for (int n = first; n < last; ++n) {
        y[n] = x[n] * analysis_window[n];
    }
}

// The sums of the rows from first on, onto w.r, and r[0..m] from them.
void complete_autocorrelation(int m, int first, windowed_buffer& w, double* r, const kernel_set& kernels)
{
    zero_vector(w.y + analysis_window_length, static_cast<int>(sizeof w.y / sizeof w.y[0]) - analysis_window_length);
    // Lags beyond the LPC order serve the silence detector alone.
    if (m < lpc_size) {
        kernels.short_autocorrelation(w.y, analysis_window_length, first, w.r);
    } else {
        kernels.autocorrelation(w.y, analysis_window_length, first, w.r);
    }
    for (int k = 0; k <= m; ++k) {
        r[k] = w.r[k];
    }
    // Silent input would otherwise hand the recursion a zero energy to divide by.
    if (r[0] < 1.0) {
        r[0] = 1.0;
    }
}

}  // namespace

void window_autocorrelation(const double* x, int m, double* r, const kernel_set& kernels)
{
    windowed_buffer w;
    apply_window(x, 0, analysis_window_length, w.y);
    zero_vector(w.r, autocorrelation_order + 1);
    complete_autocorrelation(m, 0, w, r, kernels);
}

void preprocess_beside_history(second_order_state& state, double* x, windowed_buffer& w, const kernel_set& kernels)
{
    apply_window(x, 0, window_history_length, w.y);
    kernels.high_pass_beside_history(state, x + window_history_length, w.y, w.r);
}

void finish_window_autocorrelation(const double* x, int m, windowed_buffer& w, double* r, const kernel_set& kernels)
{
    apply_window(x, window_history_length, analysis_window_length, w.y);
    complete_autocorrelation(m, history_rows, w, r, kernels);
}

void apply_lag_window(double* r, int m)
{
    for (int i = 0; i <= m; ++i) {
        r[i] *= lag_window_table[i];
    }
}

}  // namespace g729
