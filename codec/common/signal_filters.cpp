#include "codec/common/signal_filters.h"

#include "codec/common/codec_params.h"

namespace g729 {

namespace {

// Second-order high-pass sections; entry 0 of each denominator is the implied 1.
constexpr double preprocess_denominator[3] = {1.0, 1.9059465, -0.9114024};
constexpr double preprocess_numerator[3] = {0.92727435, -1.8544941, 0.92727435};
constexpr double postprocess_denominator[3] = {1.0, 1.9330735, -0.93589199};
constexpr double postprocess_numerator[3] = {0.93980581, -1.8795834, 0.93980581};

// Denormal-sized residue in a recursive memory would otherwise decay for a very long time.
double flush_tiny(double value)
{
    return (value < 0.0 ? -value : value) < filter_flush_threshold ? 0.0 : value;
}

}  // namespace

void init_preprocess(preprocess_state& state)
{
    state.x1 = 0.0;
    state.x2 = 0.0;
    state.y1 = 0.0;
    state.y2 = 0.0;
}

void preprocess(preprocess_state& state, double* signal, int n)
{
    for (int i = 0; i < n; ++i) {
        const double input = signal[i];
        double y = preprocess_denominator[1] * state.y1;
        y = y + preprocess_denominator[2] * state.y2;
        y = y + preprocess_numerator[0] * input;
        y = y + preprocess_numerator[1] * state.x1;
        y = y + preprocess_numerator[2] * state.x2;

        state.x2 = state.x1;
        state.x1 = input;
        state.y2 = state.y1;
        state.y1 = y;

        signal[i] = flush_tiny(y);
        state.y1 = flush_tiny(state.y1);
        state.y2 = flush_tiny(state.y2);
    }
}

void init_postprocess(postprocess_state& state)
{
    state.x1 = 0.0;
    state.x2 = 0.0;
    state.y1 = 0.0;
    state.y2 = 0.0;
}

void postprocess(postprocess_state& state, double* signal, int n)
{
    for (int i = 0; i < n; ++i) {
        const double input = signal[i];
        double y = postprocess_denominator[1] * state.y1;
        y = y + postprocess_denominator[2] * state.y2;
        y = y + postprocess_numerator[0] * input;
        y = y + postprocess_numerator[1] * state.x1;
        y = y + postprocess_numerator[2] * state.x2;

        state.x2 = state.x1;
        state.x1 = input;
        state.y2 = state.y1;
        state.y1 = y;
        signal[i] = y;
    }
}

void synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, int update)
{
    // The memory is copied first: callers may hand in a memory that lies inside x, and y may be x,
    // so the originals can be overwritten while the first outputs are formed.
    double old_memory[lpc_order];
    for (int j = 0; j < lpc_order; ++j) {
        old_memory[j] = memory[j];
    }

    // The first ten outputs reach back into the old memory.
    const int head = n < lpc_order ? n : lpc_order;
    for (int i = 0; i < head; ++i) {
        double s = x[i];
        for (int j = 1; j <= lpc_order; ++j) {
            const double past = i - j >= 0 ? y[i - j] : old_memory[lpc_order + i - j];
            s -= a[j] * past;
        }
        y[i] = s;
    }
    for (int i = lpc_order; i < n; ++i) {
        double s = x[i];
        for (int j = 1; j <= lpc_order; ++j) {
            s -= a[j] * y[i - j];
        }
        y[i] = s;
    }

    if (update != 0) {
        // The last ten values of old memory followed by the outputs.
        for (int k = 0; k < lpc_order; ++k) {
            const int w = (n > 0 ? n : 0) + k;
            const double value = w < lpc_order ? old_memory[w] : y[w - lpc_order];
            memory[k] = flush_tiny(value);
        }
    }
}

void residual_filter(const double* a, const double* x, double* y, int n)
{
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int j = 1; j <= lpc_order; ++j) {
            s += a[j] * x[i - j];
        }
        y[i] = s;
    }
}

void weight_lpc(const double* a, int m, double gamma, double* ap)
{
    ap[0] = a[0];
    if (m <= 0) {
        return;
    }
    double factor = gamma;
    for (int i = 1; i < m; ++i) {
        ap[i] = a[i] * factor;
        factor *= gamma;
    }
    ap[m] = a[m] * factor;
}

void copy_vector(const double* source, double* destination, int n)
{
    for (int i = 0; i < n; ++i) {
        destination[i] = source[i];
    }
}

void zero_vector(double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        v[i] = 0.0;
    }
}

}  // namespace g729
