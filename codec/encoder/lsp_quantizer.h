// The encoder's LSP quantizer: two MA predictors, a two-stage split codebook search.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/lsp_predictor.h"
#include "codec/kernels/kernel_set.h"
#include "codec/kernels/search.h"

namespace g729 {

void reset_lsp_quantizer(lsp_predictor_memory& memory);
// Writes lsp_q and slots l0_l1, l2_l3; pushes one residual into the memory.
void quantize_lsp(lsp_predictor_memory& memory, const double* lsp, double* lsp_q, codec_params& params,
                  const kernel_set& kernels);
// The same from the LSFs of lsp (lsp_to_lsf), for a caller that has them already.
void quantize_lsf(lsp_predictor_memory& memory, const double* lsf, double* lsp_q, codec_params& params,
                  const kernel_set& kernels);

}  // namespace g729
