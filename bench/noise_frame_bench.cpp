// Per-frame cost of the encoder on background noise with discontinuous transmission on, against
// the cost of coding speech.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/speech_input.h"
#include "g729/g729.h"

namespace {

std::vector<std::int16_t> load_raw(const std::string& name)
{
    std::vector<std::int16_t> samples = bench_input::load_speech(name);
    samples.resize(samples.size() / G729_FRAME_SAMPLES * G729_FRAME_SAMPLES);
    return samples;
}

// White noise quiet enough (about 8 dB frame energy) that every frame takes the noise path.
std::vector<std::int16_t> background_noise(std::size_t frames)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> normal(0.0, 4.0);
    std::vector<std::int16_t> samples(frames * G729_FRAME_SAMPLES);
    for (std::int16_t& s : samples) s = static_cast<std::int16_t>(std::lround(normal(rng)));
    return samples;
}

// Codes the samples frame after frame, round and round, counting what went out.
void encode_cycling(benchmark::State& state, const std::vector<std::int16_t>& samples, int dtx, int warm_up_frames)
{
    const std::vector<std::int16_t> speech = load_raw("hts1a.raw");
    if (speech.empty() || samples.empty()) {
        state.SkipWithError("speech file missing");
        return;
    }
    std::unique_ptr<g729_encoder, void (*)(g729_encoder*)> owner(g729_encoder_create(dtx != 0 ? G729_DTX : 0, nullptr),
                                                                 g729_encoder_destroy);
    g729_encoder* encoder = owner.get();
    unsigned char bytes[G729_MAX_FRAME_BYTES];
    int length = 0;
    // The detector needs its first frames of speech to learn the background.
    for (std::size_t start = 0; start < speech.size(); start += G729_FRAME_SAMPLES) {
        length = g729_encode(encoder, speech.data() + start, bytes, sizeof bytes);
    }
    std::size_t position = 0;
    const std::size_t frames = samples.size() / G729_FRAME_SAMPLES;
    for (int k = 0; k < warm_up_frames; ++k) {
        length = g729_encode(encoder, samples.data() + position * G729_FRAME_SAMPLES, bytes, sizeof bytes);
        position = (position + 1) % frames;
    }

    std::int64_t sent[3] = {0, 0, 0};  // nothing, SID, speech
    for (auto _ : state) {
        length = g729_encode(encoder, samples.data() + position * G729_FRAME_SAMPLES, bytes, sizeof bytes);
        benchmark::DoNotOptimize(bytes);
        sent[length == 0 ? 0 : length == G729_SID_FRAME_BYTES ? 1 : 2] += 1;
        position = (position + 1) % frames;
    }
    const double total = static_cast<double>(state.iterations());
    state.counters["untransmitted"] = static_cast<double>(sent[0]) / total;
    state.counters["sid"] = static_cast<double>(sent[1]) / total;
    state.counters["speech"] = static_cast<double>(sent[2]) / total;
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeSpeechFrame(benchmark::State& state)
{
    encode_cycling(state, load_raw("hts2a.raw"), 0, 0);
}
BENCHMARK(BM_EncodeSpeechFrame);

void BM_EncodeSpeechFrameWithDtx(benchmark::State& state)
{
    encode_cycling(state, load_raw("hts2a.raw"), 1, 0);
}
BENCHMARK(BM_EncodeSpeechFrameWithDtx);

void BM_EncodeNoiseFrameWithDtx(benchmark::State& state)
{
    encode_cycling(state, background_noise(500), 1, 50);
}
BENCHMARK(BM_EncodeNoiseFrameWithDtx);

}  // namespace
