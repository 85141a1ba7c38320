// Filters and vector primitives shared by the encoder, the decoder and the postfilter.
#pragma once

#include <cstring>

namespace g729 {

// Two independent sums side by side in one register. Arithmetic on a pair acts on each lane
// alone, so every lane keeps the exact sequence of its scalar sum, while the two lanes share the
// wait of each addition.
typedef double double_pair __attribute__((vector_size(2 * sizeof(double))));

inline double_pair load_pair(const double* p)
{
    double_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double_pair splat_pair(double x)
{
    return double_pair{x, x};
}

// x[n-1], x[n-2], y[n-1], y[n-2].
struct preprocess_state {
    double x1;
    double x2;
    double y1;
    double y2;
};

struct postprocess_state {
    double x1;
    double x2;
    double y1;
    double y2;
};

inline constexpr double filter_flush_threshold = 2e-5;

void init_preprocess(preprocess_state& state);
void preprocess(preprocess_state& state, double* signal, int n);

void init_postprocess(postprocess_state& state);
void postprocess(postprocess_state& state, double* signal, int n);

// y = x filtered by 1/A(z); a[0] is never read. memory holds the last 10 outputs, oldest first,
// and is rewritten (with tiny values flushed) only when update is non-zero. x and y may be the
// same array, and with update off the memory may lie inside x. n is at most 80.
void synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, int update);

// One filtering by 1/A(z), as synthesis_filter(a, x, y, n, memory, update) performs it.
struct synthesis_run {
    const double* a;
    const double* x;
    double* y;
    double* memory;
    int update;
};

void synthesis_filter(const synthesis_run& run, int n);

// Independent filterings of the same length in one pass, each with exactly the results of
// synthesis_filter; faster than one after another. No array of one run may be written by another.
void synthesis_filter_pair(const synthesis_run& first, const synthesis_run& second, int n);
void synthesis_filter_triple(const synthesis_run& first, const synthesis_run& second, const synthesis_run& third,
                             int n);

// y = x filtered by A(z); reads x[-10..n-1]. y must not overlap x.
void residual_filter(const double* a, const double* x, double* y, int n);

// ap[i] = a[i] * gamma^i, the powers built by repeated multiplication.
void weight_lpc(const double* a, int m, double gamma, double* ap);

// The last ten outputs of a filter by 1/A(z), newest first, written to memory oldest first with
// tiny values flushed, as synthesis_filter's update leaves it.
void store_synthesis_memory(const double* newest_first, double* memory);

// One filtering by 1/A(z), as synthesis_filter(run, n) performs it, advanced by the caller one
// sample at a time so that it can share a loop with other, independent work. The ten past outputs
// are held in locals rather than in an array: each output enters the next one's chain of
// subtractions first, and a store and reload of it would lengthen that chain every sample.
// The memory is copied first, so it may lie inside x, and y may be x.
class synthesis_registers {
public:
    explicit synthesis_registers(const synthesis_run& run) : run_(run)
    {
        for (int j = 0; j < 10; ++j) past_[j] = run.memory[9 - j];
    }

    double step(int i)
    {
        double s = run_.x[i];
#pragma GCC unroll 10
        for (int j = 0; j < 10; ++j) s -= run_.a[j + 1] * past_[j];
#pragma GCC unroll 10
        for (int j = 9; j > 0; --j) past_[j] = past_[j - 1];
        past_[0] = s;
        run_.y[i] = s;
        return s;
    }

    // After no step at all this flushes the memory in place, as synthesis_filter with n = 0 does.
    void finish() const
    {
        if (run_.update == 0) return;
        // Copied out element by element: handing past_ itself to a function would take its
        // address, and the compiler would then keep it in memory throughout.
        double newest_first[10];
#pragma GCC unroll 10
        for (int j = 0; j < 10; ++j) newest_first[j] = past_[j];
        store_synthesis_memory(newest_first, run_.memory);
    }

private:
    synthesis_run run_;
    double past_[10];  // y[n-1] .. y[n-10]
};

// Two independent filterings by 1/A(z) of synthesis_registers, one in each lane of a pair: each
// lane keeps its filter's exact arithmetic, and one instruction advances both. No array of one
// run may be written by the other.
class synthesis_register_pair {
public:
    synthesis_register_pair(const synthesis_run& first, const synthesis_run& second) : first_(first), second_(second)
    {
        for (int j = 0; j < 10; ++j) {
            a_[j] = double_pair{first.a[j + 1], second.a[j + 1]};
            past_[j] = double_pair{first.memory[9 - j], second.memory[9 - j]};
        }
    }

    // Returns {first y[i], second y[i]}.
    double_pair step(int i)
    {
        double_pair s = {first_.x[i], second_.x[i]};
#pragma GCC unroll 10
        for (int j = 0; j < 10; ++j) s -= a_[j] * past_[j];
#pragma GCC unroll 10
        for (int j = 9; j > 0; --j) past_[j] = past_[j - 1];
        past_[0] = s;
        first_.y[i] = s[0];
        second_.y[i] = s[1];
        return s;
    }

    void finish() const
    {
        double newest_first[2][10];
#pragma GCC unroll 10
        for (int j = 0; j < 10; ++j) {
            newest_first[0][j] = past_[j][0];
            newest_first[1][j] = past_[j][1];
        }
        if (first_.update != 0) store_synthesis_memory(newest_first[0], first_.memory);
        if (second_.update != 0) store_synthesis_memory(newest_first[1], second_.memory);
    }

private:
    synthesis_run first_;
    synthesis_run second_;
    double_pair a_[10];     // a[1] .. a[10] of both
    double_pair past_[10];  // y[n-1] .. y[n-10] of both
};

// Denormal-sized residue in a recursive memory would otherwise decay for a very long time.
inline double flush_tiny(double value)
{
    return (value < 0.0 ? -value : value) < filter_flush_threshold ? 0.0 : value;
}

// The two second-order high-pass sections; entry 0 of each denominator is the implied 1. The
// input filter flushes tiny outputs and its memory of them; the output filter keeps them.
struct preprocess_section {
    static constexpr double denominator[3] = {1.0, 1.9059465, -0.9114024};
    static constexpr double numerator[3] = {0.92727435, -1.8544941, 0.92727435};
    static constexpr bool flushes = true;
};

struct postprocess_section {
    static constexpr double denominator[3] = {1.0, 1.9330735, -0.93589199};
    static constexpr double numerator[3] = {0.93980581, -1.8795834, 0.93980581};
    static constexpr bool flushes = false;
};

// A second-order section one sample at a time. Its four values live here, in registers, during a
// loop: written back to the record each sample, every output would wait on a store and a reload
// of the previous one. preprocess and postprocess run on it, and so do callers that interleave it
// with other work.
template <class Section, class State>
class second_order_registers {
public:
    explicit second_order_registers(const State& state) : x1_(state.x1), x2_(state.x2), y1_(state.y1), y2_(state.y2)
    {
    }

    double step(double input)
    {
        double y = Section::denominator[1] * y1_;
        y = y + Section::denominator[2] * y2_;
        y = y + Section::numerator[0] * input;
        y = y + Section::numerator[1] * x1_;
        y = y + Section::numerator[2] * x2_;

        x2_ = x1_;
        x1_ = input;
        if (Section::flushes) {
            // The emitted sample and y[n-1] are the same flushed value. y[n-2] is flushed too: it
            // is a no-op after the first step, but the record handed in may hold anything.
            y = flush_tiny(y);
            y2_ = flush_tiny(y1_);
        } else {
            y2_ = y1_;
        }
        y1_ = y;
        return y;
    }

    void store(State& state) const
    {
        state.x1 = x1_;
        state.x2 = x2_;
        state.y1 = y1_;
        state.y2 = y2_;
    }

private:
    double x1_;
    double x2_;
    double y1_;
    double y2_;
};

using preprocess_registers = second_order_registers<preprocess_section, preprocess_state>;
using postprocess_registers = second_order_registers<postprocess_section, postprocess_state>;

// Copies in increasing index order, so the destination may lie before an overlapping source.
// Inline: the copies are short and many, and a call costs as much as the copy.
inline void copy_vector(const double* source, double* destination, int n)
{
    for (int i = 0; i < n; ++i) {
        destination[i] = source[i];
    }
}

inline void zero_vector(double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        v[i] = 0.0;
    }
}

}  // namespace g729
