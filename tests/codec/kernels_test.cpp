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

#include "codec/geometry.h"
#include "codec/kernels/second_order_section.h"
#include "codec/kernels/synthesis.h"
#include "reference/plain_kernels.h"

namespace g729 {
namespace {

using lpc_vector = std::array<double, lpc_size>;

lpc_vector sample_lpc(double scale)
{
    return {1.0, -1.2 * scale, 0.85 * scale, -0.52, 0.31, -0.18 * scale, 0.12, -0.08, 0.05, -0.03, 0.02 * scale};
}

std::vector<double> noise(int n, unsigned seed, double scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = dist(rng);
    return v;
}

bool same_bits(const double* a, const double* b, std::size_t n)
{
    return std::memcmp(a, b, sizeof(double) * n) == 0;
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
        signal = noise(lpc_order + c.n, seed, c.scale);
        y.assign(static_cast<std::size_t>(c.n), 0.0);
        const std::vector<double> m = noise(lpc_order, seed + 100, c.memory_scale);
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
    std::vector<double> input = noise(2 * frame_length, 17, c.scale);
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

}  // namespace
}  // namespace g729
