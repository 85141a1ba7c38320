/*
 * Carries the quantized LSPs and the predictor memory from frame to frame; reset before the first
 * advance.
 */
#include "codec/common/lsp_history.h"

#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/kernels/vectors.h"

namespace g729 {

void reset_lsp_history(lsp_history& history)
{
    copy_vector(initial_lsp, history.previous_lsp_q, lpc_order);
    reset_predictor_memory(history.predictor);
}

void advance_lsp_history(lsp_history& history, const double* lsp_q, double* lpc_set)
{
    // Interpolate before the copy, or both filters would come from lsp_q.
    interpolate_lpc(history.previous_lsp_q, lsp_q, lpc_set);
    copy_vector(lsp_q, history.previous_lsp_q, lpc_order);
}

}  // namespace g729
