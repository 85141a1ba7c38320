// The decoder: one 10-byte speech frame or 2-byte SID frame in, 80 samples out.
#pragma once

#include <cstdint>

#include "codec/common/codec_params.h"
#include "codec/common/lsp_decoder.h"
#include "codec/common/lsp_history.h"
#include "codec/common/signal_filters.h"
#include "codec/decoder/concealment.h"
#include "codec/decoder/postfilter.h"
#include "codec/dtx/comfort_noise.h"
#include "codec/dtx/sid_lsf.h"
#include "codec/excitation/gain_prediction.h"
#include "codec/kernels/cpu_path.h"

namespace g729 {

inline constexpr int decoder_excitation_length = excitation_past_length + frame_length;
inline constexpr int synthesis_buffer_length = lpc_order + frame_length;

struct decoder_state {
    double excitation_history[decoder_excitation_length];
    g729::lsp_history lsp;
    double synthesis_filter_memory[lpc_order];
    g729::concealment_state concealment;
    std::int16_t noise_seed;
    g729::lsp_decoder_state lsp_decoder_state;
    g729::comfort_noise_state comfort_noise_state;
    g729::gain_predictor_state gain_predictor_state;
    g729::second_order_state postprocess_state;
    g729::postfilter_state postfilter_state;
    double synthesis_buffer[synthesis_buffer_length];
    cpu_path cpu;  // whose kernels this decoder runs
};

// cpu: the kernels to run; every path gives the same bits.
void decoder_init(decoder_state& state, cpu_path cpu = choose_cpu_path());

// length 10: speech frame, 2: SID frame; any other length returns -1 and leaves the state untouched.
[[nodiscard]] int decode_frame(decoder_state& state, std::int16_t* out, const std::uint8_t* bytes, int length);

// A missing frame: concealed as speech after speech, as an untransmitted frame during silence.
void decode_missing_frame(decoder_state& state, std::int16_t* out);

// Rounds half away from zero and saturates to 16 bits. v must be finite.
[[nodiscard]] std::int16_t round_to_pcm(double v);

}  // namespace g729
