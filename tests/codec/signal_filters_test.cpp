/*
 * Pins down the codec's high-pass filters, LPC synthesis and residual filters, bandwidth expansion
 * and vector helpers, mostly to the exact double. Expected values come from hand-written
 * equations, from a plainer version of the same filter, or from a second route through the code
 * such as split, grouped or in-place calls. The filters carry their past in records or arrays
 * owned by the caller, so the tests seed that memory, run a block, and then check outputs and
 * memory together. A change in the order of additions can break these tests even when it is
 * mathematically neutral.
 */
#include "codec/common/signal_filters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "codec/common/codec_params.h"
#include "support/test_support.h"

namespace g729 {
namespace {

constexpr double pi = 3.14159265358979323846;
// From a zero state the first output is exactly this factor times the input, which lets the tests
// steer an output to a chosen value.
constexpr double preprocess_gain = 0.92727435;

using lpc_vector = std::array<double, lpc_size>;

// A stable order-10 filter with some real colour (bandwidth-expanded speech-like envelope).
lpc_vector sample_lpc()
{
    // The leading 1.0 is the tap of the current sample; the ten that follow apply to past samples,
    // nearest first.
    return {1.0, -1.2, 0.85, -0.52, 0.31, -0.18, 0.12, -0.08, 0.05, -0.03, 0.02};
}

// ---- high-pass filters ------------------------------------------------------------------------

TEST(Preprocess, SilenceStaysSilentWithZeroState)
{
    second_order_state state;
    state = second_order_state{};
    std::array<double, frame_length> frame{};
    preprocess(state, frame.data(), frame_length);
    for (const double v : frame) {
        EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(state.x1, 0.0);
    EXPECT_EQ(state.x2, 0.0);
    EXPECT_EQ(state.y1, 0.0);
    EXPECT_EQ(state.y2, 0.0);
}

TEST(Preprocess, TinyOutputIsFlushedButInputIsKept)
{
    for (const double input : {1e-5, -1e-5}) {
        SCOPED_TRACE(input);
        second_order_state state;
        state = second_order_state{};
        double v = input;  // output magnitude 0.93e-5, below the threshold
        preprocess(state, &v, 1);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(state.y1, 0.0);
        // The record keeps the raw input, so the feedforward terms of the next samples still see
        // it although the output became zero.
        EXPECT_EQ(state.x1, input);
    }
}

TEST(Preprocess, OutputAtThresholdPassesUnchanged)
{
    for (const double target : {filter_flush_threshold, -filter_flush_threshold}) {
        SCOPED_TRACE(target);
        const double input = target / preprocess_gain;
        // Dividing and multiplying back can miss by a rounding step. Without this guard, a target
        // just under the threshold would be flushed and the test would fail for the wrong reason.
        ASSERT_EQ(preprocess_gain * input, target) << "input does not hit the threshold exactly";
        second_order_state state;
        state = second_order_state{};
        double v = input;
        preprocess(state, &v, 1);
        // The flush uses a strict comparison, so a magnitude equal to the threshold survives with
        // either sign.
        EXPECT_EQ(v, target);
        EXPECT_EQ(state.y1, target);
    }
}

TEST(Preprocess, FirstOutputsFollowTheDifferenceEquation)
{
    second_order_state state;
    state = second_order_state{};
    double v[3] = {1000.0, 0.0, 0.0};
    preprocess(state, v, 3);
    // Worked through, the impulse of 1000 gives about 927.27, then 1767.34 - 1854.49 = -87.16,
    // then -166.12 - 845.12 + 927.27 = -83.97.
    const double y0 = preprocess_gain * 1000.0;
    const double y1 = 1.9059465 * y0 + -1.8544941 * 1000.0;
    const double y2 = 1.9059465 * y1 + -0.9114024 * y0 + 0.92727435 * 1000.0;
    EXPECT_EQ(v[0], y0);
    // From here on a few units in the last place are allowed, because the expected sums add their
    // terms in another order than the filter.
    EXPECT_DOUBLE_EQ(v[1], y1);
    EXPECT_DOUBLE_EQ(v[2], y2);
}

// The filter's purpose: a DC offset drops by about 40 dB while the speech band passes.
TEST(Preprocess, RemovesDcAndPassesSpeechBand)
{
    second_order_state state;
    state = second_order_state{};
    std::vector<double> dc(8000, 3000.0);
    preprocess(state, dc.data(), static_cast<int>(dc.size()));
    // Looks at the last sample, once the start-up transient has died away. The coefficients give a
    // gain of about 0.01 at DC, so roughly 30 of the 3000 remain, under the limit of 60.
    EXPECT_LT(std::fabs(dc.back()), 0.02 * 3000.0);

    // Clears the record, so the settled DC offset does not leak into the tone measurement.
    state = second_order_state{};
    std::vector<double> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 1000.0 * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / 8000.0);
    }
    preprocess(state, tone.data(), static_cast<int>(tone.size()));
    double peak = 0.0;
    // Skips the first half, where the filter's transient would distort the peak.
    for (std::size_t i = 4000; i < tone.size(); ++i) {
        peak = std::fmax(peak, std::fabs(tone[i]));
    }
    EXPECT_NEAR(peak, 1000.0, 50.0);
}

// Gives the template below an initializer with the signature it expects for this state type.
void clear_state(second_order_state& state)
{
    state = second_order_state{};
}

// Filters one signal whole and in two pieces and demands equal output. The second piece can only
// match if the record left by the first holds the full filter history. Any state type works that
// comes with an initializer and an in-place filter of these signatures.
template <typename State, void (*Init)(State&), void (*Filter)(State&, double*, int)>
void expect_split_calls_match_one_call()
{
    const std::vector<double> input = g729_test::uniform_noise(2 * frame_length, 11, 4000.0);
    State whole;
    Init(whole);
    std::vector<double> at_once = input;
    Filter(whole, at_once.data(), 2 * frame_length);

    State parts;
    Init(parts);
    std::vector<double> split = input;
    // Cutting at 37 splits the signal inside a frame and into unequal parts, so nothing may depend
    // on calls being a whole frame long.
    Filter(parts, split.data(), 37);
    Filter(parts, split.data() + 37, 2 * frame_length - 37);
    EXPECT_EQ(split, at_once);
}

// The difference equation written out plainly, with the record rewritten every sample.
void plain_preprocess(second_order_state& state, double* signal, int n)
{
    const auto flush = [](double v) { return std::fabs(v) < filter_flush_threshold ? 0.0 : v; };
    for (int i = 0; i < n; ++i) {
        const double input = signal[i];
        // One addition per statement fixes the rounding order. The test compares bytes, so merging
        // or reordering these lines could change the last bit.
        double y = 1.9059465 * state.y1;
        y = y + -0.9114024 * state.y2;
        y = y + 0.92727435 * input;
        y = y + -1.8544941 * state.x1;
        y = y + 0.92727435 * state.x2;
        // The older input must be saved before the newer one is overwritten; the outputs below
        // follow the same order.
        state.x2 = state.x1;
        state.x1 = input;
        state.y2 = state.y1;
        state.y1 = y;
        signal[i] = flush(y);
        state.y1 = flush(state.y1);
        // Matters for the first sample. A starting y1 of 1e-6 is used once unflushed, then moves
        // into y2 and is zeroed here. On later samples y2 comes from an already flushed y1.
        state.y2 = flush(state.y2);
    }
}

// From a record holding unflushed tiny values, through loud noise and then a fade into values
// below the flush threshold.
TEST(Preprocess, MatchesPlainDifferenceEquationFromAnyState)
{
    std::vector<double> input = g729_test::uniform_noise(2 * frame_length, 17, 20000.0);
    for (int i = frame_length; i < 2 * frame_length; ++i) {
        // Scales only the second frame, so the feedback left by the loud first frame has room to
        // decay.
        input[static_cast<std::size_t>(i)] *= 1e-9;
    }
    for (const second_order_state start :
         {second_order_state{0.0, 0.0, 0.0, 0.0}, second_order_state{123.0, -45.5, 1e-6, -3e-6},
          second_order_state{-7.0, 8.0, 678.25, -9.0}}) {
        SCOPED_TRACE(start.y1);
        second_order_state expected_state = start;
        std::vector<double> expected = input;
        plain_preprocess(expected_state, expected.data(), 2 * frame_length);

        second_order_state state = start;
        std::vector<double> output = input;
        preprocess(state, output.data(), 2 * frame_length);
        // Comparing bytes also tells 0.0 from -0.0, which an ordinary equality check would accept
        // as the same.
        EXPECT_EQ(std::memcmp(output.data(), expected.data(), sizeof(double) * output.size()), 0);
        EXPECT_EQ(std::memcmp(&state, &expected_state, sizeof state), 0);
    }
}

TEST(Preprocess, StateCarriesAcrossCalls)
{
    expect_split_calls_match_one_call<second_order_state, clear_state, preprocess>();
}

TEST(Postprocess, StateCarriesAcrossCalls)
{
    expect_split_calls_match_one_call<second_order_state, clear_state, postprocess>();
}

TEST(Postprocess, NothingIsFlushed)
{
    second_order_state state;
    state = second_order_state{};
    double v[2] = {1e-6, 0.0};
    postprocess(state, v, 2);
    EXPECT_EQ(v[0], 0.93980581 * 1e-6);
    // The second output is (1.9330735 x 0.93980581 - 1.8795834) x 1e-6, about -6.3e-8. The
    // preprocessing filter would have zeroed both outputs.
    EXPECT_NE(v[1], 0.0);
    EXPECT_EQ(state.x1, 0.0);
    EXPECT_EQ(state.x2, 1e-6);
}

TEST(Postprocess, FirstOutputsFollowTheDifferenceEquation)
{
    second_order_state state;
    state = second_order_state{};
    double v[2] = {500.0, 0.0};
    postprocess(state, v, 2);
    EXPECT_EQ(v[0], 0.93980581 * 500.0);
    // Gives about 908.36 - 939.79 = -31.43. The terms are added in this order because the
    // comparison is exact.
    EXPECT_EQ(v[1], 1.9330735 * (0.93980581 * 500.0) + -1.8795834 * 500.0);
}

// ---- synthesis and residual filters -----------------------------------------------------------

TEST(SynthesisFilter, ImpulseResponseInPlaceWithMemoryInsideInput)
{
    const lpc_vector a = sample_lpc();
    std::array<double, subframe_length> separate_input{};
    separate_input[0] = 1.0;
    std::array<double, subframe_length> expected{};
    std::array<double, lpc_order> zero_memory{};
    // A run lists the coefficients, input, output, memory and an update flag that says whether the
    // memory is rewritten afterwards.
    synthesis_filter({a.data(), separate_input.data(), expected.data(), zero_memory.data(), false}, subframe_length);

    std::array<double, subframe_length> h{};
    h[0] = 1.0;
    // The ten zeros behind the impulse double as the filter memory. This works only if the memory
    // is read before the outputs overwrite it, and with the update off, since writing the memory
    // back would land inside the response.
    synthesis_filter({a.data(), h.data(), h.data(), &h[1], false}, subframe_length);
    EXPECT_EQ(h, expected);
    EXPECT_EQ(expected[0], 1.0);
    // Feedback taps are subtracted, so the second response value is -(-1.2) x 1.0.
    EXPECT_EQ(expected[1], 1.2);
}

TEST(SynthesisFilter, InPlaceMatchesSeparateArrays)
{
    const lpc_vector a = sample_lpc();
    const std::vector<double> input = g729_test::uniform_noise(frame_length, 3, 100.0);
    // Starts from a non-zero history, so a mistake in handling the memory shows in the first
    // outputs too.
    std::vector<double> memory_a = g729_test::uniform_noise(lpc_order, 4, 50.0);
    std::vector<double> memory_b = memory_a;

    std::vector<double> separate(frame_length);
    synthesis_filter({a.data(), input.data(), separate.data(), memory_a.data(), true}, frame_length);
    std::vector<double> in_place = input;
    synthesis_filter({a.data(), in_place.data(), in_place.data(), memory_b.data(), true}, frame_length);
    EXPECT_EQ(in_place, separate);
    EXPECT_EQ(memory_b, memory_a);
}

// The grouped filterings must give every run exactly what it gets alone: the same outputs bit for
// bit and the same memory, with update on for some runs and off for others, and an in-place run.
TEST(SynthesisFilter, GroupedRunsMatchSeparateFilters)
{
    const lpc_vector a = sample_lpc();
    lpc_vector weighted = a;
    weight_lpc(a.data(), lpc_order, 0.75, weighted.data());
    // The middle run uses different coefficients from its neighbours, so a grouped filter that
    // mixed up its runs would give wrong outputs.
    const lpc_vector* filters[3] = {&a, &weighted, &a};
    const bool updates[3] = {true, false, true};
    for (const int n : {subframe_length, frame_length}) {
        std::vector<double> input[3];
        std::vector<double> memory[3];
        std::vector<double> expected[3];
        std::vector<double> expected_memory[3];
        for (int r = 0; r < 3; ++r) {
            input[r] = g729_test::uniform_noise(n, 10 + r, 1000.0);
            memory[r] = g729_test::uniform_noise(lpc_order, 20 + r, 300.0);
            expected[r].assign(n, 0.0);
            // The reference works on a copy, leaving the seeded memory as the common starting
            // point for the grouped runs below.
            expected_memory[r] = memory[r];
            synthesis_filter(
                {filters[r]->data(), input[r].data(), expected[r].data(), expected_memory[r].data(), updates[r]}, n);
        }

        std::vector<double> pair_memory[2] = {memory[0], memory[1]};
        std::vector<double> pair_out[2] = {std::vector<double>(n), input[1]};  // the second runs in place
        synthesis_filter_pair(
            {a.data(), input[0].data(), pair_out[0].data(), pair_memory[0].data(), updates[0]},
            {weighted.data(), pair_out[1].data(), pair_out[1].data(), pair_memory[1].data(), updates[1]}, n);
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(pair_out[r], expected[r]) << "pair run " << r << ", n " << n;
            // For the run with its update off, the expected memory is the untouched seed, so this
            // also catches an unwanted write.
            EXPECT_EQ(pair_memory[r], expected_memory[r]) << "pair run " << r << ", n " << n;
        }

        std::vector<double> triple_memory[3] = {memory[0], memory[1], memory[2]};
        std::vector<double> triple_out[3] = {std::vector<double>(n), std::vector<double>(n), input[2]};
        synthesis_run runs[3];
        for (int r = 0; r < 3; ++r) {
            // The third run takes its input from its own output buffer, which was filled with that
            // input above.
            const double* x = r == 2 ? triple_out[r].data() : input[r].data();
            runs[r] = {filters[r]->data(), x, triple_out[r].data(), triple_memory[r].data(), updates[r]};
        }
        synthesis_filter_triple(runs[0], runs[1], runs[2], n);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(triple_out[r], expected[r]) << "triple run " << r << ", n " << n;
            EXPECT_EQ(triple_memory[r], expected_memory[r]) << "triple run " << r << ", n " << n;
        }
    }
}

TEST(SynthesisFilter, SplitCallsWithUpdateMatchOneCall)
{
    const lpc_vector a = sample_lpc();
    const std::vector<double> input = g729_test::uniform_noise(frame_length, 5, 100.0);
    std::vector<double> memory_whole(lpc_order, 0.0);
    std::vector<double> whole(frame_length);
    synthesis_filter({a.data(), input.data(), whole.data(), memory_whole.data(), true}, frame_length);

    // Pieces shorter than the memory exercise the mixing of old memory and new outputs.
    std::vector<double> memory_split(lpc_order, 0.0);
    std::vector<double> split(frame_length);
    int done = 0;
    // After the first piece the memory should hold seven old values and three new outputs; after
    // the second it has been fully replaced. The later pieces are longer than the memory.
    for (const int piece : {3, 7, 30, 40}) {
        synthesis_filter({a.data(), input.data() + done, split.data() + done, memory_split.data(), true}, piece);
        done += piece;
    }
    ASSERT_EQ(done, frame_length);
    EXPECT_EQ(split, whole);
    EXPECT_EQ(memory_split, memory_whole);
    for (int k = 0; k < lpc_order; ++k) {
        // The memory ends as the last ten outputs, oldest first. Plain equality holds here because
        // none of those outputs is small enough to be flushed.
        EXPECT_EQ(memory_whole[k], whole[frame_length - lpc_order + k]);
    }
}

TEST(SynthesisFilter, MemoryUpdateFlushesTinyValuesOnly)
{
    // A zero filter passes x straight through, so the outputs are chosen exactly.
    const lpc_vector a{1.0};
    // The memory covers the last ten outputs, so entry k comes from y[70 + k]: x[72] lands in
    // entry 2 and x[79] in entry 9.
    std::array<double, frame_length> x{};
    x[72] = 1e-5;
    x[73] = -1e-5;
    x[74] = filter_flush_threshold;
    x[75] = -filter_flush_threshold;
    x[76] = 1.5e-5;
    x[79] = 7.0;
    std::array<double, frame_length> y{};
    std::array<double, lpc_order> memory{};
    synthesis_filter({a.data(), x.data(), y.data(), memory.data(), true}, frame_length);

    EXPECT_EQ(y, x) << "outputs are never flushed";
    const std::array<double, lpc_order> expected = {0.0, 0.0, 0.0, 0.0, filter_flush_threshold, -filter_flush_threshold,
                                                    0.0, 0.0, 0.0, 7.0};
    EXPECT_EQ(memory, expected);
}

TEST(SynthesisFilter, ZeroLengthWithUpdateOnlyFlushesMemory)
{
    const lpc_vector a = sample_lpc();
    std::array<double, lpc_order> memory = {1.0, 1e-5, -3.0, -1e-7, 2e-5, 0.5, -1.9e-5, 4.0, 5.0, 6.0};
    // With no samples the input and output pointers may be null, yet the update still runs over
    // the old memory.
    synthesis_filter({a.data(), nullptr, nullptr, memory.data(), true}, 0);
    // 1.9e-5 is cleared while 2e-5 stays, which brackets the flush threshold between the two.
    const std::array<double, lpc_order> expected = {1.0, 0.0, -3.0, 0.0, 2e-5, 0.5, 0.0, 4.0, 5.0, 6.0};
    EXPECT_EQ(memory, expected);
}

TEST(SynthesisFilter, ShortBlockShiftsOldMemoryInFront)
{
    const lpc_vector a{1.0};
    std::array<double, lpc_order> memory = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const double x[3] = {11, 12, 13};
    double y[3];
    synthesis_filter({a.data(), x, y, memory.data(), true}, 3);
    // Three new outputs push out the three oldest values, and the seven that remain move to the
    // front.
    const std::array<double, lpc_order> expected = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(memory, expected);
}

TEST(SynthesisFilter, UpdateOffLeavesMemoryAlone)
{
    const lpc_vector a = sample_lpc();
    // The last value would be flushed by an update, so its survival shows that the flush is
    // skipped too.
    const std::array<double, lpc_order> original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1e-6};
    std::array<double, lpc_order> memory = original;
    const std::vector<double> x = g729_test::uniform_noise(frame_length, 6, 10.0);
    std::vector<double> y(frame_length);
    synthesis_filter({a.data(), x.data(), y.data(), memory.data(), false}, frame_length);
    EXPECT_EQ(memory, original);
}

// Memory element 9 is the most recent output: it pairs with a[1].
TEST(SynthesisFilter, MemoryIsOldestFirst)
{
    lpc_vector a{};
    a[1] = 0.5;
    a[10] = 0.25;
    std::array<double, lpc_order> memory = {8, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const double x[1] = {10.0};
    double y[1];
    synthesis_filter({a.data(), x, y, memory.data(), false}, 1);
    // Gives 10 - 1 - 2 = 7, with a[10] meeting the oldest value in memory[0]. The input counts in
    // full although a[0] is zero here, so the leading tap is taken as 1 and not read from the
    // array.
    EXPECT_EQ(y[0], 10.0 - 0.5 * 2.0 - 0.25 * 8.0);
}

// The feedback terms are subtracted one by one in tap order; a grouped sum would give 1.
TEST(SynthesisFilter, SubtractsTapsInOrder)
{
    lpc_vector a{};
    a[1] = 1e16;
    a[2] = -1e16;
    std::array<double, lpc_order> memory{};
    memory[9] = 1.0;
    memory[8] = 1.0;
    const double x[1] = {1.0};
    double y[1];
    synthesis_filter({a.data(), x, y, memory.data(), false}, 1);
    // Doubles near 1e16 are 2 apart, so 1 - 1e16 rounds to -1e16 and the 1 is lost before the
    // second tap restores the large part.
    EXPECT_EQ(y[0], (1.0 - 1e16) + 1e16);
    EXPECT_EQ(y[0], 0.0);
}

TEST(ResidualFilter, AddsTapsInOrderOntoTheSample)
{
    lpc_vector a{};
    a[1] = 1e16;
    a[2] = -1e16;
    std::array<double, lpc_order + 1> x{};
    x[8] = 1.0;   // x[-2]
    x[9] = 1.0;   // x[-1]
    x[10] = 1.0;  // x[0]
    double y[1];
    // The filter reads behind the pointer it is given, so the pointer has to sit lpc_order samples
    // into the array.
    residual_filter(a.data(), &x[lpc_order], y, 1, g729::generic_kernels::kernels);
    // Same rounding trap as for synthesis, but with the opposite sign: the residual filter adds
    // its taps.
    EXPECT_EQ(y[0], (1.0 + 1e16) + -1e16);
    EXPECT_EQ(y[0], 0.0);
}

TEST(ResidualFilter, ReadsTenSamplesOfHistory)
{
    lpc_vector a{};
    a[10] = 0.5;
    std::array<double, lpc_order + 2> x{};
    x[0] = 4.0;  // x[-10]
    x[1] = 6.0;  // x[-9]
    x[10] = 1.0;
    x[11] = 2.0;
    double y[2];
    residual_filter(a.data(), &x[lpc_order], y, 2, g729::generic_kernels::kernels);
    EXPECT_EQ(y[0], 1.0 + 0.5 * 4.0);
    // The second output reaches back ten samples from x[1], to x[-9], so the history window must
    // slide along with the output.
    EXPECT_EQ(y[1], 2.0 + 0.5 * 6.0);
}

// A(z) followed by 1/A(z), each with the right history, gives back the signal.
TEST(ResidualFilter, SynthesisInvertsIt)
{
    const lpc_vector a = sample_lpc();
    const std::vector<double> signal = g729_test::uniform_noise(lpc_order + frame_length, 8, 1000.0);
    std::vector<double> residual(frame_length);
    residual_filter(a.data(), signal.data() + lpc_order, residual.data(), frame_length, g729::generic_kernels::kernels);

    // Inversion needs the same ten past samples that the residual filter read. They are already
    // oldest first, so they are copied unchanged.
    std::vector<double> memory(signal.begin(), signal.begin() + lpc_order);
    std::vector<double> rebuilt(frame_length);
    synthesis_filter({a.data(), residual.data(), rebuilt.data(), memory.data(), true}, frame_length);
    for (int i = 0; i < frame_length; ++i) {
        // A tolerance is needed because the additions and subtractions are rounded separately and
        // need not cancel to the last bit.
        EXPECT_NEAR(rebuilt[i], signal[lpc_order + i], 1e-9) << i;
    }
}

// ---- bandwidth expansion and vectors ----------------------------------------------------------

TEST(WeightLpc, PowersBuiltBySuccessiveMultiplication)
{
    const lpc_vector a = sample_lpc();
    for (const double gamma : {0.75, 0.94, 0.55, 0.7}) {
        SCOPED_TRACE(gamma);
        lpc_vector ap{};
        weight_lpc(a.data(), lpc_order, gamma, ap.data());
        EXPECT_EQ(ap[0], a[0]);
        double power = 1.0;
        for (int i = 1; i <= lpc_order; ++i) {
            // A running product, not a call to pow, whose last bit could differ. For 0.75 the
            // powers start 0.75, 0.5625, 0.421875, so the tap 0.85 becomes 0.478125.
            power = i == 1 ? gamma : power * gamma;
            EXPECT_EQ(ap[i], a[i] * power) << i;
        }
    }
}

// The powers folded when compiling are the run-time products, bit for bit: a compiler that
// rounded a constant product differently would show here, for the factors the postfilter folds.
TEST(WeightLpc, CompiledPowersMatchTheRunTimeProducts)
{
    // Declaring the weights constexpr forces the powers to be computed at compile time, which is
    // what the comparison needs on one side.
    constexpr lpc_weights numerator = make_lpc_weights(0.55);
    constexpr lpc_weights denominator = make_lpc_weights(0.7);
    const lpc_vector a = sample_lpc();
    for (const auto& [gamma, weights] : {std::pair{0.55, numerator}, std::pair{0.7, denominator}}) {
        SCOPED_TRACE(gamma);
        lpc_vector expected{};
        weight_lpc(a.data(), lpc_order, gamma, expected.data());
        lpc_vector folded{};
        weight_lpc(a.data(), weights, folded.data());
        EXPECT_EQ(std::memcmp(folded.data(), expected.data(), sizeof(double) * folded.size()), 0);
    }
}

TEST(WeightLpc, InPlace)
{
    const lpc_vector a = sample_lpc();
    lpc_vector separate{};
    weight_lpc(a.data(), lpc_order, 0.75, separate.data());
    lpc_vector in_place = a;
    // Input and output may be the same array, because each result depends on the tap at its own
    // index.
    weight_lpc(in_place.data(), lpc_order, 0.75, in_place.data());
    EXPECT_EQ(in_place, separate);
}

TEST(Vectors, CopyShiftsHistoryDownInPlace)
{
    std::array<double, 154 + frame_length> history{};
    for (std::size_t i = 0; i < history.size(); ++i) {
        history[i] = static_cast<double>(i);
    }
    // Source and destination overlap, since the shift of 80 is shorter than the 154 values moved.
    // The copy has to behave as if it ran from the lowest index up; a plain copy from the top down
    // would overwrite entries 80 to 153 before reading them.
    copy_vector(&history[frame_length], &history[0], 154);
    for (int i = 0; i < 154; ++i) {
        EXPECT_EQ(history[i], static_cast<double>(i + frame_length)) << i;
    }
    for (std::size_t i = 154; i < history.size(); ++i) {
        EXPECT_EQ(history[i], static_cast<double>(i)) << "tail must stay";
    }
}

TEST(Vectors, NonPositiveLengthsTouchNothing)
{
    std::array<double, 4> v = {1, 2, 3, 4};
    const std::array<double, 4> w = {5, 6, 7, 8};
    // A negative length must count as nothing to do, not turn into a huge unsigned size.
    for (const int n : {0, -1, -80}) {
        zero_vector(v.data(), n);
        copy_vector(w.data(), v.data(), n);
    }
    EXPECT_EQ(v, (std::array<double, 4>{1, 2, 3, 4}));
    // A positive length shows that the helper does write, and that it stops right after the third
    // element.
    zero_vector(v.data(), 3);
    EXPECT_EQ(v, (std::array<double, 4>{0, 0, 0, 4}));
}

}  // namespace
}  // namespace g729
