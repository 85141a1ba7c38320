// Encoder cost per 10 ms frame on real speech, the way the translator drives it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoder/encoder.h"

namespace {

std::vector<std::int16_t> load_speech(const std::string& name)
{
    std::ifstream in(std::string(G729_SPEECH_DIR) + "/" + name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

// One iteration is one frame; the file loops, and the state runs on across the loops as a long call would.
void encode_frame_on_speech(benchmark::State& bench, const char* file, int dtx)
{
    const std::vector<std::int16_t> speech = load_speech(file);
    const std::size_t frames = speech.size() / g729::frame_length;
    if (frames == 0) {
        bench.SkipWithError("speech file missing");
        return;
    }
    auto state = std::make_unique<g729::encoder_state>();
    g729::encoder_init(*state, dtx);
    std::uint8_t bytes[g729::speech_frame_bytes];
    int length = 0;
    std::size_t frame = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(length = g729::encode_frame(*state, &speech[frame * g729::frame_length], bytes));
        benchmark::DoNotOptimize(bytes);
        frame = frame + 1 == frames ? 0 : frame + 1;
    }
    bench.SetItemsProcessed(bench.iterations());
}

BENCHMARK_CAPTURE(encode_frame_on_speech, hts1a, "hts1a.raw", 0);
BENCHMARK_CAPTURE(encode_frame_on_speech, kristoff, "kristoff.raw", 0);
BENCHMARK_CAPTURE(encode_frame_on_speech, kristoff_dtx, "kristoff.raw", 1);

}  // namespace
