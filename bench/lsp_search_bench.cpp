// The LPC-to-LSP root search alone, on the filters of real speech: its cost is mostly branches on
// sign changes, which a whole-frame benchmark blurs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/speech_input.h"
#include "codec/common/codec_params.h"
#include "codec/common/levinson_durbin.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/encoder/lpc_analysis.h"
#include "codec/geometry.h"

namespace {

// The order-10 filter of each 80-sample step of the file, analysed over its 240-sample window.
std::vector<double> speech_filters(const std::string& name)
{
    const std::vector<double> x = bench_input::load_speech_as_doubles(name);
    std::vector<double> filters;
    for (std::size_t start = 0; start + g729::analysis_window_length <= x.size(); start += g729::frame_length) {
        double a[g729::lpc_size];
        bench_input::analyse_window(&x[start], a);
        filters.insert(filters.end(), a, a + g729::lpc_size);
    }
    return filters;
}

void lpc_to_lsp_on_speech(benchmark::State& bench, const char* file)
{
    const std::vector<double> filters = speech_filters(file);
    const std::size_t count = filters.size() / g729::lpc_size;
    if (count == 0) {
        bench.SkipWithError("speech file missing");
        return;
    }
    double lsp[g729::lpc_order];
    std::size_t k = 0;
    for (auto _ : bench) {
        g729::lpc_to_lsp(&filters[k * g729::lpc_size], g729::initial_lsp, lsp, g729::generic_kernels::kernels);
        benchmark::DoNotOptimize(lsp);
        k = k + 1 == count ? 0 : k + 1;
    }
    bench.SetItemsProcessed(bench.iterations());
}

BENCHMARK_CAPTURE(lpc_to_lsp_on_speech, kristoff, "kristoff.raw");

}  // namespace
