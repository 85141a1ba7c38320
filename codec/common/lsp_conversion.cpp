#include "codec/common/lsp_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "codec/common/codec_params.h"
#include "codec/common/lsp_grid.h"
#include "codec/common/signal_filters.h"
#include "codec/kernels/chebyshev_pairs.h"
#include "codec/kernels/lanes.h"

namespace g729 {

namespace {

constexpr int half_order = lpc_order / 2;

// The grid points, each twice, for the two polynomials side by side, and one spare pair so that
// lanes of up to eight fill the evaluations.
constexpr int grid_pairs = lsp_grid_points + 1;

struct doubled_grid {
    double x[2 * grid_pairs];
};

constexpr doubled_grid double_grid()
{
    doubled_grid doubled{};
    for (int g = 0; g < grid_pairs; ++g) {
        const double x = lsp_grid[g < lsp_grid_points ? g : lsp_grid_points - 1];
        doubled.x[2 * g] = x;
        doubled.x[2 * g + 1] = x;
    }
    return doubled;
}

constexpr doubled_grid grid_twice = double_grid();

// Bit g (1..50) set where the lane's polynomial changes sign, or touches zero, between grid
// points g - 1 and g: the test the scan makes there, on the same two stored values.
void grid_sign_changes(const double (*on_grid)[2], std::uint64_t* changes)
{
    changes[0] = 0;
    changes[1] = 0;
    for (int g = 1; g < lsp_grid_points; ++g) {
        changes[0] |= static_cast<std::uint64_t>(on_grid[g][0] * on_grid[g - 1][0] <= 0.0) << g;
        changes[1] |= static_cast<std::uint64_t>(on_grid[g][1] * on_grid[g - 1][1] <= 0.0) << g;
    }
}

// The lowest set bit of ahead, which is not zero.
int lowest_set_bit(std::uint64_t ahead)
{
#if defined(__GNUC__)
    return __builtin_ctzll(ahead);
#else
    int bit = 0;
    while ((ahead >> bit & 1) == 0) ++bit;
    return bit;
#endif
}

// One end of a bracket and the polynomial's value there.
struct bracket_end {
    double x;
    double y;
};

// first when take_first is set, second otherwise: a select on the bit patterns, which compilers
// keep free of branches, where a choice between doubles often becomes one.
double select_value(bool take_first, double first, double second)
{
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, &first, sizeof a);
    std::memcpy(&b, &second, sizeof b);
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(take_first);
    const std::uint64_t chosen = (a & mask) | (b & ~mask);
    double value;
    std::memcpy(&value, &chosen, sizeof value);
    return value;
}

// A bisection step: the bracket [low, high] with the midpoint (x, y) in place of its high end when
// the sign changes, or touches zero, between the low end and the midpoint, in place of its low end
// otherwise (a product that is not a number included). A branch on the sign would be a guess
// that fails half the time.
void bisection_step(bracket_end& low, bracket_end& high, double x, double y)
{
    const bool lower = low.y * y <= 0.0;
    high = {select_value(lower, x, high.x), select_value(lower, y, high.y)};
    low = {select_value(lower, low.x, x), select_value(lower, low.y, y)};
}

// Two bisection steps, then the root by linear interpolation. Both midpoints the second step
// might take are known once the first midpoint is, so the three evaluations run side by side and
// the steps only choose among them.
double refine_root(bracket_end low, bracket_end high, const double* f)
{
    const double middle = 0.5 * (low.x + high.x);
    // The quarters, upper then lower, so that the first step's outcome indexes the one it keeps.
    const double quarter_x[2] = {0.5 * (middle + high.x), 0.5 * (low.x + middle)};
    const double y_middle = chebyshev_value(middle, f);
    double quarter_y[2];
    store_lanes<2>(quarter_y, chebyshev_value(load_lanes<2>(quarter_x), f));

    const bool lower_half = low.y * y_middle <= 0.0;
    bisection_step(low, high, middle, y_middle);
    bisection_step(low, high, quarter_x[lower_half], quarter_y[lower_half]);

    return low.x - ((high.x - low.x) * low.y) / (high.y - low.y);
}

}  // namespace

void lpc_to_lsp(const double* a, const double* previous_lsp, double* lsp, const kernel_set& kernels)
{
    // Sum and difference polynomials with their trivial roots at z = -1 and z = 1 divided out.
    double f[2][half_order + 1];
    f[0][0] = 1.0;
    f[1][0] = 1.0;
    for (int i = 1; i <= half_order; ++i) {
        f[0][i] = a[i] + a[11 - i] - f[0][i - 1];
        f[1][i] = a[i] - a[11 - i] + f[1][i - 1];
    }

    // Both polynomials at every grid point, first and side by side: the values do not depend on
    // the search, which otherwise waits on each evaluation's chain before it can branch.
    double on_grid[grid_pairs][2];
    kernels.chebyshev_pairs(f[0], f[1], grid_twice.x, grid_pairs, &on_grid[0][0]);
    // The sign tests between grid points too, so that the scan jumps from one change to the next.
    std::uint64_t changes[2];
    grid_sign_changes(on_grid, changes);

    // The roots of the two polynomials interlace, so the search alternates between them. After a
    // root the other polynomial is tested first from the root on to the grid point that ends the
    // root's grid step, then from grid point to grid point.
    int lane = 0;
    int found = 0;
    int next = 1;  // the grid point that ends the next interval tested
    bool after_root = false;
    bracket_end root_end{};
    double roots[lpc_order];
    while (found < lpc_order) {
        bracket_end high;
        if (after_root && root_end.y * on_grid[next][lane] <= 0.0) {
            high = root_end;
        } else {
            const int from = after_root ? next + 1 : next;
            const std::uint64_t ahead = changes[lane] & (~std::uint64_t{0} << from);
            if (ahead == 0) {
                break;
            }
            next = lowest_set_bit(ahead);
            high = {lsp_grid[next - 1], on_grid[next - 1][lane]};
        }
        const bracket_end low{lsp_grid[next], on_grid[next][lane]};
        const double root = refine_root(low, high, f[lane]);
        roots[found] = root;
        ++found;

        lane = 1 - lane;
        root_end = {root, chebyshev_value(root, f[lane])};
        after_root = true;
    }

    const double* source = found < lpc_order ? previous_lsp : roots;
    for (int i = 0; i < lpc_order; ++i) {
        lsp[i] = source[i];
    }
}

namespace {

// f[0..5] of the product of the factors 1 - 2 q[k] z^-1 + z^-2, k < 5, in every lane of value at
// once, each lane with exactly the arithmetic of one expansion: the expansions are chains, and
// those of several polynomials run side by side.
template <class value>
G729_ALWAYS_INLINE void expand_lsp_factors(const value* q, value* f)
{
    f[0] = value{} + 1.0;
    f[1] = -2.0 * q[0];
    // Unrolled whole, so that the coefficients stay in registers: kept in memory, each update
    // of the chain would wait on a store and a reload of the one before.
#pragma GCC unroll 4
    for (int i = 2; i <= half_order; ++i) {
        const value b = -2.0 * q[i - 1];
        f[i] = b * f[i - 1] + 2.0 * f[i - 2];
        // Descending k keeps every right-hand side at its value from before this i.
#pragma GCC unroll 3
        for (int k = i - 1; k >= 2; --k) {
            f[k] = f[k] + b * f[k - 1] + f[k - 2];
        }
        f[1] = f[1] + b;
    }
}

// a[0..10] from the sum polynomial f1 and the difference polynomial f2 (f[0..5] each), which it
// changes. Inline: the decoder's first synthesis waits on these coefficients, and through a call
// the polynomials would go through memory first.
G729_ALWAYS_INLINE void combine_polynomials(double* f1, double* f2, double* a)
{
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

// LSPs 2k and 2k + 1 of each vector, side by side. Two vectors are joined in registers where the
// compiler can: built through an array, the wide load would span two narrower stores, and such a
// load waits until they have left for memory.
template <int count>
G729_ALWAYS_INLINE lanes<2 * count> lsp_pair_lanes(const double* const (&lsp)[count], int k)
{
#if defined(__GNUC__)
    if constexpr (count == 2) {
        return __builtin_shufflevector(load_lanes<2>(lsp[0] + 2 * k), load_lanes<2>(lsp[1] + 2 * k), 0, 1, 2, 3);
    }
#endif
    lanes<2 * count> q;
    for (int v = 0; v < count; ++v) {
        q[2 * v] = lsp[v][2 * k];
        q[2 * v + 1] = lsp[v][2 * k + 1];
    }
    return q;
}

// Filters of count LSP vectors (count lanes), the sum and difference polynomials of all of them
// side by side.
template <int count>
G729_ALWAYS_INLINE void lsp_vectors_to_lpc(const double* const (&lsp)[count], double* const (&a)[count])
{
    constexpr int n = 2 * count;
    lanes<n> q[half_order];
    for (int k = 0; k < half_order; ++k) q[k] = lsp_pair_lanes(lsp, k);
    lanes<n> f[half_order + 1];
    expand_lsp_factors(q, f);
    double coefficient[half_order + 1][n];
    for (int i = 0; i <= half_order; ++i) store_lanes<n>(coefficient[i], f[i]);
    for (int v = 0; v < count; ++v) {
        double f1[half_order + 1];
        double f2[half_order + 1];
        for (int i = 0; i <= half_order; ++i) {
            f1[i] = coefficient[i][2 * v];
            f2[i] = coefficient[i][2 * v + 1];
        }
        combine_polynomials(f1, f2, a[v]);
    }
}

}  // namespace

void lsp_polynomial(const double* lsp_first, double* f)
{
    double q[half_order];
    for (int k = 0; k < half_order; ++k) q[k] = lsp_first[2 * k];
    expand_lsp_factors(q, f);
}

void lsp_to_lpc(const double* lsp, double* a)
{
    lsp_vectors_to_lpc<1>({lsp}, {a});
}

void interpolate_lpc(const double* previous_lsp, const double* current_lsp, double* lpc_set)
{
    double midpoint[lpc_order];
    for (int i = 0; i < lpc_order; ++i) {
        midpoint[i] = 0.5 * previous_lsp[i] + 0.5 * current_lsp[i];
    }
    lsp_vectors_to_lpc<2>({midpoint, current_lsp}, {&lpc_set[0], &lpc_set[lpc_size]});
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
