// The open-loop pitch estimate that centres the first subframe's closed-loop search.
#pragma once

namespace g729 {

// wsp points at the frame's first weighted sample, with 143 past samples before it.
[[nodiscard]] int open_loop_pitch(const double* wsp, int length);

}  // namespace g729
