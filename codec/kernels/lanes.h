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

namespace g729 {

#if defined(__GNUC__)

typedef double double_pair __attribute__((vector_size(2 * sizeof(double))));
typedef long long pair_mask __attribute__((vector_size(2 * sizeof(long long))));

inline double_pair select_lanes(pair_mask take_first, double_pair first, double_pair second)
{
    return take_first ? first : second;
}

#else

struct pair_mask {
    bool lane[2];
};

struct double_pair {
    double lane[2];
    double operator[](int i) const
    {
        return lane[i];
    }
    double& operator[](int i)
    {
        return lane[i];
    }
};

#define G729_PAIR_OPERATOR(op)                                        \
    inline double_pair operator op(double_pair a, double_pair b)      \
    {                                                                 \
        return {{a.lane[0] op b.lane[0], a.lane[1] op b.lane[1]}};    \
    }                                                                 \
    inline double_pair operator op(double a, double_pair b)           \
    {                                                                 \
        return double_pair                                            \
        {                                                             \
            {                                                         \
                a, a                                                  \
            }                                                         \
        }                                                             \
        op b;                                                         \
    }                                                                 \
    inline double_pair operator op(double_pair a, double b)           \
    {                                                                 \
        return a op double_pair{{b, b}};                              \
    }                                                                 \
    inline double_pair& operator op##=(double_pair& a, double_pair b) \
    {                                                                 \
        return a = a op b;                                            \
    }
G729_PAIR_OPERATOR(+)
G729_PAIR_OPERATOR(-)
G729_PAIR_OPERATOR(*)
#undef G729_PAIR_OPERATOR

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

inline double_pair load_pair(const double* p)
{
    double_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double_pair splat_pair(double x)
{
    double_pair v;
    v[0] = x;
    v[1] = x;
    return v;
}

inline double_pair make_pair(double first, double second)
{
    double_pair v;
    v[0] = first;
    v[1] = second;
    return v;
}

}  // namespace g729
