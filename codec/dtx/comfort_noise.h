// Comfort noise: the random excitation of non-speech frames, and the decoder's SID handling.
#pragma once

#include <cstdint>

#include "codec/common/codec_params.h"
#include "codec/common/lsp_history.h"
#include "codec/dtx/sid_lsf.h"
#include "codec/excitation/excitation_error.h"
#include "codec/kernels/kernel_set.h"

namespace g729 {

inline constexpr double sid_gain_table[32] = {
    0.502,   1.262,   2.0,     3.17,     5.024,    7.962,    12.619,  15.887,   20.0,     25.179,   31.698,
    39.905,  50.238,  63.246,  79.621,   100.237,  126.191,  158.866, 200.0,    251.785,  316.979,  399.052,
    502.377, 632.456, 796.214, 1002.374, 1261.915, 1588.656, 2000.0,  2517.851, 3169.786, 3990.525,
};

// The decoder's: the encoder also keeps an excitation-error memory through its noise frames, the
// decoder has none to keep.
struct comfort_noise_state {
    double current_gain;
    double sid_lsp[lpc_order];
    double sid_gain;
};

void init_comfort_noise(comfort_noise_state& state);

// Writes exc[0..79] (with the past excitation in front of it). error_state: the encoder's
// excitation-error memory, updated once per subframe; null for the decoder, which keeps none.
// kernels: those of the caller's cpu_path, for the adaptive vector.
void random_excitation(excitation_error_state* error_state, double* exc, std::int16_t& seed, double gain,
                       const kernel_set& kernels);

// Handles a SID (type 2) or untransmitted (type 0) frame: fills exc[0..79] and the two LPC vectors.
void decode_comfort_noise(comfort_noise_state& state, lsp_history& lsp, std::int16_t& noise_seed,
                          frame_type previous_frame_type, const codec_params& params, double* exc, double* lpc_set,
                          const kernel_set& kernels);

}  // namespace g729
