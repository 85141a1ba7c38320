// SID spectrum quantization: the noise LSF in 10 bits, sharing the speech path's predictor memory.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_predictor.h"

namespace g729 {

// The SID frame's two MA predictors: the speech path's first, and a mix of its two.
struct noise_predictor {
    double coefficients[2][ma_predictor_order][lpc_order];
};

constexpr noise_predictor make_noise_predictor()
{
    noise_predictor predictor{};
    for (int k = 0; k < ma_predictor_order; ++k) {
        for (int j = 0; j < lpc_order; ++j) {
            predictor.coefficients[0][k][j] = ma_predictor[0][k][j];
            predictor.coefficients[1][k][j] = 0.6 * ma_predictor[0][k][j] + 0.4 * ma_predictor[1][k][j];
        }
    }
    return predictor;
}

inline constexpr noise_predictor sid_noise_predictor = make_noise_predictor();

// Writes lsp_q and the slots sid_predictor, sid_lsf_stage1, sid_lsf_stage2; pushes one residual.
void quantize_sid_lsf(lsp_predictor_memory& memory, const double* lsp, double* lsp_q, codec_params& params);
void decode_sid_lsf(lsp_predictor_memory& memory, int sid_predictor, int sid_lsf_stage1, int sid_lsf_stage2,
                    double* lsp_q);

}  // namespace g729
