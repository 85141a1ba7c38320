// The kernels of one cpu_path, as a table of functions: the sums of products (correlation.h) at
// the lane width each path builds: two on the baseline, four with AVX2, and four with AVX-512 too,
// which gains its thirty-two registers and three-operand forms there rather than wider lanes.
// They are built here, in every unit that takes the table, for their own target alone; the rest
// of the codec stays on the baseline, so one binary runs everywhere. No path enables FMA: every
// product is rounded before it is added, on every path.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/chebyshev_pairs.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/cpu_path.h"
#include "codec/kernels/high_pass_autocorrelation.h"
#include "codec/kernels/pulse_search.h"
#include "codec/kernels/search.h"

namespace g729 {

struct kernel_set {
    // r[0..12] of the analysis buffer y; the 11-lag form leaves r[11] and r[12] alone.
    void (*autocorrelation)(const double* y, int length, double* r);
    void (*short_autocorrelation)(const double* y, int length, double* r);
    void (*backward_correlation)(const double* h, const double* x, double* d);
    // sliding_correlations with strides 1 and 2; the second, for the open-loop search's hundred-odd
    // lags at once, in blocks of eight lane groups.
    void (*adjacent_correlations)(const double* a, const double* b, int length, int count, double start, double* c);
    void (*alternate_correlations)(const double* a, const double* b, int length, int count, double start, double* c);
    // chebyshev_pairs (chebyshev_pairs.h).
    void (*chebyshev_pairs)(const double* f1, const double* f2, const double* x, int pairs, double* y);
    // nearest_codebook_row and nearest_gain_pair (search.h).
    int (*nearest_codebook_row)(const double* columns, int rows, const double* t, const double* w, int first, int last);
    int (*nearest_gain_pair)(const double* pitch1, const double* factor1, const double* pitch2, const double* factor2,
                             double predicted, const double* t, bool tamed, double limit);
    // interpolate_eight over count samples, count a multiple of 8, block after block: a block may
    // read what the blocks before it wrote. A subframe that reads only samples before y runs all
    // its blocks side by side (interpolate_apart).
    void (*interpolate_blocks)(const double* ahead, const double* behind, int taps, const double* x, double* y,
                               int count);
    void (*lpc_residual)(const double* a, const double* x, double* y, int count);
    // The correlations the algebraic codebook search reads, formed whole (the encoder forms them
    // step by step beside a filtering instead), and the four pulse positions it picks
    // (pulse_search.h).
    void (*pulse_correlations)(const double* h, const double* sign, pulses::pulse_correlations& w);
    void (*pulse_orders)(const pulses::pulse_correlations& w, int* position);
    // The input high-pass of a frame, the autocorrelation rows beside it (high_pass_autocorrelation.h).
    void (*high_pass_beside_autocorrelation)(second_order_state& state, double* x, const double* window, double* y,
                                             double* r);
};

#define G729_KERNEL_VARIANT(space, target, width)                                                                    \
    namespace space {                                                                                                \
    target inline void autocorrelation(const double* y, int length, double* r)                                       \
    {                                                                                                                \
        g729::autocorrelation<width, autocorrelation_order + 1>(y, length, r);                                       \
    }                                                                                                                \
    target inline void short_autocorrelation(const double* y, int length, double* r)                                 \
    {                                                                                                                \
        g729::autocorrelation<width, lpc_size>(y, length, r);                                                        \
    }                                                                                                                \
    target inline void backward_correlation(const double* h, const double* x, double* d)                             \
    {                                                                                                                \
        g729::backward_correlation<width>(h, x, d);                                                                  \
    }                                                                                                                \
    target inline void adjacent_correlations(const double* a, const double* b, int length, int count, double start,  \
                                             double* c)                                                              \
    {                                                                                                                \
        g729::sliding_correlations<width, 1>(a, b, length, count, start, c);                                         \
    }                                                                                                                \
    target inline void alternate_correlations(const double* a, const double* b, int length, int count, double start, \
                                              double* c)                                                             \
    {                                                                                                                \
        g729::sliding_correlations<width, 2, 8 * width>(a, b, length, count, start, c);                              \
    }                                                                                                                \
    target inline void chebyshev_pairs(const double* f1, const double* f2, const double* x, int pairs, double* y)    \
    {                                                                                                                \
        g729::chebyshev_pairs<width>(f1, f2, x, pairs, y);                                                           \
    }                                                                                                                \
    target inline int nearest_codebook_row(const double* columns, int rows, const double* t, const double* w,        \
                                           int first, int last)                                                      \
    {                                                                                                                \
        return g729::nearest_codebook_row<width>(columns, rows, t, w, first, last);                                  \
    }                                                                                                                \
    target inline int nearest_gain_pair(const double* pitch1, const double* factor1, const double* pitch2,           \
                                        const double* factor2, double predicted, const double* t, bool tamed,        \
                                        double limit)                                                                \
    {                                                                                                                \
        return g729::nearest_gain_pair<width>(pitch1, factor1, pitch2, factor2, predicted, t, tamed, limit);         \
    }                                                                                                                \
    target inline void interpolate_blocks(const double* ahead, const double* behind, int taps, const double* x,      \
                                          double* y, int count)                                                      \
    {                                                                                                                \
        if (count == subframe_length && x + subframe_length + taps <= y) {                                           \
            g729::interpolate_apart<width, subframe_length>(ahead, behind, taps, x, y);                              \
            return;                                                                                                  \
        }                                                                                                            \
        for (int m = 0; m + 8 <= count; m += 8) g729::interpolate_eight<width>(ahead, behind, taps, x + m, y + m);   \
    }                                                                                                                \
    target inline void lpc_residual(const double* a, const double* x, double* y, int count)                          \
    {                                                                                                                \
        g729::lpc_residual<width>(a, x, y, count);                                                                   \
    }                                                                                                                \
    target inline void pulse_correlations(const double* h, const double* sign, pulses::pulse_correlations& w)        \
    {                                                                                                                \
        pulses::fill_pulse_correlations<width>(h, sign, w);                                                          \
    }                                                                                                                \
    target inline void pulse_orders(const pulses::pulse_correlations& w, int* position)                              \
    {                                                                                                                \
        pulses::search_pulse_orders<width>(w, position);                                                             \
    }                                                                                                                \
    target inline void high_pass_beside_autocorrelation(second_order_state& state, double* x, const double* window,  \
                                                        double* y, double* r)                                        \
    {                                                                                                                \
        g729::high_pass_beside_autocorrelation<width>(state, x, window, y, r);                                       \
    }                                                                                                                \
    inline constexpr kernel_set kernels = {&autocorrelation,                                                         \
                                           &short_autocorrelation,                                                   \
                                           &backward_correlation,                                                    \
                                           &adjacent_correlations,                                                   \
                                           &alternate_correlations,                                                  \
                                           &chebyshev_pairs,                                                         \
                                           &nearest_codebook_row,                                                    \
                                           &nearest_gain_pair,                                                       \
                                           &interpolate_blocks,                                                      \
                                           &lpc_residual,                                                            \
                                           &pulse_correlations,                                                      \
                                           &pulse_orders,                                                            \
                                           &high_pass_beside_autocorrelation};                                       \
    }

G729_WIDE_LANES_BEGIN

// GCC's predictive commoning carries a value loaded in one iteration to a later one that reads the
// same place. In the open-loop correlations, whose lane groups read overlapping samples at a stride
// of two, it carries more of them than there are registers, and the sums then wait on spilled
// copies; without it each operand is loaded where it multiplies (a third fewer instructions there,
// the other kernels unchanged).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-predictive-commoning")
#endif

G729_KERNEL_VARIANT(generic_kernels, , 2)
#if defined(__x86_64__) && defined(__GNUC__)
G729_KERNEL_VARIANT(avx2_kernels, __attribute__((target("avx2"))), 4)
G729_KERNEL_VARIANT(avx512_kernels, __attribute__((target("avx512f,avx512vl,avx512dq"))), 4)
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

G729_WIDE_LANES_END

#undef G729_KERNEL_VARIANT

// The table of a path; paths this build has no kernels for run the baseline's.
inline const kernel_set& kernels_for(cpu_path path)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (path == cpu_path::avx512) return avx512_kernels::kernels;
    if (path == cpu_path::avx2) return avx2_kernels::kernels;
#else
    (void)path;
#endif
    return generic_kernels::kernels;
}

}  // namespace g729
