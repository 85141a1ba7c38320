// The decoder's adaptive postfilter: long-term, short-term, tilt compensation and gain control.
#pragma once

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"
#include "codec/kernels/correlation.h"

namespace g729 {

struct postfilter_state {
    // The residual through A(z/0.55): the last pitch_past_length samples before the frame, then
    // the frame's own, so that the second subframe's residual can be made while the first one's
    // is still read.
    double residual_history[pitch_past_length + frame_length];
    double denominator_memory[lpc_order];
    double preemphasis_memory;
    double agc_gain;
};

void init_postfilter(postfilter_state& state);

// The postfilter of one subframe in parts that step one sample at a time, so that the decoder can
// run them inside the loops of its recursive filters (synthesis, tilt response, output filter),
// which would otherwise leave the machine waiting:
//   begin_postfilter_subframe; tilt_response_run filtered over tilt_response_length samples or
//   more; long_term_search stepped over the subframe; emphasis stepped over it (its input, in
//   order); postfilter_output_run filtered over the subframe; then the gain control. After both
//   subframes, advance_residual_history.
inline constexpr int tilt_response_length = 22;

struct postfilter_subframe {
    double numerator[lpc_size];    // A(z/0.55)
    double denominator[lpc_size];  // A(z/0.7)
    // The impulse response of A(z/0.55)/A(z/0.7) in its first 22 samples; room for a full
    // subframe so that it can run beside a subframe-long filter.
    double tilt_response[subframe_length];
    double emphasized[subframe_length];  // the residual after the long-term and tilt stages
};

void begin_postfilter_subframe(postfilter_subframe& sub, const double* a);
[[nodiscard]] synthesis_run tilt_response_run(postfilter_subframe& sub);

// What the long-term stage does to a subframe's residual r: p(n) = g * delayed(n) + g0 * r(n),
// or p = r when it is off.
struct long_term_choice {
    const double* r;
    const double* delayed;
    double g;
    double g0;
    bool on;
};

// The sums of the delay search, per delay t_min + d: correlation with the residual and energy of
// the delayed residual (from 0.5), and the residual's own energy (from 0.5).
inline constexpr int long_term_window = 7;
struct long_term_sums {
    double correlation[long_term_window];
    double delayed_energy[long_term_window];
    double energy;
};

// Off when the best delay predicts the residual r with less than 3 dB gain.
[[nodiscard]] long_term_choice choose_long_term(const long_term_sums& sums, const double* r, int t_min);

// The residual of subframe s (x: its synthesis, the 10 samples before it readable) and, beside
// it, the sums of the search for the delay that best predicts it from the past residual, each
// summed in index order. Stepped a block of residual_block samples at a time, each block once its
// synthesis is readable: the residual of a block is formed in lanes (kernels/correlation.h), and
// the search never reads a sample of its own block. The delays go in groups of width lanes,
// {d + width - 1, ..., d} as they lie in memory, the last group overlapping the one before rather
// than reach a sample before the history (width 2 or 4). Only the best delay's energy is used;
// summing all seven costs less than a chain of 40 additions after the search.
inline constexpr int residual_block = 8;

G729_WIDE_LANES_BEGIN

template <int width>
class long_term_search {
public:
    // Inline, like every part here: a part whose address reached a call outside the loop would be
    // kept in memory rather than in registers.
    long_term_search(postfilter_state& state, const postfilter_subframe& sub, int s, const double* x, int lag)
        : a_(sub.numerator),
          x_(x),
          r_(state.residual_history + pitch_past_length + s * subframe_length),
          t_min_(lag + 3 > pitch_past_length ? pitch_past_length - 6 : lag - 3),
          energy_(0.5)
    {
        past_ = r_ - t_min_;
        for (int k = 0; k < groups; ++k) {
            correlation_[k] = splat_lanes<width>(0.0);
            delayed_energy_[k] = splat_lanes<width>(0.5);
        }
    }

    // Samples n0 .. n0 + residual_block - 1, n0 a multiple of residual_block.
    G729_ALWAYS_INLINE void step_block(int n0)
    {
        lpc_residual<width>(a_, x_ + n0, r_ + n0, residual_block);
        for (int n = n0; n < n0 + residual_block; ++n) {
            const double v = r_[n];
            const lanes<width> vv = splat_lanes<width>(v);
            for (int k = 0; k < groups; ++k) {
                const lanes<width> d = load_lanes<width>(past_ + n - group_delay(k));
                correlation_[k] += vv * d;
                delayed_energy_[k] += d * d;
            }
            energy_ += v * v;
        }
    }

    // After the last block; speech alone gets the long-term stage. The first of equal
    // correlations wins.
    [[nodiscard]] long_term_choice choose(g729::frame_type frame_type) const
    {
        if (frame_type != frame_speech) return {r_, r_, 0.0, 0.0, false};
        long_term_sums sums;
        for (int k = 0; k < groups; ++k) {
            for (int lane = 0; lane < width; ++lane) {
                const int d = group_delay(k) - lane;
                sums.correlation[d] = correlation_[k][lane];
                sums.delayed_energy[d] = delayed_energy_[k][lane];
            }
        }
        sums.energy = energy_;
        return choose_long_term(sums, r_, t_min_);
    }

private:
    static_assert(width == 2 || width == 4, "the groups cover the seven delays from 0 to 6");
    static constexpr int groups = (long_term_window + width - 1) / width;

    // The delay of group k's first lane: width - 1, 2 * width - 1, ..., the last one 6.
    static constexpr int group_delay(int k)
    {
        return k + 1 < groups ? (k + 1) * width - 1 : long_term_window - 1;
    }

    const double* a_;
    const double* x_;
    double* r_;
    const double* past_;  // r_ - t_min
    int t_min_;
    lanes<width> correlation_[groups];
    lanes<width> delayed_energy_[groups];
    double energy_;
};

G729_WIDE_LANES_END

// 0.8 times the first reflection-like coefficient of the tilt response h, or 0 when negative.
[[nodiscard]] double tilt_factor(const double* h);

// The long-term stage and the tilt compensation p(n) - k * p(n-1) of one subframe, sample by
// sample in order, into sub.emphasized.
class emphasis {
public:
    // tilt: tilt_factor of the subframe's tilt response.
    emphasis(postfilter_state& state, postfilter_subframe& sub, const long_term_choice& choice, double tilt)
        : choice_(choice),
          tilt_(tilt),
          previous_(state.preemphasis_memory),
          out_(sub.emphasized),
          memory_(&state.preemphasis_memory)
    {
    }

    double step(int n)
    {
        const double p = choice_.on ? choice_.g * choice_.delayed[n] + choice_.g0 * choice_.r[n] : choice_.r[n];
        const double e = p - tilt_ * previous_;
        previous_ = p;
        out_[n] = e;
        return e;
    }

    // The last unfiltered sample, for the next subframe's first.
    void finish() const
    {
        *memory_ = previous_;
    }

private:
    long_term_choice choice_;
    double tilt_;
    double previous_;
    double* out_;
    double* memory_;
};

[[nodiscard]] synthesis_run postfilter_output_run(postfilter_state& state, const postfilter_subframe& sub, double* y);
// The gain control of the output y towards the power of the synthesis x, in parts, so that the
// decoder can sum the two energies and apply the smoothed gain inside loops it runs anyway:
// begin_gain_control from the energies of y (gout) and x (gin), each summed in index order from
// 0; scale_sample on y[0], y[1], ... in order; end_gain_control.
struct gain_control {
    double step;   // the part of the target gain added at every sample
    double gain;   // the smoothed gain, carried from subframe to subframe
    bool scaling;  // false when y is silent: y stays as it is and the gain drops to zero
};

[[nodiscard]] gain_control begin_gain_control(const postfilter_state& state, double gin, double gout);

inline double scale_sample(gain_control& control, double y)
{
    if (!control.scaling) return y;
    control.gain = 0.9 * control.gain + control.step;
    return control.gain * y;
}

void end_gain_control(postfilter_state& state, const gain_control& control);
// The frame's residual becomes the past of the next.
void advance_residual_history(postfilter_state& state);

}  // namespace g729
