// The encoder's two-stage gain quantizer.
#pragma once

#include "codec/excitation/gain_prediction.h"

namespace g729 {

// Writes gain_terms[2..4]; entries 0 and 1 come from compute_pitch_gain.
void compute_gain_terms(const double* x, const double* y, const double* z, double* gain_terms);

// Returns the 7-bit gain index and updates the predictor memory.
[[nodiscard]] int quantize_gains(gain_predictor_state& state, const double* code, const double* gain_terms, int length,
                                 double& gain_pitch, double& gain_code, int taming);

}  // namespace g729
