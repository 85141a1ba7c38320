// The LPC-to-LSP root search alone, on the filters of real speech: its cost is mostly branches on
// sign changes, which a whole-frame benchmark blurs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    std::ifstream in(std::string(G729_SPEECH_DIR) + "/" + name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> x(bytes.size() / 2);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    std::vector<double> filters;
    for (std::size_t start = 0; start + g729::analysis_window_length <= x.size(); start += g729::frame_length) {
        double r[g729::autocorrelation_order + 1];
        double a[g729::lpc_size];
        double rc[g729::lpc_order];
        g729::window_autocorrelation(&x[start], g729::lpc_order, r, g729::generic_kernels::kernels);
        g729::apply_lag_window(r, g729::lpc_order);
        (void)g729::levinson_durbin(r, a, rc);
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
