/*
 * Tests the decoding of spectral frequencies from the bottom up. Rearrangement and stabilization
 * are checked against worked vectors, then the operations on the predictor memory against explicit
 * sums. The frame decoder is finally compared with results rebuilt from those same operations. Two
 * objects carry data between frames: the decoder state, with the last frequencies and predictor
 * choice, and the predictor memory, with past residuals. Both have to be reset before the first
 * frame, and an erased frame updates the memory as well.
 */
#include "codec/common/lsp_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "codec/common/codec_params.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/lsp_predictor.h"

namespace g729 {
namespace {

using lsf_vector = std::array<double, lpc_order>;

// Copies a raw table or memory row into a std::array, so that whole rows can be compared with ==.
// The pointer must have lpc_order readable values behind it.
lsf_vector to_array(const double* v)
{
    lsf_vector out{};
    for (int j = 0; j < lpc_order; ++j) {
        out[j] = v[j];
    }
    return out;
}

// The decoder delivers cosines while the expected values are built as frequencies; this converts
// the latter so that both can be compared exactly.
lsf_vector cosines(const lsf_vector& lsf)
{
    lsf_vector lsp{};
    lsf_to_lsp(lsf.data(), lsp.data(), lpc_order);
    return lsp;
}

// Fills the history with unrelated values, so that a swapped, repeated or skipped row shows up in
// the result. The same seed gives the same memory.
lsp_predictor_memory random_memory(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(0.1, 3.0);
    lsp_predictor_memory memory{};
    for (auto& row : memory.rows) {
        for (double& v : row) {
            v = dist(rng);
        }
    }
    return memory;
}

// ---- rearrangement and stability --------------------------------------------------------------

struct rearrange_case {
    const char* name;
    lsf_vector input;
    // The least spacing wanted between neighbours. A closer pair is set to its midpoint plus and
    // minus half of this: 1 and 1.0625 with gap 0.125 have midpoint 1.03125 and become 0.96875 and
    // 1.09375.
    double gap;
    lsf_vector expected;
};

class RearrangeLsf : public ::testing::TestWithParam<rearrange_case> {};

// One upward pass, where each step sees what the step before it left. In the cascade case 1, 1, 1
// first becomes 0.9375, 1.0625, 1; the next pair then becomes 0.96875, 1.09375. The first two end
// up 0.03125 apart, less than the gap.
TEST_P(RearrangeLsf, OnePassOfSymmetricMoves)
{
    const rearrange_case& c = GetParam();
    lsf_vector buf = c.input;
    rearrange_lsf(buf.data(), c.gap);
    EXPECT_EQ(buf, c.expected);
}

// Dyadic values and gaps keep every step exact.
INSTANTIATE_TEST_SUITE_P(
    Cases, RearrangeLsf,
    ::testing::Values(rearrange_case{"well_spaced",
                                     {0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5},
                                     0.125,
                                     {0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5}},
                      rearrange_case{"exactly_gap_apart_stays",
                                     {0.25, 0.375, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5},
                                     0.125,
                                     {0.25, 0.375, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5}},
                      rearrange_case{"close_pair_moves_about_midpoint",
                                     {0.25, 0.5, 0.75, 1, 1.0625, 1.5, 1.75, 2, 2.25, 2.5},
                                     0.125,
                                     {0.25, 0.5, 0.75, 0.96875, 1.09375, 1.5, 1.75, 2, 2.25, 2.5}},
                      rearrange_case{"out_of_order_pair",
                                     {0.25, 0.5, 0.75, 1.125, 1, 1.5, 1.75, 2, 2.25, 2.5},
                                     0.125,
                                     {0.25, 0.5, 0.75, 1, 1.125, 1.5, 1.75, 2, 2.25, 2.5}},
                      // the second step moves the upper value of the first pair again; no second pass repairs it
                      rearrange_case{"cascade_is_single_pass",
                                     {0.25, 0.5, 1, 1, 1, 1.5, 1.75, 2, 2.25, 2.5},
                                     0.125,
                                     {0.25, 0.5, 0.9375, 0.96875, 1.09375, 1.5, 1.75, 2, 2.25, 2.5}}),
    [](const ::testing::TestParamInfo<rearrange_case>& tested) { return std::string(tested.param.name); });

struct stabilize_case {
    const char* name;
    lsf_vector input;
    lsf_vector expected;
};

class StabilizeLsf : public ::testing::TestWithParam<stabilize_case> {};

// The expected vectors pin down the order of the steps: one pass of swaps, the floor of 0.005 on
// the first value, a spacing of 0.0392 carried upwards, and last the ceiling of 3.135. In the
// cascade case 0.21 is lifted to 0.2392, which in turn lifts 0.22 to 0.2784 and 0.23 to 0.3176.
// The tolerance covers the rounding of these decimal sums.
TEST_P(StabilizeLsf, Corrects)
{
    const stabilize_case& c = GetParam();
    lsf_vector lsf = c.input;
    stabilize_lsf(lsf.data());
    for (int j = 0; j < lpc_order; ++j) {
        EXPECT_NEAR(lsf[j], c.expected[j], 1e-12) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StabilizeLsf,
    ::testing::Values(stabilize_case{"valid_vector_unchanged",
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9},
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9}},
                      stabilize_case{"swapped_pair_put_back",
                                     {0.2, 0.8, 0.5, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9},
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9}},
                      // one bubble pass carries 1.0 up, leaving 0.8 ahead of 0.6; spacing then lifts 0.6
                      stabilize_case{"single_pass_does_not_sort",
                                     {1.0, 0.8, 0.6, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9},
                                     {0.8, 0.8392, 1.0, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9}},
                      stabilize_case{"floor_on_first",
                                     {0.001, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9},
                                     {0.005, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9}},
                      stabilize_case{"spacing_cascades",
                                     {0.2, 0.21, 0.22, 0.23, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9},
                                     {0.2, 0.2392, 0.2784, 0.3176, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9}},
                      stabilize_case{"ceiling_on_last",
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.9, 3.14},
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.9, 3.135}},
                      // spacing pushes the last value over the ceiling; the clamp then breaks the spacing
                      stabilize_case{"ceiling_after_spacing",
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 3.11, 3.12},
                                     {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 3.11, 3.135}}),
    [](const ::testing::TestParamInfo<stabilize_case>& tested) { return std::string(tested.param.name); });

// The clamp stores the limit itself, so no tolerance is needed, however far above it the value
// was.
TEST(StabilizeLsf, CeilingIsExact)
{
    lsf_vector lsf = {0.2, 0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 3.5};
    stabilize_lsf(lsf.data());
    EXPECT_EQ(lsf[9], 3.135);
}

// ---- predictor memory -------------------------------------------------------------------------

TEST(PredictorMemory, ResetFillsEveryRowWithInitialLsf)
{
    // Starts from random rows, so a row that the reset misses cannot hold the right values by
    // chance.
    lsp_predictor_memory memory = random_memory(1);
    reset_predictor_memory(memory);
    for (const auto& row : memory.rows) {
        EXPECT_EQ(to_array(row), to_array(initial_lsf));
    }
}

// Row 0 is the newest residual. Each push moves the rows one place on and drops the oldest, so the
// comparison needs a copy taken beforehand.
TEST(PredictorMemory, PushShiftsOneFrame)
{
    lsp_predictor_memory memory = random_memory(2);
    const lsp_predictor_memory before = memory;
    const lsf_vector residual = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    push_predictor_memory(memory, residual.data());
    EXPECT_EQ(to_array(memory.rows[0]), residual);
    for (int k = 1; k < ma_predictor_order; ++k) {
        EXPECT_EQ(to_array(memory.rows[k]), to_array(before.rows[k - 1])) << k;
    }
}

TEST(PredictorMemory, ComposeAccumulatesLeftToRight)
{
    const lsp_predictor_memory memory = random_memory(3);
    const lsf_vector residual = {0.01, -0.02, 0.03, 0.1, -0.05, 0.07, 0.2, -0.1, 0.0, 0.04};
    for (int p = 0; p < 2; ++p) {
        lsf_vector lsf{};
        compose_lsf(memory, residual.data(), ma_predictor[p], ma_predictor_sum[p], lsf.data());
        for (int j = 0; j < lpc_order; ++j) {
            // The sum is written step by step because floating-point addition depends on its
            // order. The scaled residual comes first, then the rows from newest to oldest; another
            // order could differ in the last bit and fail the exact comparison.
            double expected = residual[j] * ma_predictor_sum[p][j];
            expected = expected + ma_predictor[p][0][j] * memory.rows[0][j];
            expected = expected + ma_predictor[p][1][j] * memory.rows[1][j];
            expected = expected + ma_predictor[p][2][j] * memory.rows[2][j];
            expected = expected + ma_predictor[p][3][j] * memory.rows[3][j];
            EXPECT_EQ(lsf[j], expected) << p << " " << j;
        }
    }
}

// The tabulated sums and inverses agree to single precision, so the two operations undo each other.
TEST(PredictorMemory, ResidualUndoesCompose)
{
    const lsp_predictor_memory memory = random_memory(4);
    const lsf_vector residual = {0.21, 0.32, 0.53, 0.74, 0.95, 1.16, 1.37, 1.58, 1.79, 2.0};
    for (int p = 0; p < 2; ++p) {
        lsf_vector lsf{};
        compose_lsf(memory, residual.data(), ma_predictor[p], ma_predictor_sum[p], lsf.data());
        lsf_vector back{};
        predictor_residual(memory, lsf.data(), ma_predictor[p], ma_predictor_sum_inv[p], back.data());
        for (int j = 0; j < lpc_order; ++j) {
            EXPECT_NEAR(back[j], residual[j], 1e-6) << p << " " << j;
        }
    }
}

// Fixes which intermediate result goes where. The memory receives the codebook sum after
// rearrangement, while the returned frequencies are additionally predicted and stabilized. Storing
// the stabilized vector instead would alter the prediction of later frames.
TEST(PredictorMemory, ReconstructPushesTheRearrangedResidual)
{
    // Rows whose plain sum has a pair out of order, so the rearrangement matters.
    const double* stage1 = lsf_stage1_codebook[0];
    const double* lower = lsf_stage2_codebook[0];
    const double* upper = lsf_stage2_codebook[4];
    lsp_predictor_memory memory = random_memory(5);
    const lsp_predictor_memory before = memory;

    lsf_vector lsf{};
    reconstruct_lsf(memory, stage1, lower, upper, ma_predictor[1], ma_predictor_sum[1], lsf.data());

    lsf_vector buf{};
    for (int j = 0; j < lpc_order; ++j) {
        // The first five values take their correction from one second-stage row and the last five
        // from another. Both rows are indexed by j itself, so the upper half reads entries 5 to 9.
        buf[j] = stage1[j] + (j < 5 ? lower[j] : upper[j]);
    }
    const lsf_vector plain_sum = buf;
    // Two passes with a shrinking gap; the wider one has to run first. Since one pass can leave a
    // pair too close, as in the cascade case above, the second can still move values.
    rearrange_lsf(buf.data(), 0.0012);
    rearrange_lsf(buf.data(), 0.0006);
    // Makes sure that the chosen rows really trigger a rearrangement; otherwise the check below
    // could not tell the rearranged residual from the plain sum.
    ASSERT_NE(buf, plain_sum);
    EXPECT_EQ(to_array(memory.rows[0]), buf);
    for (int k = 1; k < ma_predictor_order; ++k) {
        EXPECT_EQ(to_array(memory.rows[k]), to_array(before.rows[k - 1])) << k;
    }

    lsf_vector expected{};
    // Uses the copy from before the push: a frame is predicted from earlier residuals, and its own
    // must not yet be among them.
    compose_lsf(before, buf.data(), ma_predictor[1], ma_predictor_sum[1], expected.data());
    stabilize_lsf(expected.data());
    EXPECT_EQ(lsf, expected);
}

// ---- the decoder ------------------------------------------------------------------------------

class LspDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
    }

    // Also called within tests to start a case afresh. State and memory are separate objects, and
    // resetting just one would let the earlier frames leak into the next result.
    void reset()
    {
        reset_lsp_decoder(state);
        reset_predictor_memory(predictor);
    }

    // Decodes one frame and advances both state and predictor, so the order of calls within a test
    // matters.
    lsf_vector decode(int l0_l1, int l2_l3, bool erased)
    {
        lsf_vector lsp{};
        decode_lsp(state, predictor, l0_l1, l2_l3, erased, lsp.data());
        return lsp;
    }

    lsp_decoder_state state{};
    lsp_predictor_memory predictor{};
};

TEST_F(LspDecoderTest, ResetState)
{
    EXPECT_EQ(state.last_predictor, 0);
    EXPECT_EQ(to_array(state.last_lsf), to_array(initial_lsf));
    for (const auto& row : predictor.rows) {
        EXPECT_EQ(to_array(row), to_array(initial_lsf));
    }
}

struct index_case {
    int l0;
    int l1;
    int l2;
    int l3;
};

// The first good frame predicts from four rows of initial_lsf, with the indices taken from the
// bit fields of the two words.
TEST_F(LspDecoderTest, GoodFrameUsesTheIndexedRows)
{
    for (const index_case c :
         {index_case{0, 0, 0, 0}, index_case{1, 77, 3, 29}, index_case{0, 127, 31, 31}, index_case{1, 5, 30, 1}}) {
        SCOPED_TRACE(testing::Message() << c.l0 << " " << c.l1 << " " << c.l2 << " " << c.l3);
        reset();
        // The first word holds l0 in bit 7 and l1 in the seven bits below; the second holds l2 in
        // bits 5 to 9 and l3 in the low five. The case 1, 77, 3, 29 gives the words 205 and 125.
        const lsf_vector lsp = decode((c.l0 << 7) | c.l1, (c.l2 << 5) | c.l3, 0);

        lsp_predictor_memory memory{};
        reset_predictor_memory(memory);
        lsf_vector lsf{};
        reconstruct_lsf(memory, lsf_stage1_codebook[c.l1], lsf_stage2_codebook[c.l2], lsf_stage2_codebook[c.l3],
                        ma_predictor[c.l0], ma_predictor_sum[c.l0], lsf.data());
        EXPECT_EQ(lsp, cosines(lsf));
        EXPECT_EQ(to_array(state.last_lsf), lsf);
        EXPECT_EQ(state.last_predictor, c.l0);
        EXPECT_EQ(to_array(predictor.rows[0]), to_array(memory.rows[0]));
    }
}

TEST_F(LspDecoderTest, HighBitsOfTheWordsAreIgnored)
{
    // 0xb5 stands for l0 = 1 and l1 = 53, 0x2c7 for l2 = 22 and l3 = 7. The added masks set bits 8
    // to 14 of the first word and bits 10 to 14 of the second, all above the index fields.
    const lsf_vector plain = decode(0xb5, 0x2c7, 0);
    const lsp_decoder_state after_plain = state;
    const lsp_predictor_memory predictor_after_plain = predictor;
    reset();
    const lsf_vector noisy = decode(0xb5 | 0x7f00, 0x2c7 | 0x7c00, 0);
    EXPECT_EQ(noisy, plain);
    EXPECT_EQ(state.last_predictor, after_plain.last_predictor);
    EXPECT_EQ(to_array(predictor.rows[0]), to_array(predictor_after_plain.rows[0]));
}

TEST_F(LspDecoderTest, ErasureAfterResetRepeatsInitialSpectrum)
{
    const lsf_vector lsp = decode(0, 0, 1);
    EXPECT_EQ(lsp, cosines(to_array(initial_lsf)));

    lsp_predictor_memory memory{};
    reset_predictor_memory(memory);
    lsf_vector residual{};
    // A lost frame has no residual of its own, so the memory gets the one that would have produced
    // the repeated frequencies under the last predictor. As the rows all equal initial_lsf, this
    // residual comes out as initial_lsf too, apart from the rounding of the tables.
    predictor_residual(memory, initial_lsf, ma_predictor[0], ma_predictor_sum_inv[0], residual.data());
    EXPECT_EQ(to_array(predictor.rows[0]), residual);
    for (int j = 0; j < lpc_order; ++j) {
        EXPECT_NEAR(residual[j], initial_lsf[j], 1e-6) << j;
    }
    for (int k = 1; k < ma_predictor_order; ++k) {
        EXPECT_EQ(to_array(predictor.rows[k]), to_array(initial_lsf)) << k;
    }
}

TEST_F(LspDecoderTest, ErasureRunRepeatsLastGoodFrameUnderItsPredictor)
{
    const lsf_vector good = decode((1 << 7) | 40, (12 << 5) | 7, 0);
    const lsf_vector last_lsf = to_array(state.last_lsf);

    // Taken after the good frame and advanced along with the decoder, so errors in the history
    // would accumulate over the run instead of staying hidden.
    lsp_predictor_memory expected_memory = predictor;
    // The helper takes a bool, so each of these values arrives as true and the loop is a run of
    // three losses.
    for (const int erased : {1, 2, -1}) {
        SCOPED_TRACE(erased);
        // The indices of an erased frame are garbage and must not matter.
        const lsf_vector repeated = decode(0x55, 0x1aa, erased);
        EXPECT_EQ(repeated, good);
        lsf_vector residual{};
        // The residual has to be worked out before the push, from the history the decoder had at
        // that moment. Bit 7 of the garbage word 0x55 is 0, so a decoder that took its predictor
        // from there would use set 0 instead of 1 and miss this result.
        predictor_residual(expected_memory, last_lsf.data(), ma_predictor[1], ma_predictor_sum_inv[1], residual.data());
        push_predictor_memory(expected_memory, residual.data());
        for (int k = 0; k < ma_predictor_order; ++k) {
            EXPECT_EQ(to_array(predictor.rows[k]), to_array(expected_memory.rows[k])) << k;
        }
        EXPECT_EQ(state.last_predictor, 1);
        EXPECT_EQ(to_array(state.last_lsf), last_lsf);
    }
}

// Long random stream with losses: the output always describes a stable, ordered filter.
TEST_F(LspDecoderTest, RandomStreamStaysStable)
{
    std::mt19937 rng(4242);
    for (int frame = 0; frame < 5000; ++frame) {
        // Loses about one frame in seven, so that runs of good frames and repeated ones alternate
        // and the history mixes both kinds of residual.
        const int erased = rng() % 7 == 0 ? 1 : 0;
        const lsf_vector lsp = decode(static_cast<int>(rng() & 0xff), static_cast<int>(rng() & 0x3ff), erased);
        lsf_vector lsf{};
        lsp_to_lsf(lsp.data(), lsf.data(), lpc_order);
        // The frequencies are recovered from cosines, so the limits of the stabilization hold only
        // up to the rounding of that round trip.
        ASSERT_GE(lsf[0], 0.005 - 1e-12) << frame;
        ASSERT_LE(lsf[9], 3.135 + 1e-12) << frame;
        for (int j = 1; j < lpc_order; ++j) {
            ASSERT_TRUE(std::isfinite(lsp[j])) << frame;
            // Increasing frequencies mean decreasing cosines, so this is the ordering check, and
            // it covers the last pair too.
            ASSERT_LT(lsp[j], lsp[j - 1]) << frame << " " << j;
        }
        // Leaves out the last pair, because the ceiling is applied after the spacing and may bring
        // the two closer: 3.11 and 3.12 become 3.11 and 3.135, just 0.025 apart.
        for (int j = 1; j < lpc_order - 1; ++j) {
            ASSERT_GE(lsf[j] - lsf[j - 1], 0.0392 - 1e-9) << frame << " " << j;
        }
    }
}

}  // namespace
}  // namespace g729
