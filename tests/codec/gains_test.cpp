// Gain prediction, the two-stage gain quantizer and the decoder's gain decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "codec/excitation/adaptive_codebook.h"
#include "codec/excitation/fixed_codebook.h"
#include "codec/excitation/gain_decoder.h"
#include "codec/excitation/gain_prediction.h"
#include "codec/excitation/gain_quantizer.h"
#include "codec/excitation/gain_tables.h"

namespace {

// The quantizer's result spread into the two gains, as the decoder's gains are compared below.
int quantize_into(g729::gain_predictor_state& state, const double* code, const double* terms, int length,
                  double& gain_pitch, double& gain_code, int taming)
{
    const g729::quantized_gains q =
        g729::quantize_gains(state, code, terms, length, taming != 0, g729::generic_kernels::kernels);
    gain_pitch = q.pitch;
    gain_code = q.code;
    return q.index;
}

constexpr int subframe = 40;
using vec = std::array<double, subframe>;

g729::gain_predictor_state fresh_memory()
{
    g729::gain_predictor_state s;
    g729::init_gain_memory(s);
    return s;
}

// Four unit pulses, as a decoded fixed-codebook vector would be.
vec pulse_code()
{
    vec c{};
    c[0] = 1.0;
    c[11] = -1.0;
    c[22] = 1.0;
    c[38] = -1.0;
    return c;
}

TEST(GainTables, InverseMapsInvertTheMaps)
{
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(g729::gain_stage1_inverse_map[g729::gain_stage1_map[row]], row);
    }
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(g729::gain_stage2_inverse_map[g729::gain_stage2_map[row]], row);
    }
}

TEST(GainTables, TamingAlwaysLeavesACandidate)
{
    // Every window of four first-stage rows and every second-stage start row holds a pair below 0.9999.
    for (int cand1 = 0; cand1 <= 4; ++cand1) {
        for (int cand2 = 0; cand2 <= 8; ++cand2) {
            bool any = false;
            for (int i = cand1; i < cand1 + 4; ++i) {
                for (int j = cand2; j < cand2 + 8; ++j) {
                    any = any || g729::gain_stage1_codebook[i].pitch + g729::gain_stage2_codebook[j].pitch < 0.9999;
                }
            }
            EXPECT_TRUE(any) << cand1 << " " << cand2;
        }
    }
}

TEST(GainPrediction, FreshMemoryAndUnitEnergyPredicts10_94dB)
{
    // Squares summing to 39.99 make the energy 40 and its level 0 dB.
    vec code;
    code.fill(1.0);
    code[39] = std::sqrt(0.99);
    const double g = g729::predict_code_gain(fresh_memory(), code.data(), subframe);
    EXPECT_NEAR(20.0 * std::log10(g), 36.0 - 14.0 * (0.68 + 0.58 + 0.34 + 0.19), 1e-9);
    EXPECT_NEAR(20.0 * std::log10(g), 10.94, 1e-9);
}

TEST(GainPrediction, SilentCodeVectorStaysFinite)
{
    const vec zero{};
    const double g = g729::predict_code_gain(fresh_memory(), zero.data(), subframe);
    ASSERT_TRUE(std::isfinite(g));
    EXPECT_NEAR(20.0 * std::log10(g), 36.0 - 10.0 * std::log10(0.00025) - 14.0 * 1.79, 1e-9);
}

TEST(GainPrediction, WeightsTheNewestErrorMost)
{
    vec code;
    code.fill(1.0);
    code[39] = std::sqrt(0.99);
    const double base_db = 20.0 * std::log10(g729::predict_code_gain(fresh_memory(), code.data(), subframe));
    const double weights[4] = {0.68, 0.58, 0.34, 0.19};
    for (int k = 0; k < 4; ++k) {
        g729::gain_predictor_state s = fresh_memory();
        s.past_error_db[k] += 10.0;
        const double db = 20.0 * std::log10(g729::predict_code_gain(s, code.data(), subframe));
        EXPECT_NEAR(db - base_db, 10.0 * weights[k], 1e-9) << k;
    }
}

// The decoder's sum over the nonzero entries must be the full sum to the bit: a term skipped that
// was not exactly zero, or terms taken out of index order, change the last bits of the gain.
struct sparse_energy_case {
    const char* name;
    vec code;
};

vec decoded_code(int signs, int positions, int t0, double sharp)
{
    vec c{};
    g729::decode_fixed_codebook(signs, positions, c.data());
    g729::sharpen_pitch(c.data(), t0, sharp);
    return c;
}

std::vector<sparse_energy_case> sparse_energy_cases()
{
    std::vector<sparse_energy_case> cases = {
        {"silent", vec{}},
        {"pulses unsharpened", decoded_code(0x5, 0x1a2b, 80, 0.2)},
        {"copies a lag behind", decoded_code(0xa, 0x0e5d, 23, 0.7945)},
        // Below 20 samples the copies are copied again, and land on pulses of other tracks.
        {"copies of copies", decoded_code(0x3, 0x0003, 19, 0.5)},
        {"copy onto a pulse", decoded_code(0xf, 0x0000, 21, 0.6)},
    };
    sparse_energy_case signed_zeros{"signed zeros and tiny values", pulse_code()};
    signed_zeros.code[3] = -0.0;
    signed_zeros.code[5] = 1e-200;   // its square is zero and may be skipped or added
    signed_zeros.code[39] = 3e-160;  // its square is subnormal and must be added
    cases.push_back(signed_zeros);
    // Every entry nonzero, magnitudes apart, so that any change of order shows in the last bits.
    sparse_energy_case dense{"dense", vec{}};
    std::mt19937 rng(729);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 0; n < subframe; ++n) dense.code[n] = u(rng) * std::pow(10.0, n % 7 - 3);
    cases.push_back(dense);
    return cases;
}

TEST(GainPrediction, SparseCodeGainIsTheFullSumToTheBit)
{
    g729::gain_predictor_state s = fresh_memory();
    s.past_error_db[1] = 3.5;
    for (const sparse_energy_case& c : sparse_energy_cases()) {
        const double full = g729::predict_code_gain(s, c.code.data(), subframe);
        EXPECT_EQ(g729::predict_sparse_code_gain(s, c.code.data(), subframe), full) << c.name;
        EXPECT_EQ(g729::predict_sparse_code_gain(s, c.code.data(), subframe - 1),
                  g729::predict_code_gain(s, c.code.data(), subframe - 1))
            << c.name << ", a shorter vector";
    }
}

TEST(GainMemory, ShiftsInTheQuantizedErrorInDecibels)
{
    g729::gain_predictor_state s = {{1.0, 2.0, 3.0, 4.0}};
    g729::update_gain_memory(s, 10.0);
    EXPECT_NEAR(s.past_error_db[0], 20.0, 1e-12);
    EXPECT_EQ(s.past_error_db[1], 1.0);
    EXPECT_EQ(s.past_error_db[2], 2.0);
    EXPECT_EQ(s.past_error_db[3], 3.0);
}

struct erased_memory_case {
    double before[4];
    double expected_newest;
};

// The decoder reads the memory's new entry from a table instead of taking the logarithm: every
// pair the tables hold, which is every value the decoder can take it for, against the C library's
// log10 at run time (the argument through a volatile, so the compiler cannot fold the call).
TEST(GainMemory, PairTableIsTheLibraryLogarithmOfEveryPair)
{
    for (int first = 0; first < 8; ++first) {
        for (int second = 0; second < 16; ++second) {
            volatile double gamma =
                g729::gain_stage1_codebook[first].factor + g729::gain_stage2_codebook[second].factor;
            const double expected = 20.0 * std::log10(gamma);
            EXPECT_EQ(g729::gain_pair_error_db[first][second], expected) << first << ", " << second;
            g729::gain_predictor_state by_gamma = fresh_memory();
            g729::gain_predictor_state by_table = fresh_memory();
            g729::update_gain_memory(by_gamma, gamma);
            g729::update_gain_memory_db(by_table, g729::gain_pair_error_db[first][second]);
            EXPECT_EQ(by_table.past_error_db[0], by_gamma.past_error_db[0]);
        }
    }
}

TEST(GainMemory, ErasedUpdateShiftsInTheDecayedMeanWithAFloor)
{
    const erased_memory_case cases[] = {
        {{-14.0, -14.0, -14.0, -14.0}, -14.0}, {{0.0, 0.0, 0.0, 0.0}, -4.0},         {{4.0, 8.0, -4.0, 0.0}, -2.0},
        {{-12.0, -12.0, -12.0, -12.0}, -14.0}, {{-9.0, -10.0, -11.0, -10.0}, -14.0},
    };
    for (const erased_memory_case& c : cases) {
        g729::gain_predictor_state s;
        for (int k = 0; k < 4; ++k) {
            s.past_error_db[k] = c.before[k];
        }
        g729::update_gain_memory_erased(s);
        EXPECT_EQ(s.past_error_db[0], c.expected_newest);
        EXPECT_EQ(s.past_error_db[1], c.before[0]);
        EXPECT_EQ(s.past_error_db[2], c.before[1]);
        EXPECT_EQ(s.past_error_db[3], c.before[2]);
    }
}

TEST(GainDecoding, IndexZeroUsesRowsFiveAndTwo)
{
    g729::gain_predictor_state s = fresh_memory();
    const vec code = pulse_code();
    const double predicted = g729::predict_code_gain(s, code.data(), subframe);
    double gp = -1.0;
    double gc = -1.0;
    g729::decode_gains(s, 0, code.data(), subframe, 0, gp, gc);
    EXPECT_EQ(gp, g729::gain_stage1_codebook[5].pitch + g729::gain_stage2_codebook[2].pitch);
    const double gamma = g729::gain_stage1_codebook[5].factor + g729::gain_stage2_codebook[2].factor;
    EXPECT_EQ(gc, predicted * gamma);
    EXPECT_NEAR(s.past_error_db[0], 20.0 * std::log10(gamma), 1e-12);
    EXPECT_EQ(s.past_error_db[1], -14.0);
}

TEST(GainDecoding, ConsecutiveErasuresDecayBothGains)
{
    g729::gain_predictor_state s = fresh_memory();
    const vec code = pulse_code();
    double gp = 1.2;
    double gc = 500.0;
    double expected_gp = 1.2;
    double expected_gc = 500.0;
    for (int subframe_count = 0; subframe_count < 12; ++subframe_count) {
        g729::decode_gains(s, 77, code.data(), subframe, 1, gp, gc);
        expected_gp = std::min(0.9 * expected_gp, 0.9);
        expected_gc = 0.98 * expected_gc;
        EXPECT_EQ(gp, expected_gp) << subframe_count;
        EXPECT_LE(gp, 0.9);
        EXPECT_EQ(gc, expected_gc) << subframe_count;
        for (double e : s.past_error_db) {
            EXPECT_EQ(e, -14.0) << "a floor-level memory stays at the floor";
        }
    }
}

// A subframe whose weighted error is smallest at the gains (gp, gc): x = gp*y + gc*z with y, z apart.
struct criterion {
    vec x;
    vec y;
    vec z;
    double terms[5];
};

criterion criterion_for(double gp, double gc)
{
    criterion c{};
    for (int n = 0; n < subframe; ++n) {
        c.y[n] = n < 20 ? 100.0 * std::cos(0.3 * n) : 0.0;
        c.z[n] = n >= 20 ? 10.0 * std::sin(0.7 * n) : 0.0;
        c.x[n] = gp * c.y[n] + gc * c.z[n];
    }
    (void)g729::compute_pitch_gain(c.x.data(), c.y.data(), c.terms, subframe);
    g729::compute_gain_terms(c.x.data(), c.y.data(), c.z.data(), c.terms);
    return c;
}

TEST(GainTerms, FillsEntriesTwoToFourOnly)
{
    vec x{};
    vec y{};
    vec z{};
    for (int n = 0; n < subframe; ++n) {
        x[n] = n - 20.0;
        y[n] = 0.5 * n;
        z[n] = n % 3 - 1.0;
    }
    double xz = 0.01;
    double yz = 0.01;
    double zz = 0.01;
    for (int n = 0; n < subframe; ++n) {
        xz += x[n] * z[n];
        yz += y[n] * z[n];
        zz += z[n] * z[n];
    }
    double terms[5] = {-7.0, -8.0, 0.0, 0.0, 0.0};
    g729::compute_gain_terms(x.data(), y.data(), z.data(), terms);
    EXPECT_EQ(terms[0], -7.0);
    EXPECT_EQ(terms[1], -8.0);
    EXPECT_EQ(terms[2], zz);
    EXPECT_EQ(terms[3], -2.0 * xz);
    EXPECT_EQ(terms[4], 2.0 * yz);

    const vec zero{};
    g729::compute_gain_terms(zero.data(), zero.data(), zero.data(), terms);
    EXPECT_EQ(terms[2], 0.01);
    EXPECT_EQ(terms[3], -0.02);
    EXPECT_EQ(terms[4], 0.02);
}

double weighted_error(const double* t, double gp, double gc)
{
    return t[0] * gp * gp + t[1] * gp + t[2] * gc * gc + t[3] * gc + t[4] * gp * gc;
}

TEST(GainQuantizer, EveryIndexIsRecoveredFromItsOwnGains)
{
    // Decode each of the 128 indices, build a subframe whose optimum is exactly those gains, quantize it
    // with the same memory and code vector: the quantizer returns the index and the same memory. Five
    // pairs lie outside the 4x8 window that the pre-selection opens around their own optimum; for them
    // the exact pair would have scored better than the answer, which shows it was never evaluated.
    const std::set<int> outside_window = {7, 29, 77, 93, 125};
    const vec code = pulse_code();
    std::set<std::pair<double, double>> distinct;
    for (int index = 0; index < 128; ++index) {
        g729::gain_predictor_state decoder = fresh_memory();
        double gp = 0.0;
        double gc = 0.0;
        g729::decode_gains(decoder, index, code.data(), subframe, 0, gp, gc);
        distinct.insert({gp, gc});

        const criterion c = criterion_for(gp, gc);
        g729::gain_predictor_state encoder = fresh_memory();
        double qgp = -1.0;
        double qgc = -1.0;
        const int q = quantize_into(encoder, code.data(), c.terms, subframe, qgp, qgc, 0);
        if (outside_window.count(index) != 0) {
            EXPECT_NE(q, index);
            EXPECT_GT(weighted_error(c.terms, qgp, qgc), weighted_error(c.terms, gp, gc)) << index;
            continue;
        }
        EXPECT_EQ(q, index);
        EXPECT_EQ(qgp, gp) << index;
        EXPECT_EQ(qgc, gc) << index;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(encoder.past_error_db[k], decoder.past_error_db[k]) << index;
        }
    }
    EXPECT_EQ(distinct.size(), 128u);
}

TEST(GainQuantizer, EncoderAndDecoderStayInStepOverManySubframes)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> gain(0.0, 1.3);
    std::uniform_real_distribution<double> code_gain(0.0, 3000.0);
    std::uniform_int_distribution<int> position(0, subframe - 1);
    g729::gain_predictor_state encoder = fresh_memory();
    g729::gain_predictor_state decoder = fresh_memory();
    for (int step = 0; step < 500; ++step) {
        vec code{};
        for (int k = 0; k < 4; ++k) {
            code[position(rng)] = k % 2 == 0 ? 1.0 : -1.0;
        }
        const int taming = step % 3 == 0 ? 1 : 0;
        const criterion c = criterion_for(gain(rng), code_gain(rng) * (step % 7 == 0 ? 0.0 : 1.0));
        double qgp = 0.0;
        double qgc = 0.0;
        const int index = quantize_into(encoder, code.data(), c.terms, subframe, qgp, qgc, taming);
        ASSERT_TRUE(index >= 0 && index < 128);
        ASSERT_TRUE(std::isfinite(qgp) && std::isfinite(qgc));
        if (taming) {
            EXPECT_LT(qgp, 0.9999) << step;
        }
        double dgp = 0.0;
        double dgc = 0.0;
        g729::decode_gains(decoder, index, code.data(), subframe, 0, dgp, dgc);
        ASSERT_EQ(dgp, qgp) << step;
        ASSERT_EQ(dgc, qgc) << step;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(encoder.past_error_db[k], decoder.past_error_db[k]) << step;
        }
    }
}

struct taming_case {
    double target_gp;
    int taming;
    bool high_pitch_allowed;
};

TEST(GainQuantizer, TamingKeepsThePitchGainBelowOne)
{
    // A target pitch gain of 1.2 picks a pitch gain near it untamed, and one below 0.9999 tamed.
    const taming_case cases[] = {
        {1.2, 0, true},
        {1.2, 1, false},
        {1.05, 1, false},
        {0.5, 1, false},
    };
    const vec code = pulse_code();
    for (const taming_case& c : cases) {
        const double predicted = g729::predict_code_gain(fresh_memory(), code.data(), subframe);
        const criterion crit = criterion_for(c.target_gp, 0.6 * predicted);
        g729::gain_predictor_state s = fresh_memory();
        double gp = 0.0;
        double gc = 0.0;
        quantize_into(s, code.data(), crit.terms, subframe, gp, gc, c.taming);
        if (c.high_pitch_allowed) {
            EXPECT_GE(gp, 0.9999) << c.target_gp;
        } else {
            EXPECT_LT(gp, 0.9999) << c.target_gp;
        }
    }
}

TEST(GainQuantizer, TamingCapsThePitchGainThatPlacesTheWindow)
{
    // A strong code gain with a pitch optimum of 1.05: placing the pre-selection window with 0.94
    // lands on index 42 (pitch 0.8696); the unclamped optimum would open a window that yields 109
    // (pitch 0.9471). Untamed, the window follows the real optimum.
    const vec code = pulse_code();
    const double predicted = g729::predict_code_gain(fresh_memory(), code.data(), subframe);
    const criterion crit = criterion_for(1.05, 3.1 * predicted);
    g729::gain_predictor_state s = fresh_memory();
    double gp = 0.0;
    double gc = 0.0;
    EXPECT_EQ(quantize_into(s, code.data(), crit.terms, subframe, gp, gc, 1), 42);
    EXPECT_NEAR(gp, 0.869595, 1e-6);
    s = fresh_memory();
    EXPECT_NE(quantize_into(s, code.data(), crit.terms, subframe, gp, gc, 0), 42);
    EXPECT_GT(gp, 0.9999);
}

TEST(GainQuantizer, SilentSubframeGivesAValidIndex)
{
    const vec zero{};
    double terms[5];
    (void)g729::compute_pitch_gain(zero.data(), zero.data(), terms, subframe);
    g729::compute_gain_terms(zero.data(), zero.data(), zero.data(), terms);
    for (int taming : {0, 1}) {
        g729::gain_predictor_state s = fresh_memory();
        double gp = -1.0;
        double gc = -1.0;
        const int index = quantize_into(s, zero.data(), terms, subframe, gp, gc, taming);
        EXPECT_TRUE(index >= 0 && index < 128);
        EXPECT_TRUE(std::isfinite(gp) && std::isfinite(gc));
        EXPECT_TRUE(std::isfinite(s.past_error_db[0]));
    }
}

// The window search as a plain scan: each pair in turn, a strict comparison against the best so far.
int plain_window_search(double predicted, const double* t, int cand1, int cand2, bool taming)
{
    double best = 1e38;
    int nearest = 0;
    for (int i = cand1; i < cand1 + 4; ++i) {
        for (int j = cand2; j < cand2 + 8; ++j) {
            const double gp = g729::gain_stage1_codebook[i].pitch + g729::gain_stage2_codebook[j].pitch;
            if (taming && !(gp < 0.9999)) continue;
            const double gc = predicted * (g729::gain_stage1_codebook[i].factor + g729::gain_stage2_codebook[j].factor);
            const double d = ((t[2] * (gc * gc) + (t[1] * gp + t[0] * (gp * gp))) + t[3] * gc) + (gc * gp) * t[4];
            if (d < best) {
                best = d;
                nearest = 16 * i + j;
            }
        }
    }
    return nearest;
}

// Every window and both taming settings on every path, on terms where a search in lanes could part from the
// scan: errors that all tie (zero terms), errors that are not numbers or overflow, and terms of
// real subframes.
TEST(GainQuantizer, WindowSearchIsThePlainScan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct terms_case {
        const char* name;
        double predicted;
        std::array<double, 5> t;
    };
    std::vector<terms_case> cases = {
        {"every_error_ties", 1.0, {0.0, 0.0, 0.0, 0.0, 0.0}},
        {"not_a_number", 1.0, {nan, 1.0, 1.0, 1.0, 1.0}},
        {"overflowing_errors", 1e200, {1.0, 1.0, 1e200, 1.0, 1.0}},
        {"only_code_gain_counts", 2.0, {0.0, 0.0, 1.0, -4.0, 0.0}},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> gain(0.0, 1.3);
    std::uniform_real_distribution<double> code_gain(0.0, 3000.0);
    for (int n = 0; n < 20; ++n) {
        const criterion c = criterion_for(gain(rng), code_gain(rng));
        terms_case random{"random_subframe", 1.0 + code_gain(rng) / 100.0, {}};
        std::copy(std::begin(c.terms), std::end(c.terms), random.t.begin());
        cases.push_back(random);
    }
    for (const terms_case& c : cases) {
        for (int cand1 = 0; cand1 <= 4; ++cand1) {
            for (int cand2 = 0; cand2 <= 8; ++cand2) {
                for (bool taming : {false, true}) {
                    const int want = plain_window_search(c.predicted, c.t.data(), cand1, cand2, taming);
                    for (int p = 0; p < g729::cpu_path_count; ++p) {
                        const auto path = static_cast<g729::cpu_path>(p);
                        EXPECT_EQ(g729::search_gain_window(c.predicted, c.t.data(), cand1, cand2, taming,
                                                           g729::kernels_for(g729::usable_cpu_path(path))),
                                  want)
                            << c.name << " window " << cand1 << ", " << cand2 << (taming ? " tamed" : "") << " on "
                            << g729::cpu_path_name(path);
                    }
                }
            }
        }
    }
}

}  // namespace
