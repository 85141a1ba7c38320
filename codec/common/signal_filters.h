// The LPC filters of the codec and its two high-pass sections, on the kernels below.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/kernel_set.h"
#include "codec/kernels/second_order_section.h"
#include "codec/kernels/synthesis.h"
#include "codec/kernels/vectors.h"

namespace g729 {

// The input high-pass, which flushes tiny outputs; in place.
inline void preprocess(second_order_state& state, double* signal, int n)
{
    filter_second_order<input_high_pass>(state, signal, n);
}

// The output high-pass, which keeps tiny outputs; in place.
inline void postprocess(second_order_state& state, double* signal, int n)
{
    filter_second_order<output_high_pass>(state, signal, n);
}

// y = x filtered by A(z); reads x[-10..n-1]. y must not overlap x.
inline void residual_filter(const double* a, const double* x, double* y, int n,
                            const kernel_set& kernels = generic_kernels::kernels)
{
    kernels.lpc_residual(a, x, y, n);
}

// ap[i] = a[i] * gamma^i, the powers built by repeated multiplication.
void weight_lpc(const double* a, int m, double gamma, double* ap);

}  // namespace g729
