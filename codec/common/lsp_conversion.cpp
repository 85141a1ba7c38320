#include "codec/common/lsp_conversion.h"

#include <cmath>

#include "codec/common/codec_params.h"
#include "codec/common/lsp_grid.h"
#include "codec/common/signal_filters.h"

namespace g729 {

namespace {

constexpr int half_order = lpc_order / 2;

// Value at cosine x of the order-5 Chebyshev series with coefficients f[1..5]. On a pair it
// evaluates two series, each lane with exactly the arithmetic of one.
template <class value>
value chebyshev_value(value x, const value* f)
{
    const value t = 2.0 * x;
    const value b1 = t + f[1];
    const value b2 = (t * b1 - 1.0) + f[2];
    const value b3 = (t * b2 - b1) + f[3];
    const value b4 = (t * b3 - b2) + f[4];
    return (x * b4 - b3) + 0.5 * f[5];
}

}  // namespace

void lpc_to_lsp(const double* a, const double* previous_lsp, double* lsp)
{
    // Sum and difference polynomials with their trivial roots at z = -1 and z = 1 divided out.
    double f1[half_order + 1];
    double f2[half_order + 1];
    f1[0] = 1.0;
    f2[0] = 1.0;
    for (int i = 1; i <= half_order; ++i) {
        f1[i] = a[i] + a[11 - i] - f1[i - 1];
        f2[i] = a[i] - a[11 - i] + f2[i - 1];
    }

    // Both polynomials at every grid point, first and side by side: the values do not depend on
    // the search, which otherwise waits on each evaluation's chain before it can branch.
    double_pair both[half_order + 1];
    for (int i = 0; i <= half_order; ++i) {
        both[i] = make_pair(f1[i], f2[i]);
    }
    double_pair on_grid[lsp_grid_points];
    for (int g = 0; g < lsp_grid_points; ++g) {
        on_grid[g] = chebyshev_value(splat_pair(lsp_grid[g]), both);
    }

    // The roots of the two polynomials interlace, so the search alternates between them.
    const double* polynomial = f1;
    int lane = 0;  // of polynomial in on_grid
    int found = 0;
    int j = 0;
    double xlow = lsp_grid[0];
    double ylow = on_grid[0][lane];
    double roots[lpc_order];

    while (found < lpc_order && j < lsp_grid_points - 1) {
        ++j;
        double xhigh = xlow;
        double yhigh = ylow;
        xlow = lsp_grid[j];
        ylow = on_grid[j][lane];

        // A NaN product compares false, so it is no sign change.
        if (ylow * yhigh <= 0.0) {
            // The same grid step is searched again on the other polynomial.
            --j;
            for (int step = 0; step < 2; ++step) {
                const double xmid = 0.5 * (xlow + xhigh);
                const double ymid = chebyshev_value(xmid, polynomial);
                if (ylow * ymid <= 0.0) {
                    xhigh = xmid;
                    yhigh = ymid;
                } else {
                    xlow = xmid;
                    ylow = ymid;
                }
            }
            const double xint = xlow - ((xhigh - xlow) * ylow) / (yhigh - ylow);
            roots[found] = xint;
            ++found;

            polynomial = polynomial == f1 ? f2 : f1;
            lane = 1 - lane;
            xlow = xint;
            ylow = chebyshev_value(xlow, polynomial);
        }
    }

    const double* source = found < lpc_order ? previous_lsp : roots;
    for (int i = 0; i < lpc_order; ++i) {
        lsp[i] = source[i];
    }
}

void lsp_polynomial(const double* lsp_first, double* f)
{
    f[0] = 1.0;
    f[1] = -2.0 * lsp_first[0];
    for (int i = 2; i <= half_order; ++i) {
        const double b = -2.0 * lsp_first[2 * (i - 1)];
        f[i] = b * f[i - 1] + 2.0 * f[i - 2];
        // Descending k keeps every right-hand side at its value from before this i.
        for (int k = i - 1; k >= 2; --k) {
            f[k] = f[k] + b * f[k - 1] + f[k - 2];
        }
        f[1] = f[1] + b;
    }
}

void lsp_to_lpc(const double* lsp, double* a)
{
    double f1[half_order + 1];
    double f2[half_order + 1];
    lsp_polynomial(&lsp[0], f1);
    lsp_polynomial(&lsp[1], f2);

    // Put back the roots at z = -1 (sum) and z = 1 (difference).
    for (int i = half_order; i >= 1; --i) {
        f1[i] = f1[i] + f1[i - 1];
        f2[i] = f2[i] - f2[i - 1];
    }

    a[0] = 1.0;
    for (int i = 1; i <= half_order; ++i) {
        a[i] = 0.5 * (f1[i] + f2[i]);
        a[11 - i] = 0.5 * (f1[i] - f2[i]);
    }
}

void interpolate_lpc(const double* previous_lsp, const double* current_lsp, double* lpc_set)
{
    double midpoint[lpc_order];
    for (int i = 0; i < lpc_order; ++i) {
        midpoint[i] = 0.5 * previous_lsp[i] + 0.5 * current_lsp[i];
    }
    lsp_to_lpc(midpoint, &lpc_set[0]);
    lsp_to_lpc(current_lsp, &lpc_set[lpc_size]);
}

void lsf_to_lsp(const double* lsf, double* lsp, int n)
{
    for (int i = 0; i < n; ++i) {
        lsp[i] = std::cos(lsf[i]);
    }
}

void lsp_to_lsf(const double* lsp, double* lsf, int n)
{
    for (int i = 0; i < n; ++i) {
        lsf[i] = std::acos(lsp[i]);
    }
}

}  // namespace g729
