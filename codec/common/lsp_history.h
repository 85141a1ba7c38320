// What the spectral coding of one frame leaves for the next, on the speech and the SID path alike.
#pragma once

#include "codec/common/lsp_predictor.h"
#include "codec/geometry.h"

namespace g729 {

struct lsp_history {
    double previous_lsp_q[lpc_order];  // the last frame's quantized LSP, interpolated from
    lsp_predictor_memory predictor;    // the MA predictor's memory of quantized residuals
};

void reset_lsp_history(lsp_history& history);

// The frame's two LPC vectors: the first subframe's interpolated between the previous frame's
// quantized LSP and lsp_q, the second's from lsp_q itself. lsp_q becomes the previous one.
void advance_lsp_history(lsp_history& history, const double* lsp_q, double* lpc_set);

}  // namespace g729
