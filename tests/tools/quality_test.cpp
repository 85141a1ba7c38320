/*
 * Checks the alignment search and the segmental SNR against signals whose right answer is known by
 * construction. Two helpers derive a decoded signal from a reference by a plain delay and a plain
 * gain, so the lag and the dB figure can be worked out by hand. Three tests use recorded speech;
 * the near-silence test builds alternating samples of its own, to control what each segment holds.
 */
#include "tools/quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace {

// Puts lag zeros in front and keeps the whole signal, so the result is lag samples longer. The lag
// must not be negative: the cast to size_t would turn it into a huge length.
std::vector<std::int16_t> delayed(const std::vector<std::int16_t>& signal, int lag) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(lag), 0);
    out.insert(out.end(), signal.begin(), signal.end());
    return out;
}

std::vector<std::int16_t> scaled(const std::vector<std::int16_t>& signal, double gain) {
    std::vector<std::int16_t> out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        // Clamping comes before the rounding and the cast, so a product outside 16 bits saturates:
        // 30000 * -2 becomes -32768.
        out[n] = static_cast<std::int16_t>(std::lround(std::clamp(signal[n] * gain, -32768.0, 32767.0)));
    }
    return out;
}

TEST(Quality, FindsTheDelayOfRealSpeech) {
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    ASSERT_FALSE(speech.empty());
    for (int lag : {0, 1, 40, 123, 200}) {
        EXPECT_EQ(lag, g729::tools::best_alignment_lag(speech, delayed(scaled(speech, 0.5), lag))) << lag;
    }
    // Beyond the search range the result stays within it.
    EXPECT_LE(g729::tools::best_alignment_lag(speech, delayed(speech, 260)), 200);
}

TEST(Quality, SegmentalSnrOfKnownDistortions) {
    // A quarter of the level, so that no distortion below clips.
    const std::vector<std::int16_t> speech = scaled(g729_test::load_speech("hts1a.raw"), 0.25);
    ASSERT_FALSE(speech.empty());
    struct snr_case {
        const char* name;
        double gain;       // decoded = gain * reference, so the error is (1 - gain) * reference
        double expected;   // dB
        double tolerance;  // rounding of the scaled samples adds a little noise
    };
    // The error at gain 0.5 is half the reference, so the ratio is 20 * log10(2), about 6.02 dB.
    // At gain -1 the error is twice the reference, which gives the same figure negated.
    const double half = -20.0 * std::log10(0.5);
    const std::vector<snr_case> cases = {
        {"identical", 1.0, 35.0, 1e-12},
        {"half amplitude", 0.5, half, 0.05},
        {"silent output", 0.0, 0.0, 1e-12},
        {"inverted", -1.0, -half, 1e-9},
        {"inverted and doubled", -2.0, -20.0 * std::log10(3.0), 1e-9},
        {"clamped at the floor", -3.0, -10.0, 1e-12},
    };
    for (const snr_case& c : cases) {
        const auto result = g729::tools::segmental_snr(speech, delayed(scaled(speech, c.gain), 40), 40);
        EXPECT_NEAR(c.expected, result.snr_db, c.tolerance) << c.name;
        EXPECT_EQ(40, result.lag);
    }
}

TEST(Quality, NearSilentReferenceSegmentsDoNotCount) {
    // Two loud segments around a near-silent one whose decoded version is all wrong.
    std::vector<std::int16_t> reference(240, 0);
    std::vector<std::int16_t> decoded(240, 0);
    for (int n = 0; n < 240; ++n) {
        const bool quiet = n >= 80 && n < 160;
        reference[n] = static_cast<std::int16_t>((quiet ? 20 : 3000) * ((n % 2) ? 1 : -1));
        decoded[n] = quiet ? static_cast<std::int16_t>(9000) : reference[n];
    }
    const auto result = g729::tools::segmental_snr(reference, decoded, 0);
    EXPECT_EQ(2u, result.segments);
    EXPECT_EQ(1u, result.skipped);
    EXPECT_DOUBLE_EQ(35.0, result.snr_db);
    // A trailing partial segment is not measured.
    reference.resize(239);
    // The third segment now has 79 of its 80 samples and drops out, and the middle one is skipped,
    // which leaves the first alone.
    EXPECT_EQ(1u, g729::tools::segmental_snr(reference, decoded, 0).segments);
}

TEST(Quality, AlignedMeasureOnShiftedSpeechIsPerfect) {
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    const auto result = g729::tools::aligned_segmental_snr(speech, delayed(speech, 40));
    EXPECT_EQ(40, result.lag);
    EXPECT_DOUBLE_EQ(35.0, result.snr_db);
    EXPECT_GT(result.segments, 100u);
}

}  // namespace
