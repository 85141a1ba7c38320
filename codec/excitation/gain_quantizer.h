// The encoder's two-stage gain quantizer.
#pragma once

#include "codec/excitation/gain_prediction.h"
#include "codec/kernels/kernel_set.h"

namespace g729 {

// Writes gain_terms[2..4]; entries 0 and 1 come from compute_pitch_gain.
void compute_gain_terms(const double* x, const double* y, const double* z, double* gain_terms);

struct quantized_gains {
    int index;  // the 7-bit gain index
    double pitch;
    double code;
};

// The window's pair (i, j), first-stage rows cand1 .. cand1 + 3 and second-stage rows cand2 ..
// cand2 + 7, of smallest error under the gain terms t[0..4], first in the scan over i, then j;
// as 16 i + j, and 0 when no error is below 1e38. With taming, pairs whose pitch gain is not
// below 0.9999 take no part.
int search_gain_window(double predicted, const double* t, int cand1, int cand2, bool taming, const kernel_set& kernels);

// Updates the predictor memory. taming keeps the pitch gain clear of the values that let the
// excitation run away.
[[nodiscard]] quantized_gains quantize_gains(gain_predictor_state& state, const double* code, const double* gain_terms,
                                             int length, bool taming, const kernel_set& kernels);

}  // namespace g729
