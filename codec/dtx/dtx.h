// Discontinuous transmission: the SID / no-transmission decision and the SID energy.
#pragma once

#include <cstdint>

#include "codec/common/codec_params.h"
#include "codec/common/lsp_history.h"
#include "codec/dtx/sid_lsf.h"
#include "codec/excitation/excitation_error.h"
#include "codec/kernels/kernel_set.h"

namespace g729 {

struct dtx_state {
    double sid_lsp[lpc_order];
    double past_lpc[lpc_size];
    double reference_correlation[lpc_size];
    double frame_correlations[2][lpc_size];
    double sum_correlations[3][lpc_size];
    double residual_energy[2];
    int frame_phase;
    double current_gain;
    int energy_count;
    double sid_gain;
    bool spectrum_changed;
    double sid_level;
    int frames_since_sid;
};

void init_dtx(dtx_state& state);
// r: the frame's r[0..10] before lag windowing.
void update_dtx_statistics(dtx_state& state, const double* r, bool vad);
// A frame of the noise path: decides between SID and no transmission (into params), and writes
// the comfort-noise excitation exc[0..79] and the frame's two LPC vectors. previous_vad: whether
// the frame before was speech.
void encode_noise_frame(dtx_state& state, lsp_history& lsp, excitation_error_state& error_state,
                        std::int16_t& noise_seed, bool previous_vad, double* exc, double* lpc_set, codec_params& params,
                        const kernel_set& kernels);
struct sid_level {
    double level_db;  // the quantized level
    int index;        // its 5-bit index
};

[[nodiscard]] sid_level quantize_sid_gain(const double* energies, int count);
void lpc_autocorrelation(const double* a, double* autocorrelation);
[[nodiscard]] double spectrum_distance(const double* autocorrelation, const double* c);

}  // namespace g729
