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
inline void residual_filter(const double* a, const double* x, double* y, int n, const kernel_set& kernels)
{
    kernels.lpc_residual(a, x, y, n);
}

// ap[i] = a[i] * gamma^i, the powers built by repeated multiplication.
void weight_lpc(const double* a, int m, double gamma, double* ap);

// The powers weight_lpc multiplies by, gamma^0 .. gamma^10, for a gamma fixed when compiling:
// built the same way, by repeated multiplication, which a constant expression rounds exactly as
// the run-time product does. Spares each weighting a chain of ten dependent products.
struct lpc_weights {
    double power[lpc_size];
};

constexpr lpc_weights make_lpc_weights(double gamma)
{
    lpc_weights w{};
    w.power[0] = 1.0;
    w.power[1] = gamma;
    for (int i = 2; i < lpc_size; ++i) w.power[i] = w.power[i - 1] * gamma;
    return w;
}

// weight_lpc(a, lpc_order, gamma, ap) with the powers of gamma in w.
inline void weight_lpc(const double* a, const lpc_weights& w, double* ap)
{
    ap[0] = a[0];
    for (int i = 1; i < lpc_size; ++i) ap[i] = a[i] * w.power[i];
}

}  // namespace g729
