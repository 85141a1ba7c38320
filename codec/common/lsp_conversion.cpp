#include "codec/common/lsp_conversion.h"

#include <cmath>
#include <cstdint>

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

// The roots refined side by side, a root to a lane, lanes alternating between the two polynomials
// as the roots do: root r of a group in lane r, of polynomial r % 2.
constexpr int root_lanes = register_lanes;
using root_values = lanes<root_lanes>;

// The brackets of a group of roots, each end's x and the polynomial's value there.
struct root_brackets {
    root_values low_x;
    root_values low_y;
    root_values high_x;
    root_values high_y;
};

// A bisection step in every lane: the bracket with the midpoint (x, y) in place of its high end
// where the sign changes, or touches zero, between the low end and the midpoint, in place of its
// low end elsewhere (a product that is not a number included). A branch on the sign would be a
// guess that fails half the time.
G729_ALWAYS_INLINE void bisection_step(root_brackets& b, root_values x, root_values y)
{
    const lane_mask<root_lanes> lower = lanes_at_most<root_lanes>(b.low_y * y, splat_lanes<root_lanes>(0.0));
    b.high_x = choose_lanes<root_lanes>(lower, x, b.high_x);
    b.high_y = choose_lanes<root_lanes>(lower, y, b.high_y);
    b.low_x = choose_lanes<root_lanes>(lower, b.low_x, x);
    b.low_y = choose_lanes<root_lanes>(lower, b.low_y, y);
}

// Two bisection steps, then the root by linear interpolation, in every lane. Both midpoints the
// second step might take are known once the first midpoint is, so the three evaluations run side
// by side and the steps only choose among them. f: the coefficients of each lane's polynomial.
G729_ALWAYS_INLINE root_values refine_roots(root_brackets b, const root_values* f)
{
    const root_values middle_x = 0.5 * (b.low_x + b.high_x);
    const root_values upper_x = 0.5 * (middle_x + b.high_x);
    const root_values lower_x = 0.5 * (b.low_x + middle_x);
    const root_values middle_y = chebyshev_value(middle_x, f);
    const root_values upper_y = chebyshev_value(upper_x, f);
    const root_values lower_y = chebyshev_value(lower_x, f);

    const lane_mask<root_lanes> lower_half =
        lanes_at_most<root_lanes>(b.low_y * middle_y, splat_lanes<root_lanes>(0.0));
    bisection_step(b, middle_x, middle_y);
    bisection_step(b, choose_lanes<root_lanes>(lower_half, lower_x, upper_x),
                   choose_lanes<root_lanes>(lower_half, lower_y, upper_y));

    return b.low_x - ((b.high_x - b.low_x) * b.low_y) / (b.high_y - b.low_y);
}

// The grid points that end the brackets of the roots, root k of polynomial k % 2, where each root
// is bracketed by grid points: the search's steps when no root's own value ends a bracket.
// Returns how many roots such brackets reach.
int plan_grid_brackets(const std::uint64_t* changes, int* next)
{
    int from = 1;
    for (int k = 0; k < lpc_order; ++k) {
        const std::uint64_t ahead = changes[k % 2] & (~std::uint64_t{0} << from);
        if (ahead == 0) {
            return k;
        }
        next[k] = lowest_set_bit(ahead);
        from = next[k] + 1;
    }
    return lpc_order;
}

constexpr int root_groups = (lpc_order + root_lanes - 1) / root_lanes;

// The roots of the planned grid brackets, a group of lanes at a time. Lanes past the plan refine
// the first grid step, so that every lane computes on values of the polynomials; they are dropped.
void refine_planned_roots(const double (*on_grid)[2], const int* next, int planned, const root_values* f, double* roots)
{
    double low_x[root_groups * root_lanes];
    double low_y[root_groups * root_lanes];
    double high_x[root_groups * root_lanes];
    double high_y[root_groups * root_lanes];
    for (int r = 0; r < root_groups * root_lanes; ++r) {
        const int end = r < planned ? next[r] : 1;
        low_x[r] = lsp_grid[end];
        low_y[r] = on_grid[end][r % 2];
        high_x[r] = lsp_grid[end - 1];
        high_y[r] = on_grid[end - 1][r % 2];
    }
    for (int g = 0; g < root_groups; ++g) {
        const int r = root_lanes * g;
        const root_brackets b = {load_lanes<root_lanes>(low_x + r), load_lanes<root_lanes>(low_y + r),
                                 load_lanes<root_lanes>(high_x + r), load_lanes<root_lanes>(high_y + r)};
        store_lanes<root_lanes>(roots + r, refine_roots(b, f));
    }
}

// The root of one bracket, in the lane of its polynomial; the other lanes refine the same bracket
// with the other polynomial and are dropped.
double refine_root(bracket_end low, bracket_end high, int polynomial, const root_values* f)
{
    const root_brackets b = {splat_lanes<root_lanes>(low.x), splat_lanes<root_lanes>(low.y),
                             splat_lanes<root_lanes>(high.x), splat_lanes<root_lanes>(high.y)};
    double roots[root_lanes];
    store_lanes<root_lanes>(roots, refine_roots(b, f));
    return roots[polynomial];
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
    //
    // That first test rarely finds the sign change, and a root bracketed by grid points depends on
    // nothing but the sign changes: the roots those brackets give are refined first, independent
    // of each other and a register of lanes at a time, and the search below takes each one whose
    // bracket it confirms, refining only the others. Left to the search alone, every root would
    // wait on the one before it, each refined by itself.
    root_values f_lanes[half_order + 1];
    for (int i = 0; i <= half_order; ++i) {
        double lane[root_lanes];
        for (int l = 0; l < root_lanes; ++l) lane[l] = f[l % 2][i];
        f_lanes[i] = load_lanes<root_lanes>(lane);
    }
    int planned_next[lpc_order];
    double planned_roots[root_groups * root_lanes];
    const int planned = plan_grid_brackets(changes, planned_next);
    refine_planned_roots(on_grid, planned_next, planned, f_lanes, planned_roots);

    int lane = 0;
    int found = 0;
    int next = 1;  // the grid point that ends the next interval tested
    bool after_root = false;
    bracket_end root_end{};
    double roots[lpc_order];
    while (found < lpc_order) {
        bracket_end high;
        const bool from_root = after_root && root_end.y * on_grid[next][lane] <= 0.0;
        if (from_root) {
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
        const bool as_planned = !from_root && found < planned && planned_next[found] == next;
        const double root = as_planned ? planned_roots[found] : refine_root(low, high, lane, f_lanes);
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
// those of several polynomials run side by side. Unrolled whole, the coefficients stay in
// registers; kept in memory, each step of the chains would wait on a store and a load.
template <class value>
G729_ALWAYS_INLINE void expand_lsp_factors(const value* q, value* f)
{
    f[0] = value{} + 1.0;
    f[1] = -2.0 * q[0];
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

// The filter of one LSP vector. The LSPs of the sum polynomial's factors sit at even places and
// those of the difference polynomial's just after them, so each pair loads whole into two lanes
// and both polynomials expand side by side, then combine in lanes too: their lanes taken apart
// and put back together by the compiler went through memory, each trip a store and a load that
// does not forward.
G729_ALWAYS_INLINE void lsp_vector_to_lpc(const double* lsp, double* a)
{
    lanes<2> q[half_order];
    for (int k = 0; k < half_order; ++k) q[k] = load_lanes<2>(lsp + 2 * k);
    lanes<2> f[half_order + 1];
    expand_lsp_factors(q, f);

    // Lane by lane f1[i] + f1[i - 1] and f2[i] - f2[i - 1], the roots at z = -1 (sum) and z = 1
    // (difference) put back; then a[i] = (f1[i] + f2[i]) / 2 and a[11 - i] = (f1[i] - f2[i]) / 2.
    // A product by 1 or -1 is exact and x + -y is x - y, so every value is that of the scalar
    // expression.
    const lanes<2> plus_minus = make_pair(1.0, -1.0);
    a[0] = 1.0;
#pragma GCC unroll 5
    for (int i = 1; i <= half_order; ++i) {
        const lanes<2> g = f[i] + f[i - 1] * plus_minus;
        const lanes<2> halves = 0.5 * (splat_lanes<2>(g[0]) + splat_lanes<2>(g[1]) * plus_minus);
        a[i] = halves[0];
        a[11 - i] = halves[1];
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
    lsp_vector_to_lpc(lsp, a);
}

void interpolate_lpc(const double* previous_lsp, const double* current_lsp, double* lpc_set)
{
    double midpoint[lpc_order];
    for (int i = 0; i < lpc_order; ++i) {
        midpoint[i] = 0.5 * previous_lsp[i] + 0.5 * current_lsp[i];
    }
    // The two filters do not depend on each other: their chains run side by side.
    lsp_vector_to_lpc(midpoint, &lpc_set[0]);
    lsp_vector_to_lpc(current_lsp, &lpc_set[lpc_size]);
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
