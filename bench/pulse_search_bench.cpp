// The algebraic codebook search alone, stage by stage and on every CPU path, on impulse responses
// and targets drawn from real speech: its share of the encoder is large, and a whole-frame
// benchmark blurs which stage a change moved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/speech_input.h"
#include "codec/common/codec_params.h"
#include "codec/common/levinson_durbin.h"
#include "codec/encoder/lpc_analysis.h"
#include "codec/excitation/fixed_codebook.h"
#include "codec/geometry.h"
#include "codec/kernels/kernel_set.h"

namespace {

using g729::subframe_length;

// Few enough that the inputs stay in the cache, as one subframe's do in the encoder.
constexpr std::size_t most_subframes = 32;

struct search_input {
    double x[subframe_length];
    double h[subframe_length];
    double sign[subframe_length];
    g729::pulses::pulse_correlations correlations;
};

// Per 80-sample step of the file: the response of its order-10 synthesis filter and, as the target,
// the step's first 40 samples.
std::vector<search_input> speech_inputs(const std::string& name)
{
    const std::vector<double> x = bench_input::load_speech_as_doubles(name);
    std::vector<search_input> inputs;
    // Skip the quiet start of the file.
    for (std::size_t start = 8 * g729::frame_length;
         start + g729::analysis_window_length <= x.size() && inputs.size() < most_subframes;
         start += g729::frame_length) {
        double a[g729::lpc_size];
        bench_input::analyse_window(&x[start], a);
        search_input input{};
        for (int n = 0; n < subframe_length; ++n) {
            double v = n == 0 ? 1.0 : 0.0;
            for (int k = 1; k <= g729::lpc_order && k <= n; ++k) v -= a[k] * input.h[n - k];
            input.h[n] = v;
            input.x[n] = x[start + g729::frame_length + n];
        }
        double d[subframe_length];
        g729::generic_kernels::kernels.backward_correlation(input.h, input.x, d);
        for (int n = 0; n < subframe_length; ++n) {
            input.sign[n] = d[n] >= 0.0 ? 1.0 : -1.0;
            input.correlations.d[n] = d[n] >= 0.0 ? d[n] : -d[n];
        }
        g729::generic_kernels::kernels.pulse_correlations(input.h, input.sign, input.correlations);
        inputs.push_back(input);
    }
    return inputs;
}

const std::vector<search_input>& kristoff()
{
    static const std::vector<search_input> inputs = speech_inputs("kristoff.raw");
    return inputs;
}

bool usable(benchmark::State& bench, g729::cpu_path path)
{
    if (!g729::cpu_supports(path)) {
        bench.SkipWithError("path not supported here");
        return false;
    }
    if (kristoff().empty()) {
        bench.SkipWithError("speech file missing");
        return false;
    }
    return true;
}

void pulse_orders(benchmark::State& bench, g729::cpu_path path)
{
    if (!usable(bench, path)) return;
    const std::vector<search_input>& inputs = kristoff();
    const g729::kernel_set& kernels = g729::kernels_for(path);
    int position[g729::pulses::pulse_count];
    std::size_t k = 0;
    for (auto _ : bench) {
        kernels.pulse_orders(inputs[k].correlations, position);
        benchmark::DoNotOptimize(position);
        k = k + 1 == inputs.size() ? 0 : k + 1;
    }
    bench.SetItemsProcessed(bench.iterations());
}

void pulse_correlations(benchmark::State& bench, g729::cpu_path path)
{
    if (!usable(bench, path)) return;
    const std::vector<search_input>& inputs = kristoff();
    const g729::kernel_set& kernels = g729::kernels_for(path);
    g729::pulses::pulse_correlations w;
    std::size_t k = 0;
    for (auto _ : bench) {
        kernels.pulse_correlations(inputs[k].h, inputs[k].sign, w);
        benchmark::DoNotOptimize(w);
        benchmark::ClobberMemory();
        k = k + 1 == inputs.size() ? 0 : k + 1;
    }
    bench.SetItemsProcessed(bench.iterations());
}

void fixed_codebook_search(benchmark::State& bench, g729::cpu_path path)
{
    if (!usable(bench, path)) return;
    const std::vector<search_input>& inputs = kristoff();
    const g729::kernel_set& kernels = g729::kernels_for(path);
    double h[subframe_length + g729::pulses::running_spare] = {};
    g729::pulses::pulse_correlations w;
    double code[subframe_length];
    double y[subframe_length];
    std::size_t k = 0;
    for (auto _ : bench) {
        // The sums the encoder forms beside its filtering, here alone (a lag past the subframe
        // leaves h unsharpened).
        for (int n = 0; n < subframe_length; ++n) h[n] = inputs[k].h[n];
        g729::pulses::add_correlation_steps<g729::register_lanes>(h, w);
        const g729::fixed_code_choice choice =
            g729::search_fixed_codebook(inputs[k].x, h, 50, g729::pitch_sharpening_min, w, code, y, kernels);
        benchmark::DoNotOptimize(choice);
        benchmark::DoNotOptimize(y);
        k = k + 1 == inputs.size() ? 0 : k + 1;
    }
    bench.SetItemsProcessed(bench.iterations());
}

BENCHMARK_CAPTURE(pulse_orders, generic, g729::cpu_path::generic);
BENCHMARK_CAPTURE(pulse_orders, avx2, g729::cpu_path::avx2);
BENCHMARK_CAPTURE(pulse_orders, avx512, g729::cpu_path::avx512);
BENCHMARK_CAPTURE(pulse_correlations, generic, g729::cpu_path::generic);
BENCHMARK_CAPTURE(pulse_correlations, avx2, g729::cpu_path::avx2);
BENCHMARK_CAPTURE(pulse_correlations, avx512, g729::cpu_path::avx512);
BENCHMARK_CAPTURE(fixed_codebook_search, generic, g729::cpu_path::generic);
BENCHMARK_CAPTURE(fixed_codebook_search, avx2, g729::cpu_path::avx2);
BENCHMARK_CAPTURE(fixed_codebook_search, avx512, g729::cpu_path::avx512);

}  // namespace
