// The decoder's LSP decoding, with the erased-frame rule.
#pragma once

#include <cstdint>

#include "codec/common/lsp_predictor.h"
#include "codec/geometry.h"

namespace g729 {

// The last good frame's spectrum, repeated on an erasure.
struct lsp_decoder_state {
    std::int32_t last_predictor;
    double last_lsf[lpc_order];
};

void reset_lsp_decoder(lsp_decoder_state& state);
// An erased frame repeats the last good LSF vector and keeps the predictor's memory in step.
void decode_lsp(lsp_decoder_state& state, lsp_predictor_memory& memory, int l0_l1, int l2_l3, bool erased, double* lsp);

}  // namespace g729
