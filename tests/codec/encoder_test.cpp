#include "codec/encoder/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/common/lsf_tables.h"
#include "codec/decoder/decoder.h"
#include "support/test_support.h"
#ifdef G729_WITH_QUALITY
#include "quality/quality.h"
#endif

namespace g729 {
namespace {

using samples = std::vector<std::int16_t>;

const char* const speech_files[] = {"hts1a.raw", "hts2a.raw", "kristoff.raw", "ve9qrp_10s.raw"};

// The states are large; tests keep them on the heap.
std::unique_ptr<encoder_state> new_encoder(int dtx)
{
    auto state = std::make_unique<encoder_state>();
    encoder_init(*state, dtx);
    return state;
}

std::unique_ptr<decoder_state> new_decoder()
{
    auto state = std::make_unique<decoder_state>();
    decoder_init(*state);
    return state;
}

std::size_t frame_count_of(const samples& x)
{
    return x.size() / frame_length;
}

// Feeds one coded frame to the decoder the way the translator does: an untransmitted frame is a
// frame the decoder did not receive.
void decode_coded(decoder_state& decoder, const std::uint8_t* bytes, int length, std::int16_t* out)
{
    if (length == 0) {
        decode_missing_frame(decoder, out);
    } else {
        ASSERT_EQ(decode_frame(decoder, out, bytes, length), 0);
    }
}

struct round_trip {
    std::vector<std::uint8_t> bits;
    std::vector<int> lengths;
    samples decoded;
};

round_trip encode_and_decode(const samples& x, int dtx)
{
    auto encoder = new_encoder(dtx);
    auto decoder = new_decoder();
    round_trip result;
    result.decoded.resize(frame_count_of(x) * frame_length);
    for (std::size_t f = 0; f < frame_count_of(x); ++f) {
        std::uint8_t bytes[speech_frame_bytes];
        int length = -1;
        length = encode_frame(*encoder, &x[f * frame_length], bytes);
        result.bits.insert(result.bits.end(), bytes, bytes + length);
        result.lengths.push_back(length);
        decode_coded(*decoder, bytes, length, &result.decoded[f * frame_length]);
    }
    return result;
}

bool all_finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    return true;
}

// The signal memories that carry from frame to frame.
::testing::AssertionResult histories_finite(const encoder_state& s)
{
    struct field {
        const char* name;
        const double* values;
        int count;
    };
    const field fields[] = {
        {"speech_history", s.speech_history, speech_history_length},
        {"weighted_history", s.weighted_history, weighted_history_length},
        {"excitation_history", s.excitation_history, excitation_history_length},
        {"previous_lsp", s.previous_lsp, 10},
        {"previous_lsp_q", s.lsp.previous_lsp_q, 10},
        {"target_memory", s.target_memory, 10},
        {"weighting_memory", s.weighting_memory, 10},
        {"pitch_sharpening", &s.pitch_sharpening, 1},
        {"lsp_predictor_memory", &s.lsp.predictor.rows[0][0], 40},
        {"excitation_error", s.excitation_error_state.error, 4},
        {"gain_predictor", s.gain_predictor_state.past_error_db, 4},
    };
    for (const field& f : fields) {
        if (!all_finite(f.values, f.count)) {
            return ::testing::AssertionFailure() << f.name << " holds a value that is not finite";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Encoder, InitSetsTheStartingState)
{
    auto state = new_encoder(0);
    EXPECT_EQ(state->frame_count, 0);
    EXPECT_EQ(state->dtx_enabled, 0);
    EXPECT_EQ(state->pitch_sharpening, 0.2);
    EXPECT_EQ(state->previous_vad, 1);
    EXPECT_EQ(state->second_previous_vad, 1);
    EXPECT_EQ(state->noise_seed, 11111);
    EXPECT_EQ(std::memcmp(state->previous_lsp, initial_lsp, sizeof initial_lsp), 0);
    EXPECT_EQ(std::memcmp(state->lsp.previous_lsp_q, initial_lsp, sizeof initial_lsp), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(std::memcmp(state->lsp.predictor.rows[k], initial_lsf, sizeof initial_lsf), 0) << k;
    }
    for (const double v : state->speech_history) {
        EXPECT_EQ(v, 0.0);
    }
}

// Without discontinuous transmission every frame is speech, whatever the input: 10 bytes each, and
// the voice-activity history and noise seed never move.
TEST(Encoder, WithoutDtxEveryFrameIsASpeechFrame)
{
    samples x = g729_test::load_speech("hts1a.raw");
    x.insert(x.end(), 8000, 0);  // a second of silence
    auto state = new_encoder(0);
    for (std::size_t f = 0; f < frame_count_of(x); ++f) {
        std::uint8_t bytes[speech_frame_bytes];
        int length = -1;
        length = encode_frame(*state, &x[f * frame_length], bytes);
        ASSERT_EQ(length, speech_frame_bytes) << "frame " << f;
        ASSERT_EQ(state->previous_vad, 1) << "frame " << f;
        ASSERT_EQ(state->second_previous_vad, 1) << "frame " << f;
        ASSERT_EQ(state->noise_seed, 11111) << "frame " << f;
        ASSERT_EQ(state->frame_count, static_cast<int>(f) + 1);
    }
}

TEST(Encoder, FrameCountRestartsAt256AfterItsMaximum)
{
    for (const int dtx : {0, 1}) {
        auto state = new_encoder(dtx);
        state->frame_count = 32765;
        const std::int16_t silence[frame_length] = {};
        std::uint8_t bytes[speech_frame_bytes];
        const int expected[] = {32766, 32767, 256, 257, 258};
        for (const int count : expected) {
            (void)encode_frame(*state, silence, bytes);
            EXPECT_EQ(state->frame_count, count) << "dtx " << dtx;
        }
    }
}

// Both sides must hold the same LSP predictor memory and the same last quantized LSP vector after
// every frame, exactly; a drift would never heal.
TEST(Encoder, DecoderStaysInStepOnRealSpeech)
{
    for (const char* file : speech_files) {
        const samples x = g729_test::load_speech(file);
        auto encoder = new_encoder(0);
        auto decoder = new_decoder();
        for (std::size_t f = 0; f < frame_count_of(x); ++f) {
            std::uint8_t bytes[speech_frame_bytes];
            int length = 0;
            length = encode_frame(*encoder, &x[f * frame_length], bytes);
            std::int16_t out[frame_length];
            decode_coded(*decoder, bytes, length, out);
            ASSERT_EQ(std::memcmp(&decoder->lsp.predictor, &encoder->lsp.predictor, sizeof encoder->lsp.predictor), 0)
                << file << " frame " << f;
            ASSERT_EQ(std::memcmp(decoder->lsp.previous_lsp_q, encoder->lsp.previous_lsp_q,
                                  sizeof encoder->lsp.previous_lsp_q),
                      0)
                << file << " frame " << f;
        }
    }
}

// Speech, then low noise, then digital silence, then speech again: the encoder sends SID and
// untransmitted frames in the pauses, and the decoder's spectral state must still follow.
samples speech_with_pauses()
{
    const samples speech = g729_test::load_speech("hts1a.raw");
    samples x = speech;
    std::mt19937 generator(11);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (int n = 0; n < 16000; ++n) {
        x.push_back(static_cast<std::int16_t>(std::lround(noise(generator))));
    }
    x.insert(x.end(), speech.begin(), speech.end());
    x.insert(x.end(), 16000, 0);
    x.insert(x.end(), speech.begin(), speech.end());
    return x;
}

TEST(Encoder, WithDtxThePausesAreCodedAsNoiseAndTheDecoderStaysInStep)
{
    const samples x = speech_with_pauses();
    auto encoder = new_encoder(1);
    auto decoder = new_decoder();
    int by_length[speech_frame_bytes + 1] = {};
    for (std::size_t f = 0; f < frame_count_of(x); ++f) {
        double lsp_before[10];
        std::memcpy(lsp_before, encoder->previous_lsp, sizeof lsp_before);
        std::uint8_t bytes[speech_frame_bytes];
        int length = -1;
        length = encode_frame(*encoder, &x[f * frame_length], bytes);
        ASSERT_TRUE(length == 0 || length == sid_frame_bytes || length == speech_frame_bytes) << length;
        ++by_length[length];
        if (length == speech_frame_bytes) {
            EXPECT_EQ(encoder->noise_seed, 11111) << "frame " << f;
            EXPECT_EQ(encoder->previous_vad, 1) << "frame " << f;
        } else {
            EXPECT_EQ(encoder->pitch_sharpening, 0.2) << "frame " << f;
            EXPECT_EQ(encoder->previous_vad, 0) << "frame " << f;
            EXPECT_EQ(std::memcmp(lsp_before, encoder->previous_lsp, sizeof lsp_before), 0)
                << "a noise frame keeps the last speech frame's LSPs, frame " << f;
        }
        std::int16_t out[frame_length];
        decode_coded(*decoder, bytes, length, out);
        ASSERT_EQ(std::memcmp(&decoder->lsp.predictor, &encoder->lsp.predictor, sizeof encoder->lsp.predictor), 0)
            << "frame " << f << ", length " << length;
        ASSERT_EQ(
            std::memcmp(decoder->lsp.previous_lsp_q, encoder->lsp.previous_lsp_q, sizeof encoder->lsp.previous_lsp_q),
            0)
            << "frame " << f << ", length " << length;
    }
    EXPECT_GT(by_length[0], 100);
    EXPECT_GT(by_length[sid_frame_bytes], 2);
    EXPECT_GT(by_length[speech_frame_bytes], 600);
}

#ifdef G729_WITH_QUALITY
// The codec delays by its 40 samples of lookahead; its filters add no whole-sample delay. The bounds
// sit 0.5 dB on the bad side of the figures measured when they were set. They catch gross faults
// (a lost gain, a wrong filter, a broken search); the pinned digests catch the subtle ones.
TEST(Encoder, DecodedSpeechQuality)
{
    struct quality_case {
        const char* file;
        double min_snr_db;
        double max_distance_db;
    };
    const quality_case cases[] = {
        {"hts1a.raw", 7.8, 8.3},       // measured 8.28 dB and 7.78 dB
        {"hts2a.raw", 9.5, 9.0},       // measured 9.99 dB and 8.48 dB
        {"kristoff.raw", 3.2, 9.2},    // measured 3.72 dB and 8.72 dB
        {"ve9qrp_10s.raw", 5.2, 7.9},  // measured 5.68 dB and 7.42 dB
    };
    for (const quality_case& c : cases) {
        const samples x = g729_test::load_speech(c.file);
        const round_trip coded = encode_and_decode(x, 0);
        // The figure that g729 roundtrip prints: against the high-passed input, aligned within 20..60.
        const quality::quality_figure quality = quality::measure_quality(x, coded.decoded);
        const int lag = quality.lag;
        EXPECT_EQ(lag, 40) << c.file;
        const double snr = quality.snr_db;
        const double distance = quality.distance_db;
        RecordProperty(std::string("segmental_snr_db_") + c.file, std::to_string(snr));
        RecordProperty(std::string("log_spectral_distance_db_") + c.file, std::to_string(distance));
        std::printf("%s: lag %d, segmental SNR %.2f dB, log-spectral distance %.2f dB\n", c.file, lag, snr, distance);
        EXPECT_GE(snr, c.min_snr_db) << c.file;
        EXPECT_LE(distance, c.max_distance_db) << c.file;
    }
}
#endif

// Pinned outputs on real speech: any change to the arithmetic of the encoder or the decoder shows
// here, and the same digests must come out at every optimisation level.
TEST(Encoder, OutputDigestsArePinned)
{
    const samples x = g729_test::load_speech("hts1a.raw");
    const round_trip coded = encode_and_decode(x, 0);
    EXPECT_EQ(g729_test::digest(coded.bits.data(), coded.bits.size()), "dd258fc8d525884d");
    EXPECT_EQ(g729_test::digest(coded.decoded.data(), coded.decoded.size() * sizeof(std::int16_t)), "3035225947658b74");
}

samples repeated(std::size_t frames, std::int16_t (*sample)(std::size_t))
{
    samples x(frames * frame_length);
    for (std::size_t n = 0; n < x.size(); ++n) {
        x[n] = sample(n);
    }
    return x;
}

samples white_noise()
{
    std::mt19937 generator(729);
    std::uniform_int_distribution<int> uniform(-32768, 32767);
    samples x(200 * frame_length);
    for (std::int16_t& v : x) {
        v = static_cast<std::int16_t>(uniform(generator));
    }
    return x;
}

samples clipped_speech()
{
    samples x = g729_test::load_speech("hts2a.raw");
    for (std::int16_t& v : x) {
        v = static_cast<std::int16_t>(std::max(-32768, std::min(32767, 16 * static_cast<int>(v))));
    }
    return x;
}

// Extreme and degenerate inputs, with and without discontinuous transmission: every frame codes,
// the encoder's memories stay finite, and the decoder accepts every frame it is given.
TEST(Encoder, AnyInputCodesCleanly)
{
    struct input_case {
        const char* name;
        samples x;
    };
    const input_case cases[] = {
        {"silence", samples(200 * frame_length, 0)},
        {"full-scale positive DC", samples(200 * frame_length, 32767)},
        {"full-scale negative DC", samples(200 * frame_length, -32768)},
        {"alternating full scale",
         repeated(200, [](std::size_t n) { return static_cast<std::int16_t>(n % 2 == 0 ? 32767 : -32767); })},
        {"full-scale square wave at 100 Hz",
         repeated(200, [](std::size_t n) { return static_cast<std::int16_t>(n % 80 < 40 ? 32767 : -32768); })},
        {"full-scale white noise", white_noise()},
        {"clipped speech", clipped_speech()},
    };
    for (const input_case& c : cases) {
        for (const int dtx : {0, 1}) {
            auto encoder = new_encoder(dtx);
            auto decoder = new_decoder();
            for (std::size_t f = 0; f < frame_count_of(c.x); ++f) {
                std::uint8_t bytes[speech_frame_bytes];
                int length = -1;
                length = encode_frame(*encoder, &c.x[f * frame_length], bytes);
                if (dtx == 0) {
                    ASSERT_EQ(length, speech_frame_bytes) << c.name;
                } else {
                    ASSERT_TRUE(length == 0 || length == sid_frame_bytes || length == speech_frame_bytes) << c.name;
                }
                ASSERT_TRUE(histories_finite(*encoder)) << c.name << ", dtx " << dtx << ", frame " << f;
                std::int16_t out[frame_length];
                decode_coded(*decoder, bytes, length, out);
            }
        }
    }
}

}  // namespace
}  // namespace g729
