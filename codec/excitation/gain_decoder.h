// The decoder's gains, with the attenuation of erased subframes.
#pragma once

#include "codec/excitation/gain_prediction.h"

namespace g729 {

// On an erased subframe the two gains hold the previous subframe's values and are attenuated in place.
void decode_gains(gain_predictor_state& state, int index, const double* code, int length, int erased,
                  double& gain_pitch, double& gain_code);

}  // namespace g729
