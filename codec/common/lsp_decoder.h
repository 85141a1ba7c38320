// The decoder's LSP decoding, with the erased-frame rule.
#pragma once

#include <cstdint>

#include "codec/common/lsp_predictor.h"

namespace g729 {

struct lsp_decoder_state {
    g729::lsp_predictor_memory predictor_memory;
    std::int32_t last_predictor;
    double last_lsf[10];
};

void reset_lsp_decoder(lsp_decoder_state& state);
// Any non-zero erased flag repeats the last good LSF vector and keeps the memory in step.
void decode_lsp(lsp_decoder_state& state, int l0_l1, int l2_l3, int erased, double* lsp);

}  // namespace g729
