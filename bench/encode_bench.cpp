// Encoder cost per 10 ms frame on real speech, the way the translator drives it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/speech_input.h"
#include "g729/g729.h"

namespace {

// One iteration is one frame; the file loops, and the state runs on across the loops as a long call would.
void encode_frame_on_speech(benchmark::State& bench, const char* file, int dtx)
{
    const std::vector<std::int16_t> speech = bench_input::load_speech(file);
    const std::size_t frames = speech.size() / G729_FRAME_SAMPLES;
    if (frames == 0) {
        bench.SkipWithError("speech file missing");
        return;
    }
    std::unique_ptr<g729_encoder, void (*)(g729_encoder*)> state(g729_encoder_create(dtx != 0 ? G729_DTX : 0, nullptr),
                                                                 g729_encoder_destroy);
    unsigned char bytes[G729_MAX_FRAME_BYTES];
    int length = 0;
    std::size_t frame = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(
            length = g729_encode(state.get(), &speech[frame * G729_FRAME_SAMPLES], bytes, sizeof bytes));
        benchmark::DoNotOptimize(bytes);
        frame = frame + 1 == frames ? 0 : frame + 1;
    }
    bench.SetItemsProcessed(bench.iterations());
}

BENCHMARK_CAPTURE(encode_frame_on_speech, hts1a, "hts1a.raw", 0);
BENCHMARK_CAPTURE(encode_frame_on_speech, kristoff, "kristoff.raw", 0);
BENCHMARK_CAPTURE(encode_frame_on_speech, kristoff_dtx, "kristoff.raw", 1);

}  // namespace
