// The adaptive codebook: past excitation delayed by a pitch delay of 1/3-sample resolution.
#pragma once

#include "codec/geometry.h"

namespace g729 {

// d(n) = sum over j = n..39 of x(j) * h(j - n).
void backward_filter_target(const double* h, const double* x, double* d);

// Overwrites exc[0..length-1] with the vector for delay t0 + frac/3, reading the past in front of exc.
void build_adaptive_vector(double* exc, int t0, int frac, int length);

// Returns T0, writes the fraction; leaves the adaptive-codebook vector of (T0, frac) in exc[0..39].
[[nodiscard]] int search_pitch_closed_loop(double* exc, const double* x, const double* h, int length, int t0_min,
                                           int t0_max, int subframe_offset, int& frac);

// Returns P1 (offset 0; also sets the second subframe's search range) or P2 (offset 40).
[[nodiscard]] int encode_pitch_lag(int t0, int frac, int& t0_min, int& t0_max, int lag_min, int lag_max,
                                   int subframe_offset);

// For offset 40, t0 must hold the first subframe's integer lag on entry.
void decode_pitch_lag(int code, int lag_min, int lag_max, int subframe_offset, int& t0, int& frac);

// Unquantized pitch gain in [0, 1.2]; writes gain_terms[0] and [1].
[[nodiscard]] double compute_pitch_gain(const double* x, const double* y, double* gain_terms, int length);

}  // namespace g729
