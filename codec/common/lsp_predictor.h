// The MA-predictive LSF machinery that the speech quantizer, the LSP decoder and the SID coder share.
#pragma once

namespace g729 {

// Quantized residuals of the last four frames, row 0 the newest.
struct lsp_predictor_memory {
    double rows[4][10];
};

// Every row set to initial_lsf.
void reset_predictor_memory(lsp_predictor_memory& memory);

// Rebuilds the quantized LSF vector from codebook rows, pushes the rearranged residual and
// stabilizes the result.
void reconstruct_lsf(lsp_predictor_memory& memory, const double* stage1_row, const double* lower_row,
                     const double* upper_row, const double (*coefficients)[10], const double* sums, double* lsf);
// One pass of symmetric moves that keeps neighbours at least gap apart.
void rearrange_lsf(double* buf, double gap);
void compose_lsf(const lsp_predictor_memory& memory, const double* residual, const double (*coefficients)[10],
                 const double* sums, double* lsf);
void predictor_residual(const lsp_predictor_memory& memory, const double* lsf, const double (*coefficients)[10],
                        const double* sums_inv, double* residual);
void push_predictor_memory(lsp_predictor_memory& memory, const double* residual);
void stabilize_lsf(double* lsf);

}  // namespace g729
