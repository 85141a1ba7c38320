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

template <class Beside>
inline void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                                    int n, Beside&& beside)
{
    synthesis_register_pair pair(first, second);
    synthesis_registers single(third);
    for (int i = 0; i < n; ++i) {
        pair.step(i);
        single.step(i);
        beside(i);
    }
    pair.finish();
    single.finish();
}

inline void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                                    int n)
{
    synthesis_filter_triple(first, second, third, n, no_work_beside);
}

}  // namespace g729
