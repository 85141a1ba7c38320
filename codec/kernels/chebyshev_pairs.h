// Two order-5 Chebyshev series evaluated at many points, the points side by side in lanes: the
// evaluations are chains of multiplications and additions that do not depend on one another.
#pragma once

#include "codec/kernels/lanes.h"

G729_WIDE_LANES_BEGIN

namespace g729 {

// The value at x of the series with coefficients f[1..5], lane by lane, each lane with exactly
// the arithmetic of one scalar evaluation.
template <class value, class coefficient>
G729_ALWAYS_INLINE value chebyshev_value(value x, const coefficient* f)
{
    const value t = 2.0 * x;
    const value b1 = t + f[1];
    const value b2 = (t * b1 - 1.0) + f[2];
    const value b3 = (t * b2 - b1) + f[3];
    const value b4 = (t * b3 - b2) + f[4];
    return (x * b4 - b3) + 0.5 * f[5];
}

// y[2m] = the series of f1 at x[2m], y[2m + 1] = the series of f2 at x[2m + 1], for m < pairs,
// pairs a multiple of n / 2 (at least 1). f1 and f2 hold coefficients 0..5.
template <int n>
G729_ALWAYS_INLINE void chebyshev_pairs(const double* f1, const double* f2, const double* x, int pairs, double* y)
{
    static_assert(n % 2 == 0, "lanes hold whole pairs");
    lanes<n> f[6];
    for (int i = 0; i < 6; ++i) {
        double lane[n];
        for (int l = 0; l < n; l += 2) {
            lane[l] = f1[i];
            lane[l + 1] = f2[i];
        }
        f[i] = load_lanes<n>(lane);
    }
    for (int m = 0; 2 * m < 2 * pairs; m += n / 2) {
        store_lanes<n>(y + 2 * m, chebyshev_value(load_lanes<n>(x + 2 * m), f));
    }
}

}  // namespace g729

G729_WIDE_LANES_END
