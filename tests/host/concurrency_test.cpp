// Many streams at once, one thread each, through the module: each must come out exactly as if coded alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"
#include "host/host_layer.h"
#include "support/test_support.h"
#include "tests/host/trelwa_fixture.h"

namespace {

using trelwa_test::LoadedModule;

struct Stream {
    std::vector<std::int16_t> input;
    std::vector<std::uint8_t> bits;
    std::vector<std::int16_t> output;
};

// The stream coded alone by the codec library: encoder, then decoder on the encoder's frames.
Stream code_alone(const std::vector<std::int16_t>& input)
{
    Stream s{input, {}, {}};
    g729::encoder_state encoder;
    g729::encoder_init(encoder, 0);
    g729::decoder_state decoder;
    g729::decoder_init(decoder);
    for (std::size_t b = 0; b + 80 <= input.size(); b += 80) {
        std::uint8_t frame[10];
        (void)g729::encode_frame(encoder, input.data() + b, frame);
        s.bits.insert(s.bits.end(), frame, frame + 10);
        std::int16_t out[80];
        static_cast<void>(g729::decode_frame(decoder, out, frame, 10));
        s.output.insert(s.output.end(), out, out + 80);
    }
    return s;
}

// The stream through one lintog729 and one g729tolin instance, the input cut into uneven frames.
void code_through_module(Stream& s, int seed)
{
    auto encoder = velhost::Instance::create("lintog729");
    auto decoder = velhost::Instance::create("g729tolin");
    if (!encoder || !decoder) {
        ADD_FAILURE() << "instances";
        return;
    }
    const int total = static_cast<int>(s.input.size());
    for (int fed = 0, step = seed; fed < total; ++step) {
        const int n = std::min(total - fed, 1 + (step * 97) % 400);
        if (encoder->feed_samples(s.input.data() + fed, n) != 0) return;
        fed += n;
        while (const vel_frame* bits = encoder->collect()) {
            const auto* bytes = static_cast<const std::uint8_t*>(bits->data);
            s.bits.insert(s.bits.end(), bytes, bytes + bits->datalen);
            if (decoder->feed_bytes(bytes, bits->datalen) != 0) return;
            if (const vel_frame* pcm = decoder->collect()) {
                const auto* samples = static_cast<const std::int16_t*>(pcm->data);
                s.output.insert(s.output.end(), samples, samples + pcm->samples);
            }
        }
    }
}

TEST_F(LoadedModule, ConcurrentStreamsMatchTheSameStreamsCodedAlone)
{
    const char* const files[] = {"hts1a.raw", "hts2a.raw", "kristoff.raw", "ve9qrp_10s.raw"};
    constexpr int threads = 8;
    constexpr int length = 8000;  // one second each
    std::vector<Stream> expected;
    std::vector<Stream> streams;
    for (int t = 0; t < threads; ++t) {
        const std::vector<std::int16_t> all = g729_test::load_speech(files[t % 4]);
        ASSERT_GE(all.size(), static_cast<std::size_t>(length + 8000));
        const std::vector<std::int16_t> input(all.begin() + 4000 * (t / 4), all.begin() + 4000 * (t / 4) + length);
        expected.push_back(code_alone(input));
        streams.push_back(Stream{input, {}, {}});
    }

    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();
            code_through_module(streams[t], t + 1);
        });
    }
    for (auto& worker : workers) worker.join();

    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(streams[t].bits.size(), static_cast<std::size_t>(length / 8));
        EXPECT_TRUE(streams[t].bits == expected[t].bits);
        EXPECT_EQ(streams[t].output.size(), static_cast<std::size_t>(length));
        EXPECT_TRUE(streams[t].output == expected[t].output);
    }
    // Distinct speech gives distinct streams, so a stream that took another's state could not pass unseen.
    for (int t = 1; t < threads; ++t) EXPECT_NE(expected[t].bits, expected[t - 1].bits);
    EXPECT_TRUE(trelwa_test::module_lines(logs, 3).empty());
}

// Many threads asking for the sample frames at once and reading them as plain data, first with the host's format
// objects as they were at load, then after the host pointed them elsewhere. Each reader must see the current object,
// and (under ThreadSanitizer) no store that races its reads. After the change one request on this thread comes first:
// when first requests meet, the exchanges that lose are reads, but ThreadSanitizer records them as stores.
TEST_F(LoadedModule, SampleFramesMayBeAskedForFromManyThreadsAtOnce)
{
    const vel_translator* translators[] = {velhost::find_translator("lintog729"),
                                           velhost::find_translator("g729tolin")};
    ASSERT_TRUE(translators[0] && translators[1]);
    vel_format* const slin_before = vel_format_slin;
    vel_format* const g729_before = vel_format_g729;
    vel_format slin_replacement{"slin", VEL_MEDIA_AUDIO, 8000};
    vel_format g729_replacement{"g729", VEL_MEDIA_AUDIO, 8000};

    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "after the host replaced its format objects" : "with the host's format objects");
        if (replaced) {
            vel_format_slin = &slin_replacement;
            vel_format_g729 = &g729_replacement;
            for (const vel_translator* t : translators) t->sample();
        }
        const vel_format* const expected[] = {vel_format_slin, vel_format_g729};
        constexpr int threads = 8;
        std::atomic<int> ready{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                while (ready.load() < threads) std::this_thread::yield();
                for (int i = 0; i < 2000; ++i) {
                    const int which = (i + t) % 2;
                    const vel_frame* frame = translators[which]->sample();
                    const auto* first = static_cast<const std::uint8_t*>(frame->data);
                    if (frame->format != expected[which] || frame->datalen != (which == 0 ? 480 : 50) ||
                        first[0] != (which == 0 ? 0xee : 0x8f)) {
                        ++wrong;
                    }
                }
            });
        }
        for (auto& worker : workers) worker.join();
        EXPECT_EQ(wrong.load(), 0);
    }
    vel_format_slin = slin_before;
    vel_format_g729 = g729_before;
    EXPECT_EQ(translators[0]->sample()->format, slin_before);
    EXPECT_EQ(translators[1]->sample()->format, g729_before);
}

}  // namespace
