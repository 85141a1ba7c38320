// The LSP quantizer: for each MA predictor a two-stage split search, then the predictor whose
// weighted error is smaller. The quantized vector is rebuilt exactly as the decoder rebuilds it,
// so both predictor memories receive the same residual.
#include "codec/encoder/lsp_quantizer.h"

#include "codec/common/lsf_tables.h"
#include "codec/common/lsf_weights.h"
#include "codec/common/lsp_conversion.h"
#include "codec/kernels/correlation.h"

namespace g729 {

namespace {

struct predictor_choice {
    int stage1;
    int lower;
    int upper;
    double distance;
};

// A codebook column by column, so that the distances of several rows can advance together.
template <int rows>
struct codebook_columns {
    double values[lpc_order][rows];
};

template <int rows>
constexpr codebook_columns<rows> transpose(const double (&codebook)[rows][lpc_order])
{
    codebook_columns<rows> columns{};
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < lpc_order; ++j) {
            columns.values[j][i] = codebook[i][j];
        }
    }
    return columns;
}

constexpr codebook_columns<lsf_stage1_size> stage1_by_column = transpose(lsf_stage1_codebook);
constexpr codebook_columns<lsf_stage2_size> stage2_by_column = transpose(lsf_stage2_codebook);

int search_stage1(const double* target, const kernel_set& kernels)
{
    return kernels.nearest_codebook_row(&stage1_by_column.values[0][0], lsf_stage1_size, target, nullptr, 0,
                                        lpc_order - 1);
}

// Weighted search of one half (columns first..last) of the second stage around the first-stage row.
int search_stage2(const double* t, const double* w, int first, int last, const kernel_set& kernels)
{
    return kernels.nearest_codebook_row(&stage2_by_column.values[0][0], lsf_stage2_size, t, w, first, last);
}

predictor_choice search_predictor(const lsp_predictor_memory& memory, const double* lsf, const double* w, int p,
                                  const kernel_set& kernels)
{
    double target[lpc_order];
    predictor_residual(memory, lsf, ma_predictor[p], ma_predictor_sum_inv[p], target);

    predictor_choice choice;
    choice.stage1 = search_stage1(target, kernels);
    const double* stage1_row = lsf_stage1_codebook[choice.stage1];

    double t[lpc_order];
    for (int j = 0; j < lpc_order; ++j) {
        t[j] = target[j] - stage1_row[j];
    }

    double buf[lpc_order];
    choice.lower = search_stage2(t, w, 0, lower_half - 1, kernels);
    for (int j = 0; j < lower_half; ++j) {
        buf[j] = stage1_row[j] + lsf_stage2_codebook[choice.lower][j];
    }
    rearrange_lsf_low(buf, first_rearrange_gap);

    choice.upper = search_stage2(t, w, lower_half, lpc_order - 1, kernels);
    for (int j = lower_half; j < lpc_order; ++j) {
        buf[j] = stage1_row[j] + lsf_stage2_codebook[choice.upper][j];
    }
    rearrange_lsf_high(buf, first_rearrange_gap);
    rearrange_lsf(buf, second_rearrange_gap);

    double distance = 0.0;
    for (int j = 0; j < lpc_order; ++j) {
        const double e = (buf[j] - target[j]) * ma_predictor_sum[p][j];
        distance += (e * w[j]) * e;
    }
    choice.distance = distance;
    return choice;
}

}  // namespace

void reset_lsp_quantizer(lsp_predictor_memory& memory)
{
    reset_predictor_memory(memory);
}

void quantize_lsp(lsp_predictor_memory& memory, const double* lsp, double* lsp_q, codec_params& params,
                  const kernel_set& kernels)
{
    double lsf[lpc_order];
    lsp_to_lsf(lsp, lsf, lpc_order);
    quantize_lsf(memory, lsf, lsp_q, params, kernels);
}

void quantize_lsf(lsp_predictor_memory& memory, const double* lsf, double* lsp_q, codec_params& params,
                  const kernel_set& kernels)
{
    double w[lpc_order];
    lsf_weights(lsf, w);

    const predictor_choice choices[2] = {search_predictor(memory, lsf, w, 0, kernels),
                                         search_predictor(memory, lsf, w, 1, kernels)};
    // Written so that an error that is not a number keeps predictor 0.
    const int l0 = choices[1].distance < choices[0].distance ? 1 : 0;
    const predictor_choice& chosen = choices[l0];

    params.slots[slot_l0_l1] = l0 * 128 + chosen.stage1;
    params.slots[slot_l2_l3] = chosen.lower * 32 + chosen.upper;

    double lsf_q[lpc_order];
    reconstruct_lsf(memory, lsf_stage1_codebook[chosen.stage1], lsf_stage2_codebook[chosen.lower],
                    lsf_stage2_codebook[chosen.upper], ma_predictor[l0], ma_predictor_sum[l0], lsf_q);
    lsf_to_lsp(lsf_q, lsp_q, lpc_order);
}

}  // namespace g729
