// Searches for the best of many candidates, several candidates side by side.
#pragma once

#include "codec/kernels/lanes.h"

namespace g729 {

// The index of the first distance smaller than every earlier one and than 1e38, as a scan in
// increasing index with a strict comparison finds it: ties keep the lower index, a distance that
// is not a number never wins, and 0 when none qualifies. count is even.
//
// The scan runs in two lanes, the lower and the upper half of the rows, so that each comparison
// waits on the previous one of its own half only. A half's best is its first smallest distance;
// the upper half's replaces the lower's only when strictly smaller, as in one scan in index order.
inline int first_nearest(const double* distance, int count)
{
    constexpr double no_distance = 1e38;
    const int half = count / 2;
    double_pair best = splat_pair(no_distance);
    double_pair best_index = make_pair(0.0, static_cast<double>(half));
    double_pair index = best_index;
    for (int i = 0; i < half; ++i) {
        const double_pair d = make_pair(distance[i], distance[i + half]);
        const pair_mask nearer = d < best;
        best = select_lanes(nearer, d, best);
        best_index = select_lanes(nearer, index, best_index);
        index += splat_pair(1.0);
    }
    return static_cast<int>(best[1] < best[0] ? best_index[1] : best_index[0]);
}

}  // namespace g729
