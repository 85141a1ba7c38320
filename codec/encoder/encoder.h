// The encoder: 80 samples in, one G.729 Annex A frame (or a SID, or nothing) out.
#pragma once

#include <cstdint>

#include "codec/common/codec_params.h"
#include "codec/common/lsp_history.h"
#include "codec/common/signal_filters.h"
#include "codec/dtx/dtx.h"
#include "codec/dtx/sid_lsf.h"
#include "codec/dtx/vad.h"
#include "codec/excitation/excitation_error.h"
#include "codec/excitation/gain_prediction.h"
#include "codec/kernels/cpu_path.h"

namespace g729 {

inline constexpr int speech_history_length = analysis_window_length;
inline constexpr int weighted_history_length = pitch_past_length + frame_length;
inline constexpr int excitation_history_length = excitation_past_length + frame_length;

struct encoder_state {
    double speech_history[speech_history_length];
    double weighted_history[weighted_history_length];
    double excitation_history[excitation_history_length];
    double previous_lsp[lpc_order];  // unquantized: where the next root search falls back to
    g729::lsp_history lsp;
    double target_memory[lpc_order];
    double weighting_memory[lpc_order];
    double pitch_sharpening;
    bool previous_vad;
    bool second_previous_vad;
    std::int16_t noise_seed;
    g729::dtx_state dtx_state;
    g729::excitation_error_state excitation_error_state;
    g729::vad_state vad_state;
    g729::gain_predictor_state gain_predictor_state;
    g729::second_order_state preprocess_state;
    int frame_count;
    bool dtx_enabled;
    cpu_path cpu;  // whose kernels this encoder runs
};

// cpu: the kernels to run; every path gives the same bits.
void encoder_init(encoder_state& state, bool dtx_enabled, cpu_path cpu = choose_cpu_path());
// Writes 10 bytes (speech), 2 (SID) or none (untransmitted) and returns their count.
int encode_frame(encoder_state& state, const std::int16_t* samples, std::uint8_t* bytes);

}  // namespace g729
