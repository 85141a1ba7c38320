// The per-sample filter kernels that the decoder runs side by side in its loops must give exactly
// the results of the plain filters they stand in for: every output, and the memory they leave.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"
#include "codec/decoder/postfilter.h"

namespace g729 {
namespace {

using lpc_vector = std::array<double, lpc_size>;

lpc_vector sample_lpc(double scale)
{
    return {1.0, -1.2 * scale, 0.85 * scale, -0.52, 0.31, -0.18 * scale, 0.12, -0.08, 0.05, -0.03, 0.02 * scale};
}

// The seed fixes the sequence, so equal arguments give equal signals. A scale of 0 gives all
// zeros, which the gain control test uses for its silent cases.
std::vector<double> noise(int n, unsigned seed, double scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = dist(rng);
    return v;
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, so a kernel that changes
// only the sign of a zero fails.
bool same_bits(const double* a, const double* b, int n)
{
    return std::memcmp(a, b, sizeof(double) * static_cast<std::size_t>(n)) == 0;
}

// Room for a memory inside x: ten samples in front of the n filtered ones.
struct filter_case {
    // Becomes the suffix of the test name, so it must be unique within the suite.
    const char* name;
    int n;
    // Must be 0 or 1, because the pair test flips it with 1 - update.
    int update;
    bool in_place;         // y is x
    bool memory_inside_x;  // the memory is the ten samples before x (update off only)
    double scale;          // small scales leave outputs below the flush threshold
};

class SynthesisKernel : public ::testing::TestWithParam<filter_case> {};

// Runs one filtering both ways on identical inputs.
struct both_ways {
    // Each signal holds lpc_order samples of history, then the n samples to filter. Each way has
    // its own copy because an in-place run overwrites its input.
    std::vector<double> plain_signal;
    std::vector<double> kernel_signal;
    std::vector<double> plain_y;
    std::vector<double> kernel_y;
    std::array<double, lpc_order> plain_memory;
    std::array<double, lpc_order> kernel_memory;
};

// The run holds pointers into the caller's buffers, so they must outlive it and must not be
// resized while it is in use. In place, y goes unused; with the memory inside x, the memory array
// does.
synthesis_run make_run(const filter_case& c, const lpc_vector& a, std::vector<double>& signal, std::vector<double>& y,
                       std::array<double, lpc_order>& memory)
{
    double* x = signal.data() + lpc_order;
    double* out = c.in_place ? x : y.data();
    double* mem = c.memory_inside_x ? signal.data() : memory.data();
    return {a.data(), x, out, mem, c.update};
}

TEST_P(SynthesisKernel, SingleMatchesSynthesisFilter)
{
    const filter_case& c = GetParam();
    const lpc_vector a = sample_lpc(1.0);
    both_ways w;
    w.plain_signal = noise(lpc_order + c.n, 7, c.scale);
    w.kernel_signal = w.plain_signal;
    w.plain_y.assign(static_cast<std::size_t>(c.n), 0.0);
    w.kernel_y = w.plain_y;
    const std::vector<double> m = noise(lpc_order, 8, c.scale);
    std::copy(m.begin(), m.end(), w.plain_memory.begin());
    w.kernel_memory = w.plain_memory;

    const synthesis_run plain = make_run(c, a, w.plain_signal, w.plain_y, w.plain_memory);
    synthesis_filter(plain, c.n);
    const synthesis_run run = make_run(c, a, w.kernel_signal, w.kernel_y, w.kernel_memory);
    synthesis_registers kernel(run);
    for (int i = 0; i < c.n; ++i) {
        // step(i) has to return the output and also store it at y[i]. This checks the two against
        // each other; the comparison with the plain filter follows the loop.
        const double v = kernel.step(i);
        ASSERT_EQ(v, run.y[i]) << "sample " << i;
    }
    // The buffers are compared only after finish(), so the checks see the state at the end of the
    // run.
    kernel.finish();

    EXPECT_TRUE(same_bits(plain.y, run.y, c.n));
    // Covers the ten samples in front as well, so a stray write into the history shows up, as does
    // a wrong output of an in-place run.
    EXPECT_TRUE(same_bits(w.plain_signal.data(), w.kernel_signal.data(), lpc_order + c.n));
    EXPECT_TRUE(same_bits(w.plain_memory.data(), w.kernel_memory.data(), lpc_order));
}

// Each lane of the pair against its own plain filtering; the second lane uses other coefficients,
// another length of input history and the opposite memory update.
TEST_P(SynthesisKernel, PairLanesMatchSynthesisFilter)
{
    const filter_case& c = GetParam();
    filter_case other = c;
    // A memory inside x goes only with update off, so there both lanes keep 0. Otherwise a case
    // with update 1 gives the second lane 0, and the reverse.
    other.update = c.memory_inside_x ? 0 : 1 - c.update;
    const lpc_vector a[2] = {sample_lpc(1.0), sample_lpc(0.7)};
    const filter_case cases[2] = {c, other};
    both_ways w[2];
    synthesis_run plain[2];
    synthesis_run runs[2];
    for (int k = 0; k < 2; ++k) {
        // The seeds differ by lane, so the lanes filter different inputs and an exchange of the
        // two would show.
        w[k].plain_signal = noise(lpc_order + c.n, 11 + k, c.scale);
        w[k].kernel_signal = w[k].plain_signal;
        w[k].plain_y.assign(static_cast<std::size_t>(c.n), 0.0);
        w[k].kernel_y = w[k].plain_y;
        const std::vector<double> m = noise(lpc_order, 21 + k, c.scale);
        std::copy(m.begin(), m.end(), w[k].plain_memory.begin());
        w[k].kernel_memory = w[k].plain_memory;
        plain[k] = make_run(cases[k], a[k], w[k].plain_signal, w[k].plain_y, w[k].plain_memory);
        synthesis_filter(plain[k], c.n);
        runs[k] = make_run(cases[k], a[k], w[k].kernel_signal, w[k].kernel_y, w[k].kernel_memory);
    }
    // One index advances both lanes, so the two runs must have the same n.
    synthesis_register_pair kernel(runs[0], runs[1]);
    for (int i = 0; i < c.n; ++i) {
        const double_pair v = kernel.step(i);
        ASSERT_EQ(v[0], runs[0].y[i]) << "sample " << i;
        ASSERT_EQ(v[1], runs[1].y[i]) << "sample " << i;
    }
    kernel.finish();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(plain[k].y, runs[k].y, c.n));
        EXPECT_TRUE(same_bits(w[k].plain_signal.data(), w[k].kernel_signal.data(), lpc_order + c.n));
        EXPECT_TRUE(same_bits(w[k].plain_memory.data(), w[k].kernel_memory.data(), lpc_order));
    }
}

// Lengths 1 and 7 are below the ten memory entries, so those runs end before they have made enough
// outputs to fill the memory. The 22-sample case filters in place with its history directly in
// front, which is why its update is 0.
INSTANTIATE_TEST_SUITE_P(
    Runs, SynthesisKernel,
    ::testing::Values(filter_case{"subframe_update", subframe_length, 1, false, false, 3000.0},
                      filter_case{"subframe_no_update", subframe_length, 0, false, false, 3000.0},
                      filter_case{"frame_in_place", frame_length, 1, true, false, 3000.0},
                      filter_case{"tilt_response_shape", 22, 0, true, true, 1.0},
                      filter_case{"one_sample", 1, 1, false, false, 3000.0},
                      filter_case{"shorter_than_memory", 7, 1, false, false, 3000.0},
                      filter_case{"tiny_values_flushed", subframe_length, 1, false, false, 1e-5}),
    [](const ::testing::TestParamInfo<filter_case>& case_info) { return std::string(case_info.param.name); });

TEST(PostprocessRegisters, MatchPostprocessFromAnyState)
{
    const std::vector<double> signal = noise(frame_length, 31, 20000.0);
    // The four values are distinct and nonzero, so a state field that is dropped or exchanged
    // changes the result.
    postprocess_state plain{123.0, -45.5, 678.25, -9.0};
    postprocess_state kernel_state = plain;
    std::vector<double> expected = signal;
    postprocess(plain, expected.data(), frame_length);

    postprocess_registers kernel(kernel_state);
    for (int i = 0; i < frame_length; ++i) ASSERT_EQ(kernel.step(signal[static_cast<std::size_t>(i)]), expected[static_cast<std::size_t>(i)]) << i;
    // The kernel steps from its own copy of the signal, and its state is compared with the one
    // postprocess left only after store().
    kernel.store(kernel_state);
    EXPECT_EQ(std::memcmp(&plain, &kernel_state, sizeof plain), 0);
}

// The gain control in parts, with the energies summed by the caller, against
// end_postfilter_subframe: ordinary, silent input (gin 0) and silent output (gout 0).
TEST(GainControlParts, MatchEndPostfilterSubframe)
{
    struct gain_case {
        const char* name;
        double x_scale;
        double y_scale;
    };
    for (const gain_case c : {gain_case{"ordinary", 1000.0, 300.0}, gain_case{"silent_input", 0.0, 300.0},
                              gain_case{"silent_output", 1000.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        postfilter_state whole;
        init_postfilter(whole);
        // Nonzero noise makes the history's contents matter: a shift that is missing or misplaced
        // in the parts shows in the final state comparison.
        const std::vector<double> history = noise(183, 41, 500.0);
        std::copy(history.begin(), history.end(), whole.residual_history);
        whole.agc_gain = 0.83;
        postfilter_state parts = whole;
        const std::vector<double> x = noise(subframe_length, 43, c.x_scale);
        std::vector<double> y_whole = noise(subframe_length, 47, c.y_scale);
        std::vector<double> y_parts = y_whole;

        end_postfilter_subframe(whole, x.data(), y_whole.data());

        // The sums must be taken before scaling, which overwrites y_parts. They run in sample
        // order because floating-point addition depends on order and the results are compared bit
        // for bit.
        double gout = 0.0;
        double gin = 0.0;
        for (int n = 0; n < subframe_length; ++n) {
            gout += y_parts[static_cast<std::size_t>(n)] * y_parts[static_cast<std::size_t>(n)];
            gin += x[static_cast<std::size_t>(n)] * x[static_cast<std::size_t>(n)];
        }
        gain_control control = begin_gain_control(parts, gin, gout);
        for (double& v : y_parts) v = scale_sample(control, v);
        end_gain_control(parts, control);
        advance_residual_history(parts);

        EXPECT_TRUE(same_bits(y_whole.data(), y_parts.data(), subframe_length));
        // Compares the whole state, so the gain carried to the next subframe and the advanced
        // history must both match.
        EXPECT_EQ(std::memcmp(&whole, &parts, sizeof whole), 0);
    }
}

}  // namespace
}  // namespace g729
