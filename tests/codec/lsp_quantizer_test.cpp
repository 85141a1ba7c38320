/*
 * Checks the encoder's LSP quantization from the inside out: weights and reordering against
 * hand-worked vectors, then the full search on a degenerate input and on speech. The speech tests
 * share one helper that turns a file into unquantized vectors. They feed these in frame order
 * through a single predictor memory, because each result depends on the frames quantized before
 * it. One speech test replays the indices through the decoder and demands identical bits; the
 * other measures how far the quantized envelope drifts from the original.
 */
#include "codec/encoder/lsp_quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codec/common/levinson_durbin.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsf_weights.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/lsp_decoder.h"
#include "codec/encoder/lpc_analysis.h"
#include "support/test_support.h"

namespace {

using lsp_vector = std::vector<double>;

constexpr double pi = 3.14159265358979323846;

// The unquantized LSP vectors of a speech file, frame by frame, as the encoder's analysis finds them.
std::vector<lsp_vector> speech_lsps(const std::string& name)
{
    const std::vector<std::int16_t> samples = g729_test::load_speech(name);
    std::vector<lsp_vector> frames;
    // The analysis window holds 160 past samples and 80 new ones. It starts at zero, so frame 0
    // sees 160 zeros before its speech and frame 1 still sees 80.
    double window[240] = {};
    double previous[10];
    std::memcpy(previous, g729::initial_lsp, sizeof previous);
    // Only whole frames are analysed and a shorter tail is dropped: 250 samples give starts 0, 80
    // and 160, leaving 10 unused.
    for (std::size_t start = 0; start + 80 <= samples.size(); start += 80) {
        // Source and destination overlap, hence memmove. The shift must precede the copy below,
        // which overwrites the newest 80 places.
        std::memmove(window, window + 80, 160 * sizeof(double));
        for (int n = 0; n < 80; ++n) {
            window[160 + n] = samples[start + n];
        }
        double r[13];
        g729::window_autocorrelation(window, 12, r, g729::generic_kernels::kernels);
        // Works on r in place, so it has to run after the autocorrelation and before the recursion
        // that reads r.
        g729::apply_lag_window(r, 12);
        double a[11];
        double rc[10];
        (void)g729::levinson_durbin(r, a, rc);
        lsp_vector lsp(10);
        g729::lpc_to_lsp(a, previous, lsp.data(), g729::generic_kernels::kernels);
        // Each conversion is given the preceding frame's vector, so this copy waits until the
        // conversion has finished; frame 0 gets initial_lsp instead.
        std::memcpy(previous, lsp.data(), sizeof previous);
        frames.push_back(lsp);
    }
    return frames;
}

// Log-spectral distance in dB between the envelopes 1/A of two LSP vectors, over 0..4 kHz.
double spectral_distortion(const double* lsp, const double* lsp_q)
{
    double a[11];
    double aq[11];
    g729::lsp_to_lpc(lsp, a);
    g729::lsp_to_lpc(lsp_q, aq);
    const int points = 256;
    double sum = 0.0;
    for (int k = 0; k < points; ++k) {
        // Samples the middle of 256 equal bands, so neither 0 nor pi itself is evaluated: k = 0
        // gives pi/512.
        const double w = pi * (k + 0.5) / points;
        double re = 0.0, im = 0.0, req = 0.0, imq = 0.0;
        for (int i = 0; i <= 10; ++i) {
            re += a[i] * std::cos(w * i);
            im -= a[i] * std::sin(w * i);
            req += aq[i] * std::cos(w * i);
            imq -= aq[i] * std::sin(w * i);
        }
        // The envelopes are 1/A, so their ratio in power is |Aq|^2 / |A|^2. Its sign does not
        // matter because the value is squared next, and the result is the root mean square over
        // the points.
        const double db = 10.0 * std::log10((req * req + imq * imq) / (re * re + im * im));
        sum += db * db;
    }
    return std::sqrt(sum / points);
}

// Inner neighbours lie 2 pi/11 = 0.5712 apart, giving 1 + 10 * (1 - 0.5712)^2 = 2.8387.
// Coefficients 4 and 5 carry a further factor of 1.2, hence 3.4064. The ends differ because they
// measure to fixed limits instead of a second neighbour.
TEST(LsfWeights, InitialLsfWeighsItsEvenSpacing)
{
    const double expected[10] = {4.0743, 2.8387, 2.8387, 2.8387, 3.4064, 3.4065, 2.8387, 2.8387, 2.8387, 5.6258};
    double w[10];
    g729::lsf_weights(g729::initial_lsf, w);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(w[i], expected[i], 1e-4) << i;
    }
}

// With d the distance between a coefficient's two neighbours, the expected weight is 1 + 10 * (1 -
// d)^2 below 1 rad and 1 from there on: d = 0.5 gives 3.5 and d = 0 gives 11.
TEST(LsfWeights, CrowdedNeighboursWeighMore)
{
    struct weight_case {
        const char* name;
        int first_changed;
        double values[2];  // written over initial_lsf at first_changed and first_changed + 2
        int coefficient;
        double expected;
    };
    const weight_case cases[] = {
        {"neighbours 1.5 rad apart weigh 1", 2, {0.5, 2.0}, 3, 1.0},
        {"neighbours 1.5 rad apart weigh 1.2 in the middle pair", 3, {0.5, 2.0}, 4, 1.2},
        {"coincident neighbours weigh 11", 2, {0.7, 0.7}, 3, 11.0},
        {"coincident neighbours weigh 13.2 in the middle pair", 3, {1.4, 1.4}, 4, 13.2},
        {"neighbours 0.5 rad apart weigh 3.5", 5, {1.5, 2.0}, 6, 3.5},
        {"the first coefficient measures from 0.04 pi", 1, {0.12566370616 + 0.5, 0.9}, 0, 3.5},
        {"the first coefficient weighs 1 far from 0.04 pi", 1, {1.5, 1.6}, 0, 1.0},
        {"the last coefficient measures to 0.92 pi", 6, {2.0, 2.89026524168}, 9, 11.0},
        {"the last coefficient weighs 1 far from 0.92 pi", 6, {1.3, 1.5}, 9, 1.0},
    };
    for (const weight_case& c : cases) {
        double lsf[10];
        std::memcpy(lsf, g729::initial_lsf, sizeof lsf);
        lsf[c.first_changed] = c.values[0];
        // For coefficients 0 and 9 only one of the two written values counts, lsf[1] or lsf[8],
        // since the other side is a fixed limit.
        lsf[c.first_changed + 2] = c.values[1];
        double w[10];
        g729::lsf_weights(lsf, w);
        EXPECT_NEAR(w[c.coefficient], c.expected, 1e-9) << c.name;
    }
}

// A pair closer than the gap is moved apart by half the shortfall on each side: 0.3, 0.2 lacks
// 0.1012, so each moves 0.0506 to 0.2494, 0.2506. Pairs are handled once, in rising order. In the
// last case 0.8, 0.8, 0.8 first becomes 0.7994, 0.8006, 0.8, then the next pair becomes 0.7997,
// 0.8009, which leaves the earlier pair only 0.0003 apart.
TEST(RearrangeLsf, EachHalfMovesOnlyItsOwnPairs)
{
    struct rearrange_case {
        const char* name;
        bool high;
        double buf[10];
        double expected[10];
    };
    // Values 0.1 apart need no move; 0.0012 is the gap.
    const rearrange_case cases[] = {
        {"low: a close pair is spread symmetrically to the gap",
         false,
         {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
         {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
        {"low: the pair (1,2) out of order",
         false,
         {0.1, 0.3, 0.2, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
         {0.1, 0.2494, 0.2506, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
        {"low: the pair (3,4) is its last",
         false,
         {0.1, 0.2, 0.3, 0.5, 0.5, 0.5, 0.7, 0.8, 0.9, 1.0},
         {0.1, 0.2, 0.3, 0.4994, 0.5006, 0.5, 0.7, 0.8, 0.9, 1.0}},
        {"high: the pair (4,5) is its first",
         true,
         {0.1, 0.2, 0.3, 0.5, 0.5, 0.5, 0.7, 0.8, 0.9, 1.0},
         {0.1, 0.2, 0.3, 0.5, 0.4994, 0.5006, 0.7, 0.8, 0.9, 1.0}},
        {"high: the pair (8,9), and pair (0,1) untouched",
         true,
         {0.5, 0.5, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0, 1.0},
         {0.5, 0.5, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9994, 1.0006}},
        {"high: a moved value is seen by the next pair",
         true,
         {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.8, 0.8},
         {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.7994, 0.7997, 0.8009}},
    };
    for (const rearrange_case& c : cases) {
        double buf[10];
        std::memcpy(buf, c.buf, sizeof buf);
        if (c.high) {
            g729::rearrange_lsf_high(buf, 0.0012);
        } else {
            g729::rearrange_lsf_low(buf, 0.0012);
        }
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(buf[i], c.expected[i], 1e-12) << c.name << ", coefficient " << i;
        }
    }
}

TEST(QuantizeLsp, ResetFillsEveryRowWithInitialLsf)
{
    g729::lsp_predictor_memory memory;
    // Fills the memory with a pattern unlike any initial value, so an element the reset skips
    // fails the comparison.
    std::memset(&memory, 0x7f, sizeof memory);
    g729::reset_lsp_quantizer(memory);
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 10; ++j) {
            EXPECT_EQ(memory.rows[k][j], g729::initial_lsf[j]);
        }
    }
}

// Every distance is not a number: no row may win, so every index stays 0 and predictor 0 is kept,
// and the memory still receives a finite codebook residual.
TEST(QuantizeLsp, DistancesThatAreNotNumbersKeepIndexZero)
{
    g729::lsp_predictor_memory memory;
    g729::reset_lsp_quantizer(memory);
    double lsp[10];
    for (double& v : lsp) {
        v = std::numeric_limits<double>::quiet_NaN();
    }
    double lsp_q[10];
    g729::codec_params params{};
    // Starts from -1 so that a 0 afterwards proves the quantizer wrote the index; the zeroed
    // params would hide a missing write.
    params.slots[g729::slot_l0_l1] = -1;
    params.slots[g729::slot_l2_l3] = -1;
    g729::quantize_lsp(memory, lsp, lsp_q, params, g729::generic_kernels::kernels);
    EXPECT_EQ(params.slots[g729::slot_l0_l1], 0);
    EXPECT_EQ(params.slots[g729::slot_l2_l3], 0);
    for (int j = 0; j < 10; ++j) {
        EXPECT_TRUE(std::isfinite(lsp_q[j])) << j;
        EXPECT_TRUE(std::isfinite(memory.rows[0][j])) << j;
    }
}

// The decoder fed the indices must rebuild the encoder's quantized vectors and memory bit for bit.
TEST(QuantizeLsp, DecoderFollowsTheQuantizerOnRealSpeech)
{
    for (const char* file : {"hts1a.raw", "kristoff.raw"}) {
        const std::vector<lsp_vector> frames = speech_lsps(file);
        // Guards against a short or empty file, for which the loop below would pass while checking
        // little or nothing.
        ASSERT_GT(frames.size(), 100u);
        g729::lsp_predictor_memory memory;
        g729::reset_lsp_quantizer(memory);
        g729::lsp_decoder_state decoder;
        g729::reset_lsp_decoder(decoder);
        // Encoder and decoder sides keep separate memories with their own resets, so agreement can
        // come only from the indices passed between them.
        g729::lsp_predictor_memory decoder_memory;
        g729::reset_predictor_memory(decoder_memory);
        int predictor_used[2] = {0, 0};
        for (std::size_t f = 0; f < frames.size(); ++f) {
            double lsp_q[10];
            g729::codec_params params{};
            g729::quantize_lsp(memory, frames[f].data(), lsp_q, params, g729::generic_kernels::kernels);
            const int l0_l1 = params.slots[g729::slot_l0_l1];
            const int l2_l3 = params.slots[g729::slot_l2_l3];
            ASSERT_GE(l0_l1, 0);
            // The first index has 8 bits, the predictor choice on top of 7 others, and the second
            // has 10. The range must be asserted before the shift by 7 below, which then yields 0
            // or 1 and stays inside predictor_used.
            ASSERT_LE(l0_l1, 255);
            ASSERT_GE(l2_l3, 0);
            ASSERT_LE(l2_l3, 1023);
            ++predictor_used[l0_l1 >> 7];

            double decoded[10];
            g729::decode_lsp(decoder, decoder_memory, l0_l1, l2_l3, false, decoded);
            // Compares bytes, not values within a tolerance: a small difference would enter the
            // prediction of later frames and grow into drift. The assertion stops at the first
            // frame that differs.
            ASSERT_EQ(std::memcmp(decoded, lsp_q, sizeof decoded), 0) << file << " frame " << f;
            ASSERT_EQ(std::memcmp(&decoder_memory, &memory, sizeof memory), 0) << file << " frame " << f;
        }
        // Both predictors must have been chosen in each file, or the match above would cover just
        // one of them.
        EXPECT_GT(predictor_used[0], 0) << file;
        EXPECT_GT(predictor_used[1], 0) << file;
    }
}

// An 18-bit quantizer of this kind averages about 1 dB of spectral distortion on clean speech;
// a broken search stage or predictor choice shows up as several dB.
TEST(QuantizeLsp, SpectralDistortionOnRealSpeech)
{
    const std::vector<lsp_vector> frames = speech_lsps("hts1a.raw");
    g729::lsp_predictor_memory memory;
    g729::reset_lsp_quantizer(memory);
    double sum = 0.0;
    int outliers = 0;
    for (const lsp_vector& lsp : frames) {
        double lsp_q[10];
        g729::codec_params params{};
        g729::quantize_lsp(memory, lsp.data(), lsp_q, params, g729::generic_kernels::kernels);
        const double sd = spectral_distortion(lsp.data(), lsp_q);
        sum += sd;
        outliers += sd > 4.0 ? 1 : 0;
    }
    // With no frames this is 0/0, not a number, and the limit check below then fails instead of
    // passing.
    const double mean = sum / static_cast<double>(frames.size());
    RecordProperty("mean_spectral_distortion_db", std::to_string(mean));
    EXPECT_LT(mean, 1.25);  // measured 1.15 dB on hts1a
    // Fewer than 2 percent of the frames may exceed 4 dB. The division is integral and the
    // comparison strict: 1000 frames allow at most 19.
    EXPECT_LT(outliers, static_cast<int>(frames.size()) / 50);
}

}  // namespace
