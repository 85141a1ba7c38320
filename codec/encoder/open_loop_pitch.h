// The open-loop pitch estimate that centres the first subframe's closed-loop search.
#pragma once

#include "codec/kernels/kernel_set.h"

namespace g729 {

// wsp points at the frame's first weighted sample, with 143 past samples before it.
[[nodiscard]] int open_loop_pitch(const double* wsp, int length, const kernel_set& kernels);

}  // namespace g729
