#include "codec/common/signal_filters.h"

#include "codec/common/codec_params.h"

namespace g729 {

void init_preprocess(preprocess_state& state)
{
    state.x1 = 0.0;
    state.x2 = 0.0;
    state.y1 = 0.0;
    state.y2 = 0.0;
}

void preprocess(preprocess_state& state, double* signal, int n)
{
    preprocess_registers input(state);
    for (int i = 0; i < n; ++i) {
        signal[i] = input.step(signal[i]);
    }
    input.store(state);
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
    postprocess_registers output(state);
    for (int i = 0; i < n; ++i) {
        signal[i] = output.step(signal[i]);
    }
    output.store(state);
}

void synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, int update)
{
    synthesis_filter(synthesis_run{a, x, y, memory, update}, n);
}

// One filter alone is a single chain of subtractions from one output to the next, so its past
// outputs are held in registers: through an array, each would also wait on a store and a reload.
void synthesis_filter(const synthesis_run& run, int n)
{
    synthesis_registers filter(run);
    for (int i = 0; i < n; ++i) {
        filter.step(i);
    }
    filter.finish();
}

// Two or three independent filterings advanced together: each output of one filter waits on a
// chain of ten subtractions that begins with its previous output, so one filter alone leaves the
// arithmetic units idle most of the time, and the other chains fill that time. Every run keeps
// the arithmetic of a single filter exactly.
void synthesis_filter_pair(const synthesis_run& first, const synthesis_run& second, int n)
{
    synthesis_register_pair filters(first, second);
    for (int i = 0; i < n; ++i) {
        filters.step(i);
    }
    filters.finish();
}

void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                             int n)
{
    synthesis_register_pair pair(first, second);
    synthesis_registers single(third);
    for (int i = 0; i < n; ++i) {
        pair.step(i);
        single.step(i);
    }
    pair.finish();
    single.finish();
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

void store_synthesis_memory(const double* newest_first, double* memory)
{
    for (int k = 0; k < lpc_order; ++k) {
        memory[k] = flush_tiny(newest_first[lpc_order - 1 - k]);
    }
}

}  // namespace g729
