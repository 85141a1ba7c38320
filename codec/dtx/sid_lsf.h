// SID spectrum quantization: the noise LSF in 10 bits, sharing the speech path's predictor memory.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/lsp_predictor.h"

namespace g729 {

struct noise_predictor {
    double coefficients[2][4][10];
};

void init_noise_predictor(noise_predictor& predictor);

// Writes lsp_q and the slots sid_predictor, sid_lsf_stage1, sid_lsf_stage2; pushes one residual.
void quantize_sid_lsf(lsp_predictor_memory& memory, const noise_predictor& predictor, const double* lsp,
                      double* lsp_q, codec_params& params);
void decode_sid_lsf(lsp_predictor_memory& memory, const noise_predictor& predictor, int sid_predictor,
                    int sid_lsf_stage1, int sid_lsf_stage2, double* lsp_q);

}  // namespace g729
