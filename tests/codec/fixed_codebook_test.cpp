// The algebraic codebook: pulse decoding, the tree search and pitch sharpening.
#include "codec/excitation/fixed_codebook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// One subframe has 40 positions on five interleaved tracks, n % 5, with eight positions each.
// Pulses 0 to 2 stay on the track of their own number; pulse 3 may use track 3 or 4.
constexpr int subframe = 40;
using vec = std::array<double, subframe>;

// Index k is the pulse number, not the order in time: pulse 0 may lie after pulse 3.
struct pulses {
    int position[4];
    double sign[4];
};

// Reads the pulses back out of a decoded (unsharpened) code vector, ordered by track of pulse.
bool find_pulses(const vec& code, pulses& p)
{
    int count = 0;
    int found[4] = {-1, -1, -1, -1};
    for (int n = 0; n < subframe; ++n) {
        if (code[n] == 0.0) {
            continue;
        }
        // Only exact values of 1 and -1 pass, so a sharpened vector, which also holds scaled
        // repeats, is rejected.
        if (code[n] != 1.0 && code[n] != -1.0) {
            return false;
        }
        // Tracks 3 and 4 share pulse 3: position 39 has 39 % 5 = 4 and is filed as pulse 3. A
        // second pulse for a slot already taken fails the check below.
        const int pulse = n % 5 == 4 ? 3 : n % 5;
        if (found[pulse] >= 0) {
            return false;
        }
        found[pulse] = n;
        ++count;
    }
    if (count != 4) {
        return false;
    }
    // p is written only on success, so callers must check the result before they use it.
    for (int k = 0; k < 4; ++k) {
        p.position[k] = found[k];
        p.sign[k] = code[found[k]];
    }
    return true;
}

// Packs positions into 13 bits: three each for pulses 0 to 2, then bit 9 for pulse 3's track and
// three bits for its place on it. Positions 15, 16, 17, 18 give 3 + 8 * 3 + 64 * 3 + 512 * (2 * 3
// + 3 - 3) = 3291.
int position_index_of(const pulses& p)
{
    const int* m = p.position;
    return m[0] / 5 + 8 * (m[1] / 5) + 64 * (m[2] / 5) + 512 * (2 * (m[3] / 5) + m[3] % 5 - 3);
}

// Runs through all 13-bit position indices with all 4-bit sign indices. Packing the decoded
// positions again must return the same index, so no two indices share a set of positions.
TEST(FixedCodebookDecode, EveryIndexPairGivesFourPulsesOnTheirTracks)
{
    for (int cidx = 0; cidx < 8192; ++cidx) {
        for (int s = 0; s < 16; ++s) {
            vec code;
            // An entry the decoder fails to write stays 7.0, which find_pulses rejects.
            code.fill(7.0);
            g729::decode_fixed_codebook(s, cidx, code.data());
            pulses p;
            ASSERT_TRUE(find_pulses(code, p)) << "cidx " << cidx << " S " << s;
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(p.position[k] % 5, k);
            }
            ASSERT_TRUE(p.position[3] % 5 == 3 || p.position[3] % 5 == 4);
            ASSERT_EQ(position_index_of(p), cidx);
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(p.sign[k], ((s >> k) & 1) ? 1.0 : -1.0) << "cidx " << cidx << " S " << s;
            }
        }
    }
}

// 0x30 sets bits 4 and 5, just above the four sign bits, and 0x6000 sets bits 13 and 14, just
// above the 13 position bits.
TEST(FixedCodebookDecode, IgnoresBitsAboveTheFields)
{
    vec plain;
    vec noisy;
    g729::decode_fixed_codebook(5, 1234, plain.data());
    g729::decode_fixed_codebook(5 | 0x30, 1234 | 0x6000, noisy.data());
    EXPECT_EQ(plain, noisy);
}

struct decode_case {
    int s;
    int cidx;
    int positions[4];
    double signs[4];
};

// For 512 * 15 pulse 3's code is 15 = 2 * 7 + 1, so it sits at 5 * 7 + 4 = 39; for 512 the code is
// 1, which gives position 4.
TEST(FixedCodebookDecode, CornerIndices)
{
    const decode_case cases[] = {
        {0, 0, {0, 1, 2, 3}, {-1, -1, -1, -1}},       {15, 8191, {35, 36, 37, 39}, {1, 1, 1, 1}},
        {8, 3291, {15, 16, 17, 18}, {-1, -1, -1, 1}}, {1, 512 * 15, {0, 1, 2, 39}, {1, -1, -1, -1}},
        {2, 512, {0, 1, 2, 4}, {-1, 1, -1, -1}},
    };
    for (const decode_case& c : cases) {
        vec code;
        g729::decode_fixed_codebook(c.s, c.cidx, code.data());
        vec expected{};
        for (int k = 0; k < 4; ++k) {
            expected[c.positions[k]] = c.signs[k];
        }
        EXPECT_EQ(code, expected) << "cidx " << c.cidx;
    }
}

// With lag 20 the pulses at 0 and 3 reappear at 20 and 23 times 0.5; a further repeat would fall
// at 40, past the end. With lag 40 no sample has a source within the subframe, so nothing changes.
TEST(PitchSharpening, RepeatsEachPulseOneLagLater)
{
    vec v{};
    v[0] = 1.0;
    v[3] = -1.0;
    g729::sharpen_pitch(v.data(), 20, 0.5);
    vec expected{};
    expected[0] = 1.0;
    expected[3] = -1.0;
    expected[20] = 0.5;
    expected[23] = -0.5;
    EXPECT_EQ(v, expected);

    vec unchanged = expected;
    g729::sharpen_pitch(unchanged.data(), 40, 0.7945);
    EXPECT_EQ(unchanged, expected);
}

// A decaying impulse response with some ringing, like a weighted synthesis filter's.
vec ringing_response(double decay, double turn)
{
    vec h{};
    for (int n = 0; n < subframe; ++n) {
        h[n] = std::pow(decay, n) * std::cos(turn * n);
    }
    return h;
}

// h is the sharpened response the search worked with, kept so that tests can check it against
// their own sharpening.
struct search_result {
    int cidx;
    int s;
    vec code;
    vec y;
    vec h;
};

// The order matters: h is sharpened first, because the correlations and the search must both use
// the same sharpened response. h arrives by value, so the caller's copy stays unsharpened.
search_result run_search(const vec& x, vec h, int t0, double sharp)
{
    search_result r;
    // The encoder sharpens h and forms its sums before the search, beside its filtering.
    double padded_h[subframe + g729::pulses::running_spare] = {};
    std::copy(h.begin(), h.end(), padded_h);
    g729::sharpen_pitch(padded_h, t0, sharp);
    g729::pulses::pulse_correlations correlations;
    g729::pulses::add_correlation_steps<g729::register_lanes>(padded_h, correlations);
    const g729::fixed_code_choice choice = g729::search_fixed_codebook(
        x.data(), padded_h, t0, sharp, correlations, r.code.data(), r.y.data(), g729::generic_kernels::kernels);
    r.cidx = choice.positions;
    r.s = choice.signs;
    std::copy(padded_h, padded_h + subframe, r.h.begin());
    return r;
}

// With a zero target all correlations are 0. They count as positive, hence sign index 15, and no
// later position improves on the first, so the pulses stay at 0 to 3. Sharpening at lag 20 adds
// the repeats of 0.5.
TEST(FixedCodebookSearch, ZeroTargetTakesTheFirstPositions)
{
    const vec zero{};
    const search_result r = run_search(zero, ringing_response(0.8, 0.5), 20, 0.5);
    EXPECT_EQ(r.cidx, 0);
    EXPECT_EQ(r.s, 15);
    vec expected{};
    for (int n : {0, 1, 2, 3}) {
        expected[n] = 1.0;
        expected[n + 20] = 0.5;
    }
    EXPECT_EQ(r.code, expected);
}

TEST(FixedCodebookSearch, SingleNegativeSampleOnADecayingResponse)
{
    vec h{};
    for (int n = 0; n < subframe; ++n) {
        h[n] = std::pow(0.6, n);
    }
    vec x{};
    x[17] = -1000.0;
    // Correlating x with h gives -1000 at 17, -600 at 16 and -360 at 15, and 0 at every position
    // after 17.
    const search_result r = run_search(x, h, 60, 0.7);
    // Negative pulses on and just before the sample; the track-3 pulse after it sees d = 0 and is +1.
    EXPECT_EQ(r.cidx, 3291);
    EXPECT_EQ(r.s, 8);
    EXPECT_EQ(r.h, h) << "a lag of 40 or more must leave h alone";
    vec decoded;
    g729::decode_fixed_codebook(r.s, r.cidx, decoded.data());
    EXPECT_EQ(r.code, decoded) << "a lag of 40 or more must leave the code vector alone";
}

TEST(FixedCodebookSearch, SampleOnTrack4CarriesPulse3AndBit9)
{
    vec h{};
    for (int n = 0; n < subframe; ++n) {
        h[n] = std::pow(0.6, n);
    }
    vec x{};
    // The last sample lies on track 4, and its correlation of -1000 is the largest in size, since
    // earlier positions see it only through the decayed tail.
    x[39] = -1000.0;
    const search_result r = run_search(x, h, 60, 0.7);
    EXPECT_EQ((r.cidx >> 9) & 1, 1);
    EXPECT_EQ(r.cidx >> 9, 2 * 7 + 1) << "m3 = 39 contributes 512 * 15";
    EXPECT_EQ((r.s >> 3) & 1, 0) << "the pulse at the negative sample is negative";
}

// Plain reference of the tree search over a full 40x40 correlation matrix, signs applied at use.
// It pins the packed 616-entry layout and the sign folding against the obvious formulation.
void reference_search(const vec& x, const vec& h, int& cidx, int& s_index)
{
    double phi[subframe][subframe];
    for (int i = 0; i < subframe; ++i) {
        for (int j = 0; j < subframe; ++j) {
            // phi[i][j] is the product sum of two responses started at i and j, cut at the
            // subframe's end. For i = 38 and j = 39 only h[0] * h[1] remains.
            const int distance = std::abs(i - j);
            double sum = 0.0;
            for (int m = 0; m <= subframe - 1 - std::max(i, j); ++m) {
                sum = sum + h[m] * h[m + distance];
            }
            phi[i][j] = sum;
        }
    }
    double d[subframe];
    double sign[subframe];
    for (int n = 0; n < subframe; ++n) {
        // d[n] correlates the target with a response started at n. Its sign moves into sign[n],
        // with zero counted as positive, so the search itself handles only nonnegative values.
        double sum = 0.0;
        for (int j = n; j < subframe; ++j) {
            sum = sum + x[j] * h[j - n];
        }
        sign[n] = sum >= 0.0 ? 1.0 : -1.0;
        d[n] = sum >= 0.0 ? sum : -sum;
    }
    auto cross = [&](int p, int q) { return phi[p][q] * (sign[p] * sign[q]); };
    // Half the diagonal goes with each cross term taken once, so the energies below are half the
    // true ones. That common factor does not affect which candidate wins.
    auto half = [&](int p) { return 0.5 * phi[p][p]; };

    // A score of -1 over 1 lets the first pass win even when all correlations are 0.
    double psk = -1.0;
    double alpk = 1.0;
    int best[4] = {0, 1, 2, 3};
    for (int t3 = 3; t3 <= 4; ++t3) {
        // Each row gives the tracks in search order, and pulse_of maps each slot back to its pulse
        // number. Two tracks for pulse 3 and two orders make four passes.
        const int orders[2][4] = {{2, t3, 0, 1}, {t3, 0, 1, 2}};
        const int pulse_of[2][4] = {{2, 3, 0, 1}, {3, 0, 1, 2}};
        for (int o = 0; o < 2; ++o) {
            const int ta = orders[o][0], tb = orders[o][1], tc = orders[o][2], tq = orders[o][3];
            int cand[2] = {-1, -1};
            // Keeps the two positions with the largest d on the first track. The strict comparison
            // keeps the earlier position on a tie, and the second round skips the first winner.
            for (int c = 0; c < 2; ++c) {
                double max = -1.0;
                for (int j = ta; j < subframe; j += 5) {
                    if (d[j] - max > 0.0 && j != cand[0]) {
                        max = d[j];
                        cand[c] = j;
                    }
                }
            }
            double sq = -1.0, al = 1.0, c1 = 0.0, e1 = 0.0;
            int a = cand[0], b = tb;
            for (int pa : cand) {
                for (int pb = tb; pb < subframe; pb += 5) {
                    const double c2 = d[pb] + d[pa];
                    const double e2 = (cross(pa, pb) + half(pa)) + half(pb);
                    // Compares c2 * c2 / e2 with sq / al without dividing, which holds for
                    // positive energies. With 9 over 2 against 4 over 1, 9 * 1 - 2 * 4 = 1 is
                    // above 0, so the new pair wins.
                    if (c2 * c2 * al - e2 * sq > 0.0) {
                        sq = c2 * c2, al = e2, a = pa, b = pb, c1 = c2, e1 = e2;
                    }
                }
            }
            // The first pair is now fixed. The score restarts because the next stage rates all
            // four pulses together, over the 64 pairs of the other two tracks.
            sq = -1.0, al = 1.0;
            int pc_best = tc, pq_best = tq;
            for (int pc = tc; pc < subframe; pc += 5) {
                const double cc = d[pc] + c1;
                const double ec = ((cross(a, pc) + e1) + cross(b, pc)) + half(pc);
                for (int pq = tq; pq < subframe; pq += 5) {
                    const double r = (cross(a, pq) + cross(b, pq)) + half(pq);
                    const double c4 = d[pq] + cc;
                    const double e4 = (cross(pc, pq) + ec) + r;
                    if (c4 * c4 * al - e4 * sq > 0.0) {
                        sq = c4 * c4, al = e4, pc_best = pc, pq_best = pq;
                    }
                }
            }
            // Strict again, so on a tie the earlier pass keeps its pulses.
            if (alpk * sq - psk * al > 0.0) {
                psk = sq, alpk = al;
                const int chosen[4] = {a, b, pc_best, pq_best};
                for (int k = 0; k < 4; ++k) {
                    best[pulse_of[o][k]] = chosen[k];
                }
            }
        }
    }
    pulses p;
    for (int k = 0; k < 4; ++k) {
        p.position[k] = best[k];
    }
    cidx = position_index_of(p);
    s_index = 0;
    for (int k = 0; k < 4; ++k) {
        if (sign[best[k]] > 0.0) {
            s_index |= 1 << k;
        }
    }
}

TEST(FixedCodebookSearch, RandomTargetsAgreeWithTheReferenceAndDecodeBack)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> value(-3000.0, 3000.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Lags from 20 to 143 cover both sides of 40, so trials run with and without an effect of
    // sharpening.
    std::uniform_int_distribution<int> lag(20, 143);
    int track4_pulses = 0;
    for (int trial = 0; trial < 400; ++trial) {
        vec x;
        for (double& v : x) {
            v = value(rng);
        }
        const vec h = ringing_response(0.6 + 0.35 * unit(rng), 3.0 * unit(rng));
        const int t0 = lag(rng);
        const double sharp = 0.2 + 0.5945 * unit(rng);
        const search_result r = run_search(x, h, t0, sharp);

        vec sharpened_h = h;
        g729::sharpen_pitch(sharpened_h.data(), t0, sharp);
        ASSERT_EQ(r.h, sharpened_h) << trial;

        // No search yields -1, so a reference result left unset would fail the comparison.
        int ref_cidx = -1;
        int ref_s = -1;
        reference_search(x, sharpened_h, ref_cidx, ref_s);
        ASSERT_EQ(r.cidx, ref_cidx) << trial;
        ASSERT_EQ(r.s, ref_s) << trial;
        ASSERT_TRUE(r.cidx >= 0 && r.cidx < 8192);
        ASSERT_TRUE(r.s >= 0 && r.s < 16);
        if ((r.cidx >> 9) & 1) {
            ++track4_pulses;
        }

        // The indices decode to the search's pulses; sharpened, they give its code vector.
        vec decoded;
        g729::decode_fixed_codebook(r.s, r.cidx, decoded.data());
        pulses p;
        ASSERT_TRUE(find_pulses(decoded, p));
        vec resharpened = decoded;
        g729::sharpen_pitch(resharpened.data(), t0, sharp);
        ASSERT_EQ(r.code, resharpened) << trial;

        // y is the unsharpened pulses through the sharpened response.
        for (int n = 0; n < subframe; ++n) {
            double expected = 0.0;
            for (int k = 0; k < 4; ++k) {
                if (n >= p.position[k]) {
                    expected += p.sign[k] * sharpened_h[n - p.position[k]];
                }
            }
            // y is compared with a tolerance because the sum here may add its terms in another
            // order. The added 1.0 keeps the bound above zero when the expected value is 0.
            ASSERT_NEAR(r.y[n], expected, 1e-9 * (1.0 + std::fabs(expected))) << trial << " n " << n;
        }
    }
    EXPECT_GT(track4_pulses, 0) << "the random targets should exercise track 4";
}

TEST(FixedCodebookSearch, FindsAnExactFourPulseTarget)
{
    // A target made of four signed pulses through h is reproduced exactly by the search.
    const vec h = ringing_response(0.7, 0.3);
    struct exact_case {
        int s;
        int cidx;
    };
    // The fourth index breaks down to places 1, 5, 2 and code 9 = 2 * 4 + 1, so the pulses sit at
    // 5, 26, 12 and 24; sign index 6 makes those at 26 and 12 positive.
    const exact_case cases[] = {{0, 0}, {15, 8191}, {9, 3291}, {6, 512 * 9 + 64 * 2 + 8 * 5 + 1}, {3, 4000}};
    for (const exact_case& c : cases) {
        vec code;
        g729::decode_fixed_codebook(c.s, c.cidx, code.data());
        vec x{};
        for (int n = 0; n < subframe; ++n) {
            for (int m = 0; m <= n; ++m) {
                x[n] += code[m] * h[n - m];
            }
        }
        // Lag 143 leaves h unsharpened, so the search uses the same response that built the
        // target.
        const search_result r = run_search(x, h, 143, 0.2);
        EXPECT_EQ(r.cidx, c.cidx);
        EXPECT_EQ(r.s, c.s);
    }
}

}  // namespace
