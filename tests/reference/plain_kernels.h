// The kernels written plainly: one filter at a time, its past in an array, every operation in the
// order the algorithm gives it. The kernels under codec/kernels/ must give exactly these results.
#pragma once

#include "codec/kernels/second_order_section.h"

namespace g729_reference {

// y = x through 1/A(z) from memory (the last ten outputs, oldest first), which is rewritten with
// tiny values flushed when update is set. Reads all of memory before writing y.
void plain_synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, bool update);

void plain_second_order(const g729::second_order_section& section, g729::second_order_state& state, double* signal,
                        int n);

}  // namespace g729_reference
