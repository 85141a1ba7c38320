// The order-10 Levinson-Durbin recursion.
#include "codec/common/levinson_durbin.h"

#include "codec/geometry.h"

namespace g729 {

namespace {
// Stands in for a prediction error that an unstable step drives to zero or below, so the next
// division stays finite.
constexpr double error_floor = 0.001;
}  // namespace

double levinson_durbin(const double* r, double* a, double* rc)
{
    rc[0] = -r[1] / r[0];
    a[0] = 1.0;
    a[1] = rc[0];
    double err = rc[0] * r[1] + r[0];

    // Unrolled whole, the steps' loops are straight code with no exits to predict, and a step's
    // sum can start on the terms it already has (a[0], then each coefficient as it is updated)
    // while the step before still divides.
#pragma GCC unroll 10
    for (int i = 2; i <= lpc_order; ++i) {
        double s = 0.0;
#pragma GCC unroll 10
        for (int j = 0; j < i; ++j) {
            s += r[i - j] * a[j];
        }
        const double k = -s / err;
        rc[i - 1] = k;
#pragma GCC unroll 5
        for (int j = 1; j <= i / 2; ++j) {
            const int l = i - j;
            const double aj = a[j];
            const double al = a[l];
            a[j] = aj + k * al;
            a[l] = al + k * aj;
        }
        a[i] = k;
        err = err + s * k;
        if (err <= 0.0) {
            err = error_floor;
        }
    }
    return err;
}

}  // namespace g729
