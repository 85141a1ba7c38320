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
    for (int k = 0; k <= m; ++k) {
        double sum = 0.0;
        for (int n = 0; n < analysis_window_length - k; ++n) {
            sum += y[n] * y[n + k];
        }
        r[k] = sum;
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
