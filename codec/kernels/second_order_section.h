// A second-order section (two poles, two zeros) one sample at a time: the high-pass filters at the
// codec's input and output.
#pragma once

#include <cmath>

#include "codec/kernels/synthesis.h"

namespace g729 {

// x[n-1], x[n-2], y[n-1], y[n-2].
struct second_order_state {
    double x1;
    double x2;
    double y1;
    double y2;
};

// Coefficients of one section; entry 0 of the denominator is the implied 1. flushes: whether
// tiny outputs, and the memory of them, are flushed to zero.
struct second_order_section {
    double denominator[3];
    double numerator[3];
    bool flushes;
};

inline constexpr second_order_section input_high_pass = {
    {1.0, 1.9059465, -0.9114024}, {0.92727435, -1.8544941, 0.92727435}, true};
inline constexpr second_order_section output_high_pass = {
    {1.0, 1.9330735, -0.93589199}, {0.93980581, -1.8795834, 0.93980581}, false};

// flush_tiny for an output that the next output waits on. A select would put the compare and the
// blend on that chain, costing a third of each step; a branch is predicted instead (outputs are
// tiny in silence, and then nearly all of them) and leaves the chain alone.
inline double flush_tiny_output(double value)
{
    if (std::fabs(value) < filter_flush_threshold) {
#if defined(__GNUC__)
        // Opaque to the optimizer, so that it keeps the branch rather than forming a select. The
        // operand is a register: one in memory made the compiler keep the autocorrelation sums
        // that run beside the input high-pass in memory too, each step waiting on a store and a
        // load of them.
        __asm__ volatile("" : "+r"(value));
#endif
        return 0.0;
    }
    return value;
}

// The four values live here, in registers, during a loop: written back to the record each sample,
// every output would wait on a store and a reload of the previous one.
template <const second_order_section& section>
class second_order_registers {
public:
    explicit second_order_registers(const second_order_state& state)
        : x1_(state.x1), x2_(state.x2), y1_(state.y1), y2_(state.y2), next_y2_(flush_tiny(state.y1))
    {
    }

    double step(double input)
    {
        double y = section.denominator[1] * y1_;
        y = y + section.denominator[2] * y2_;
        y = y + section.numerator[0] * input;
        y = y + section.numerator[1] * x1_;
        y = y + section.numerator[2] * x2_;

        x2_ = x1_;
        x1_ = input;
        if (section.flushes) {
            // The emitted sample and y[n-1] are the same flushed value. y[n-2] is flushed too,
            // which only the record's y[n-1] needs (the record handed in may hold anything): it
            // is flushed once, into next_y2_, and the outputs after it are flushed already.
            // Flushed at every step, it cost a compare and a blend a step and the registers that
            // the sums beside the filter need.
            y = flush_tiny_output(y);
            y2_ = next_y2_;
            next_y2_ = y;
        } else {
            y2_ = y1_;
        }
        y1_ = y;
        return y;
    }

    void store(second_order_state& state) const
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
    double next_y2_;  // y[n-2] of the next step: y[n-1] flushed
};

// The whole of signal[0..n-1] through the section, in place.
template <const second_order_section& section>
void filter_second_order(second_order_state& state, double* signal, int n)
{
    second_order_registers<section> filter(state);
    for (int i = 0; i < n; ++i) {
        signal[i] = filter.step(signal[i]);
    }
    filter.store(state);
}

}  // namespace g729
