// The 17-bit algebraic codebook: the correlations of the pulse positions, the depth-first pulse
// search and the pulse decoding.
#include "codec/excitation/fixed_codebook.h"

#include "codec/common/signal_filters.h"
#include "codec/excitation/adaptive_codebook.h"
#include "codec/kernels/pulse_search.h"
#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

using pulses::pulse_count;
using pulses::track_count;

// y[n] = s * h[n - m] (or y[n] + s * h[n - m] when adding) from position m on, in pairs from the
// end: the compiler's own vector loop peels and finishes in runs of branches whose count follows
// the pulse position, and mispredicts them. Position m is formed first and stored last, so that it
// needs no branch whether a pair covers it (with the same value) or not.
template <bool adding>
void place_pulse_response(double* y, const double* h, double s, int m)
{
    const double at_pulse = adding ? y[m] + s * h[0] : s * h[0];
    const double_pair sign = splat_pair(s);
    for (int n = subframe_length - 2; n >= m; n -= 2) {
        const double_pair term = sign * load_pair(h + n - m);
        store_lanes<2>(y + n, adding ? load_pair(y + n) + term : term);
    }
    y[m] = at_pulse;
}

}  // namespace

void sharpen_pitch(double* v, int t0, double sharp)
{
    for (int i = t0; i < subframe_length; ++i) {
        v[i] = v[i - t0] * sharp + v[i];
    }
}

fixed_code_choice search_fixed_codebook(const double* x, const double* h, int t0, double sharp,
                                        pulses::pulse_correlations& correlations, double* code, double* y,
                                        const kernel_set& kernels)
{
    backward_filter_target(h, x, correlations.d, kernels);
    // Selections rather than branches: the signs follow the target and cannot be predicted.
    double sign[subframe_length];
    for (int n = 0; n < subframe_length; ++n) {
        const bool positive = correlations.d[n] >= 0.0;
        sign[n] = positive ? 1.0 : -1.0;
        correlations.d[n] = positive ? correlations.d[n] : -correlations.d[n];
    }
    pulses::fold_pulse_signs<register_lanes>(sign, correlations);

    int m[pulse_count];
    kernels.pulse_orders(correlations, m);

    clear_vector<subframe_length>(code);
    for (int k = 0; k < pulse_count; ++k) {
        code[m[k]] = sign[m[k]];
    }

    // Cleared whole, then overwritten from the first pulse on: a clearing of varying length would
    // be a call.
    clear_vector<subframe_length>(y);
    place_pulse_response<false>(y, h, sign[m[0]], m[0]);
    // Each later pulse adds or subtracts h from its position on: y + (-1 * h) is y - h bit for bit,
    // so the sign multiplies in rather than choosing a loop, which would follow the data.
    for (int k = 1; k < pulse_count; ++k) place_pulse_response<true>(y, h, sign[m[k]], m[k]);

    int sign_index = 0;
    for (int k = 0; k < pulse_count; ++k) {
        if (sign[m[k]] > 0.0) {
            sign_index += 1 << k;
        }
    }
    const int position_index = m[0] / 5 + 8 * (m[1] / 5) + 64 * (m[2] / 5) + 512 * (2 * (m[3] / 5) + m[3] % 5 - 3);

    sharpen_pitch(code, t0, sharp);
    return {position_index, sign_index};
}

void decode_fixed_codebook(int sign_index, int position_index, double* code)
{
    int m[pulse_count];
    m[0] = (position_index & 7) * 5;
    m[1] = ((position_index >> 3) & 7) * 5 + 1;
    m[2] = ((position_index >> 6) & 7) * 5 + 2;
    m[3] = ((position_index >> 10) & 7) * 5 + 3 + ((position_index >> 9) & 1);

    clear_vector<subframe_length>(code);
    for (int k = 0; k < pulse_count; ++k) {
        code[m[k]] = ((sign_index >> k) & 1) ? 1.0 : -1.0;
    }
}

}  // namespace g729
