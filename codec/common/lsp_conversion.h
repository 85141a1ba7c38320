// Conversion between LPC vectors and line spectral pairs, and the per-subframe interpolation.
#pragma once

#include "codec/kernels/kernel_set.h"

namespace g729 {

// Falls back to a copy of previous_lsp when the root search finds fewer than 10 roots.
void lpc_to_lsp(const double* a, const double* previous_lsp, double* lsp, const kernel_set& kernels);
void lsp_to_lpc(const double* lsp, double* a);
// Five LSPs taken at stride 2 from lsp_first; writes the 6 polynomial coefficients.
void lsp_polynomial(const double* lsp_first, double* f);
// lpc_set[0..10] for subframe 1 (midpoint LSPs), lpc_set[11..21] for subframe 2 (current LSPs).
void interpolate_lpc(const double* previous_lsp, const double* current_lsp, double* lpc_set);
// Element-wise cosine / arc cosine; in place allowed.
void lsf_to_lsp(const double* lsf, double* lsp, int n);
void lsp_to_lsf(const double* lsp, double* lsf, int n);

}  // namespace g729
