// Searches for the best of many candidates, several candidates side by side.
#pragma once

#include "codec/kernels/correlation.h"
#include "codec/kernels/lanes.h"

G729_WIDE_LANES_BEGIN

namespace g729 {

template <int n>
G729_ALWAYS_INLINE lanes<n> smaller_lanes(lanes<n> a, lanes<n> b)
{
    return choose_lanes<n>(lanes_below<n>(a, b), a, b);
}

// The smallest lane of numbers.
template <int n>
G729_ALWAYS_INLINE double smallest_lane(lanes<n> v)
{
    double lane[n];
    store_lanes<n>(lane, v);
    double smallest = lane[0];
    for (int i = 1; i < n; ++i) smallest = lane[i] < smallest ? lane[i] : smallest;
    return smallest;
}

// A search in lanes: each lane keeps the first smallest distance it is offered, in the order of
// the candidates it sees, and the index that came with it; a distance that is not a number never
// replaces a best.
template <int n>
G729_ALWAYS_INLINE void keep_nearer(lanes<n> distance, lanes<n> index, lanes<n>& best, lanes<n>& best_index)
{
    const lane_mask<n> nearer = lanes_below<n>(distance, best);
    best = choose_lanes<n>(nearer, distance, best);
    best_index = choose_lanes<n>(nearer, index, best_index);
}

// The index of the lanes' smallest best, the lowest index among equals: a sequential scan's
// first smallest candidate, when each lane saw its candidates in scan order. The bests must be
// numbers (start them at a ceiling, whose index then stands for none); the minimum of numbers is
// the same in any order.
template <int n, int groups>
G729_ALWAYS_INLINE double nearest_index(const lanes<n> (&best)[groups], const lanes<n> (&best_index)[groups])
{
    lanes<n> smallest = best[0];
    for (int g = 1; g < groups; ++g) smallest = smaller_lanes<n>(best[g], smallest);
    const double nearest = smallest_lane<n>(smallest);
    constexpr double no_index = 1e300;
    lanes<n> lowest = splat_lanes<n>(no_index);
    for (int g = 0; g < groups; ++g) {
        const lane_mask<n> has_nearest = lanes_equal<n>(best[g], splat_lanes<n>(nearest));
        lowest = smaller_lanes<n>(choose_lanes<n>(has_nearest, best_index[g], splat_lanes<n>(no_index)), lowest);
    }
    return smallest_lane<n>(lowest);
}

// Row numbers of a block's lanes.
inline constexpr double block_rows[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The index of the first row whose distance (codebook_block_distances) is smaller than every earlier
// one and than 1e38, as a scan in increasing row with a strict comparison finds it: ties keep the
// lower row and a distance that is not a number never wins. The rows of a block advance side by side, each lane through
// its rows in increasing order, rather than one comparison after another. 0 comes back when no distance is below 1e38.
template <int n>
G729_ALWAYS_INLINE int nearest_codebook_row(const double* columns, int rows, const double* t, const double* w,
                                            int first, int last)
{
    constexpr double no_distance = 1e38;
    constexpr int block = codebook_block<n>;
    constexpr int groups = block / n;
    lanes<n> best[groups];
    lanes<n> best_row[groups];
    lanes<n> row[groups];
    for (int g = 0; g < groups; ++g) {
        best[g] = splat_lanes<n>(no_distance);
        row[g] = load_lanes<n>(block_rows + n * g);
        best_row[g] = row[g];
    }
    for (int r0 = 0; r0 < rows; r0 += block) {
        lanes<n> sum[groups];
        codebook_block_distances<n, block>(columns, rows, r0, t, w, first, last, sum);
        for (int g = 0; g < groups; ++g) {
            keep_nearer<n>(sum[g], row[g], best[g], best_row[g]);
            row[g] = row[g] + splat_lanes<n>(block);
        }
    }
    // A lane that found no distance below the ceiling holds its first row, the lowest of which is 0.
    return static_cast<int>(nearest_index<n, groups>(best, best_row));
}

// The pair of first-stage row i < 4 and second-stage row j < 8 of smallest error
// ((t[2] gc^2 + (t[1] gp + t[0] gp^2)) + t[3] gc) + (gc gp) t[4], where gp = pitch1[i] + pitch2[j] and
// gc = predicted (factor1[i] + factor2[j]): the first smallest in the scan over i, then j, as
// 8 i + j, and -1 when no error is below 1e38. When tamed, a pair whose gp is not below limit
// takes no part. The eight second-stage rows run side by side, each lane keeping its first
// smallest over i; the errors are compared exactly, so the lanes' nearest is the scan's.
template <int n>
G729_ALWAYS_INLINE int nearest_gain_pair(const double* pitch1, const double* factor1, const double* pitch2,
                                         const double* factor2, double predicted, const double* t, bool tamed,
                                         double limit)
{
    constexpr double no_error = 1e38;
    constexpr int groups = n < 8 ? 8 / n : 1;
    lanes<n> best[groups];
    lanes<n> best_index[groups];
    for (int g = 0; g < groups; ++g) {
        best[g] = splat_lanes<n>(no_error);
        best_index[g] = splat_lanes<n>(-1.0);
    }
    for (int i = 0; i < 4; ++i) {
        for (int g = 0; g < groups; ++g) {
            const lanes<n> gp = pitch1[i] + load_lanes<n>(pitch2 + n * g);
            const lanes<n> gc = predicted * (factor1[i] + load_lanes<n>(factor2 + n * g));
            lanes<n> d = ((t[2] * (gc * gc) + (t[1] * gp + t[0] * (gp * gp))) + t[3] * gc) + (gc * gp) * t[4];
            if (tamed) d = choose_lanes<n>(lanes_below<n>(gp, splat_lanes<n>(limit)), d, splat_lanes<n>(no_error));
            keep_nearer<n>(d, (8.0 * i + n * g) + load_lanes<n>(block_rows), best[g], best_index[g]);
        }
    }
    return static_cast<int>(nearest_index<n, groups>(best, best_index));
}

}  // namespace g729

G729_WIDE_LANES_END
