#include "reference/plain_kernels.h"

#include <cmath>

namespace g729_reference {

namespace {

double flush(double v)
{
    return std::fabs(v) < g729::filter_flush_threshold ? 0.0 : v;
}

}  // namespace

void plain_synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, bool update)
{
    constexpr int m = g729::lpc_order;
    double past[m + g729::frame_length];
    for (int j = 0; j < m; ++j) past[j] = memory[j];
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int j = 1; j <= m; ++j) s -= a[j] * past[m + i - j];
        past[m + i] = s;
    }
    for (int i = 0; i < n; ++i) y[i] = past[m + i];
    if (update) {
        for (int j = 0; j < m; ++j) memory[j] = flush(past[n + j]);
    }
}

void plain_second_order(const g729::second_order_section& section, g729::second_order_state& state, double* signal,
                        int n)
{
    for (int i = 0; i < n; ++i) {
        const double input = signal[i];
        double y = section.denominator[1] * state.y1;
        y = y + section.denominator[2] * state.y2;
        y = y + section.numerator[0] * input;
        y = y + section.numerator[1] * state.x1;
        y = y + section.numerator[2] * state.x2;
        state.x2 = state.x1;
        state.x1 = input;
        state.y2 = section.flushes ? flush(state.y1) : state.y1;
        state.y1 = section.flushes ? flush(y) : y;
        signal[i] = state.y1;
    }
}

}  // namespace g729_reference
