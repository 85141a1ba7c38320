// The excitation of a subframe: the adaptive vector and the code vector, each scaled by its gain.
#pragma once

#include "codec/geometry.h"

namespace g729 {

// exc holds the adaptive vector on entry and the excitation on return.
inline void mix_excitation(double* exc, const double* code, double gain_pitch, double gain_code)
{
    for (int n = 0; n < subframe_length; ++n) exc[n] = gain_pitch * exc[n] + gain_code * code[n];
}

}  // namespace g729
