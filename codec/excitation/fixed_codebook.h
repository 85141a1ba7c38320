// The 17-bit algebraic codebook: four signed pulses on interleaved tracks.
#pragma once

namespace g729 {

// v(i) += sharp * v(i - t0) for i = t0..39 when t0 < 40.
void sharpen_pitch(double* v, int t0, double sharp);

// Depth-first tree search. h is sharpened in place. Writes the (sharpened) code vector, its filtered
// version y and the sign index; returns the position index.
[[nodiscard]] int search_fixed_codebook(const double* x, double* h, int t0, double sharp, double* code, double* y,
                                        int& sign_index);

// The four pulses, without sharpening.
void decode_fixed_codebook(int sign_index, int position_index, double* code);

}  // namespace g729
