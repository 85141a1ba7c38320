/*
 * Exercises the conversions between prediction coefficients, line spectral pairs (cosines) and
 * line spectral frequencies (radians), in both directions. Coefficients built from known roots are
 * fed to the root search and its answer is compared with those roots, with the fallback vector, or
 * bit for bit with the plain reference kernels. The opposite direction is checked against a full
 * polynomial product and the same reference kernels. Most inputs come from a fixed-seed generator
 * of ordered, well-separated vectors, so a run is repeatable. Interpolation is tested last as two
 * such conversions, one for the midpoint and one for the current vector.
 */
#include "codec/common/lsp_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codec/common/codec_params.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_grid.h"
#include "reference/plain_kernels.h"

namespace g729 {
namespace {

constexpr double pi = 3.14159265358979323846;

using lsp_vector = std::array<double, lpc_order>;
using lpc_vector = std::array<double, lpc_size>;

// An arbitrary valid vector, distinct from everything the tests convert, to spot fallbacks.
constexpr lsp_vector fallback_lsp = {0.99, 0.9, 0.7, 0.5, 0.3, 0.1, -0.1, -0.3, -0.5, -0.7};

// For A(z) = 1 the sum and difference polynomials are 1 + z^-11 and 1 - z^-11, whose roots lie at
// multiples of pi/11. Leaving out the fixed roots at angles 0 and pi gives the ten cosines below,
// in decreasing order.
lsp_vector exact_flat_lsp()
{
    lsp_vector lsp{};
    for (int k = 0; k < lpc_order; ++k) {
        lsp[k] = std::cos((k + 1) * pi / 11.0);
    }
    return lsp;
}

// Full polynomial product: A(z) = ((1 + z^-1) P1(z) + (1 - z^-1) P2(z)) / 2 with
// Pn(z) = prod (1 - 2 q z^-1 + z^-2) over the even (P1) or odd (P2) LSPs.
lpc_vector reference_lpc(const lsp_vector& lsp)
{
    std::vector<double> p1 = {1.0};
    std::vector<double> p2 = {1.0};
    auto times = [](const std::vector<double>& p, const std::vector<double>& factor) {
        std::vector<double> r(p.size() + factor.size() - 1, 0.0);
        for (std::size_t i = 0; i < p.size(); ++i) {
            for (std::size_t j = 0; j < factor.size(); ++j) {
                r[i + j] += p[i] * factor[j];
            }
        }
        return r;
    };
    for (int k = 0; k < 5; ++k) {
        p1 = times(p1, {1.0, -2.0 * lsp[2 * k], 1.0});
        p2 = times(p2, {1.0, -2.0 * lsp[2 * k + 1], 1.0});
    }
    p1 = times(p1, {1.0, 1.0});
    p2 = times(p2, {1.0, -1.0});
    // Both products now have degree 11 and so 12 coefficients. The z^-11 terms are +1 in p1 and -1
    // in p2 and cancel in the sum, so stopping after lpc_size entries loses nothing.
    lpc_vector a{};
    for (int i = 0; i < lpc_size; ++i) {
        a[i] = 0.5 * (p1[i] + p2[i]);
    }
    return a;
}

// Random, well-separated, decreasing LSPs like those of real speech spectra.
std::vector<lsp_vector> random_lsp_vectors(int count)
{
    // The generator is reseeded on each call, so equal counts give equal vectors and a shorter
    // list is a prefix of a longer one.
    std::mt19937 rng(1729);
    std::uniform_real_distribution<double> dist(0.05, 3.09);
    std::vector<lsp_vector> out;
    while (static_cast<int>(out.size()) < count) {
        std::array<double, lpc_order> lsf{};
        for (double& f : lsf) {
            f = dist(rng);
        }
        // Sorting has to come before the spacing test, which looks only at neighbours. If one gap
        // is 0.06 rad or less, the whole vector is drawn again rather than adjusted.
        std::sort(lsf.begin(), lsf.end());
        bool spaced = true;
        for (int j = 1; j < lpc_order; ++j) {
            spaced = spaced && lsf[j] - lsf[j - 1] > 0.06;
        }
        if (!spaced) {
            continue;
        }
        lsp_vector lsp{};
        // The cosine falls over 0 to pi, so ascending frequencies become the descending order that
        // the root search delivers.
        lsf_to_lsp(lsf.data(), lsp.data(), lpc_order);
        out.push_back(lsp);
    }
    return out;
}

// The search interpolates its roots instead of solving for them, hence the 2e-4 tolerance. The
// order check matters on its own, because later stages rely on strictly decreasing values.
TEST(LpcToLsp, FlatSpectrumGivesEquallySpacedRoots)
{
    lpc_vector a{};
    a[0] = 1.0;
    lsp_vector lsp{};
    lpc_to_lsp(a.data(), fallback_lsp.data(), lsp.data(), g729::generic_kernels::kernels);
    const lsp_vector exact = exact_flat_lsp();
    for (int k = 0; k < lpc_order; ++k) {
        EXPECT_NEAR(lsp[k], exact[k], 2e-4) << k;
        if (k > 0) {
            EXPECT_LT(lsp[k], lsp[k - 1]) << k;
        }
    }
}

// Round trip from roots to coefficients and back. The largest error over all 500 filters is
// gathered first and judged once at the end.
TEST(LpcToLsp, RecoversRandomStableFilters)
{
    double worst = 0.0;
    for (const lsp_vector& original : random_lsp_vectors(500)) {
        lpc_vector a{};
        lsp_to_lpc(original.data(), a.data());
        lsp_vector found{};
        lpc_to_lsp(a.data(), fallback_lsp.data(), found.data(), g729::generic_kernels::kernels);
        // A fallback would otherwise show up only as a large root error, so it is reported
        // separately here.
        ASSERT_NE(found, fallback_lsp) << "fell back on a stable filter";
        for (int k = 0; k < lpc_order; ++k) {
            worst = std::max(worst, std::fabs(found[k] - original[k]));
        }
    }
    // Two bisections and a linear step leave an error far below the quantizer's resolution.
    EXPECT_LT(worst, 1e-3);
}

struct degenerate_case {
    const char* name;
    lpc_vector a;
};

class LpcToLspFallback : public ::testing::TestWithParam<degenerate_case> {};

TEST_P(LpcToLspFallback, YieldsThePreviousVectorExactly)
{
    lsp_vector lsp{};
    // No cosine can be 42, so an entry that the function leaves unwritten fails the comparison.
    // Roots found before the search gave up must not remain in the output either: the ten values
    // have to be the previous vector as a whole.
    lsp.fill(42.0);
    lpc_to_lsp(GetParam().a.data(), fallback_lsp.data(), lsp.data(), g729::generic_kernels::kernels);
    EXPECT_EQ(lsp, fallback_lsp);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Degenerate, LpcToLspFallback,
    ::testing::Values(
        // |a[10]| > 1: the filter is unstable and its polynomials lose roots on the unit circle
        degenerate_case{"unstable", {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0}},
        degenerate_case{"huge_coefficients", {1.0, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6}},
        // every product is NaN, which must not count as a sign change
        degenerate_case{"not_a_number", {1.0, nan, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}),
    [](const ::testing::TestParamInfo<degenerate_case>& tested) { return std::string(tested.param.name); });

// With dyadic roots symmetric about zero the sum polynomial's value at the grid point 0.0 is
// exactly 0; that grid point is then itself the root.
TEST(LpcToLsp, ExactZeroAtGridPointIsTheRoot)
{
    // Even entries belong to the sum polynomial: 0.875, 0.5, 0, -0.5, -0.875 mirror about zero,
    // which makes it vanish at 0. The odd entries end in -0.9375 and have no such symmetry, so the
    // difference polynomial is not zero there.
    const lsp_vector dyadic = {0.875, 0.75, 0.5, 0.25, 0.0, -0.25, -0.5, -0.75, -0.875, -0.9375};
    // The case depends on the grid containing an exact 0.0 at this index; if the table changes,
    // the test stops here instead of passing without meeting the case.
    ASSERT_EQ(lsp_grid[25], 0.0);
    lpc_vector a{};
    lsp_to_lpc(dyadic.data(), a.data());
    lsp_vector found{};
    lpc_to_lsp(a.data(), fallback_lsp.data(), found.data(), g729::generic_kernels::kernels);
    EXPECT_EQ(found[4], 0.0);
    for (int k = 0; k < lpc_order; ++k) {
        EXPECT_NEAR(found[k], dyadic[k], 1e-3) << k;
    }
}

// Filters from LSPs, some of them bent towards what trips a root search: roots on grid points,
// roots of both polynomials inside one grid step (the search then brackets from the root just
// found), and coefficients that leave roots missing or are not numbers at all.
struct root_search_case {
    const char* name;
    std::vector<lpc_vector> filters;
};

lpc_vector filter_of(const lsp_vector& lsp)
{
    lpc_vector a{};
    lsp_to_lpc(lsp.data(), a.data());
    return a;
}

std::vector<root_search_case> root_search_cases()
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<root_search_case> cases;

    root_search_case stable{"stable", {}};
    for (const lsp_vector& lsp : random_lsp_vectors(400)) stable.filters.push_back(filter_of(lsp));
    cases.push_back(stable);

    root_search_case on_grid{"roots_on_grid_points", {}};
    for (const lsp_vector& lsp : random_lsp_vectors(200)) {
        lsp_vector moved = lsp;
        for (double& q : moved) {
            // Picks the grid point closest to this root. The root is moved onto it only when it is
            // nearer than 0.02, so the others keep their random place and both kinds occur in one
            // filter.
            const double* nearest = std::min_element(std::begin(lsp_grid), std::end(lsp_grid), [q](double x, double y) {
                return std::fabs(x - q) < std::fabs(y - q);
            });
            if (std::fabs(*nearest - q) < 0.02) q = *nearest;
        }
        on_grid.filters.push_back(filter_of(moved));
    }
    cases.push_back(on_grid);

    root_search_case close{"neighbours_in_one_grid_step", {}};
    for (double gap : {1e-2, 1e-3, 1e-5, 1e-9, 0.0}) {
        for (const lsp_vector& lsp : random_lsp_vectors(60)) {
            lsp_vector squeezed = lsp;
            // Touches k = 1, 4 and 7, giving the pairs (0,1), (3,4) and (6,7). Neighbouring
            // indices belong to different polynomials, and the upper root of the pair comes from
            // the sum polynomial in the first and third pair but from the difference polynomial in
            // the second. A gap of 0.0 makes the two roots coincide.
            for (int k = 1; k < lpc_order; k += 3) squeezed[k] = squeezed[k - 1] - gap;
            close.filters.push_back(filter_of(squeezed));
        }
    }
    cases.push_back(close);

    root_search_case arbitrary{"arbitrary_coefficients", {}};
    // Coefficients are drawn from -scale to scale with no regard to stability. At scale 3 the last
    // one often exceeds 1 in magnitude, which no stable filter allows, so missing roots are
    // exercised as well.
    for (double scale : {0.3, 1.0, 3.0}) {
        for (int n = 0; n < 200; ++n) {
            lpc_vector a{};
            a[0] = 1.0;
            for (int i = 1; i < lpc_size; ++i) a[i] = scale * unit(rng);
            arbitrary.filters.push_back(a);
        }
    }
    cases.push_back(arbitrary);

    root_search_case hostile{"not_finite", {}};
    // 1e308 is finite, but adding two such values already exceeds the largest double, so
    // infinities arise inside the computation and not just at its input.
    const double hostile_values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), 1e308};
    for (const lsp_vector& lsp : random_lsp_vectors(10)) {
        // Starts at 1 to keep the leading coefficient at 1.0. One coefficient is spoiled at a
        // time, giving 10 vectors x 10 positions x 4 values = 400 filters.
        for (int i = 1; i < lpc_size; ++i) {
            for (double value : hostile_values) {
                lpc_vector a = filter_of(lsp);
                a[i] = value;
                hostile.filters.push_back(a);
            }
        }
    }
    cases.push_back(hostile);
    return cases;
}

// The bytes are compared, not the values, so the kernel must round just as the reference does. A
// change that is mathematically equal but reorders additions can fail here.
TEST(LpcToLsp, FindsExactlyTheSequentialSearchsRoots)
{
    for (const root_search_case& c : root_search_cases()) {
        int index = 0;
        for (const lpc_vector& a : c.filters) {
            lsp_vector got{};
            lsp_vector want{};
            lpc_to_lsp(a.data(), fallback_lsp.data(), got.data(), g729::generic_kernels::kernels);
            g729_reference::plain_lpc_to_lsp(a.data(), fallback_lsp.data(), want.data());
            ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0) << c.name << " filter " << index;
            ++index;
        }
    }
}

TEST(LspToLpc, MatchesTheProductOfRootFactors)
{
    for (const lsp_vector& lsp : random_lsp_vectors(200)) {
        lpc_vector a{};
        lsp_to_lpc(lsp.data(), a.data());
        const lpc_vector expected = reference_lpc(lsp);
        EXPECT_EQ(a[0], 1.0);
        for (int i = 1; i < lpc_size; ++i) {
            ASSERT_NEAR(a[i], expected[i], 1e-12) << i;
        }
    }
}

// The polynomials of several vectors expand side by side: each filter must be the one its vector
// gives alone, whichever lane it rides in, on ordinary, coincident and hostile LSPs.
TEST(LspToLpc, EveryFilterIsThePlainExpansion)
{
    // Order matters in this list, since neighbours are used as previous and current vector. A
    // hostile vector therefore also spoils the midpoint it shares with the vector before it and
    // the one after it.
    std::vector<lsp_vector> vectors = random_lsp_vectors(300);
    vectors.push_back(exact_flat_lsp());
    // Mixes repeated roots at 1, -1 and 0 with huge values, a subnormal and a negative zero. The
    // two vectors after it bring in NaN and infinity.
    vectors.push_back({1.0, 1.0, -1.0, -1.0, 0.0, 0.0, 1e300, -1e300, 1e-310, -0.0});
    vectors.push_back({nan, 0.5, 0.25, 0.0, -0.25, -0.5, nan, 0.1, 0.2, 0.3});
    vectors.push_back({std::numeric_limits<double>::infinity(), 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1});
    for (std::size_t v = 0; v + 1 < vectors.size(); ++v) {
        const lsp_vector& previous = vectors[v];
        const lsp_vector& current = vectors[v + 1];
        lpc_vector a{};
        lpc_vector want{};
        lsp_to_lpc(current.data(), a.data());
        g729_reference::plain_lsp_to_lpc(current.data(), want.data());
        // NaN never compares equal to itself, so an ordinary comparison would fail on the hostile
        // vectors even when the results agree. Comparing bytes also tells 0.0 from -0.0.
        ASSERT_EQ(std::memcmp(a.data(), want.data(), sizeof a), 0) << "vector " << v + 1;

        std::array<double, lpc_set_size> set{};
        interpolate_lpc(previous.data(), current.data(), set.data());
        lsp_vector midpoint{};
        for (int i = 0; i < lpc_order; ++i) midpoint[i] = 0.5 * previous[i] + 0.5 * current[i];
        lpc_vector want_midpoint{};
        g729_reference::plain_lsp_to_lpc(midpoint.data(), want_midpoint.data());
        ASSERT_EQ(std::memcmp(set.data(), want_midpoint.data(), sizeof want_midpoint), 0) << "midpoint " << v;
        ASSERT_EQ(std::memcmp(set.data() + lpc_size, want.data(), sizeof want), 0) << "current " << v + 1;
    }
}

TEST(LspToLpc, EquallySpacedRootsGiveTheFlatFilter)
{
    const lsp_vector lsp = exact_flat_lsp();
    lpc_vector a{};
    lsp_to_lpc(lsp.data(), a.data());
    EXPECT_EQ(a[0], 1.0);
    for (int i = 1; i < lpc_size; ++i) {
        EXPECT_NEAR(a[i], 0.0, 1e-12) << i;
    }
}

// Small dyadic values keep every product exact, so the coefficients must match exactly.
TEST(LspPolynomial, ExpandsTheFiveFactors)
{
    // The function must read every second entry, starting with the first. The 99.0 values sit in
    // the places to be skipped, so reading one of them would throw the coefficients far off.
    const double q[9] = {0.5, 99.0, 0.25, 99.0, -0.5, 99.0, 0.75, 99.0, -0.125};
    std::vector<double> product = {1.0};
    for (int k = 0; k < 5; ++k) {
        std::vector<double> next(product.size() + 2, 0.0);
        for (std::size_t i = 0; i < product.size(); ++i) {
            next[i] += product[i];
            next[i + 1] += -2.0 * q[2 * k] * product[i];
            next[i + 2] += product[i];
        }
        product = next;
    }
    // The full product has 11 coefficients but is symmetric, so the first six determine the rest.
    // For instance f[1] = -2 (0.5 + 0.25 - 0.5 + 0.75 - 0.125) = -1.75.
    double f[6];
    lsp_polynomial(q, f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f[i], product[i]) << i;
    }
}

// The averaging is done on the spectral pairs, not on the filter coefficients. The set holds the
// midpoint filter first and the current filter from offset lpc_size, and both must equal the
// separately converted ones exactly.
TEST(InterpolateLpc, SubframesUseMidpointThenCurrent)
{
    const std::vector<lsp_vector> vectors = random_lsp_vectors(2);
    const lsp_vector& previous = vectors[0];
    const lsp_vector& current = vectors[1];
    std::array<double, lpc_set_size> set{};
    interpolate_lpc(previous.data(), current.data(), set.data());

    lsp_vector midpoint{};
    for (int i = 0; i < lpc_order; ++i) {
        midpoint[i] = 0.5 * previous[i] + 0.5 * current[i];
    }
    lpc_vector first{};
    lpc_vector second{};
    lsp_to_lpc(midpoint.data(), first.data());
    lsp_to_lpc(current.data(), second.data());
    for (int i = 0; i < lpc_size; ++i) {
        EXPECT_EQ(set[i], first[i]) << i;
        EXPECT_EQ(set[lpc_size + i], second[i]) << i;
    }
}

// Halving is exact in binary, so 0.5 x + 0.5 x gives x back without rounding. The midpoint is then
// the current vector itself, and exact equality can be demanded.
TEST(InterpolateLpc, EqualVectorsGiveEqualSubframes)
{
    const lsp_vector lsp = {initial_lsp[0], initial_lsp[1], initial_lsp[2], initial_lsp[3], initial_lsp[4],
                            initial_lsp[5], initial_lsp[6], initial_lsp[7], initial_lsp[8], initial_lsp[9]};
    std::array<double, lpc_set_size> set{};
    interpolate_lpc(lsp.data(), lsp.data(), set.data());
    for (int i = 0; i < lpc_size; ++i) {
        EXPECT_EQ(set[i], set[lpc_size + i]) << i;
    }
}

// Input and output may be the same array, for both directions. The forward result must equal
// std::cos exactly, while the way back goes through a rounded cosine and is allowed 1e-14.
TEST(LsfLsp, InPlaceMatchesSeparateArrays)
{
    const double lsf[lpc_order] = {0.2, 0.5, 0.9, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9};
    double separate[lpc_order];
    lsf_to_lsp(lsf, separate, lpc_order);
    double in_place[lpc_order];
    std::copy(lsf, lsf + lpc_order, in_place);
    lsf_to_lsp(in_place, in_place, lpc_order);
    double back[lpc_order];
    std::copy(separate, separate + lpc_order, back);
    lsp_to_lsf(back, back, lpc_order);
    for (int i = 0; i < lpc_order; ++i) {
        EXPECT_EQ(in_place[i], separate[i]) << i;
        EXPECT_EQ(separate[i], std::cos(lsf[i])) << i;
        EXPECT_NEAR(back[i], lsf[i], 1e-14) << i;
    }
}

TEST(LsfLsp, NonPositiveCountTouchesNothing)
{
    double v[2] = {0.5, 1.0};
    lsf_to_lsp(v, v, 0);
    lsp_to_lsf(v, v, -3);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], 1.0);
}

}  // namespace
}  // namespace g729
