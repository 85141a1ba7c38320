// Filters by 1/A(z) of order 10, alone or several side by side.
//
// Each output of such a filter waits on a chain of ten subtractions that begins with the previous
// output. The past outputs are therefore held in locals rather than an array (a store and reload
// would lengthen that chain every sample), and independent filterings advance together so that
// each fills the others' waits: in the lanes of a pair, or in a loop shared with other work, the
// caller stepping the kernel one sample at a time. Every run keeps the arithmetic of one filter
// alone exactly.
#pragma once

#include <cmath>

#include "codec/geometry.h"
#include "codec/kernels/lanes.h"

namespace g729 {

inline constexpr double filter_flush_threshold = 2e-5;

// Denormal-sized residue in a recursive memory would otherwise decay for a very long time. The
// magnitude is the value with its sign bit cleared, not a select between it and its negation: in
// a recursive filter that flushes each output, the select's compare and blend lie on the chain.
// The two agree on every value (a NaN is never below the threshold, whatever its sign).
inline double flush_tiny(double value)
{
    return std::fabs(value) < filter_flush_threshold ? 0.0 : value;
}

// One filtering: y = x filtered by 1/A(z), a[0] never read. memory holds the last ten outputs,
// oldest first, and is rewritten (with tiny values flushed) only when update is set. The memory is
// read before the first output, so it may lie inside x, and y may be x. n is at most a frame.
struct synthesis_run {
    const double* a;
    const double* x;
    double* y;
    double* memory;
    bool update;
};

// The last ten outputs, newest first, written to memory oldest first with tiny values flushed.
inline void store_synthesis_memory(const double* newest_first, double* memory)
{
    for (int k = 0; k < lpc_order; ++k) {
        memory[k] = flush_tiny(newest_first[lpc_order - 1 - k]);
    }
}

class synthesis_registers {
public:
    explicit synthesis_registers(const synthesis_run& run) : run_(run)
    {
        for (int j = 0; j < lpc_order; ++j) past_[j] = run.memory[lpc_order - 1 - j];
    }

    double step(int i)
    {
        double s = run_.x[i];
#pragma GCC unroll 10
        for (int j = 0; j < lpc_order; ++j) s -= run_.a[j + 1] * past_[j];
#pragma GCC unroll 10
        for (int j = lpc_order - 1; j > 0; --j) past_[j] = past_[j - 1];
        past_[0] = s;
        run_.y[i] = s;
        return s;
    }

    // After no step at all this flushes the memory in place.
    void finish() const
    {
        if (!run_.update) return;
        // Copied out element by element: handing past_ itself to a function would take its
        // address, and the compiler would then keep it in memory throughout.
        double newest_first[lpc_order];
#pragma GCC unroll 10
        for (int j = 0; j < lpc_order; ++j) newest_first[j] = past_[j];
        store_synthesis_memory(newest_first, run_.memory);
    }

private:
    synthesis_run run_;
    double past_[lpc_order];  // y[n-1] .. y[n-10]
};

// Two filterings, one in each lane. No array of one run may be written by the other.
class synthesis_register_pair {
public:
    synthesis_register_pair(const synthesis_run& first, const synthesis_run& second) : first_(first), second_(second)
    {
        for (int j = 0; j < lpc_order; ++j) {
            a_[j] = make_pair(first.a[j + 1], second.a[j + 1]);
            past_[j] = make_pair(first.memory[lpc_order - 1 - j], second.memory[lpc_order - 1 - j]);
        }
    }

    // Returns {first y[i], second y[i]}.
    double_pair step(int i)
    {
        double_pair s = make_pair(first_.x[i], second_.x[i]);
#pragma GCC unroll 10
        for (int j = 0; j < lpc_order; ++j) s -= a_[j] * past_[j];
#pragma GCC unroll 10
        for (int j = lpc_order - 1; j > 0; --j) past_[j] = past_[j - 1];
        past_[0] = s;
        first_.y[i] = s[0];
        second_.y[i] = s[1];
        return s;
    }

    void finish() const
    {
        double newest_first[2][lpc_order];
#pragma GCC unroll 10
        for (int j = 0; j < lpc_order; ++j) {
            newest_first[0][j] = past_[j][0];
            newest_first[1][j] = past_[j][1];
        }
        if (first_.update) store_synthesis_memory(newest_first[0], first_.memory);
        if (second_.update) store_synthesis_memory(newest_first[1], second_.memory);
    }

private:
    synthesis_run first_;
    synthesis_run second_;
    double_pair a_[lpc_order];     // a[1] .. a[10] of both
    double_pair past_[lpc_order];  // y[n-1] .. y[n-10] of both
};

// A filtering and two shorter ones beside it, filtered for their first `shorter` samples at least
// (shorter no more than the longer one's length). How they share the machine depends on the width
// of its vectors:
// - width 4: the three in the lanes of one vector (the fourth idle), one chain of vector
//   operations for them all where a pair and a single filter would take two; the shorter ones
//   run on to the longer one's end, so their arrays must have room for it;
// - otherwise (width 2): a single filter and, for the first `shorter` samples, a pair of lanes.
// Every lane keeps the arithmetic of one filter alone. No array of one run may be written by
// another.
template <int width>
class synthesis_register_triple {
public:
    synthesis_register_triple(const synthesis_run& longer, const synthesis_run& second, const synthesis_run& third,
                              int shorter)
        : longer_(longer), shorter_ones_(second, third), shorter_(shorter)
    {
    }

    // Returns the longer filtering's y[i].
    double step(int i)
    {
        const double v = longer_.step(i);
        if (i < shorter_) shorter_ones_.step(i);
        return v;
    }

    void finish() const
    {
        longer_.finish();
        shorter_ones_.finish();
    }

private:
    synthesis_registers longer_;
    synthesis_register_pair shorter_ones_;
    int shorter_;
};

G729_WIDE_LANES_BEGIN

template <>
class synthesis_register_triple<4> {
public:
    synthesis_register_triple(const synthesis_run& longer, const synthesis_run& second, const synthesis_run& third, int)
        : runs_{longer, second, third}
    {
        for (int j = 0; j < lpc_order; ++j) {
            a_[j] = lanes<4>{longer.a[j + 1], second.a[j + 1], third.a[j + 1], 0.0};
            const int k = lpc_order - 1 - j;
            past_[j] = lanes<4>{longer.memory[k], second.memory[k], third.memory[k], 0.0};
        }
    }

    double step(int i)
    {
        // The lanes gathered and spread one by one: through an array, the vector's load would
        // span narrower stores and wait for them to leave for memory.
        lanes<4> s = lanes<4>{runs_[0].x[i], runs_[1].x[i], runs_[2].x[i], 0.0};
#pragma GCC unroll 10
        for (int j = 0; j < lpc_order; ++j) s -= a_[j] * past_[j];
#pragma GCC unroll 10
        for (int j = lpc_order - 1; j > 0; --j) past_[j] = past_[j - 1];
        past_[0] = s;
        runs_[0].y[i] = s[0];
        runs_[1].y[i] = s[1];
        runs_[2].y[i] = s[2];
        return s[0];
    }

    void finish() const
    {
        double newest_first[3][lpc_order];
#pragma GCC unroll 10
        for (int j = 0; j < lpc_order; ++j) {
            for (int r = 0; r < 3; ++r) newest_first[r][j] = past_[j][r];
        }
        for (int r = 0; r < 3; ++r) {
            if (runs_[r].update) store_synthesis_memory(newest_first[r], runs_[r].memory);
        }
    }

private:
    synthesis_run runs_[3];
    lanes<4> a_[lpc_order];     // a[1] .. a[10] of the three
    lanes<4> past_[lpc_order];  // y[n-1] .. y[n-10] of the three
};

G729_WIDE_LANES_END

// Each filtering below may take a beside(i), called once the i-th outputs are stored: work that
// needs none of the later outputs fills the filters' waits in the same loop.
inline void no_work_beside(int) {}

template <class Beside>
inline void synthesis_filter(const synthesis_run& run, int n, Beside&& beside)
{
    synthesis_registers filter(run);
    for (int i = 0; i < n; ++i) {
        filter.step(i);
        beside(i);
    }
    filter.finish();
}

inline void synthesis_filter(const synthesis_run& run, int n)
{
    synthesis_filter(run, n, no_work_beside);
}

// Independent filterings of the same length in one pass. No array of one run may be written by
// another.
template <class Beside>
inline void synthesis_filter_pair(const synthesis_run& first, const synthesis_run& second, int n, Beside&& beside)
{
    synthesis_register_pair filters(first, second);
    for (int i = 0; i < n; ++i) {
        filters.step(i);
        beside(i);
    }
    filters.finish();
}

inline void synthesis_filter_pair(const synthesis_run& first, const synthesis_run& second, int n)
{
    synthesis_filter_pair(first, second, n, no_work_beside);
}

// Three filterings of the same length, in the lanes of one vector where the build's registers
// hold four (a pair and a single filter alone would take two chains), else as a pair and a single.
template <class Beside>
inline void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                                    int n, Beside&& beside)
{
    synthesis_register_triple<register_lanes> filters(first, second, third, n);
    for (int i = 0; i < n; ++i) {
        filters.step(i);
        beside(i);
    }
    filters.finish();
}

inline void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                                    int n)
{
    synthesis_filter_triple(first, second, third, n, no_work_beside);
}

}  // namespace g729
