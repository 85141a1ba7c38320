// The kernels written plainly: one filter at a time, its past in an array, every operation in the
// order the algorithm gives it. The kernels under codec/kernels/ must give exactly these results.
#pragma once

#include "codec/kernels/pulse_search.h"
#include "codec/kernels/second_order_section.h"

namespace g729_reference {

// Zero for a value of magnitude below the flush threshold, the value itself otherwise.
double plain_flush(double v);

// y = x through 1/A(z) from memory (the last ten outputs, oldest first), which is rewritten with
// tiny values flushed when update is set. Reads all of memory before writing y.
void plain_synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, bool update);

// r[k] = sum over i of y[i] * y[i + k], k < lag_count.
void plain_autocorrelation(const double* y, int length, int lag_count, double* r);

// d[k] = sum over i of x[k + i] * h[i], for the 40 k of a subframe.
void plain_backward_correlation(const double* h, const double* x, double* d);

// c[j] = start + sum over i = 0, stride, ... below length of a[i] * b[j + i], j < count.
void plain_sliding_correlations(const double* a, const double* b, int length, int stride, int count, double start,
                                double* c);

// distance[r] = sum over j = first..last of (t[j] - columns[j * rows + r])^2, weighted by w[j] when given.
void plain_codebook_distances(const double* columns, int rows, const double* t, const double* w, int first, int last,
                              double* distance);

// y[m] = sum over i < taps of (ahead[i] * x[m + 1 + i] + behind[i] * x[m - i]), m < 8.
void plain_interpolate_eight(const double* ahead, const double* behind, int taps, const double* x, double* y);

// y[i] = x[i] + sum over j = 1..10 of a[j] * x[i - j], i < count.
void plain_lpc_residual(const double* a, const double* x, double* y, int count);

// The index of the first distance below all earlier ones and below 1e38, 0 when none is.
int plain_first_nearest(const double* distance, int count);

// plain_first_nearest over the plain_codebook_distances of rows (at most 128) rows.
int plain_nearest_codebook_row(const double* columns, int rows, const double* t, const double* w, int first, int last);

// start + a[0] * b[0] + ... + a[n - 1] * b[n - 1], one product at a time.
double plain_sum_of_products(double start, const double* a, const double* b, int n);

void plain_second_order(const g729::second_order_section& section, g729::second_order_state& state, double* signal,
                        int n);

// The correlations the pulse search reads: for each pair of positions p < q it combines, the sum
// over i <= 39 - q of h[i] * h[i + q - p], times sign[p] * sign[q]; and half of each energy.
void plain_pulse_correlations(const double* h, const double* sign, g729::pulses::pulse_correlations& w);

// The four pulse positions of the best placement order, the orders searched one after another.
void plain_pulse_orders(const g729::pulses::pulse_correlations& w, int* position);

// The LSPs of an order-10 filter as a sequential root search finds them: the two polynomials
// evaluated at each grid point in turn, two bisection steps on branches and a linear step at
// each sign change; previous_lsp copied when fewer than ten roots turn up.
void plain_lpc_to_lsp(const double* a, const double* previous_lsp, double* lsp);

// y[2m] = the Chebyshev series of f1 at x[2m], y[2m + 1] that of f2 at x[2m + 1], m < pairs.
void plain_chebyshev_pairs(const double* f1, const double* f2, const double* x, int pairs, double* y);

// The first smallest conjugate-structure error over first-stage rows i < 4, then second-stage
// rows j < 8, as 8 i + j; -1 when none is below 1e38; when tamed, pairs whose pitch gain is not
// below limit are passed over.
int plain_nearest_gain_pair(const double* pitch1, const double* factor1, const double* pitch2, const double* factor2,
                            double predicted, const double* t, bool tamed, double limit);

// a[0..10] of an LSP vector: each polynomial's five factors expanded alone, one after the other.
void plain_lsp_to_lpc(const double* lsp, double* a);

}  // namespace g729_reference
