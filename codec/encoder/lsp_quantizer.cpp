// The LSP quantizer: for each MA predictor a two-stage split search, then the predictor whose
// weighted error is smaller. The quantized vector is rebuilt exactly as the decoder rebuilds it,
// so both predictor memories receive the same residual.
#include "codec/encoder/lsp_quantizer.h"

#include "codec/common/lsf_tables.h"
#include "codec/common/lsf_weights.h"
#include "codec/common/lsp_conversion.h"

namespace g729 {

namespace {

constexpr double no_distance = 1e38;
constexpr double half_gap = 0.0012;
constexpr double full_gap = 0.0006;

struct predictor_choice {
    int stage1;
    int lower;
    int upper;
    double distance;
};

// Each search keeps only its single best row; a row must be strictly nearer to replace it, so the
// lowest index wins ties and a distance that is not a number never wins.
// The first-stage codebook column by column, so that the distances of all rows can advance together.
struct stage1_columns {
    double values[10][lsf_stage1_size];
};

constexpr stage1_columns transpose_stage1()
{
    stage1_columns columns{};
    for (int i = 0; i < lsf_stage1_size; ++i) {
        for (int j = 0; j < 10; ++j) {
            columns.values[j][i] = lsf_stage1_codebook[i][j];
        }
    }
    return columns;
}

constexpr stage1_columns stage1_by_column = transpose_stage1();

int search_stage1(const double* target)
{
    // Every row's distance is its own sum in increasing j; the rows advance together so that the
    // sums do not wait on one another, and the scan below then keeps the search order.
    double distance[lsf_stage1_size] = {};
    for (int j = 0; j < 10; ++j) {
        const double t = target[j];
        const double* column = stage1_by_column.values[j];
        for (int i = 0; i < lsf_stage1_size; ++i) {
            const double d = t - column[i];
            distance[i] += d * d;
        }
    }
    double best = no_distance;
    int best_index = 0;
    for (int i = 0; i < lsf_stage1_size; ++i) {
        if (distance[i] < best) {
            best = distance[i];
            best_index = i;
        }
    }
    return best_index;
}

// Weighted search of one half (columns first..last) of the second stage around the first-stage row.
int search_stage2(const double* t, const double* w, int first, int last)
{
    double best = no_distance;
    int best_index = 0;
    for (int i = 0; i < lsf_stage2_size; ++i) {
        double distance = 0.0;
        for (int j = first; j <= last; ++j) {
            const double d = t[j] - lsf_stage2_codebook[i][j];
            distance += (w[j] * d) * d;
        }
        if (distance < best) {
            best = distance;
            best_index = i;
        }
    }
    return best_index;
}

predictor_choice search_predictor(const lsp_predictor_memory& memory, const double* lsf, const double* w, int p)
{
    double target[10];
    predictor_residual(memory, lsf, ma_predictor[p], ma_predictor_sum_inv[p], target);

    predictor_choice choice;
    choice.stage1 = search_stage1(target);
    const double* stage1_row = lsf_stage1_codebook[choice.stage1];

    double t[10];
    for (int j = 0; j < 10; ++j) {
        t[j] = target[j] - stage1_row[j];
    }

    double buf[10];
    choice.lower = search_stage2(t, w, 0, 4);
    for (int j = 0; j < 5; ++j) {
        buf[j] = stage1_row[j] + lsf_stage2_codebook[choice.lower][j];
    }
    rearrange_lsf_low(buf, half_gap);

    choice.upper = search_stage2(t, w, 5, 9);
    for (int j = 5; j < 10; ++j) {
        buf[j] = stage1_row[j] + lsf_stage2_codebook[choice.upper][j];
    }
    rearrange_lsf_high(buf, half_gap);
    rearrange_lsf(buf, full_gap);

    double distance = 0.0;
    for (int j = 0; j < 10; ++j) {
        const double e = (buf[j] - target[j]) * ma_predictor_sum[p][j];
        distance += (e * w[j]) * e;
    }
    choice.distance = distance;
    return choice;
}

// One pass of the symmetric neighbour moves over the pairs (first-1, first) .. (last-1, last).
void rearrange_pairs(double* buf, double gap, int first, int last)
{
    for (int j = first; j <= last; ++j) {
        const double d = ((buf[j - 1] - buf[j]) + gap) * 0.5;
        if (d > 0) {
            buf[j - 1] -= d;
            buf[j] += d;
        }
    }
}

}  // namespace

void reset_lsp_quantizer(lsp_predictor_memory& memory)
{
    reset_predictor_memory(memory);
}

void quantize_lsp(lsp_predictor_memory& memory, const double* lsp, double* lsp_q, codec_params& params)
{
    double lsf[10];
    lsp_to_lsf(lsp, lsf, 10);
    double w[10];
    lsf_weights(lsf, w);

    const predictor_choice choices[2] = {search_predictor(memory, lsf, w, 0), search_predictor(memory, lsf, w, 1)};
    // Written so that an error that is not a number keeps predictor 0.
    const int l0 = choices[1].distance < choices[0].distance ? 1 : 0;
    const predictor_choice& chosen = choices[l0];

    params.slots[slot_l0_l1] = l0 * 128 + chosen.stage1;
    params.slots[slot_l2_l3] = chosen.lower * 32 + chosen.upper;

    double lsf_q[10];
    reconstruct_lsf(memory, lsf_stage1_codebook[chosen.stage1], lsf_stage2_codebook[chosen.lower],
                    lsf_stage2_codebook[chosen.upper], ma_predictor[l0], ma_predictor_sum[l0], lsf_q);
    lsf_to_lsp(lsf_q, lsp_q, 10);
}

void rearrange_lsf_low(double* buf, double gap)
{
    rearrange_pairs(buf, gap, 1, 4);
}

void rearrange_lsf_high(double* buf, double gap)
{
    rearrange_pairs(buf, gap, 5, 9);
}

}  // namespace g729
