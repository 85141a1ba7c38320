// The adaptive postfilter: per subframe, the residual through A(z/0.55), a long-term (pitch)
// emphasis of that residual, tilt compensation, 1/A(z/0.7), and a gain control that restores
// the power of the unfiltered synthesis.
#include "codec/decoder/postfilter.h"

#include <cmath>

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"

namespace g729 {
namespace {

constexpr int residual_history_length = pitch_past_length + frame_length;
constexpr lpc_weights numerator_weights = make_lpc_weights(0.55);
constexpr lpc_weights denominator_weights = make_lpc_weights(0.7);
constexpr double agc_step = 0.09999999999999998;  // 1 - 0.9 as the double arithmetic gives it

}  // namespace

long_term_choice choose_long_term(const long_term_sums& sums, const double* r, int t_min)
{
    // Selections rather than branches: which delay wins is as unpredictable as speech. The
    // comparisons are exact, and a later delay must be strictly better to win.
    double best = -1e38;
    int best_d = 0;
    for (int d = 0; d < long_term_window; ++d) {
        const bool better = sums.correlation[d] > best;
        best = better ? sums.correlation[d] : best;
        best_d = better ? d : best_d;
    }
    const double cmax = best < 0 ? 0.0 : best;

    const double* delayed = r - (t_min + best_d);
    const double ener = sums.delayed_energy[best_d];
    const bool on = !(sums.energy * ener * 0.5 > cmax * cmax);
    // ener is at least 0.5: the adaptive weights, formed even when not taken, never divide by zero.
    const double half_cmax = 0.5 * cmax;
    const double adaptive_g = half_cmax * (1 / (ener + half_cmax));
    const bool fixed = cmax > ener;
    const double g = fixed ? 0.3333333333333333 : adaptive_g;
    const double g0 = fixed ? 0.6666666666666666 : 1 - adaptive_g;
    return {r, on ? delayed : r, on ? g : 0.0, on ? g0 : 0.0, on};
}

double tilt_factor(const double* h)
{
    double s0 = 0.0;
    double s1 = 0.0;
    for (int i = 0; i < tilt_response_length - 1; ++i) {
        s0 += h[i] * h[i];
        s1 += h[i] * h[i + 1];
    }
    s0 += h[tilt_response_length - 1] * h[tilt_response_length - 1];
    if (s1 > 0) return 0.8 * s1 / s0;
    return 0.0;
}

void init_postfilter(postfilter_state& state)
{
    zero_vector(state.residual_history, residual_history_length);
    zero_vector(state.denominator_memory, lpc_order);
    state.preemphasis_memory = 0.0;
    state.agc_gain = 1.0;
}

void begin_postfilter_subframe(postfilter_subframe& sub, const double* a)
{
    weight_lpc(a, numerator_weights, sub.numerator);
    weight_lpc(a, denominator_weights, sub.denominator);
    for (int i = 0; i < lpc_size; ++i) sub.tilt_response[i] = sub.numerator[i];
    for (int i = lpc_size; i < subframe_length; ++i) sub.tilt_response[i] = 0.0;
}

synthesis_run tilt_response_run(postfilter_subframe& sub)
{
    // In place, the zeros after the numerator serving as the filter's empty memory.
    double* h = sub.tilt_response;
    return {sub.denominator, h, h, h + lpc_size, false};
}

synthesis_run postfilter_output_run(postfilter_state& state, const postfilter_subframe& sub, double* y)
{
    return {sub.denominator, sub.emphasized, y, state.denominator_memory, true};
}

gain_control begin_gain_control(const postfilter_state& state, double gin, double gout)
{
    if (gout == 0.0) return {0.0, 0.0, false};
    const double step = gin == 0.0 ? 0.0 : agc_step * std::sqrt(gin / gout);
    return {step, state.agc_gain, true};
}

void end_gain_control(postfilter_state& state, const gain_control& control)
{
    state.agc_gain = control.gain;
}

void advance_residual_history(postfilter_state& state)
{
    copy_vector(state.residual_history + frame_length, state.residual_history, pitch_past_length);
}

}  // namespace g729
