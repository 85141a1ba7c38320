// The encoder's LSP quantizer: two MA predictors, a two-stage split codebook search.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/lsp_predictor.h"

namespace g729 {

void reset_lsp_quantizer(lsp_predictor_memory& memory);
// Writes lsp_q and slots l0_l1, l2_l3; pushes one residual into the memory.
void quantize_lsp(lsp_predictor_memory& memory, const double* lsp, double* lsp_q, codec_params& params);

// The index of the first distance smaller than every earlier one and than 1e38, as a scan in
// increasing index with a strict comparison finds it: ties keep the lower index, a distance that
// is not a number never wins, and 0 when none qualifies. count is even.
[[nodiscard]] int first_nearest(const double* distance, int count);

}  // namespace g729
