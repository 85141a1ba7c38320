// Every kernel against its plain twin in tests/reference/, on the same inputs, bit for bit: the
// outputs, the arrays around them and the memory they leave. The lane kernels must keep each
// lane's filter exactly as if it ran alone, whichever lane it rides in and whatever runs beside it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/encoder/analysis_window.h"
#include "codec/geometry.h"
#include "codec/kernels/chebyshev_pairs.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/high_pass_autocorrelation.h"
#include "codec/kernels/kernel_set.h"
#include "codec/kernels/pulse_search.h"
#include "codec/kernels/search.h"
#include "codec/kernels/second_order_section.h"
#include "codec/kernels/synthesis.h"
#include "reference/plain_kernels.h"
#include "support/test_support.h"

namespace g729 {
namespace {

using lpc_vector = std::array<double, lpc_size>;

lpc_vector sample_lpc(double scale)
{
    return {1.0, -1.2 * scale, 0.85 * scale, -0.52, 0.31, -0.18 * scale, 0.12, -0.08, 0.05, -0.03, 0.02 * scale};
}

bool same_bits(const double* a, const double* b, std::size_t n)
{
    return n == 0 || std::memcmp(a, b, sizeof(double) * n) == 0;
}

struct filter_case {
    const char* name;
    int n;
    bool update;
    bool in_place;         // y is x
    bool memory_inside_x;  // the memory is the ten samples before x (update off only)
    double scale;          // small scales leave outputs below the flush threshold
    double memory_scale;
};

// One filtering's arrays: ten samples of room in front of x for a memory inside it.
struct filter_arrays {
    lpc_vector a;
    std::vector<double> signal;
    std::vector<double> y;
    std::array<double, lpc_order> memory;

    filter_arrays(const filter_case& c, unsigned seed, double lpc_scale) : a(sample_lpc(lpc_scale))
    {
        signal = g729_test::uniform_noise(lpc_order + c.n, seed, c.scale);
        y.assign(static_cast<std::size_t>(c.n), 0.0);
        const std::vector<double> m = g729_test::uniform_noise(lpc_order, seed + 100, c.memory_scale);
        std::copy(m.begin(), m.end(), memory.begin());
    }

    synthesis_run run(const filter_case& c)
    {
        double* x = signal.data() + lpc_order;
        return {a.data(), x, c.in_place ? x : y.data(), c.memory_inside_x ? signal.data() : memory.data(), c.update};
    }

    bool operator==(const filter_arrays& o) const
    {
        return same_bits(signal.data(), o.signal.data(), signal.size()) && same_bits(y.data(), o.y.data(), y.size()) &&
               same_bits(memory.data(), o.memory.data(), memory.size());
    }
};

constexpr int run_count = 3;
using three_runs = std::array<synthesis_run, run_count>;

// The triple of filterings stepped to the end; step returns the first run's sample.
template <int width>
void step_triple(const three_runs& r, int n)
{
    synthesis_register_triple<width> k(r[0], r[1], r[2], n);
    for (int i = 0; i < n; ++i) {
        const double v = k.step(i);
        ASSERT_EQ(v, r[0].y[i]) << i;
    }
    k.finish();
}

// The ways the kernels can carry three independent filterings; each must equal three plain ones.
struct kernel_form {
    const char* name;
    std::function<void(const three_runs&, int)> filter;
};

const kernel_form kernel_forms[] = {
    {"one_after_another",
     [](const three_runs& r, int n) {
         for (const synthesis_run& run : r) synthesis_filter(run, n);
     }},
    {"stepped_registers",
     [](const three_runs& r, int n) {
         for (const synthesis_run& run : r) {
             synthesis_registers k(run);
             for (int i = 0; i < n; ++i) {
                 const double v = k.step(i);
                 ASSERT_EQ(v, run.y[i]) << "step returns the sample it stores, " << i;
             }
             k.finish();
         }
     }},
    {"pair_then_single",
     [](const three_runs& r, int n) {
         synthesis_filter_pair(r[0], r[1], n);
         synthesis_filter(r[2], n);
     }},
    {"single_then_pair_swapped_lanes",
     [](const three_runs& r, int n) {
         synthesis_filter(r[0], n);
         synthesis_filter_pair(r[2], r[1], n);
     }},
    {"stepped_pair",
     [](const three_runs& r, int n) {
         synthesis_register_pair k(r[1], r[2]);
         for (int i = 0; i < n; ++i) {
             const double_pair v = k.step(i);
             ASSERT_EQ(v[0], r[1].y[i]) << i;
             ASSERT_EQ(v[1], r[2].y[i]) << i;
         }
         k.finish();
         synthesis_filter(r[0], n);
     }},
    {"triple", [](const three_runs& r, int n) { synthesis_filter_triple(r[0], r[1], r[2], n); }},
    {"stepped_triple_in_one_vector", [](const three_runs& r, int n) { step_triple<4>(r, n); }},
    {"stepped_triple_as_single_and_pair", [](const three_runs& r, int n) { step_triple<2>(r, n); }},
    // Work beside the filters sees each output stored before it runs, once per sample, in order.
    {"with_work_beside",
     [](const three_runs& r, int n) {
         std::vector<double> seen;
         synthesis_filter_triple(r[0], r[1], r[2], n, [&](int i) {
             ASSERT_EQ(i, static_cast<int>(seen.size()));
             seen.push_back(r[2].y[i]);
         });
         ASSERT_EQ(static_cast<int>(seen.size()), n);
         for (int i = 0; i < n; ++i) ASSERT_TRUE(same_bits(&seen[i], &r[2].y[i], 1)) << "triple, " << i;
     }},
    {"pair_and_single_with_work_beside",
     [](const three_runs& r, int n) {
         std::vector<double> seen;
         synthesis_filter_pair(r[1], r[0], n, [&](int i) { seen.push_back(r[0].y[i]); });
         synthesis_filter(r[2], n, [&](int i) { seen.push_back(r[2].y[i]); });
         ASSERT_EQ(static_cast<int>(seen.size()), 2 * n);
         for (int i = 0; i < n; ++i) {
             ASSERT_TRUE(same_bits(&seen[i], &r[0].y[i], 1)) << "pair, " << i;
             ASSERT_TRUE(same_bits(&seen[n + i], &r[2].y[i], 1)) << "single, " << i;
         }
     }},
};

class SynthesisKernel : public ::testing::TestWithParam<filter_case> {};

// The three runs differ in coefficients and inputs, and the middle one in its memory update, so
// that a lane mixing up another lane's values or flags shows.
TEST_P(SynthesisKernel, EveryFormMatchesThePlainFilter)
{
    const filter_case& base = GetParam();
    filter_case cases[run_count] = {base, base, base};
    if (!base.memory_inside_x) cases[1].update = !base.update;
    const double lpc_scales[run_count] = {1.0, 0.7, 0.9};

    std::vector<filter_arrays> expected;
    for (int k = 0; k < run_count; ++k) {
        expected.emplace_back(cases[k], 7 + 13 * k, lpc_scales[k]);
        const synthesis_run r = expected.back().run(cases[k]);
        g729_reference::plain_synthesis_filter(r.a, r.x, r.y, base.n, r.memory, r.update);
    }
    for (const kernel_form& form : kernel_forms) {
        SCOPED_TRACE(form.name);
        std::vector<filter_arrays> actual;
        three_runs runs;
        for (int k = 0; k < run_count; ++k) actual.emplace_back(cases[k], 7 + 13 * k, lpc_scales[k]);
        for (int k = 0; k < run_count; ++k) runs[k] = actual[k].run(cases[k]);
        form.filter(runs, base.n);
        for (int k = 0; k < run_count; ++k) EXPECT_TRUE(actual[k] == expected[k]) << "run " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SynthesisKernel,
    ::testing::Values(filter_case{"subframe_update", subframe_length, true, false, false, 3000.0, 3000.0},
                      filter_case{"subframe_no_update", subframe_length, false, false, false, 3000.0, 3000.0},
                      filter_case{"frame_in_place", frame_length, true, true, false, 3000.0, 3000.0},
                      filter_case{"tilt_response_shape", 22, false, true, true, 1.0, 1.0},
                      filter_case{"no_samples_flushes_memory", 0, true, false, false, 1.0, 3e-5},
                      filter_case{"one_sample", 1, true, false, false, 3000.0, 3000.0},
                      filter_case{"shorter_than_memory", 7, true, false, false, 3000.0, 3000.0},
                      filter_case{"tiny_values_flushed", subframe_length, true, false, false, 1e-5, 1e-5},
                      filter_case{"subnormal_memory", subframe_length, true, false, false, 1e-310, 1e-310},
                      filter_case{"near_overflow", subframe_length, true, false, false, 1e300, 1e300}),
    [](const ::testing::TestParamInfo<filter_case>& param_info) { return std::string(param_info.param.name); });

// The flush of a filter's memory and the flush of an output on a filter's chain (a branch, not
// a select) against the plain one, on both sides of the threshold and on values that are not
// numbers at all.
TEST(FlushTiny, BothFormsMatchThePlainFlush)
{
    const double t = filter_flush_threshold;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,
                             -0.0,
                             t,
                             -t,
                             std::nextafter(t, 0.0),
                             -std::nextafter(t, 0.0),
                             std::nextafter(t, 1.0),
                             -std::nextafter(t, 1.0),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             1.0,
                             -32768.0,
                             inf,
                             -inf,
                             nan,
                             -nan};
    for (const double v : values) {
        const double want = g729_reference::plain_flush(v);
        const double memory_flush = flush_tiny(v);
        const double output_flush = flush_tiny_output(v);
        EXPECT_TRUE(same_bits(&memory_flush, &want, 1)) << v;
        EXPECT_TRUE(same_bits(&output_flush, &want, 1)) << v;
    }
}

struct section_case {
    const char* name;
    const second_order_section* section;
    second_order_state start;
    double scale;
};

class SecondOrderKernel : public ::testing::TestWithParam<section_case> {};

// Both sections from records holding anything (tiny, loud), over loud input fading below the
// flush threshold, in one call and split across calls.
TEST_P(SecondOrderKernel, MatchesThePlainSection)
{
    const section_case& c = GetParam();
    std::vector<double> input = g729_test::uniform_noise(2 * frame_length, 17, c.scale);
    for (int i = frame_length; i < 2 * frame_length; ++i) input[static_cast<std::size_t>(i)] *= 1e-9;

    second_order_state expected_state = c.start;
    std::vector<double> expected = input;
    g729_reference::plain_second_order(*c.section, expected_state, expected.data(), 2 * frame_length);

    for (int split : {2 * frame_length, 37, 1}) {
        SCOPED_TRACE(split);
        second_order_state state = c.start;
        std::vector<double> output = input;
        for (int done = 0; done < 2 * frame_length; done += split) {
            const int n = std::min(split, 2 * frame_length - done);
            if (c.section == &input_high_pass) {
                filter_second_order<input_high_pass>(state, output.data() + done, n);
            } else {
                filter_second_order<output_high_pass>(state, output.data() + done, n);
            }
        }
        EXPECT_TRUE(same_bits(output.data(), expected.data(), output.size()));
        EXPECT_EQ(std::memcmp(&state, &expected_state, sizeof state), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, SecondOrderKernel,
    ::testing::Values(section_case{"input_from_zero", &input_high_pass, {0.0, 0.0, 0.0, 0.0}, 20000.0},
                      section_case{"input_from_tiny", &input_high_pass, {123.0, -45.5, 1e-6, -3e-6}, 20000.0},
                      section_case{"input_from_loud", &input_high_pass, {-7.0, 8.0, 678.25, -9.0}, 32768.0},
                      section_case{"output_from_zero", &output_high_pass, {0.0, 0.0, 0.0, 0.0}, 20000.0},
                      section_case{"output_keeps_tiny", &output_high_pass, {1e-7, 0.0, -1e-6, 3e-6}, 1e-6},
                      section_case{"output_from_loud", &output_high_pass, {123.0, -45.5, 678.25, -9.0}, 40000.0}),
    [](const ::testing::TestParamInfo<section_case>& param_info) { return std::string(param_info.param.name); });

// ---- the sums of products, at every lane width ------------------------------------------------

struct signal_case {
    const char* name;
    double scale;
    double spread;  // each sample further scaled by spread^(random in -1..1): a wide dynamic range
    unsigned seed;
};

std::vector<double> signal(const signal_case& c, int n, unsigned salt)
{
    std::mt19937 rng(c.seed * 7919u + salt);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = c.scale * unit(rng) * std::pow(c.spread, unit(rng));
    return v;
}

template <int n>
void expect_correlation_kernels_match(const signal_case& c)
{
    SCOPED_TRACE(testing::Message() << "lanes " << n);
    constexpr int spare = 8;

    // Autocorrelation of a windowed analysis buffer, with the spare zeros its lanes read.
    std::vector<double> y = signal(c, analysis_window_length, 1);
    y.resize(analysis_window_length + spare, 0.0);
    double r[autocorrelation_order + 1];
    double plain_r[autocorrelation_order + 1];
    autocorrelation<n, autocorrelation_order + 1>(y.data(), analysis_window_length, r);
    g729_reference::plain_autocorrelation(y.data(), analysis_window_length, autocorrelation_order + 1, plain_r);
    EXPECT_TRUE(same_bits(r, plain_r, autocorrelation_order + 1)) << "autocorrelation";
    double r11[lpc_size];
    autocorrelation<n, lpc_size>(y.data(), analysis_window_length, r11);
    EXPECT_TRUE(same_bits(r11, plain_r, lpc_size)) << "autocorrelation of 11 lags";

    const std::vector<double> h = signal(c, subframe_length, 2);
    const std::vector<double> x = signal(c, subframe_length, 3);
    double d[subframe_length];
    double plain_d[subframe_length];
    backward_correlation<n>(h.data(), x.data(), d);
    g729_reference::plain_backward_correlation(h.data(), x.data(), plain_d);
    EXPECT_TRUE(same_bits(d, plain_d, subframe_length)) << "backward correlation";
    // A target that ends in zeros of both signs: the sums of the last k are zeros, whose sign the
    // lanes must not change by the products they add past the end.
    std::vector<double> zero_tail = x;
    for (int k = subframe_length / 2; k < subframe_length; ++k) zero_tail[k] = k % 2 ? -0.0 : 0.0;
    backward_correlation<n>(h.data(), zero_tail.data(), d);
    g729_reference::plain_backward_correlation(h.data(), zero_tail.data(), plain_d);
    EXPECT_TRUE(same_bits(d, plain_d, subframe_length)) << "backward correlation of a target ending in zeros";

    // The same sums grown one target sample at a time, as beside the filter that forms the target,
    // on both targets.
    for (const std::vector<double>* target : {&x, static_cast<const std::vector<double>*>(&zero_tail)}) {
        double h_reversed[subframe_length + n - 1] = {};
        for (int i = 0; i < subframe_length; ++i) h_reversed[subframe_length - 1 - i] = h[static_cast<std::size_t>(i)];
        double stepped[subframe_length] = {};
        for (int m = 0; m < subframe_length; ++m) add_backward_terms<n>(h_reversed, (*target)[m], m, stepped);
        g729_reference::plain_backward_correlation(h.data(), target->data(), plain_d);
        EXPECT_TRUE(same_bits(stepped, plain_d, subframe_length))
            << "backward terms, target " << (target == &x ? "of noise" : "ending in zeros");
    }

    // Sliding correlations as the searches use them: every count up to 40 and the open-loop
    // search's 128, strides 1 and 2, in the narrow blocks of the closed-loop search and the wide
    // ones of the open-loop search, with and without a starting bias.
    constexpr int max_count = 128;
    const std::vector<double> b = signal(c, max_count + frame_length + spare, 4);
    const std::vector<double> a = signal(c, frame_length, 5);
    using sliding_form = void (*)(const double*, const double*, int, int, double, double*);
    const struct {
        const char* name;
        int stride;
        sliding_form form;
    } sliding_forms[] = {
        {"narrow", 1, &sliding_correlations<n, 1>},
        {"narrow", 2, &sliding_correlations<n, 2>},
        {"wide", 1, &sliding_correlations<n, 1, 8 * n>},
        {"wide", 2, &sliding_correlations<n, 2, 8 * n>},
    };
    std::vector<int> counts(subframe_length);
    for (int k = 0; k < subframe_length; ++k) counts[static_cast<std::size_t>(k)] = k + 1;
    counts.push_back(max_count);
    for (const auto& f : sliding_forms) {
        for (const int count : counts) {
            for (double start : {0.0, 0.1}) {
                // Past count the output is left alone, also by a lane group that crosses the end.
                double got[max_count + 8];
                for (double& v : got) v = -7.0;
                double want[max_count];
                f.form(a.data(), b.data(), frame_length, count, start, got);
                for (int j = count; j < max_count + 8; ++j) {
                    ASSERT_EQ(got[j], -7.0) << "sliding correlations, " << f.name << ", count " << count << ", " << j;
                }
                g729_reference::plain_sliding_correlations(a.data(), b.data(), frame_length, f.stride, count, start,
                                                           want);
                ASSERT_TRUE(same_bits(got, want, static_cast<std::size_t>(count)))
                    << "sliding correlations, " << f.name << ", stride " << f.stride << ", count " << count
                    << ", start " << start;
            }
        }
    }

    // The nearest codebook row over a whole vector and over each half, plain and weighted.
    constexpr int rows = 32;
    const std::vector<double> columns = signal(c, lpc_order * rows, 6);
    const std::vector<double> t = signal(c, lpc_order, 7);
    std::vector<double> w = signal(c, lpc_order, 8);
    for (double& v : w) v = std::fabs(v);
    for (const auto& span : {std::pair<int, int>{0, 9}, {0, 4}, {5, 9}}) {
        for (const double* weights : {static_cast<const double*>(nullptr), static_cast<const double*>(w.data())}) {
            EXPECT_EQ(nearest_codebook_row<n>(columns.data(), rows, t.data(), weights, span.first, span.second),
                      g729_reference::plain_nearest_codebook_row(columns.data(), rows, t.data(), weights, span.first,
                                                                 span.second))
                << "nearest row " << span.first << ".." << span.second << (weights ? " weighted" : "");
        }
    }

    // Two series at many points, the points and coefficients of the case.
    {
        const std::vector<double> f1 = signal(c, 6, 16);
        const std::vector<double> f2 = signal(c, 6, 17);
        const std::vector<double> points = signal(c, 2 * 52, 18);
        std::vector<double> got(points.size());
        std::vector<double> want(points.size());
        chebyshev_pairs<n>(f1.data(), f2.data(), points.data(), 52, got.data());
        g729_reference::plain_chebyshev_pairs(f1.data(), f2.data(), points.data(), 52, want.data());
        EXPECT_TRUE(same_bits(got.data(), want.data(), got.size())) << "chebyshev pairs";
    }

    // Eight interpolated samples; x has the 9 samples behind and the 18 ahead that the taps read.
    const std::vector<double> taps = signal(c, 20, 9);
    const std::vector<double> around = signal(c, 9 + 8 + 10 + 1, 10);
    double got[8];
    double want[8];
    interpolate_eight<n>(taps.data(), taps.data() + 10, 10, around.data() + 9, got);
    g729_reference::plain_interpolate_eight(taps.data(), taps.data() + 10, 10, around.data() + 9, want);
    EXPECT_TRUE(same_bits(got, want, 8)) << "interpolation";

    // A subframe of them side by side, against five plain blocks.
    const std::vector<double> past = signal(c, 9 + subframe_length + 10 + 1, 13);
    double apart[subframe_length];
    double blocks[subframe_length];
    interpolate_apart<n, subframe_length>(taps.data(), taps.data() + 10, 10, past.data() + 9, apart);
    for (int m = 0; m < subframe_length; m += 8) {
        g729_reference::plain_interpolate_eight(taps.data(), taps.data() + 10, 10, past.data() + 9 + m, blocks + m);
    }
    EXPECT_TRUE(same_bits(apart, blocks, subframe_length)) << "interpolation of a subframe";

    // The residual through A(z) over every length up to a frame: whole blocks and a remainder.
    const std::vector<double> lpc = signal(c, lpc_size, 11);
    const std::vector<double> speech = signal(c, lpc_order + frame_length, 12);
    for (int count = 0; count <= frame_length; ++count) {
        double res[frame_length];
        double plain_res[frame_length];
        lpc_residual<n>(lpc.data(), speech.data() + lpc_order, res, count);
        g729_reference::plain_lpc_residual(lpc.data(), speech.data() + lpc_order, plain_res, count);
        ASSERT_TRUE(same_bits(res, plain_res, static_cast<std::size_t>(count))) << "residual of " << count;
    }
}

class CorrelationKernel : public ::testing::TestWithParam<signal_case> {};

TEST_P(CorrelationKernel, EveryLaneWidthMatchesThePlainSums)
{
    expect_correlation_kernels_match<2>(GetParam());
    expect_correlation_kernels_match<4>(GetParam());
    expect_correlation_kernels_match<8>(GetParam());
}

// The gain terms' sums over one shared vector, formed side by side: each must be its own plain
// sum, so no start value, term or order may leak between them. b and a[0] are one vector, as in
// an energy beside its cross terms.
TEST_P(CorrelationKernel, SideBySideSumsMatchThePlainSums)
{
    const std::vector<double> b = signal(GetParam(), subframe_length, 13);
    const std::vector<double> x = signal(GetParam(), subframe_length, 14);
    const std::vector<double> y = signal(GetParam(), subframe_length, 15);
    for (int n : {0, 1, 7, subframe_length}) {
        double got[3];
        sums_of_products<3>({0.01, -0.0, 0.1}, {b.data(), x.data(), y.data()}, b.data(), n, got);
        const double want[3] = {g729_reference::plain_sum_of_products(0.01, b.data(), b.data(), n),
                                g729_reference::plain_sum_of_products(-0.0, x.data(), b.data(), n),
                                g729_reference::plain_sum_of_products(0.1, y.data(), b.data(), n)};
        EXPECT_TRUE(same_bits(got, want, 3)) << "three sums of " << n;
        double pair[2];
        sums_of_products<2>({0.01, 0.0}, {b.data(), x.data()}, b.data(), n, pair);
        const double want_pair[2] = {want[0], g729_reference::plain_sum_of_products(0.0, x.data(), b.data(), n)};
        EXPECT_TRUE(same_bits(pair, want_pair, 2)) << "two sums of " << n;
    }
}

// The input high-pass with the autocorrelation rows beside it: the filter exactly as alone, from
// records holding anything, over loud input fading below the flush threshold; the windowed
// samples and the sums exactly the plain ones; and neither disturbed by the other sharing its
// loop, nor a row by a sample not yet formed.
TEST_P(CorrelationKernel, RowsBesideTheHighPassMatchThePlainParts)
{
    const std::vector<double> history = signal(GetParam(), window_history_length, 16);
    std::vector<double> input = g729_test::uniform_noise(frame_length, 18, 32768.0);
    for (int i = frame_length / 2; i < frame_length; ++i) input[static_cast<std::size_t>(i)] *= 1e-9;
    const second_order_state starts[] = {{0.0, 0.0, 0.0, 0.0}, {123.0, -45.5, 1e-6, -3e-6}, {-7.0, 8.0, 678.25, -9.0}};
    for (const second_order_state& start : starts) {
        second_order_state want_state = start;
        std::vector<double> want_x = history;
        want_x.insert(want_x.end(), input.begin(), input.end());
        g729_reference::plain_second_order(input_high_pass, want_state, want_x.data() + window_history_length,
                                           frame_length);
        std::vector<double> want_y(analysis_window_length);
        for (int i = 0; i < analysis_window_length; ++i) {
            want_y[static_cast<std::size_t>(i)] = want_x[static_cast<std::size_t>(i)] * analysis_window[i];
        }
        double want_r[autocorrelation_order + 1];
        g729_reference::plain_autocorrelation(want_y.data(), analysis_window_length, autocorrelation_order + 1, want_r);
        using kernel = void (*)(second_order_state&, double*, const double*, double*, double*);
        auto expect_plain = [&](const char* what, kernel run) {
            SCOPED_TRACE(testing::Message() << what << ", from y1 " << start.y1);
            second_order_state state = start;
            std::vector<double> x = history;
            x.insert(x.end(), input.begin(), input.end());
            // Samples not yet formed hold a NaN: a row reading one early spoils its sums.
            std::vector<double> y(windowed_room, std::numeric_limits<double>::quiet_NaN());
            double r[autocorrelation_order + 1];
            run(state, x.data(), analysis_window, y.data(), r);
            EXPECT_TRUE(same_bits(x.data(), want_x.data(), x.size())) << "filtered samples";
            EXPECT_EQ(std::memcmp(&state, &want_state, sizeof state), 0) << "filter record";
            EXPECT_TRUE(same_bits(y.data(), want_y.data(), want_y.size())) << "windowed samples";
            EXPECT_TRUE(same_bits(r, want_r, autocorrelation_order + 1)) << "sums";
        };
        expect_plain("lanes 2", &high_pass_beside_autocorrelation<2>);
        expect_plain("lanes 4", &high_pass_beside_autocorrelation<4>);
        expect_plain("lanes 8", &high_pass_beside_autocorrelation<8>);
        for (int p = 0; p < cpu_path_count; ++p) {
            const cpu_path path = static_cast<cpu_path>(p);
            if (cpu_supports(path))
                expect_plain(cpu_path_name(path), kernels_for(path).high_pass_beside_autocorrelation);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CorrelationKernel,
    ::testing::Values(signal_case{"speech_level", 3000.0, 1.0, 1}, signal_case{"wide_dynamic_range", 3000.0, 1e6, 2},
                      signal_case{"silence", 0.0, 1.0, 3}, signal_case{"subnormal", 1e-310, 1.0, 4},
                      signal_case{"near_overflow", 1e150, 1e3, 5}),
    [](const ::testing::TestParamInfo<signal_case>& param_info) { return std::string(param_info.param.name); });

// The nearest codebook row where a search in lanes could go wrong: equal distances in rows that
// ride in different lanes, blocks or groups, rows whose distance is not a number, and rows all at
// or beyond the 1e38 that nothing above may win against.
struct nearest_row_case {
    const char* name;
    int rows;
    std::vector<int> copies_of_row_5;  // rows made equal to row 5, so their distances tie
    std::vector<int> nan_rows;
    double scale;  // of the codebook and the target
    int nearest;   // the row the plain search picks, to pin the fixture's intent
};

template <int n>
int nearest_row_on(const std::vector<double>& columns, int rows, const double* t, const double* w)
{
    return nearest_codebook_row<n>(columns.data(), rows, t, w, 0, lpc_order - 1);
}

TEST(NearestCodebookRow, EveryWidthPicksThePlainScansRow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const nearest_row_case cases[] = {
        {"tie_in_a_later_block", 128, {21, 117}, {}, 1.0, 5},
        {"tie_in_the_same_block", 32, {7, 13}, {}, 1.0, 5},
        {"nan_rows_before_the_best", 128, {}, {0, 1, 2, 3, 4}, 1.0, 5},
        {"every_row_nan",
         32,
         {},
         {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
         1.0,
         0},
        {"distances_overflow", 128, {}, {}, 1e200, 0},
    };
    for (const nearest_row_case& c : cases) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::vector<double> columns(static_cast<std::size_t>(lpc_order * c.rows));
        for (double& v : columns) v = c.scale * unit(rng);
        double t[lpc_order];
        double w[lpc_order];
        for (int j = 0; j < lpc_order; ++j) {
            // Row 5 lies closest to the target unless the case says otherwise.
            t[j] = columns[static_cast<std::size_t>(j * c.rows + 5)] + c.scale * 1e-3 * unit(rng);
            w[j] = 1.0 + std::fabs(unit(rng));
        }
        for (int r : c.copies_of_row_5) {
            for (int j = 0; j < lpc_order; ++j) columns[j * c.rows + r] = columns[j * c.rows + 5];
        }
        for (int r : c.nan_rows) columns[static_cast<std::size_t>(3 * c.rows + r)] = nan;
        for (const double* weights : {static_cast<const double*>(nullptr), static_cast<const double*>(w)}) {
            const int want =
                g729_reference::plain_nearest_codebook_row(columns.data(), c.rows, t, weights, 0, lpc_order - 1);
            EXPECT_EQ(want, c.nearest) << c.name;
            EXPECT_EQ(nearest_row_on<2>(columns, c.rows, t, weights), want) << c.name;
            EXPECT_EQ(nearest_row_on<4>(columns, c.rows, t, weights), want) << c.name;
            EXPECT_EQ(nearest_row_on<8>(columns, c.rows, t, weights), want) << c.name;
            for (int p = 0; p < cpu_path_count; ++p) {
                const kernel_set& kernels = kernels_for(usable_cpu_path(static_cast<cpu_path>(p)));
                EXPECT_EQ(kernels.nearest_codebook_row(columns.data(), c.rows, t, weights, 0, lpc_order - 1), want)
                    << c.name << " on " << cpu_path_name(static_cast<cpu_path>(p));
            }
        }
    }
}

// The gain pair search on windows where lanes could part from the scan: pitch gains on both sides
// of the taming limit (and at it), equal errors in different lanes, errors that are not numbers.
TEST(NearestGainPair, EveryWidthPicksThePlainScansPair)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct gain_case {
        const char* name;
        std::array<double, 5> t;
        double predicted;
        double limit;
    };
    const gain_case cases[] = {
        {"ordinary", {1.0, -1.6, 0.002, -0.9, 0.01}, 100.0, 0.9999},
        {"every_error_ties", {0.0, 0.0, 0.0, 0.0, 0.0}, 1.0, 0.9999},
        {"limit_inside_the_window", {1.0, -2.4, 1.0, -2.0, 0.0}, 1.0, 0.75},
        {"limit_on_a_pitch_gain", {1.0, -2.4, 1.0, -2.0, 0.0}, 1.0, 0.5},
        {"not_a_number", {nan, 1.0, 1.0, 1.0, 1.0}, 1.0, 0.9999},
        {"overflow", {1.0, 1.0, 1e300, 1.0, 1.0}, 1e300, 0.9999},
    };
    // A window of pitch gains from 0.1 to 1.3, with equal sums in different lanes.
    const double pitch1[4] = {0.1, 0.2, 0.3, 0.4};
    const double factor1[4] = {0.5, 0.5, 1.0, 1.5};
    const double pitch2[8] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.9};
    const double factor2[8] = {0.5, 0.0, 1.0, 0.5, 0.0, 1.0, 0.5, 0.25};
    for (const gain_case& c : cases) {
        for (bool tamed : {false, true}) {
            const int want = g729_reference::plain_nearest_gain_pair(pitch1, factor1, pitch2, factor2, c.predicted,
                                                                     c.t.data(), tamed, c.limit);
            EXPECT_EQ(nearest_gain_pair<2>(pitch1, factor1, pitch2, factor2, c.predicted, c.t.data(), tamed, c.limit),
                      want)
                << c.name;
            EXPECT_EQ(nearest_gain_pair<4>(pitch1, factor1, pitch2, factor2, c.predicted, c.t.data(), tamed, c.limit),
                      want)
                << c.name;
            EXPECT_EQ(nearest_gain_pair<8>(pitch1, factor1, pitch2, factor2, c.predicted, c.t.data(), tamed, c.limit),
                      want)
                << c.name;
        }
    }
}

// ---- the pulse search, on every path -----------------------------------------------------------

struct pulse_case {
    const char* name;
    double scale;
    int levels;  // values drawn from this many steps of scale / levels, 0 for continuous: few steps tie often
    unsigned seed;
};

pulses::pulse_correlations pulse_fixture(const pulse_case& c)
{
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto draw = [&]() {
        const double v = unit(rng);
        return c.levels == 0 ? c.scale * v : c.scale * std::round(v * c.levels) / c.levels;
    };
    pulses::pulse_correlations w{};
    for (double& v : w.phi) v = 0.25 * draw();
    for (double& v : w.d) v = std::fabs(draw());
    // Energies large enough against the cross terms that every criterion has a positive denominator,
    // as with a real impulse response.
    for (double& v : w.half_energy) v = 2.0 * c.scale + std::fabs(draw());
    return w;
}

class PulseSearchKernel : public ::testing::TestWithParam<pulse_case> {};

// The pulses every path's search picks for w, against the plain search's.
::testing::AssertionResult every_path_picks_the_plain_pulses(const pulses::pulse_correlations& w, unsigned round)
{
    int want[pulses::pulse_count];
    g729_reference::plain_pulse_orders(w, want);
    for (int p = 0; p < cpu_path_count; ++p) {
        const cpu_path path = static_cast<cpu_path>(p);
        if (!cpu_supports(path)) continue;
        int got[pulses::pulse_count];
        kernels_for(path).pulse_orders(w, got);
        for (int k = 0; k < pulses::pulse_count; ++k) {
            if (got[k] != want[k]) {
                return ::testing::AssertionFailure() << cpu_path_name(path) << ", round " << round << ", pulse " << k
                                                     << ": " << got[k] << " where the plain search has " << want[k];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_P(PulseSearchKernel, EveryPathPicksThePlainSearchsPulses)
{
    for (unsigned round = 0; round < 50; ++round) {
        pulse_case c = GetParam();
        c.seed = c.seed * 1000u + round;
        const pulses::pulse_correlations w = pulse_fixture(c);
        ASSERT_TRUE(every_path_picks_the_plain_pulses(w, round));
    }
}

// The first order places its first pair on tracks 2 and 3 and no other order pairs those tracks
// first. With those cross terms not numbers, none of its first pairs beats the start: it goes on
// from its first candidate on track 2 and position 3 with zero sums, and can still win on its
// second pair.
TEST_P(PulseSearchKernel, AnOrderWhoseFirstPairsAllFailGoesOnFromItsStart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned round = 0; round < 50; ++round) {
        pulse_case c = GetParam();
        c.seed = c.seed * 1000u + round;
        pulses::pulse_correlations w = pulse_fixture(c);
        for (int a = 2; a < subframe_length; a += pulses::track_count) {
            for (int b = 3; b < subframe_length; b += pulses::track_count) w.phi[pulses::pair_slots.slot[a][b]] = nan;
        }
        ASSERT_TRUE(every_path_picks_the_plain_pulses(w, round));
    }
}

TEST_P(PulseSearchKernel, EveryPathFillsThePlainCorrelations)
{
    for (unsigned round = 0; round < 10; ++round) {
        pulse_case c = GetParam();
        c.seed = c.seed * 1000u + round;
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        double h[subframe_length];
        double sign[subframe_length];
        for (int n = 0; n < subframe_length; ++n) {
            const double v = unit(rng);
            h[n] = c.levels == 0 ? c.scale * v : c.scale * std::round(v * c.levels) / c.levels;
            sign[n] = unit(rng) < 0.0 ? -1.0 : 1.0;
        }
        // A response that dies out early, as a short one does: zeros of both signs in the tail.
        if (round % 2 == 1) {
            for (int n = subframe_length / 2; n < subframe_length; ++n) h[n] = n % 2 ? -0.0 : 0.0;
        }
        pulses::pulse_correlations want{};
        g729_reference::plain_pulse_correlations(h, sign, want);
        for (int p = 0; p < cpu_path_count; ++p) {
            const cpu_path path = static_cast<cpu_path>(p);
            if (!cpu_supports(path)) continue;
            pulses::pulse_correlations got{};
            kernels_for(path).pulse_correlations(h, sign, got);
            for (int pa = 0; pa < subframe_length; ++pa) {
                for (int pb = pa + 1; pb < subframe_length; ++pb) {
                    const int slot = pulses::pair_slots.slot[pa][pb];
                    if (slot == pulses::unused_slot) continue;
                    ASSERT_TRUE(same_bits(&got.phi[slot], &want.phi[slot], 1))
                        << cpu_path_name(path) << ", round " << round << ", pair " << pa << ", " << pb;
                }
            }
            ASSERT_TRUE(same_bits(got.half_energy, want.half_energy, subframe_length))
                << cpu_path_name(path) << ", round " << round;
        }
    }
}

// Every pair of positions on different tracks has a slot of its own, the same both ways round, where
// the fill stores it; pairs of one track share the unused one.
TEST(PulseCorrelationSlots, EachPairOfTracksHasItsOwnSlot)
{
    std::vector<int> owner(pulses::correlation_slot_count, -1);
    for (int p = 0; p < subframe_length; ++p) {
        for (int q = 0; q < subframe_length; ++q) {
            const int slot = pulses::pair_slots.slot[p][q];
            ASSERT_EQ(slot, pulses::pair_slots.slot[q][p]) << p << ", " << q;
            if (p % pulses::track_count == q % pulses::track_count) {
                EXPECT_EQ(slot, pulses::unused_slot) << p << ", " << q;
                continue;
            }
            ASSERT_GE(slot, 0);
            ASSERT_LT(slot, pulses::correlation_slot_count) << p << ", " << q;
            if (p > q) continue;
            EXPECT_EQ(owner[slot], -1) << "pairs " << owner[slot] / subframe_length << ", "
                                       << owner[slot] % subframe_length << " and " << p << ", " << q;
            owner[slot] = p * subframe_length + q;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PulseSearchKernel,
                         ::testing::Values(pulse_case{"continuous", 1.0, 0, 1}, pulse_case{"coarse_ties", 1.0, 2, 2},
                                           pulse_case{"three_levels", 1.0, 1, 3}, pulse_case{"tiny", 1e-300, 0, 4},
                                           // Criteria products near 1e-300, whose close differences are
                                           // subnormal, and products subnormal themselves.
                                           pulse_case{"subnormal_differences", 1e-100, 0, 6},
                                           pulse_case{"subnormal_products", 1e-106, 2, 7},
                                           pulse_case{"loud", 1e100, 3, 5}),
                         [](const ::testing::TestParamInfo<pulse_case>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace g729
