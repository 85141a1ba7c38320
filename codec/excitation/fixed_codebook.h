// The 17-bit algebraic codebook: four signed pulses on interleaved tracks.
#pragma once

#include "codec/kernels/kernel_set.h"

namespace g729 {

// The sharpening factor: the previous subframe's quantized pitch gain bounded to [0.2, 0.7945];
// 0.2 at start and after every non-speech frame.
inline constexpr double pitch_sharpening_min = 0.2;
inline constexpr double pitch_sharpening_max = 0.7945;

inline double bound_pitch_sharpening(double gain_pitch)
{
    if (gain_pitch > pitch_sharpening_max) return pitch_sharpening_max;
    return gain_pitch > pitch_sharpening_min ? gain_pitch : pitch_sharpening_min;
}

// v(i) += sharp * v(i - t0) for i = t0..39 when t0 < 40.
void sharpen_pitch(double* v, int t0, double sharp);

// The chosen pulses as the frame carries them.
struct fixed_code_choice {
    int positions;  // the 13-bit position index
    int signs;      // the 4-bit sign index
};

// Depth-first tree search for target x. h is the sharpened impulse response, and correlations
// hold its running sums (pulses::add_correlation_step), into which the search folds the signs of
// the target. Writes the (sharpened) code vector and its filtered version y.
[[nodiscard]] fixed_code_choice search_fixed_codebook(const double* x, const double* h, int t0, double sharp,
                                                      pulses::pulse_correlations& correlations, double* code, double* y,
                                                      const kernel_set& kernels);

// The four pulses, without sharpening.
void decode_fixed_codebook(int sign_index, int position_index, double* code);

}  // namespace g729
