// SID spectrum coding: a 10-bit noise LSF through two small maps into the speech codebooks, with
// noise predictors that share the speech path's MA memory so it runs on without a break.
#include "codec/dtx/sid_lsf.h"

#include "codec/common/lsf_tables.h"
#include "codec/common/lsf_weights.h"
#include "codec/common/lsp_conversion.h"
#include "codec/dtx/sid_maps.h"

namespace g729 {

namespace {

// Tabulated in single precision; the widened values are what the results depend on.
constexpr double noise_predictor_sum[2][lpc_order] = {
    {static_cast<double>(0.2379833f), static_cast<double>(0.2577898f), static_cast<double>(0.2504044f),
     static_cast<double>(0.25309f), static_cast<double>(0.2479934f), static_cast<double>(0.2587054f),
     static_cast<double>(0.2577898f), static_cast<double>(0.2656026f), static_cast<double>(0.2759789f),
     static_cast<double>(0.2625813f)},
    {static_cast<double>(0.3208838f), static_cast<double>(0.3785027f), static_cast<double>(0.39165014f),
     static_cast<double>(0.3636098f), static_cast<double>(0.34935763f), static_cast<double>(0.35615712f),
     static_cast<double>(0.33973816f), static_cast<double>(0.34520096f), static_cast<double>(0.36146122f),
     static_cast<double>(0.3493637f)},
};

// Near-reciprocals of noise_predictor_sum, used only to form the search targets. The first pair
// multiplies to about 0.99996, so replacing the table with 1 / sum would shift the targets and
// could change the chosen indices.
constexpr double noise_predictor_sum_inv[2][lpc_order] = {
    {static_cast<double>(4.201788f), static_cast<double>(3.879025f), static_cast<double>(3.99353f),
     static_cast<double>(3.951048f), static_cast<double>(4.03235f), static_cast<double>(3.865596f),
     static_cast<double>(3.879025f), static_cast<double>(3.765007f), static_cast<double>(3.623157f),
     static_cast<double>(3.807978f)},
    {static_cast<double>(3.1163929f), static_cast<double>(2.641989f), static_cast<double>(2.5532992f),
     static_cast<double>(2.750201f), static_cast<double>(2.8623965f), static_cast<double>(2.8077495f),
     static_cast<double>(2.9434433f), static_cast<double>(2.8968635f), static_cast<double>(2.7665484f),
     static_cast<double>(2.8623464f)},
};

// Balances the unweighted first-stage distances of the two predictors.
constexpr double sid_mode_weight[2] = {static_cast<double>(0.06594207f), static_cast<double>(0.12644604f)};

// Both sizes must stay powers of two, because decode_sid_lsf masks with size - 1: an index of 33
// becomes 33 & 31 = 1.
constexpr int sid_stage1_size = 32;
constexpr int sid_stage2_size = 16;
// Of the 2 * 32 first-stage candidates four go on, so the second stage tests 4 * 16 = 64
// combinations instead of 1024.
constexpr int survivor_count = 4;
// Serves both as the starting best and as the mark of an entry already taken.
constexpr double no_distance = 1e38;

// Noise spectra are smoother than speech: twice the speech path's minimum spacing.
void condition_noise_lsf(double* lsf)
{
    constexpr double noise_spacing = 2.0 * minimum_lsf_spacing;
    if (lsf[0] < lowest_lsf) lsf[0] = lowest_lsf;
    // Each value is compared with its neighbour after that one was raised, so a tight cluster is
    // spread upwards from its lowest member.
    for (int i = 1; i < lpc_order; ++i) {
        if (lsf[i] - lsf[i - 1] < noise_spacing) lsf[i] = lsf[i - 1] + noise_spacing;
    }
    // The upward pass can push the last value past the limit, so the clamp comes after it; the
    // clamp can in turn drop that value below its neighbour, which the next line undoes.
    if (lsf[lpc_order - 1] > highest_lsf) lsf[lpc_order - 1] = highest_lsf;
    if (lsf[lpc_order - 2] > lsf[lpc_order - 1]) lsf[lpc_order - 2] = lsf[lpc_order - 1] - minimum_lsf_spacing;
}

struct survivor {
    int predictor;
    // An index into sid_stage1_map, not a row of the speech codebook; this is also the form in
    // which it is transmitted.
    int stage1;
};

// The four smallest first-stage distances in increasing order, earlier scan position first on ties.
void pick_survivors(double (&d1)[2][sid_stage1_size], survivor (&survivors)[survivor_count])
{
    for (int q = 0; q < survivor_count; ++q) {
        double best = no_distance;
        // If no distance is below no_distance, this stays at entry 0 of predictor 0, so the
        // indices are still valid.
        survivor found{0, 0};
        for (int p = 0; p < 2; ++p) {
            for (int m = 0; m < sid_stage1_size; ++m) {
                if (d1[p][m] < best) {
                    best = d1[p][m];
                    found = {p, m};
                }
            }
        }
        survivors[q] = found;
        // Overwrites the caller's table: the strict comparison above can then never pick this
        // entry again, and d1 no longer holds the distances afterwards.
        d1[found.predictor][found.stage1] = no_distance;
    }
}

}  // namespace

void quantize_sid_lsf(lsp_predictor_memory& memory, const double* lsp, double* lsp_q, codec_params& params)
{
    double lsf[lpc_order];
    lsp_to_lsf(lsp, lsf, lpc_order);
    condition_noise_lsf(lsf);

    double w[lpc_order];
    lsf_weights(lsf, w);

    // One target per predictor, since the predictor is chosen together with the codebook entries.
    double target[2][lpc_order];
    for (int p = 0; p < 2; ++p) {
        predictor_residual(memory, lsf, sid_noise_predictor.coefficients[p], noise_predictor_sum_inv[p], target[p]);
    }

    double d1[2][sid_stage1_size];
    for (int p = 0; p < 2; ++p) {
        for (int m = 0; m < sid_stage1_size; ++m) {
            const double* row = lsf_stage1_codebook[sid_stage1_map[m]];
            double sum = 0.0;
            for (int j = 0; j < lpc_order; ++j) {
                const double d = target[p][j] - row[j];
                sum += d * d;
            }
            // Predictor 1 ranks ahead only when its raw distance is below about 0.52 of predictor
            // 0's: raw sums of 2.0 and 1.0 become 0.132 and 0.126.
            d1[p][m] = sum * sid_mode_weight[p];
        }
    }

    survivor survivors[survivor_count];
    pick_survivors(d1, survivors);

    // The second stage decides jointly over the survivors, in the weighted domain of the output.
    double best = no_distance;
    int best_survivor = 0;
    int best_stage2 = 0;
    for (int q = 0; q < survivor_count; ++q) {
        const int p = survivors[q].predictor;
        const double* row1 = lsf_stage1_codebook[sid_stage1_map[survivors[q].stage1]];
        double residual[lpc_order];
        double v[lpc_order];
        for (int j = 0; j < lpc_order; ++j) {
            residual[j] = target[p][j] - row1[j];
            // An error in the residual is scaled by the predictor sum when the LSF is composed, so
            // its square is scaled by the sum squared. For the first coefficient that is about
            // 0.057 under predictor 0 and 0.103 under predictor 1; without it, survivors of
            // different predictors could not be compared.
            v[j] = (noise_predictor_sum[p][j] * noise_predictor_sum[p][j]) * w[j];
        }
        for (int n = 0; n < sid_stage2_size; ++n) {
            // One index n selects both halves through the two map rows, so their errors are added
            // before comparing.
            const double* lower = lsf_stage2_codebook[sid_stage2_map[0][n]];
            const double* upper = lsf_stage2_codebook[sid_stage2_map[1][n]];
            double sum = 0.0;
            for (int j = 0; j < lower_half; ++j) {
                const double d = residual[j] - lower[j];
                sum += (d * d) * v[j];
            }
            for (int j = lower_half; j < lpc_order; ++j) {
                const double d = residual[j] - upper[j];
                sum += (d * d) * v[j];
            }
            // On equal sums the better-ranked survivor wins, then the lower n.
            if (sum < best) {
                best = sum;
                best_survivor = q;
                best_stage2 = n;
            }
        }
    }

    const int sid_predictor = survivors[best_survivor].predictor;
    const int sid_lsf_stage1 = survivors[best_survivor].stage1;
    params.slots[slot_sid_predictor] = sid_predictor;
    params.slots[slot_sid_lsf_stage1] = sid_lsf_stage1;
    params.slots[slot_sid_lsf_stage2] = best_stage2;

    // The decoder's rebuild, so both memories receive the same residual.
    decode_sid_lsf(memory, sid_predictor, sid_lsf_stage1, best_stage2, lsp_q);
}

// Advances the predictor memory on every call, so it must run exactly once per SID on each side;
// quantize_sid_lsf already makes that call for the encoder.
void decode_sid_lsf(lsp_predictor_memory& memory, int sid_predictor, int sid_lsf_stage1, int sid_lsf_stage2,
                    double* lsp_q)
{
    // Masked to the field widths so no index can leave the tables.
    const int p = sid_predictor & 1;
    const int m = sid_lsf_stage1 & (sid_stage1_size - 1);
    const int n = sid_lsf_stage2 & (sid_stage2_size - 1);

    const double* row1 = lsf_stage1_codebook[sid_stage1_map[m]];
    const double* lower = lsf_stage2_codebook[sid_stage2_map[0][n]];
    const double* upper = lsf_stage2_codebook[sid_stage2_map[1][n]];
    double buf[lpc_order];
    for (int j = 0; j < lower_half; ++j) buf[j] = row1[j] + lower[j];
    for (int j = lower_half; j < lpc_order; ++j) buf[j] = row1[j] + upper[j];
    rearrange_lsf(buf, first_rearrange_gap);

    double lsf_q[lpc_order];
    // Composed before the push, because the prediction must come from the earlier residuals and
    // not from this one.
    compose_lsf(memory, buf, sid_noise_predictor.coefficients[p], noise_predictor_sum[p], lsf_q);
    push_predictor_memory(memory, buf);
    // Works on lsf_q after the push, so its corrections reach the output but not the predictor
    // memory.
    stabilize_lsf(lsf_q);
    lsf_to_lsp(lsf_q, lsp_q, lpc_order);
}

}  // namespace g729
