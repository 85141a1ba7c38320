/*
 * Checks the quantizing and rebuilding of noise-frame spectra against a reference built here from
 * the shared codebooks, maps and LSF helpers. A test spectrum written as frequencies is converted
 * to LSPs, searched by the reference and by the codec, and the chosen indices are then decoded
 * again. The predictor memory ties the steps together: the reference search only reads it, while
 * quantizing and decoding each push one residual, so the reference has to run first. Spectra and
 * memories are compared byte by byte, so the reference decoder must keep its order of
 * floating-point operations.
 */
#include "codec/dtx/sid_lsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codec/common/lsf_tables.h"
#include "codec/common/lsf_weights.h"
#include "codec/common/lsp_conversion.h"
#include "codec/dtx/sid_maps.h"

namespace g729 {
namespace {

// The noise predictor sums as the widened single-precision values, typed independently of the
// codec's own copy.
constexpr double expected_sum[2][10] = {
    {0.23798330128192902, 0.2577897906303406, 0.25040438771247864, 0.2530899941921234, 0.24799339473247528,
     0.25870540738105774, 0.2577897906303406, 0.26560258865356445, 0.2759788930416107, 0.2625812888145447},
    {0.3208838105201721, 0.3785026967525482, 0.39165014028549194, 0.36360979080200195, 0.34935763478279114,
     0.356157124042511, 0.3397381603717804, 0.34520095586776733, 0.36146122217178345, 0.3493637144565582},
};
// Rounded reciprocals of the sums above, for example 1 / 0.237983 = 4.201788. They are typed out
// rather than divided here, because a fresh double division would not give the same rounded
// values.
constexpr double expected_sum_inv[2][10] = {
    {4.201787948608398, 3.8790249824523926, 3.993530035018921, 3.951047897338867, 4.032350063323975, 3.865596055984497,
     3.8790249824523926, 3.7650070190429688, 3.623157024383545, 3.8079779148101807},
    {3.1163928508758545, 2.64198899269104, 2.5532991886138916, 2.7502009868621826, 2.862396478652954,
     2.8077495098114014, 2.9434432983398438, 2.8968634605407715, 2.7665483951568604, 2.8623464107513428},
};
// Scales first-stage distances so that candidates of both predictors can be ranked in one list. A
// raw distance of 1.9 under predictor 0 scores 0.1253 and still beats 1.0 under predictor 1, which
// scores 0.1264.
constexpr double expected_mode_weight[2] = {0.06594207137823105, 0.12644603848457336};

// Holds the indices as coded, not codebook rows: predictor 0 to 1, stage1 0 to 31, stage2 0 to 15.
// The two stage indices must go through the SID maps before they address a codebook.
struct sid_indices {
    int predictor;
    int stage1;
    int stage2;
    bool operator==(const sid_indices& o) const
    {
        return predictor == o.predictor && stage1 == o.stage1 && stage2 == o.stage2;
    }
};

noise_predictor make_predictor()
{
    return sid_noise_predictor;
}

lsp_predictor_memory initial_memory()
{
    lsp_predictor_memory memory{};
    reset_predictor_memory(memory);
    return memory;
}

// The rebuild from indices, step by step from the shared machinery.
void reference_decode(lsp_predictor_memory& memory, const noise_predictor& predictor, const sid_indices& i, double* lsp)
{
    double buf[10];
    for (int j = 0; j < 10; ++j) {
        // One second-stage index selects two rows, one for the lower five coefficients and another
        // for the upper five.
        const int row2 = sid_stage2_map[j < 5 ? 0 : 1][i.stage2];
        buf[j] = lsf_stage1_codebook[sid_stage1_map[i.stage1]][j] + lsf_stage2_codebook[row2][j];
    }
    // Runs before both the composition and the push, so the memory receives the rearranged
    // residual rather than the raw codebook sum.
    rearrange_lsf(buf, 0.0012);
    double lsf[10];
    // Must read the memory before the push below; otherwise the frame would be predicted from its
    // own residual.
    compose_lsf(memory, buf, predictor.coefficients[i.predictor], expected_sum[i.predictor], lsf);
    push_predictor_memory(memory, buf);
    // Changes the composed frequencies after the push, so stabilizing leaves no trace in the
    // predictor memory.
    stabilize_lsf(lsf);
    lsf_to_lsp(lsf, lsp, 10);
}

// The search as described, organised differently: rank all 64 first-stage candidates with a
// stable sort, then search the second stage jointly under the best few (four in the codec).
sid_indices reference_search(const lsp_predictor_memory& memory, const noise_predictor& predictor, const double* lsp,
                             int survivors = 4)
{
    double lsf[10];
    lsp_to_lsf(lsp, lsf, 10);
    lsf[0] = std::max(lsf[0], 0.005);
    for (int j = 1; j < 10; ++j) {
        // Works upwards, so a raised value becomes the floor for its neighbour: 0.005, 0.01, 0.02
        // turns into 0.005, 0.0834, 0.1618.
        if (lsf[j] - lsf[j - 1] < 0.0784) lsf[j] = lsf[j - 1] + 0.0784;
    }
    // The clamp comes after the spacing pass because that pass can lift lsf[9] beyond the limit.
    // With 3.136 and 3.1405 on top, lsf[9] rises to 3.2144, is clamped to 3.135, and lsf[8] then
    // drops to 3.0958.
    lsf[9] = std::min(lsf[9], 3.135);
    if (lsf[8] > lsf[9]) lsf[8] = lsf[9] - 0.0392;
    double w[10];
    // Taken from the conditioned frequencies, so the conditioning affects the second-stage
    // weighting as well as the targets.
    lsf_weights(lsf, w);

    double target[2][10];
    struct candidate {
        double distance;
        int predictor;
        int stage1;
    };
    std::vector<candidate> first;
    for (int p = 0; p < 2; ++p) {
        // Both targets are kept, since the survivors of the first stage may come from either
        // predictor.
        predictor_residual(memory, lsf, predictor.coefficients[p], expected_sum_inv[p], target[p]);
        for (int m = 0; m < 32; ++m) {
            double sum = 0.0;
            for (int j = 0; j < 10; ++j) {
                const double d = target[p][j] - lsf_stage1_codebook[sid_stage1_map[m]][j];
                sum += d * d;
            }
            first.push_back({sum * expected_mode_weight[p], p, m});
        }
    }
    // Stability settles ties by insertion order: the lower predictor first, then the lower stage1
    // index.
    std::stable_sort(first.begin(), first.end(),
                     [](const candidate& a, const candidate& b) { return a.distance < b.distance; });

    sid_indices best{0, 0, 0};
    double best_distance = 1e38;
    // The survivor count may not exceed 64, the 2 x 32 candidates collected above. With four
    // survivors the second stage tries 4 x 16 = 64 combinations.
    for (int q = 0; q < survivors; ++q) {
        const candidate& c = first[q];
        for (int n = 0; n < 16; ++n) {
            double sum = 0.0;
            for (int j = 0; j < 10; ++j) {
                const int row2 = sid_stage2_map[j < 5 ? 0 : 1][n];
                const double r = target[c.predictor][j] - lsf_stage1_codebook[sid_stage1_map[c.stage1]][j];
                const double d = r - lsf_stage2_codebook[row2][j];
                // Squaring the predictor sum turns a residual error into a frequency error. For a
                // sum of 0.238, a residual error of 0.1 is a shift of 0.0238, or about 0.00057
                // squared, before the weight is applied.
                const double v = (expected_sum[c.predictor][j] * expected_sum[c.predictor][j]) * w[j];
                sum += (d * d) * v;
            }
            // The strict comparison keeps the earlier combination on a tie, so a better ranked
            // survivor wins, then a lower n.
            if (sum < best_distance) {
                best_distance = sum;
                best = {c.predictor, c.stage1, n};
            }
        }
    }
    return best;
}

sid_indices indices_of(const codec_params& params)
{
    return {params.slots[slot_sid_predictor], params.slots[slot_sid_lsf_stage1], params.slots[slot_sid_lsf_stage2]};
}

// The searches take LSPs and convert them back, so they see frequencies that went through a round
// trip rather than the exact literals.
std::array<double, 10> lsp_from_lsf(const std::array<double, 10>& lsf)
{
    std::array<double, 10> lsp{};
    lsf_to_lsp(lsf.data(), lsp.data(), 10);
    return lsp;
}

// Noise-like spectra: random increasing frequencies, some of them crowded or at the band edges.
std::vector<std::array<double, 10>> test_spectra()
{
    std::vector<std::array<double, 10>> spectra;
    std::array<double, 10> flat{};
    for (int j = 0; j < 10; ++j) flat[j] = initial_lsf[j];
    spectra.push_back(flat);
    // The close pairs make the spacing pass act at both ends, and the first value lies under the
    // 0.005 floor.
    spectra.push_back({0.0, 0.01, 0.02, 0.5, 0.51, 1.5, 2.0, 2.5, 3.1, 3.14});
    spectra.push_back({0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1});
    spectra.push_back({2.0, 2.2, 2.4, 2.6, 2.8, 3.0, 3.05, 3.1, 3.12, 3.14});
    // lsf[8] above the top clamp: it ends 0.0392 under lsf[9].
    spectra.push_back({0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4, 3.136, 3.1405});
    spectra.push_back({0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.6, 3.14, 3.141});
    spectra.push_back({0.1, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.2, 3.0, 3.1});
    // The fixed seed makes runs repeatable with one standard library. The distribution's algorithm
    // is left to the implementation, so another library may draw other spectra and change the
    // counts the quantizer test relies on.
    std::mt19937 rng(729);
    std::uniform_real_distribution<double> uniform(0.0, 3.14159);
    for (int k = 0; k < 300; ++k) {
        std::array<double, 10> lsf{};
        for (double& f : lsf) f = uniform(rng);
        std::sort(lsf.begin(), lsf.end());
        spectra.push_back(lsf);
    }
    return spectra;
}

TEST(NoisePredictor, IsTheFirstSpeechPredictorAndABlendOfBoth)
{
    const noise_predictor predictor = make_predictor();
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 10; ++j) {
            EXPECT_EQ(predictor.coefficients[0][k][j], ma_predictor[0][k][j]);
            EXPECT_EQ(predictor.coefficients[1][k][j], 0.6 * ma_predictor[0][k][j] + 0.4 * ma_predictor[1][k][j]);
        }
    }
    // Ties the blend to literal table values, so a changed first entry in the speech predictor
    // shows up even though the loop above would still agree with itself.
    EXPECT_EQ(predictor.coefficients[1][0][0], 0.6 * 0.257 + 0.4 * 0.236);
}

// Every one of the 1024 index combinations, over a varied memory: the decoded spectrum is the
// mapped codebook rows composed with the noise predictor, and exactly one residual is pushed.
TEST(DecodeSidLsf, RebuildsEveryIndexCombinationFromTheMappedRows)
{
    const noise_predictor predictor = make_predictor();
    lsp_predictor_memory history = initial_memory();
    const double older[10] = {0.1, -0.05, 0.02, 0.0, 0.03, -0.02, 0.01, 0.04, -0.03, 0.02};
    // Moves the memory away from its reset state, so the prediction includes an uneven older
    // residual.
    push_predictor_memory(history, older);
    for (int p = 0; p < 2; ++p) {
        for (int m = 0; m < 32; ++m) {
            for (int n = 0; n < 16; ++n) {
                // Fresh copies for each combination, because decoding pushes a residual and would
                // otherwise change the starting point of the next one.
                lsp_predictor_memory memory = history;
                lsp_predictor_memory expected_memory = history;
                double lsp[10];
                double expected[10];
                decode_sid_lsf(memory, p, m, n, lsp);
                reference_decode(expected_memory, predictor, {p, m, n}, expected);
                ASSERT_EQ(std::memcmp(lsp, expected, sizeof lsp), 0) << p << " " << m << " " << n;
                ASSERT_EQ(std::memcmp(&memory, &expected_memory, sizeof memory), 0) << p << " " << m << " " << n;
                // LSPs are cosines of the frequencies, so strictly rising frequencies must appear
                // as strictly falling LSPs.
                for (int j = 0; j < 9; ++j) ASSERT_GT(lsp[j], lsp[j + 1]) << p << " " << m << " " << n;
            }
        }
    }
}

// Over a run of spectra the memory evolves; at every frame the search agrees with the reference,
// and a decoder given the indices and an equal memory rebuilds the same spectrum and memory.
TEST(QuantizeSidLsf, MatchesTheReferenceSearchAndTheDecoder)
{
    const noise_predictor predictor = make_predictor();
    lsp_predictor_memory encoder_memory = initial_memory();
    lsp_predictor_memory decoder_memory = initial_memory();
    int used_predictor[2] = {0, 0};
    int differs_with_one_survivor = 0;
    int differs_with_all_candidates = 0;
    for (const auto& lsf : test_spectra()) {
        const std::array<double, 10> lsp = lsp_from_lsf(lsf);
        const sid_indices expected = reference_search(encoder_memory, predictor, lsp.data());
        // The variants with 1 and 64 survivors show that the survivor count matters. They must run
        // before the quantizer advances the memory they read.
        if (!(reference_search(encoder_memory, predictor, lsp.data(), 1) == expected)) differs_with_one_survivor += 1;
        if (!(reference_search(encoder_memory, predictor, lsp.data(), 64) == expected))
            differs_with_all_candidates += 1;
        double lsp_q[10];
        // Zeroed for each frame, so an index left unwritten cannot pass by carrying over the
        // previous frame's value.
        codec_params params{};
        quantize_sid_lsf(encoder_memory, lsp.data(), lsp_q, params);
        const sid_indices got = indices_of(params);
        ASSERT_TRUE(got == expected) << "got " << got.predictor << "/" << got.stage1 << "/" << got.stage2
                                     << ", expected " << expected.predictor << "/" << expected.stage1 << "/"
                                     << expected.stage2;
        ASSERT_GE(got.predictor, 0);
        ASSERT_LE(got.predictor, 1);
        ASSERT_GE(got.stage1, 0);
        ASSERT_LE(got.stage1, 31);
        ASSERT_GE(got.stage2, 0);
        ASSERT_LE(got.stage2, 15);
        used_predictor[got.predictor] += 1;

        double decoded[10];
        decode_sid_lsf(decoder_memory, got.predictor, got.stage1, got.stage2, decoded);
        ASSERT_EQ(std::memcmp(decoded, lsp_q, sizeof decoded), 0);
        // Comparing the memories after each frame pins a divergence to the frame that caused it,
        // before prediction spreads it to later ones.
        ASSERT_EQ(std::memcmp(&decoder_memory, &encoder_memory, sizeof decoder_memory), 0);
    }
    EXPECT_GT(used_predictor[0], 0);
    EXPECT_GT(used_predictor[1], 0);
    // The spectra are varied enough that keeping one survivor, or all 64, would choose otherwise.
    EXPECT_GT(differs_with_one_survivor, 0);
    EXPECT_GT(differs_with_all_candidates, 0);
}

// From the start memory, these spectra quantize differently unless the band edges are conditioned:
// lsf[0] raised to 0.005, and lsf[8] set 0.0392 under the clamped lsf[9].
TEST(QuantizeSidLsf, ConditionsTheBandEdgesBeforeTheSearch)
{
    const std::array<double, 10> cases[] = {
        {0.0009, 0.6614, 0.7274, 0.7374, 1.1612, 1.7446, 2.0343, 2.6109, 2.6181, 2.7037},
        {0.0639, 0.4424, 0.7985, 1.0084, 1.2369, 2.2271, 2.3488, 2.5077, 3.1376, 3.1397},
    };
    const noise_predictor predictor = make_predictor();
    for (const auto& lsf : cases) {
        // Each case starts from the reset memory, so its result does not depend on the case before
        // it.
        lsp_predictor_memory memory = initial_memory();
        const std::array<double, 10> lsp = lsp_from_lsf(lsf);
        const sid_indices expected = reference_search(memory, predictor, lsp.data());
        double lsp_q[10];
        codec_params params{};
        quantize_sid_lsf(memory, lsp.data(), lsp_q, params);
        EXPECT_TRUE(indices_of(params) == expected) << "lsf[0] " << lsf[0] << ", lsf[8] " << lsf[8];
    }
}

}  // namespace
}  // namespace g729
