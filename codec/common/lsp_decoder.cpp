#include "codec/common/lsp_decoder.h"

#include "codec/common/codec_params.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"

namespace g729 {

void reset_lsp_decoder(lsp_decoder_state& state)
{
    state.last_predictor = 0;
    for (int j = 0; j < lpc_order; ++j) {
        state.last_lsf[j] = initial_lsf[j];
    }
}

void decode_lsp(lsp_decoder_state& state, lsp_predictor_memory& memory, int l0_l1, int l2_l3, bool erased, double* lsp)
{
    if (!erased) {
        const int predictor = (l0_l1 >> 7) & 1;
        const int stage1 = l0_l1 & 0x7f;
        const int lower = (l2_l3 >> 5) & 0x1f;
        const int upper = l2_l3 & 0x1f;

        reconstruct_lsf(memory, lsf_stage1_codebook[stage1], lsf_stage2_codebook[lower], lsf_stage2_codebook[upper],
                        ma_predictor[predictor], ma_predictor_sum[predictor], lsp);
        for (int j = 0; j < lpc_order; ++j) {
            state.last_lsf[j] = lsp[j];
        }
        state.last_predictor = predictor;
    } else {
        // Repeat the last good spectrum, and feed the memory the residual that would have produced it,
        // so the prediction stays in step for the frames after the loss.
        const int predictor = state.last_predictor & 1;
        for (int j = 0; j < lpc_order; ++j) {
            lsp[j] = state.last_lsf[j];
        }
        double residual[lpc_order];
        predictor_residual(memory, state.last_lsf, ma_predictor[predictor], ma_predictor_sum_inv[predictor], residual);
        push_predictor_memory(memory, residual);
    }
    lsf_to_lsp(lsp, lsp, lpc_order);
}

}  // namespace g729
