/*
 * Turns codebook rows into an LSF vector by adding a weighted sum of past residuals to the new
 * one, and keeps those residuals for the next frame. Composing and its inverse,
 * predictor_residual, read the memory as earlier frames left it, so the push has to follow them. A
 * reset gives the first frame its history. The neighbour moves act on the residual before
 * prediction, while stabilizing acts on the finished vector and never reaches the memory.
 */
#include "codec/common/lsp_predictor.h"

#include "codec/common/codec_params.h"
#include "codec/common/lsf_tables.h"

namespace g729 {

void reset_predictor_memory(lsp_predictor_memory& memory)
{
    for (int k = 0; k < ma_predictor_order; ++k) {
        for (int j = 0; j < lpc_order; ++j) {
            memory.rows[k][j] = initial_lsf[j];
        }
    }
}

void reconstruct_lsf(lsp_predictor_memory& memory, const double* stage1_row, const double* lower_row,
                     const double* upper_row, const double (*coefficients)[10], const double* sums, double* lsf)
{
    double residual[lpc_order];
    for (int j = 0; j < lower_half; ++j) {
        residual[j] = stage1_row[j] + lower_row[j];
    }
    for (int j = lower_half; j < lpc_order; ++j) {
        residual[j] = stage1_row[j] + upper_row[j];
    }
    // The wider gap goes first; the second pass parts pairs that a later move of the first pushed
    // together again.
    rearrange_lsf(residual, first_rearrange_gap);
    rearrange_lsf(residual, second_rearrange_gap);

    compose_lsf(memory, residual, coefficients, sums, lsf);
    // The memory keeps the rearranged residual, not the composed vector.
    push_predictor_memory(memory, residual);
    stabilize_lsf(lsf);
}

void rearrange_lsf_pairs(double* buf, double gap, int first, int last)
{
    for (int j = first; j <= last; ++j) {
        // Half the missing distance, so the pair keeps its mean: 0.5000 and 0.5004 with gap 0.0012
        // give d = 0.0004, hence 0.4996 and 0.5008. Pairs already far enough apart give d <= 0 and
        // stay.
        const double d = ((buf[j - 1] - buf[j]) + gap) * 0.5;
        if (d > 0.0) {
            buf[j - 1] = buf[j - 1] - d;
            buf[j] = buf[j] + d;
        }
    }
}

void rearrange_lsf(double* buf, double gap)
{
    rearrange_lsf_pairs(buf, gap, 1, lpc_order - 1);
}

void rearrange_lsf_low(double* buf, double gap)
{
    rearrange_lsf_pairs(buf, gap, 1, lower_half - 1);
}

void rearrange_lsf_high(double* buf, double gap)
{
    rearrange_lsf_pairs(buf, gap, lower_half, lpc_order - 1);
}

void compose_lsf(const lsp_predictor_memory& memory, const double* residual, const double (*coefficients)[10],
                 const double* sums, double* lsf)
{
    for (int j = 0; j < lpc_order; ++j) {
        double value = residual[j] * sums[j];
        for (int k = 0; k < ma_predictor_order; ++k) {
            value = value + coefficients[k][j] * memory.rows[k][j];
        }
        lsf[j] = value;
    }
}

// Solves compose_lsf for the residual: takes the memory's share off lsf, then scales by sums_inv,
// which must hold the reciprocals of the sums used there.
void predictor_residual(const lsp_predictor_memory& memory, const double* lsf, const double (*coefficients)[10],
                        const double* sums_inv, double* residual)
{
    for (int j = 0; j < lpc_order; ++j) {
        double value = lsf[j];
        for (int k = 0; k < ma_predictor_order; ++k) {
            value = value - memory.rows[k][j] * coefficients[k][j];
        }
        residual[j] = value * sums_inv[j];
    }
}

void push_predictor_memory(lsp_predictor_memory& memory, const double* residual)
{
    // From the oldest row down, so each row is copied before it is overwritten; the last row drops
    // out.
    for (int k = ma_predictor_order - 1; k >= 1; --k) {
        for (int j = 0; j < lpc_order; ++j) {
            memory.rows[k][j] = memory.rows[k - 1][j];
        }
    }
    for (int j = 0; j < lpc_order; ++j) {
        memory.rows[0][j] = residual[j];
    }
}

void stabilize_lsf(double* lsf)
{
    // A single bubble pass, not a sort: other decoders of the same stream do exactly this, and
    // the decoded spectrum must match theirs bit for bit.
    for (int j = 0; j < lpc_order - 1; ++j) {
        if (lsf[j + 1] - lsf[j] < 0.0) {
            const double swap = lsf[j + 1];
            lsf[j + 1] = lsf[j];
            lsf[j] = swap;
        }
    }
    if (lsf[0] < lowest_lsf) {
        lsf[0] = lowest_lsf;
    }
    // Works upwards because each element is measured from its already raised neighbour: 0.005
    // followed by 0.03 makes the second 0.0442.
    for (int j = 0; j < lpc_order - 1; ++j) {
        if (lsf[j + 1] - lsf[j] < minimum_lsf_spacing) {
            lsf[j + 1] = lsf[j] + minimum_lsf_spacing;
        }
    }
    // Comes last, since the spacing pass can push the top element past the limit.
    if (lsf[lpc_order - 1] > highest_lsf) {
        lsf[lpc_order - 1] = highest_lsf;
    }
}

}  // namespace g729
