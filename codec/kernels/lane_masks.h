// Comparisons of lanes and selections by their results, lane by lane: what a search needs to keep
// several independent bests side by side (lanes.h holds the arithmetic).
#pragma once

#include "codec/kernels/lanes.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace g729 {

#if defined(__GNUC__)

// A long long is as wide as a double, so a mask matches lanes<n> in lane count and size. A
// comparison sets a lane to -1 (all bits) where it holds and to 0 elsewhere. As a nested type, it
// gives the compiler nothing to deduce n from, so callers name it: lanes_greater<n>(a, b).
template <int n>
struct lane_mask_vector {
    typedef long long type __attribute__((vector_size(n * sizeof(long long))));
};

// One truth value per lane of lanes<n>.
template <int n>
using lane_mask = typename lane_mask_vector<n>::type;

// False where either value is not a number, so in such a lane the inverse mask does not mean a <=
// b.
template <int n>
G729_ALWAYS_INLINE lane_mask<n> lanes_greater(lanes<n> a, lanes<n> b)
{
    return a > b;
}

template <int n>
G729_ALWAYS_INLINE lane_mask<n> lanes_less(lanes<n> a, lanes<n> b)
{
    return a < b;
}

// With a mask of {-1, 0}, first {1, 2} and second {3, 4} give {1, 4}.
template <int n>
G729_ALWAYS_INLINE lanes<n> select_lanes(lane_mask<n> take_first, lanes<n> first, lanes<n> second)
{
    return take_first ? first : second;
}

// Per lane: where take_first, the first mask's lane, otherwise the second's.
template <int n>
G729_ALWAYS_INLINE lane_mask<n> select_masks(lane_mask<n> take_first, lane_mask<n> first, lane_mask<n> second)
{
    // Relies on each mask lane being all ones or all zeros: -1 keeps first's lane whole, and its
    // complement, 0, drops second's.
    return (take_first & first) | (~take_first & second);
}

template <int n>
G729_ALWAYS_INLINE lane_mask<n> either_mask(lane_mask<n> a, lane_mask<n> b)
{
    return a | b;
}

template <int n>
G729_ALWAYS_INLINE lane_mask<n> inverse_mask(lane_mask<n> a)
{
    return ~a;
}

template <int n>
G729_ALWAYS_INLINE lane_mask<n> no_lanes()
{
    return lane_mask<n>{};
}

#else

// Plain bools; operator[] reads them as a vector mask is read, so any_lane serves both forms.
template <int n>
struct lane_mask {
    bool lane[n];
    bool operator[](int i) const
    {
        return lane[i];
    }
};

template <int n>
lane_mask<n> lanes_greater(lanes<n> a, lanes<n> b)
{
    lane_mask<n> m;
    for (int i = 0; i < n; ++i) m.lane[i] = a[i] > b[i];
    return m;
}

template <int n>
lane_mask<n> lanes_less(lanes<n> a, lanes<n> b)
{
    // Swapping the operands keeps equal and not-a-number lanes false.
    return lanes_greater(b, a);
}

template <int n>
lanes<n> select_lanes(lane_mask<n> take_first, lanes<n> first, lanes<n> second)
{
    // second is the function's own copy, so it can hold the result.
    for (int i = 0; i < n; ++i) second[i] = take_first.lane[i] ? first[i] : second[i];
    return second;
}

template <int n>
lane_mask<n> select_masks(lane_mask<n> take_first, lane_mask<n> first, lane_mask<n> second)
{
    for (int i = 0; i < n; ++i) second.lane[i] = take_first.lane[i] ? first.lane[i] : second.lane[i];
    return second;
}

template <int n>
lane_mask<n> either_mask(lane_mask<n> a, lane_mask<n> b)
{
    for (int i = 0; i < n; ++i) a.lane[i] = a.lane[i] || b.lane[i];
    return a;
}

template <int n>
lane_mask<n> inverse_mask(lane_mask<n> a)
{
    for (int i = 0; i < n; ++i) a.lane[i] = !a.lane[i];
    return a;
}

// The neutral start for gathering masks with either_mask.
template <int n>
lane_mask<n> no_lanes()
{
    return lane_mask<n>{};
}

#endif

template <int n>
G729_ALWAYS_INLINE bool any_lane(lane_mask<n> m)
{
    bool any = false;
    // A lane that holds is -1 or true depending on the form, hence the test against 0.
    for (int i = 0; i < n; ++i) any = any || m[i] != 0;
    return any;
}

}  // namespace g729

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
