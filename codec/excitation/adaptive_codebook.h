// The adaptive codebook: past excitation delayed by a pitch delay of 1/3-sample resolution.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/kernel_set.h"

namespace g729 {

// d(n) = sum over j = n..39 of x(j) * h(j - n).
void backward_filter_target(const double* h, const double* x, double* d, const kernel_set& kernels);

// Overwrites exc[0..length-1] with the vector for delay t0 + frac/3, reading the past in front of exc.
void build_adaptive_vector(double* exc, int t0, int frac, int length, const kernel_set& kernels);

// A pitch delay of t0 + frac/3 samples, frac in -1..1.
struct pitch_lag {
    int t0;
    int frac;
};

// The integer lags a closed-loop search may choose, both ends included.
struct lag_range {
    int min;
    int max;
};

// The best delay in range; leaves its adaptive-codebook vector in exc[0..39].
[[nodiscard]] pitch_lag search_pitch_closed_loop(double* exc, const double* x, const double* h, int length,
                                                 lag_range range, int subframe_offset, const kernel_set& kernels);
// The same given the target already filtered backward (backward_filter_target).
[[nodiscard]] pitch_lag search_pitch_closed_loop(double* exc, const double* d, int length, lag_range range,
                                                 int subframe_offset, const kernel_set& kernels);
// P1 (offset 0) or P2 (offset 40, relative to t0_min of the second subframe's range).
[[nodiscard]] int encode_pitch_lag(pitch_lag lag, int t0_min, int subframe_offset);
// The second subframe's range: ten lags around the first subframe's integer lag, inside the pitch range.
[[nodiscard]] lag_range second_subframe_range(int first_t0);
// For offset 40, first_t0 is the first subframe's integer lag, which P2 is relative to.
[[nodiscard]] pitch_lag decode_pitch_lag(int code, int subframe_offset, int first_t0);

// Unquantized pitch gain in [0, 1.2]; writes gain_terms[0] and [1].
[[nodiscard]] double compute_pitch_gain(const double* x, const double* y, double* gain_terms, int length);

// The two sums of the pitch gain, y.y from 0.01 and x.y from 0.0, a term at a time in increasing
// index: they can grow beside the filter that forms y.
struct pitch_gain_sums {
    double yy = 0.01;
    double xy = 0.0;
};

inline void add_pitch_gain_terms(pitch_gain_sums& sums, double x, double y)
{
    sums.yy = sums.yy + y * y;
    sums.xy = sums.xy + x * y;
}

// compute_pitch_gain given its sums over the whole vector.
[[nodiscard]] double pitch_gain_from_sums(const pitch_gain_sums& sums, double* gain_terms);

}  // namespace g729
