// Independent sums side by side: the lane types of the kernels.
//
// A recursive or accumulating loop waits on each addition before the next can start; a machine
// can start several additions meanwhile. Arithmetic on a lane type acts on each lane alone, so a
// lane keeps the exact sequence of operations of its scalar sum while the lanes share the wait.
// Every kernel that runs sums side by side does so through these types, and nothing else does:
// the results are those of the scalar sums, one after another, bit for bit.
//
// With GCC or Clang the types are vector extensions; elsewhere a plain struct of doubles with the
// same operations serves, with the same results.
#pragma once

#include <cstring>

// The kernels and the lane operations are always inlined into their callers, so that a kernel
// built for a wider target (kernel_set.h) runs them on its own registers.
#if defined(__GNUC__)
#define G729_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define G729_ALWAYS_INLINE inline
#endif

// Four- and eight-lane values live in registers the baseline lacks; they never cross a call, since
// every kernel and lane operation is inlined, so the baseline's calling convention does not matter,
// and GCC's note that it changed with those registers is noise. A header whose functions take or
// return such values holds them between these two.
#if defined(__GNUC__)
#define G729_WIDE_LANES_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define G729_WIDE_LANES_END _Pragma("GCC diagnostic pop")
#else
#define G729_WIDE_LANES_BEGIN
#define G729_WIDE_LANES_END
#endif

G729_WIDE_LANES_BEGIN

namespace g729 {

#if defined(__GNUC__)

template <int n>
struct lane_vector {
    typedef double type __attribute__((vector_size(n * sizeof(double))));
    typedef long long mask __attribute__((vector_size(n * sizeof(long long))));
};

// n doubles side by side.
template <int n>
using lanes = typename lane_vector<n>::type;

// Per lane: whether a comparison holds.
template <int n>
using lane_mask = typename lane_vector<n>::mask;

template <int n>
G729_ALWAYS_INLINE lane_mask<n> lanes_below(lanes<n> a, lanes<n> b)
{
    return a < b;
}

template <int n>
G729_ALWAYS_INLINE lane_mask<n> lanes_equal(lanes<n> a, lanes<n> b)
{
    return a == b;
}

// a <= b: false where either is not a number.
template <int n>
G729_ALWAYS_INLINE lane_mask<n> lanes_at_most(lanes<n> a, lanes<n> b)
{
    return a <= b;
}

// Lane by lane: first where take_first holds, second elsewhere.
template <int n>
G729_ALWAYS_INLINE lanes<n> choose_lanes(lane_mask<n> take_first, lanes<n> first, lanes<n> second)
{
    return take_first ? first : second;
}

typedef double double_pair __attribute__((vector_size(2 * sizeof(double))));
typedef long long pair_mask __attribute__((vector_size(2 * sizeof(long long))));

inline double_pair select_lanes(pair_mask take_first, double_pair first, double_pair second)
{
    return take_first ? first : second;
}

#else

template <int n>
struct lanes {
    double lane[n];
    double operator[](int i) const
    {
        return lane[i];
    }
    double& operator[](int i)
    {
        return lane[i];
    }
};

#define G729_LANES_OPERATOR(op)                                         \
    template <int n>                                                    \
    lanes<n> operator op(lanes<n> a, lanes<n> b)                        \
    {                                                                   \
        for (int i = 0; i < n; ++i) a.lane[i] = a.lane[i] op b.lane[i]; \
        return a;                                                       \
    }                                                                   \
    template <int n>                                                    \
    lanes<n> operator op(double a, lanes<n> b)                          \
    {                                                                   \
        for (int i = 0; i < n; ++i) b.lane[i] = a op b.lane[i];         \
        return b;                                                       \
    }                                                                   \
    template <int n>                                                    \
    lanes<n> operator op(lanes<n> a, double b)                          \
    {                                                                   \
        for (int i = 0; i < n; ++i) a.lane[i] = a.lane[i] op b;         \
        return a;                                                       \
    }                                                                   \
    template <int n>                                                    \
    lanes<n>& operator op##=(lanes<n>& a, lanes<n> b)                   \
    {                                                                   \
        return a = a op b;                                              \
    }
G729_LANES_OPERATOR(+)
G729_LANES_OPERATOR(-)
G729_LANES_OPERATOR(*)
#undef G729_LANES_OPERATOR

template <int n>
struct lane_mask {
    bool lane[n];
};

template <int n>
lane_mask<n> lanes_below(lanes<n> a, lanes<n> b)
{
    lane_mask<n> m;
    for (int i = 0; i < n; ++i) m.lane[i] = a.lane[i] < b.lane[i];
    return m;
}

template <int n>
lane_mask<n> lanes_equal(lanes<n> a, lanes<n> b)
{
    lane_mask<n> m;
    for (int i = 0; i < n; ++i) m.lane[i] = a.lane[i] == b.lane[i];
    return m;
}

template <int n>
lane_mask<n> lanes_at_most(lanes<n> a, lanes<n> b)
{
    lane_mask<n> m;
    for (int i = 0; i < n; ++i) m.lane[i] = a.lane[i] <= b.lane[i];
    return m;
}

template <int n>
lanes<n> choose_lanes(lane_mask<n> take_first, lanes<n> first, lanes<n> second)
{
    for (int i = 0; i < n; ++i) first.lane[i] = take_first.lane[i] ? first.lane[i] : second.lane[i];
    return first;
}

using double_pair = lanes<2>;

struct pair_mask {
    bool lane[2];
};

inline pair_mask operator<(double_pair a, double_pair b)
{
    return {{a.lane[0] < b.lane[0], a.lane[1] < b.lane[1]}};
}
inline pair_mask operator>(double_pair a, double_pair b)
{
    return {{a.lane[0] > b.lane[0], a.lane[1] > b.lane[1]}};
}

inline double_pair select_lanes(pair_mask take_first, double_pair first, double_pair second)
{
    return {{take_first.lane[0] ? first.lane[0] : second.lane[0], take_first.lane[1] ? first.lane[1] : second.lane[1]}};
}

#endif

template <int n>
G729_ALWAYS_INLINE lanes<n> load_lanes(const double* p)
{
    lanes<n> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stored lane by lane rather than as an array copied out whole: a copied array of sums is kept in
// memory, and each addition then waits on a store and a load.
template <int n>
G729_ALWAYS_INLINE void store_lanes(double* p, lanes<n> v)
{
    std::memcpy(p, &v, sizeof v);
}

template <int n>
G729_ALWAYS_INLINE lanes<n> splat_lanes(double x)
{
#if defined(__GNUC__)
    // A scalar meets a vector as that many copies; subtracting zero keeps every value, -0 and NaN too.
    return x - lanes<n>{};
#else
    lanes<n> v;
    for (int i = 0; i < n; ++i) v[i] = x;
    return v;
#endif
}

// The lanes one vector register holds in the code being built: the whole codec is built again for
// the wider targets, where four fit.
#if defined(__AVX__)
inline constexpr int register_lanes = 4;
#else
inline constexpr int register_lanes = 2;
#endif

inline double_pair load_pair(const double* p)
{
    double_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double_pair make_pair(double first, double second)
{
    return double_pair{first, second};
}

inline double_pair splat_pair(double x)
{
    return make_pair(x, x);
}

}  // namespace g729

G729_WIDE_LANES_END
