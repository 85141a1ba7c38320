// The encoder's two-stage gain quantizer.
#pragma once

#include "codec/excitation/gain_prediction.h"

namespace g729 {

// Writes gain_terms[2..4]; entries 0 and 1 come from compute_pitch_gain.
void compute_gain_terms(const double* x, const double* y, const double* z, double* gain_terms);

struct quantized_gains {
    int index;  // the 7-bit gain index
    double pitch;
    double code;
};

// Updates the predictor memory. taming keeps the pitch gain clear of the values that let the
// excitation run away.
[[nodiscard]] quantized_gains quantize_gains(gain_predictor_state& state, const double* code, const double* gain_terms,
                                             int length, bool taming);

}  // namespace g729
