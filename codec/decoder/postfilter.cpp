// The adaptive postfilter: per subframe, the residual through A(z/0.55), a long-term (pitch)
// emphasis of that residual, tilt compensation, 1/A(z/0.7), and a gain control that restores
// the power of the unfiltered synthesis.
#include "codec/decoder/postfilter.h"

#include <cmath>

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"

namespace g729 {
namespace {

constexpr int residual_history_length = pitch_past_length + subframe_length;
constexpr double numerator_gamma = 0.55;
constexpr double denominator_gamma = 0.7;
constexpr double agc_step = 0.09999999999999998;  // 1 - 0.9 as the double arithmetic gives it

struct search_range {
    int t_min;
    int t_max;
};

search_range long_term_search_range(int lag)
{
    if (lag + 3 > pitch_past_length) return {pitch_past_length - 6, pitch_past_length};
    return {lag - 3, lag + 3};
}

// Emphasizes the pitch periodicity of the residual r (the past residual in front of it) into p.
// Off when the best delay predicts the residual with less than 3 dB gain.
void long_term_postfilter(const double* r, search_range range, double* p)
{
    // The seven correlations, the energies of the seven delayed residuals and the energy of the
    // residual run side by side, each summed in index order (kernels/lanes.h). Only the best delay's
    // energy is used; summing all seven costs less than a chain of 40 additions after the search.
    // The delays go in pairs of lanes, {d + 1, d} as they lie in memory, so that the sums fit in
    // registers; the last pair repeats delay 5 rather than reach a sample before the history.
    constexpr int window = 7;
    constexpr int pairs = 4;
    constexpr int pair_delay[pairs] = {1, 3, 5, 6};  // the delay of each pair's first lane
    double_pair correlation[pairs];
    double_pair delayed_energy[pairs];
    for (int k = 0; k < pairs; ++k) {
        correlation[k] = splat_pair(0.0);
        delayed_energy[k] = splat_pair(0.5);
    }
    double ener0 = 0.5;
    const double* past = r - range.t_min;
    for (int n = 0; n < subframe_length; ++n) {
        const double x = r[n];
        const double_pair xx = splat_pair(x);
        for (int k = 0; k < pairs; ++k) {
            const double_pair v = load_pair(past + n - pair_delay[k]);
            correlation[k] += xx * v;
            delayed_energy[k] += v * v;
        }
        ener0 += x * x;
    }
    double c[window];
    double energy_of_delay[window];
    for (int k = 0; k < pairs; ++k) {
        for (int lane = 0; lane < 2; ++lane) {
            const int d = pair_delay[k] - lane;
            c[d] = correlation[k][lane];
            energy_of_delay[d] = delayed_energy[k][lane];
        }
    }

    double best = -1e38;
    int best_delay = range.t_min;
    for (int d = 0; d < window; ++d) {
        if (c[d] > best) {
            best = c[d];
            best_delay = range.t_min + d;
        }
    }
    double cmax = best;
    if (cmax < 0) cmax = 0.0;

    const double* delayed = r - best_delay;
    const double ener = energy_of_delay[best_delay - range.t_min];

    if (ener0 * ener * 0.5 > cmax * cmax) {
        for (int n = 0; n < subframe_length; ++n) p[n] = r[n];
        return;
    }

    double g0;
    double g;
    if (cmax > ener) {
        g0 = 0.6666666666666666;
        g = 0.3333333333333333;
    } else {
        const double half_cmax = 0.5 * cmax;
        g = half_cmax * (1 / (ener + half_cmax));
        g0 = 1 - g;
    }
    for (int n = 0; n < subframe_length; ++n) p[n] = g * delayed[n] + g0 * r[n];
}

// First reflection-like coefficient of the impulse response h of A(z/0.55)/A(z/0.7), scaled by 0.8.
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

// p(n) -= k * p(n-1), run from the end so every step sees the unfiltered previous sample.
void compensate_tilt(double& memory, double k, double* p)
{
    const double previous = memory;
    memory = p[subframe_length - 1];
    for (int n = subframe_length - 1; n >= 1; --n) p[n] = p[n] - k * p[n - 1];
    p[0] = p[0] - k * previous;
}

}  // namespace

void init_postfilter(postfilter_state& state)
{
    zero_vector(state.residual_history, residual_history_length);
    zero_vector(state.denominator_memory, lpc_order);
    state.preemphasis_memory = 0.0;
    state.agc_gain = 1.0;
}

void begin_postfilter_subframe(postfilter_subframe& sub, const double* a)
{
    weight_lpc(a, lpc_order, numerator_gamma, sub.numerator);
    weight_lpc(a, lpc_order, denominator_gamma, sub.denominator);
    for (int i = 0; i < lpc_size; ++i) sub.tilt_response[i] = sub.numerator[i];
    for (int i = lpc_size; i < subframe_length; ++i) sub.tilt_response[i] = 0.0;
}

synthesis_run tilt_response_run(postfilter_subframe& sub)
{
    // In place, the zeros after the numerator serving as the filter's empty memory.
    double* h = sub.tilt_response;
    return {sub.denominator, h, h, h + lpc_size, false};
}

void shape_postfilter_subframe(postfilter_state& state, postfilter_subframe& sub, const double* x, int lag,
                               int frame_type, const kernel_set& kernels)
{
    double* r = state.residual_history + pitch_past_length;
    residual_filter(sub.numerator, x, r, subframe_length, kernels);

    double* p = sub.emphasized;
    if (frame_type == frame_speech) {
        long_term_postfilter(r, long_term_search_range(lag), p);
    } else {
        for (int n = 0; n < subframe_length; ++n) p[n] = r[n];
    }
    compensate_tilt(state.preemphasis_memory, tilt_factor(sub.tilt_response), p);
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
    copy_vector(state.residual_history + subframe_length, state.residual_history, pitch_past_length);
}

}  // namespace g729
