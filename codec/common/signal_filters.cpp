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

namespace {

constexpr int longest_synthesis = 80;

// count independent filterings by 1/A(z), advanced one sample at a time. Each output waits on a
// chain of ten subtractions that begins with the previous output, so one filter alone leaves the
// arithmetic units idle most of the time; the chains of the other runs (or of other work in the
// same loop) fill that time. Every run keeps the arithmetic of a single filter exactly: the same
// subtractions in the same order.
template <int count>
class synthesis_lanes {
public:
    // The memory is copied first: callers may hand in a memory that lies inside x, and y may be x.
    explicit synthesis_lanes(const synthesis_run* runs) : runs_(runs)
    {
        for (int r = 0; r < count; ++r) {
            for (int j = 0; j < lpc_order; ++j) {
                past_[r][j] = runs[r].memory[j];
            }
        }
    }

    void step(int i)
    {
        double s[count];
        for (int r = 0; r < count; ++r) {
            s[r] = runs_[r].x[i];
        }
        for (int j = 1; j <= lpc_order; ++j) {
            for (int r = 0; r < count; ++r) {
                s[r] -= runs_[r].a[j] * past_[r][lpc_order + i - j];
            }
        }
        for (int r = 0; r < count; ++r) {
            past_[r][lpc_order + i] = s[r];
            runs_[r].y[i] = s[r];
        }
    }

    void finish(int n)
    {
        for (int r = 0; r < count; ++r) {
            if (runs_[r].update != 0) {
                // The last ten values of old memory followed by the outputs.
                const int start = n > 0 ? n : 0;
                for (int k = 0; k < lpc_order; ++k) {
                    runs_[r].memory[k] = flush_tiny(past_[r][start + k]);
                }
            }
        }
    }

private:
    const synthesis_run* runs_;
    // Each run's old memory followed by its outputs, so that every output reads its ten
    // predecessors from one array without asking where they lie.
    double past_[count][lpc_order + longest_synthesis];
};

template <int count>
void run_synthesis_filters(const synthesis_run* runs, int n)
{
    synthesis_lanes<count> lanes(runs);
    for (int i = 0; i < n; ++i) {
        lanes.step(i);
    }
    lanes.finish(n);
}

}  // namespace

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

void synthesis_filter_pair(const synthesis_run& first, const synthesis_run& second, int n)
{
    const synthesis_run runs[2] = {first, second};
    run_synthesis_filters<2>(runs, n);
}

void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                             int n)
{
    const synthesis_run runs[3] = {first, second, third};
    run_synthesis_filters<3>(runs, n);
}

void synthesis_filter_with_postprocess(const synthesis_run& run, int n, postprocess_state& state, double* signal)
{
    synthesis_lanes<1> lanes(&run);
    postprocess_registers output(state);
    for (int i = 0; i < n; ++i) {
        lanes.step(i);
        signal[i] = output.step(signal[i]);
    }
    lanes.finish(n);
    output.store(state);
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
