// The MA-predictive LSF machinery that the speech quantizer, the LSP decoder and the SID coder share.
#pragma once

#include "codec/common/lsf_tables.h"
#include "codec/geometry.h"

namespace g729 {

// Quantized residuals of the last four frames, row 0 the newest.
struct lsp_predictor_memory {
    double rows[ma_predictor_order][lpc_order];
};

// Every row set to initial_lsf.
void reset_predictor_memory(lsp_predictor_memory& memory);

// Rebuilds the quantized LSF vector from codebook rows, pushes the rearranged residual and
// stabilizes the result.
void reconstruct_lsf(lsp_predictor_memory& memory, const double* stage1_row, const double* lower_row,
                     const double* upper_row, const double (*coefficients)[lpc_order], const double* sums, double* lsf);
// Minimum neighbour distances of the two rearrangement passes over a codebook sum.
inline constexpr double first_rearrange_gap = 0.0012;
inline constexpr double second_rearrange_gap = 0.0006;

// Bounds that keep the synthesis filter of a decoded LSF vector stable.
inline constexpr double lowest_lsf = 0.005;
inline constexpr double minimum_lsf_spacing = 0.0392;
inline constexpr double highest_lsf = 3.135;

// The halves of an LSF vector that the second codebook stage quantizes apart: 0..4 and 5..9.
inline constexpr int lower_half = 5;

// One pass of the symmetric neighbour moves over the pairs (first-1, first) .. (last-1, last)
// that keeps neighbours at least gap apart.
void rearrange_lsf_pairs(double* buf, double gap, int first, int last);
// Over the whole vector, the lower half (pairs up to 4) or the upper half (pairs from 5).
void rearrange_lsf(double* buf, double gap);
void rearrange_lsf_low(double* buf, double gap);
void rearrange_lsf_high(double* buf, double gap);
void compose_lsf(const lsp_predictor_memory& memory, const double* residual, const double (*coefficients)[lpc_order],
                 const double* sums, double* lsf);
void predictor_residual(const lsp_predictor_memory& memory, const double* lsf, const double (*coefficients)[lpc_order],
                        const double* sums_inv, double* residual);
void push_predictor_memory(lsp_predictor_memory& memory, const double* residual);
void stabilize_lsf(double* lsf);

}  // namespace g729
