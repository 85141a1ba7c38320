// The adaptive codebook: interpolation, closed-loop search, delay codes and the pitch gain.
#include "codec/excitation/adaptive_codebook.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "support/test_support.h"

namespace {

using g729::pitch_max;
using g729::pitch_min;

// Bounds how negative an index from the subframe may be. The deepest read in these tests comes
// from lag 143 with fraction 1: the origin is -144 and the filter reaches 9 samples further back,
// to -153, which is still inside 154 past samples.
constexpr int past = g729::excitation_past_length;
constexpr int subframe = 40;

// The interpolation filter as published; the vector builder must reproduce it tap by tap.
constexpr double published_filter[31] = {
    0.898517,  0.769271,  0.448635,  0.095915,  -0.134333, -0.178528, -0.084919, 0.036952, 0.095533,  0.068936, 0.0,
    -0.050404, -0.050835, -0.014169, 0.023083,  0.033543,  0.016774,  -0.007466, -0.01934, -0.013755, 0.0,      0.0094,
    0.009029,  0.002381,  -0.003658, -0.005027, -0.002405, 0.00105,   0.00278,   0.002145, 0.0,
};

// An excitation buffer of 154 past samples and one subframe; exc() points at the subframe.
struct excitation_buffer {
    // Zero-initialised, so a test that writes one sample into a fresh buffer has that sample as
    // its whole input.
    std::array<double, past + subframe> samples{};
    // Indices from -past up to subframe - 1 are valid on the returned pointer. It points into this
    // object, and a copy of the struct has its own samples, which is how the tests keep an
    // untouched reference.
    double* exc()
    {
        return samples.data() + past;
    }
};

// Real voiced speech as past excitation: periodic enough for the search to have a clear answer.
excitation_buffer speech_excitation(std::size_t start)
{
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    excitation_buffer b;
    // start addresses the oldest past sample, so the subframe begins at speech sample start +
    // past. If the speech runs out first, the rest of the buffer stays zero.
    for (std::size_t i = 0; i < b.samples.size() && start + i < speech.size(); ++i) {
        b.samples[i] = speech[start + i] / 8.0;
    }
    return b;
}

// Filtering with this response changes nothing: the filtered adaptive vector equals the vector
// itself, and a backward-filtered target equals the target. That takes the impulse response out of
// the comparison.
std::array<double, subframe> unit_impulse()
{
    std::array<double, subframe> h{};
    h[0] = 1.0;
    return h;
}

// The delay in thirds of a sample.
int thirds(int t0, int frac)
{
    // Puts lag and fraction on one ordered scale so that a range check is a single comparison:
    // (19, 1) gives 58, (20, -1) gives 59 and (144, -1) gives 431.
    return 3 * t0 + frac;
}

TEST(AdaptiveVector, ReproducesTheInterpolationFilterForEachFraction)
{
    // A unit sample ten positions after the delayed origin spreads into the 20 taps of the filter's phase.
    for (int frac : {-1, 0, 1}) {
        // A position between samples is written as a whole sample plus 0, 1 or 2 thirds. Fraction
        // -1 reads at n - t0 + 1/3, which is phase 1. Fraction 1 reads at n - t0 - 1/3, which is n
        // - t0 - 1 plus 2/3, so it takes phase 2 and an origin one sample earlier.
        const int phase = frac > 0 ? 2 : -frac;
        const int t0 = 143;
        excitation_buffer b;
        const int origin = frac > 0 ? -t0 - 1 : -t0;
        // With lag 143, sample n reads no later than n - 133, so for n up to 39 nothing the
        // builder has written is read back and this impulse stays the sole input.
        b.exc()[origin + 10] = 1.0;
        g729::build_adaptive_vector(b.exc(), t0, frac, subframe, g729::generic_kernels::kernels);
        for (int n = 0; n < subframe; ++n) {
            double expected = 0.0;
            if (n < 10) {
                // While n is below 10 the impulse lies ahead of the reading point by 10 - n
                // samples less phase thirds, and the filter is indexed by that distance in thirds.
                // For phase 1 and n = 9 the index is 2, the tap 0.448635.
                expected = published_filter[3 - phase + 3 * (9 - n)];
            } else if (n < 20) {
                // From n = 10 on, the impulse lies at or behind the reading point. For phase 0 and
                // n = 10 the distance is zero and the centre tap 0.898517 comes out. After n = 19
                // it is out of the filter's reach, so zero is expected.
                expected = published_filter[phase + 3 * (n - 10)];
            }
            // Exact equality is possible because a single unit input leaves one non-zero product
            // in the sum.
            EXPECT_EQ(b.exc()[n], expected) << "frac " << frac << " n " << n;
        }
    }
}

TEST(AdaptiveVector, ShortLagsMatchTheSampleBySampleOrder)
{
    // Building the whole subframe at once must equal building it one sample at a time, where each
    // sample sees the ones already written. The subframe starts with unrelated content (the residual).
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    // Starts one below pitch_min because code 0 of either delay code can decode to lag 19 with
    // fraction 1, so the builder must handle that lag too.
    for (int t0 = pitch_min - 1; t0 <= pitch_max; ++t0) {
        for (int frac : {-1, 0, 1}) {
            excitation_buffer whole;
            for (double& s : whole.samples) {
                // The subframe is filled with noise as well. If the whole-block build read a
                // position before writing it, it would pick up this noise, while the stepwise
                // build would see the finished sample.
                s = value(rng);
            }
            excitation_buffer stepwise = whole;
            g729::build_adaptive_vector(whole.exc(), t0, frac, subframe, g729::generic_kernels::kernels);
            for (int n = 0; n < subframe; ++n) {
                // Advancing the pointer by n while asking for one sample makes everything before n
                // count as past, including the samples written in earlier rounds.
                g729::build_adaptive_vector(stepwise.exc() + n, t0, frac, 1, g729::generic_kernels::kernels);
            }
            for (int n = 0; n < subframe; ++n) {
                // Compared bit for bit, so a block build that adds the taps in another order could
                // fail here even though its result is numerically as good.
                ASSERT_EQ(whole.exc()[n], stepwise.exc()[n]) << "t0 " << t0 << " frac " << frac << " n " << n;
            }
        }
    }
}

TEST(AdaptiveVector, Lag20ExtendsTheSubframeFromItsOwnOutput)
{
    // With lag 20 the second half of the subframe is the interpolated first half, not the residual.
    excitation_buffer b;
    // The past is bounded by 100, which gives the limit of 200 below its meaning: interpolation
    // may overshoot a little, but not double the amplitude.
    for (int n = -past; n < 0; ++n) {
        b.exc()[n] = std::sin(0.3 * n) * 100.0;
    }
    for (int n = 0; n < subframe; ++n) {
        b.exc()[n] = 1e6;  // residual that must never leak into the vector beyond the upper taps' reach
    }
    // At lag 20 and fraction 0, sample n reads from n - 29 to n - 10. The first ten samples
    // therefore use the past alone, and sample 10 already needs sample 0 as rewritten by this
    // call.
    g729::build_adaptive_vector(b.exc(), 20, 0, subframe, g729::generic_kernels::kernels);
    for (int n = 0; n < subframe; ++n) {
        // Any leak would be obvious: the smallest non-zero tap of this phase, 0.00105, times 1e6
        // is 1050, far over the limit.
        EXPECT_LT(std::fabs(b.exc()[n]), 200.0) << n;
    }
}

// The result checked here is d[n], the sum over i from n to 39 of x[i] * h[i - n]. Both cases
// leave one non-zero term per output, so the comparisons can be exact.
TEST(BackwardFilter, CorrelatesTargetWithImpulseResponse)
{
    std::array<double, subframe> h{};
    std::array<double, subframe> x{};
    for (int n = 0; n < subframe; ++n) {
        h[n] = std::pow(0.8, n);
        x[n] = (n % 7) - 3.0;
    }
    std::array<double, subframe> d{};
    g729::backward_filter_target(unit_impulse().data(), x.data(), d.data(), g729::generic_kernels::kernels);
    for (int n = 0; n < subframe; ++n) {
        EXPECT_EQ(d[n], x[n]);
    }
    std::array<double, subframe> last{};
    last[39] = 2.0;
    g729::backward_filter_target(h.data(), last.data(), d.data(), g729::generic_kernels::kernels);
    for (int n = 0; n < subframe; ++n) {
        // Only the last target sample is set, so each output picks out one value of h, in reverse
        // order: d[39] is 2 * h[0] = 2 and d[38] is 2 * h[1] = 1.6.
        EXPECT_EQ(d[n], 2.0 * h[39 - n]);
    }
}

TEST(ClosedLoopSearch, ZeroTargetReturnsTheFirstLagWithoutFraction)
{
    excitation_buffer b = speech_excitation(4000);
    // Copied before the search, because the search overwrites the subframe in b with the vector it
    // settles on.
    excitation_buffer expected = b;
    const std::array<double, subframe> x{};
    const auto h = unit_impulse();
    const g729::pitch_lag lag = g729::search_pitch_closed_loop(b.exc(), x.data(), h.data(), subframe, {57, 63}, 40,
                                                               g729::generic_kernels::kernels);
    // With a zero target each correlation is zero. The tie must keep the lower end of the window,
    // and the fraction must stay 0 although offset 40 would allow others.
    EXPECT_EQ(lag.t0, 57);
    EXPECT_EQ(lag.frac, 0);
    g729::build_adaptive_vector(expected.exc(), 57, 0, subframe, g729::generic_kernels::kernels);
    for (int n = 0; n < subframe; ++n) {
        EXPECT_EQ(b.exc()[n], expected.exc()[n]);
    }
}

// offset is the subframe's start within the frame, 0 or 40. expected_frac differs from frac where
// the first subframe has to give up the fraction: a target built at 85 + 1/3 must come back as 85
// with fraction 0.
struct search_case {
    int t0;
    int frac;
    int offset;
    int expected_frac;
};

TEST(ClosedLoopSearch, FindsTheDelayOfItsOwnVectorAndLeavesThatVector)
{
    // Target = the adaptive vector of a known delay, with h a unit impulse. The correlation is not
    // normalised, so a neighbouring delay can win on some speech; these delays are ones where this
    // stretch of speech peaks at the target's own delay. The first subframe takes no fractions above 84.
    const search_case cases[] = {
        {30, -1, 0, -1},   {30, 0, 0, 0},   {30, 1, 0, 1},  {84, -1, 0, -1}, {84, 1, 0, 1},
        {85, 1, 0, 0},     {85, 1, 40, 1},  {100, 1, 0, 0}, {100, 1, 40, 1}, {110, -1, 0, 0},
        {110, -1, 40, -1}, {143, 0, 40, 0}, {21, 1, 40, 1},
    };
    const auto h = unit_impulse();
    for (const search_case& c : cases) {
        const excitation_buffer start = speech_excitation(6000);
        excitation_buffer target_buffer = start;
        g729::build_adaptive_vector(target_buffer.exc(), c.t0, c.frac, subframe, g729::generic_kernels::kernels);
        std::array<double, subframe> x{};
        for (int n = 0; n < subframe; ++n) {
            x[n] = target_buffer.exc()[n];
        }
        excitation_buffer b = start;
        // Gives a window of ten lags that contains the true one, cut at the legal limits: 30
        // searches 26 to 35, 21 searches 20 to 29, and 143 only 139 to 143.
        const int t0_min = std::max(pitch_min, c.t0 - 4);
        const int t0_max = std::min(pitch_max, t0_min + 9);
        const auto [t0, frac] = g729::search_pitch_closed_loop(b.exc(), x.data(), h.data(), subframe, {t0_min, t0_max},
                                                               c.offset, g729::generic_kernels::kernels);
        EXPECT_EQ(t0, c.t0) << "case t0 " << c.t0 << " frac " << c.frac << " offset " << c.offset;
        EXPECT_EQ(frac, c.expected_frac) << "case t0 " << c.t0 << " frac " << c.frac << " offset " << c.offset;
        excitation_buffer expected = start;
        // Built from the returned delay, not from the case's own, so this part checks that the
        // search leaves a vector consistent with its answer.
        g729::build_adaptive_vector(expected.exc(), t0, frac, subframe, g729::generic_kernels::kernels);
        for (int n = 0; n < subframe; ++n) {
            ASSERT_EQ(b.exc()[n], expected.exc()[n]) << "case t0 " << c.t0 << " n " << n;
        }
    }
}

TEST(ClosedLoopSearch, LeavesTheChosenVectorOnRealSpeech)
{
    // Whatever the search chooses, exc must end up holding exactly the vector of its answer.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-500.0, 500.0);
    std::array<double, subframe> h{};
    for (int n = 0; n < subframe; ++n) {
        h[n] = std::pow(0.85, n) * std::cos(0.4 * n);
    }
    for (int trial = 0; trial < 60; ++trial) {
        const excitation_buffer start = speech_excitation(3000 + 97 * trial);
        std::array<double, subframe> x{};
        for (double& s : x) {
            // The target is noise unrelated to the speech, so the winning delay is arbitrary and
            // the checks below rely on no particular answer.
            s = value(rng);
        }
        // The remainder is at most 114, so the window starts between 20 and 134. Even the wider
        // one, 134 + 9, ends at 143 and stays legal.
        const int t0_min = pitch_min + (trial * 13) % 115;
        const int t0_max = t0_min + (trial % 2 == 0 ? 6 : 9);
        // Even trials take the first subframe with a window of seven lags, odd ones the second
        // subframe with ten.
        const int offset = trial % 2 == 0 ? 0 : 40;
        excitation_buffer b = start;
        const auto [t0, frac] = g729::search_pitch_closed_loop(b.exc(), x.data(), h.data(), subframe, {t0_min, t0_max},
                                                               offset, g729::generic_kernels::kernels);
        ASSERT_GE(t0, t0_min);
        ASSERT_LE(t0, t0_max);
        ASSERT_TRUE(frac >= -1 && frac <= 1);
        if (offset == 0 && t0 > 84) {
            EXPECT_EQ(frac, 0);
        }
        excitation_buffer expected = start;
        g729::build_adaptive_vector(expected.exc(), t0, frac, subframe, g729::generic_kernels::kernels);
        for (int n = 0; n < subframe; ++n) {
            ASSERT_EQ(b.exc()[n], expected.exc()[n]) << "trial " << trial << " n " << n;
        }
    }
}

// The limits are those shared with the second code. The longest delay, (144, -1), has its origin
// at -144 and reads back to -153, so a decoder fed any code stays within the 154 past samples.
TEST(PitchCode, EveryP1DecodesInsideTheHistory)
{
    for (int code = 0; code < 256; ++code) {
        const auto [t0, frac] = g729::decode_pitch_lag(code, 0, 0);
        ASSERT_TRUE(frac >= -1 && frac <= 1) << code;
        EXPECT_GE(thirds(t0, frac), thirds(19, 1)) << code;
        EXPECT_LE(thirds(t0, frac), thirds(144, -1)) << code;
    }
}

TEST(PitchCode, EncoderDelaysRoundTripThroughP1)
{
    // The encoder produces lags 20..143, fractions only up to 84 (85 with frac 0 is still fractional syntax).
    std::vector<bool> used(256, false);
    // Lags 20 to 84 with three fractions give 195 codes and lags 85 to 143 give 59, together 254
    // of the 256 values. That is why exactly two codes remain unused at the end.
    for (int t0 = pitch_min; t0 <= pitch_max; ++t0) {
        for (int frac = -1; frac <= 1; ++frac) {
            if (t0 > 84 && frac != 0) {
                continue;
            }
            // The encoder takes the window start and then the offset, while the decoder takes the
            // offset and then the first subframe's lag. Both are passed as 0 here, but for the
            // second subframe the order matters.
            const int code = g729::encode_pitch_lag({t0, frac}, 0, 0);
            ASSERT_TRUE(code >= 0 && code < 256) << t0 << " " << frac;
            EXPECT_FALSE(used[code]) << "code " << code << " produced twice";
            used[code] = true;
            const auto [decoded_t0, decoded_frac] = g729::decode_pitch_lag(code, 0, 0);
            EXPECT_EQ(decoded_t0, t0) << code;
            EXPECT_EQ(decoded_frac, frac) << code;
        }
    }
    // Everything but 0 and 196 is reachable.
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(used[code], code != 0 && code != 196) << code;
    }
}

struct p1_case {
    int code;
    int t0;
    int frac;
};

TEST(PitchCode, P1EdgeCodes)
{
    // Up to 197 the code is 3 * t0 + frac - 58, so (84, 1) gives 252 + 1 - 58 = 195. From 198 on
    // it is t0 + 112, so 143 gives 255. The rows sit on both sides of that switch and at the ends.
    const p1_case cases[] = {
        {0, 19, 1}, {1, 20, -1}, {2, 20, 0}, {195, 84, 1}, {196, 85, -1}, {197, 85, 0}, {198, 86, 0}, {255, 143, 0},
    };
    for (const p1_case& c : cases) {
        const auto [t0, frac] = g729::decode_pitch_lag(c.code, 0, 0);
        EXPECT_EQ(t0, c.t0) << c.code;
        EXPECT_EQ(frac, c.frac) << c.code;
    }
}

struct window_case {
    int first_t0;
    int t0_min;
    int t0_max;
};

TEST(PitchCode, SecondSubframeWindowFollowsTheFirstLag)
{
    // The window runs from five below the first lag to four above it. At the limits it is shifted
    // rather than cut, so it keeps its ten lags: 22 would give 17 to 26 and becomes 20 to 29, and
    // 140 would give 135 to 144 and becomes 134 to 143.
    const window_case cases[] = {
        {20, 20, 29},   {22, 20, 29},    {25, 20, 29},    {26, 21, 30},
        {100, 95, 104}, {139, 134, 143}, {140, 134, 143}, {143, 134, 143},
    };
    for (const window_case& c : cases) {
        const g729::lag_range range = g729::second_subframe_range(c.first_t0);
        EXPECT_EQ(range.min, c.t0_min) << c.first_t0;
        EXPECT_EQ(range.max, c.t0_max) << c.first_t0;
    }
}

TEST(PitchCode, EveryP2DecodesAndEncoderDelaysRoundTrip)
{
    for (int first_t0 = pitch_min; first_t0 <= pitch_max; ++first_t0) {
        const auto [t0_min, t0_max] = g729::second_subframe_range(first_t0);
        ASSERT_EQ(t0_max - t0_min, 9);
        ASSERT_GE(t0_min, pitch_min);
        ASSERT_LE(t0_max, pitch_max);

        for (int code = 0; code < 32; ++code) {
            const auto [t0, frac] = g729::decode_pitch_lag(code, 40, first_t0);
            ASSERT_TRUE(frac >= -1 && frac <= 1);
            EXPECT_GE(thirds(t0, frac), thirds(19, 1)) << first_t0 << " " << code;
            EXPECT_LE(thirds(t0, frac), thirds(144, -1)) << first_t0 << " " << code;
            // The code equals 3 * (t0 - t0_min) + frac + 2. Ten lags with three fractions fill 1
            // to 30, and the two values left over fall one third outside the window at each end: 0
            // gives (t0_min - 1, 1) and 31 gives (t0_min + 10, -1).
            if (code == 0) {
                EXPECT_EQ(t0, t0_min - 1);
                EXPECT_EQ(frac, 1);
            }
            if (code == 31) {
                EXPECT_EQ(t0, t0_min + 10);
                EXPECT_EQ(frac, -1);
            }
        }

        for (int t0 = t0_min; t0 <= t0_max; ++t0) {
            for (int frac = -1; frac <= 1; ++frac) {
                const int code = g729::encode_pitch_lag({t0, frac}, t0_min, 40);
                ASSERT_GE(code, 1);
                ASSERT_LE(code, 30);
                const auto [decoded_t0, decoded_frac] = g729::decode_pitch_lag(code, 40, first_t0);
                EXPECT_EQ(decoded_t0, t0);
                EXPECT_EQ(decoded_frac, frac);
            }
        }
    }
}

struct gain_case {
    const char* name;
    double x_scale;  // x = x_scale * y
    double expected_gain;
};

TEST(PitchGain, BoundsAndCriterionTerms)
{
    std::array<double, subframe> y{};
    for (int n = 0; n < subframe; ++n) {
        y[n] = std::cos(0.2 * n) * 3.0;
    }
    // The energy starts from a bias of 0.01, which keeps the gain's divisor above zero. The
    // correlation in the numerator has no bias, so x = 0.5 * y gives slightly less than 0.5.
    double yy = 0.01;
    for (int n = 0; n < subframe; ++n) {
        yy += y[n] * y[n];
    }
    const gain_case cases[] = {
        {"negative correlation", -0.5, 0.0},
        {"above the limit", 1.5, 1.2},
        {"inside", 0.5, 0.5 * (yy - 0.01) / yy},
    };
    for (const gain_case& c : cases) {
        std::array<double, subframe> x{};
        double xy = 0.0;
        for (int n = 0; n < subframe; ++n) {
            x[n] = c.x_scale * y[n];
            xy += y[n] * x[n];
        }
        // The sevens are markers: terms[0] and terms[1] must be replaced, while terms[2] must
        // still hold its 7 afterwards.
        double terms[5] = {7, 7, 7, 7, 7};
        const double g = g729::compute_pitch_gain(x.data(), y.data(), terms, subframe);
        EXPECT_NEAR(g, c.expected_gain, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(terms[0], yy) << c.name;
        // The second term carries its own 0.01, added after the correlation is multiplied by -2.
        EXPECT_DOUBLE_EQ(terms[1], -2.0 * xy + 0.01) << c.name;
        EXPECT_EQ(terms[2], 7.0) << c.name;
    }
    // The limit itself is returned exactly.
    std::array<double, subframe> x{};
    for (int n = 0; n < subframe; ++n) {
        x[n] = 2.0 * y[n];
    }
    double terms[5] = {};
    EXPECT_EQ(g729::compute_pitch_gain(x.data(), y.data(), terms, subframe), 1.2);
}

// With both vectors zero the gain is 0 / 0.01, which is 0 and not a NaN, and the two terms are
// left with the bare bias.
TEST(PitchGain, SilenceGivesZeroGainAndBiasTerms)
{
    const std::array<double, subframe> zero{};
    double terms[5] = {};
    EXPECT_EQ(g729::compute_pitch_gain(zero.data(), zero.data(), terms, subframe), 0.0);
    EXPECT_EQ(terms[0], 0.01);
    EXPECT_EQ(terms[1], 0.01);
}

}  // namespace
