// Decoder cost per frame over a varied stream: real speech frames (from the encoder), SID frames,
// and missing frames both during speech (concealment) and during silence (comfort noise).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

// The SID frames are made from chosen parameters, which only the codec's own bitstream packer can do.
#include "bench/speech_input.h"
#include "codec/common/bitstream.h"
#include "g729/g729.h"

namespace {

struct stream_frame {
    std::uint8_t bytes[10];
    int length;  // 10 speech, 2 SID, 0 missing
};

// Of every 50 frames: 38 speech frames with one lost in every ten, then a silence of a SID, four
// untransmitted frames, a second SID and five more untransmitted frames.
std::vector<stream_frame> build_stream()
{
    const std::vector<std::int16_t> pcm = bench_input::load_speech("hts1a.raw");
    std::unique_ptr<g729_encoder, void (*)(g729_encoder*)> encoder(g729_encoder_create(0, nullptr),
                                                                   g729_encoder_destroy);

    std::vector<stream_frame> stream;
    for (std::size_t i = 0; i + 80 <= pcm.size(); i += 80) {
        stream_frame f{};
        int length = 0;
        length = g729_encode(encoder.get(), pcm.data() + i, f.bytes, sizeof f.bytes);
        f.length = length;
        const std::size_t k = stream.size() % 50;
        if (k < 38) {
            if (k % 10 == 9) f.length = 0;
            stream.push_back(f);
            continue;
        }
        g729::codec_params sid{};
        sid.frame_type = g729::frame_sid;
        sid.slots[g729::slot_sid_predictor] = static_cast<int>(i / 80) & 1;
        sid.slots[g729::slot_sid_lsf_stage1] = static_cast<int>(i / 80) & 31;
        sid.slots[g729::slot_sid_lsf_stage2] = static_cast<int>(i / 160) & 15;
        sid.slots[g729::slot_sid_energy] = 4 + (static_cast<int>(i / 80) & 7);
        stream_frame s{};
        if (k == 38 || k == 43) {
            s.length = g729::pack_frame(sid, s.bytes);
        }
        stream.push_back(s);
    }
    return stream;
}

// One iteration is one frame of the stream, which loops; the decoder runs on across the loops.
void decode_stream(benchmark::State& state, const std::vector<stream_frame>& stream)
{
    if (stream.empty()) {
        state.SkipWithError("speech file missing");
        return;
    }
    std::unique_ptr<g729_decoder, void (*)(g729_decoder*)> decoder(g729_decoder_create(0, nullptr),
                                                                   g729_decoder_destroy);
    std::int16_t out[80];
    std::size_t i = 0;
    for (auto _ : state) {
        const stream_frame& f = stream[i];
        if (f.length == 0) {
            benchmark::DoNotOptimize(g729_decode_missing(decoder.get(), out));
        } else {
            benchmark::DoNotOptimize(g729_decode(decoder.get(), f.bytes, f.length, out));
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        if (++i == stream.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeFrame(benchmark::State& state)
{
    const std::vector<stream_frame> stream = build_stream();
    decode_stream(state, stream);
    state.counters["frames_in_stream"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMicrosecond);

// Speech frames alone, every one received, as a call without silence compression decodes them:
// the workload the peer comparison times.
void decode_frame_on_speech(benchmark::State& state, const char* file)
{
    const std::vector<std::int16_t> pcm = bench_input::load_speech(file);
    std::unique_ptr<g729_encoder, void (*)(g729_encoder*)> encoder(g729_encoder_create(0, nullptr),
                                                                   g729_encoder_destroy);
    std::vector<stream_frame> stream;
    for (std::size_t i = 0; i + 80 <= pcm.size(); i += 80) {
        stream_frame f{};
        f.length = g729_encode(encoder.get(), pcm.data() + i, f.bytes, sizeof f.bytes);
        stream.push_back(f);
    }
    decode_stream(state, stream);
}
BENCHMARK_CAPTURE(decode_frame_on_speech, kristoff, "kristoff.raw")->Unit(benchmark::kMicrosecond);

}  // namespace
