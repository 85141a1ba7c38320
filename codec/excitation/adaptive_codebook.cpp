// The adaptive codebook: closed-loop pitch search, delay coding and the interpolated past excitation.
#include "codec/excitation/adaptive_codebook.h"

#include "codec/kernels/correlation.h"
#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

constexpr int interpolation_taps = 10;

// Interpolation filter of the 1/3-resolution delay: entry k is the filter's value k/3 samples off centre.
constexpr double pitch_interpolation_filter[31] = {
    0.898517,  0.769271,  0.448635,  0.095915,  -0.134333, -0.178528, -0.084919, 0.036952, 0.095533,  0.068936, -0.0,
    -0.050404, -0.050835, -0.014169, 0.023083,  0.033543,  0.016774,  -0.007466, -0.01934, -0.013755, 0.0,      0.0094,
    0.009029,  0.002381,  -0.003658, -0.005027, -0.002405, 0.00105,   0.00278,   0.002145, 0.0,
};

// Correlations of the search start from 0.1 rather than 0.0.
constexpr double correlation_bias = 0.1;
constexpr double pitch_gain_limit = 1.2;
// Above this first-subframe lag the delay code has no room for fractions.
constexpr int fractional_lag_limit = 84;
constexpr int largest_fractional_code = 196;

// The first integer lag of t0_min..t0_max with the largest correlation. The correlations of all
// lags are formed together, indexed back from t0_max so that neighbouring lags read neighbouring
// samples, then compared from t0_min up.
int best_integer_lag(const double* d, const double* exc, int t0_min, int t0_max, const kernel_set& kernels)
{
    constexpr int max_count = 16;
    double c[max_count];
    const int count = t0_max - t0_min + 1;
    kernels.adjacent_correlations(d, exc - t0_max, subframe_length, count, correlation_bias, c);
    double best = -1e38;
    int t0 = t0_min;
    for (int lag = t0_min; lag <= t0_max; ++lag) {
        const double value = c[t0_max - lag];
        if (value > best) {
            best = value;
            t0 = lag;
        }
    }
    return t0;
}

// The taps of each phase, ahead of and behind the interpolated sample.
struct interpolation_taps_of_phase {
    double ahead[3][interpolation_taps];
    double behind[3][interpolation_taps];
};

constexpr interpolation_taps_of_phase make_interpolation_taps()
{
    interpolation_taps_of_phase t{};
    for (int phase = 0; phase < 3; ++phase) {
        for (int i = 0; i < interpolation_taps; ++i) {
            t.ahead[phase][i] = pitch_interpolation_filter[3 - phase + 3 * i];
            t.behind[phase][i] = pitch_interpolation_filter[phase + 3 * i];
        }
    }
    return t;
}

constexpr interpolation_taps_of_phase phase_taps = make_interpolation_taps();

double interpolate_sample(const double* base, int phase, int n)
{
    const double* ahead = phase_taps.ahead[phase];
    const double* behind = phase_taps.behind[phase];
    double s = 0.0;
    for (int i = 0; i < interpolation_taps; ++i) {
        s = s + (ahead[i] * base[n + 1 + i] + behind[i] * base[n - i]);
    }
    return s;
}

constexpr int interpolation_block = 8;

// The first subframe's lag decides the 10-lag window of the second subframe's relative code.
}  // namespace

lag_range second_subframe_range(int first_t0)
{
    int t0_min = first_t0 - 5;
    if (t0_min < pitch_min) {
        t0_min = pitch_min;
    }
    if (t0_min + 9 > pitch_max) {
        t0_min = pitch_max - 9;
    }
    return {t0_min, t0_min + 9};
}

void backward_filter_target(const double* h, const double* x, double* d, const kernel_set& kernels)
{
    kernels.backward_correlation(h, x, d);
}

void build_adaptive_vector(double* exc, int t0, int frac, int length, const kernel_set& kernels)
{
    // A delay of T0 + 1/3 is the delay (T0 + 1) - 2/3: phase 2 from one sample further back.
    int phase = -frac;
    const double* base = exc - t0;
    if (frac > 0) {
        phase = 2;
        base = exc - t0 - 1;
    }
    // For short lags the upper taps read samples this function has just written, so a sample may
    // only start once the samples it reads are done. A block of lanes reads at most
    // interpolation_block + interpolation_taps - 1 samples past its first one, all of them finished
    // before the block when the lag is at least interpolation_block + interpolation_taps.
    int n = 0;
    if (t0 >= interpolation_block + interpolation_taps) {
        n = length - length % interpolation_block;
        kernels.interpolate_blocks(phase_taps.ahead[phase], phase_taps.behind[phase], interpolation_taps, base, exc, n);
    }
    for (; n < length; ++n) {
        exc[n] = interpolate_sample(base, phase, n);
    }
}

pitch_lag search_pitch_closed_loop(double* exc, const double* x, const double* h, int length, lag_range range,
                                   int subframe_offset, const kernel_set& kernels)
{
    double d[subframe_length];
    backward_filter_target(h, x, d, kernels);
    return search_pitch_closed_loop(exc, d, length, range, subframe_offset, kernels);
}

pitch_lag search_pitch_closed_loop(double* exc, const double* d, int length, lag_range range, int subframe_offset,
                                   const kernel_set& kernels)
{
    // Integer lags: one dot product each against the stored past, no filtering of candidates.
    const int t0 = best_integer_lag(d, exc, range.min, range.max, kernels);

    build_adaptive_vector(exc, t0, 0, length, kernels);
    if (subframe_offset == 0 && t0 > fractional_lag_limit) {
        return {t0, 0};
    }

    // The fractional candidates are built apart, each after its own copy of the past it reads, so
    // that neither waits on the other's writes and the three correlations run side by side.
    constexpr int reach = pitch_max + 1 + interpolation_taps;
    const int past_length = t0 + 1 + interpolation_taps;
    double candidates[2][reach + subframe_length];
    double* apart[2] = {candidates[0] + reach, candidates[1] + reach};
    for (int k = 0; k < 2; ++k) {
        copy_vector(exc - past_length, apart[k] - past_length, past_length);
        build_adaptive_vector(apart[k], t0, k == 0 ? -1 : 1, length, kernels);
    }
    double c[3];
    sums_of_products<3>({correlation_bias, correlation_bias, correlation_bias}, {exc, apart[0], apart[1]}, d,
                        subframe_length, c);

    // The lower fraction is tried first; a later candidate must beat the best so far.
    int frac = 0;
    double best = c[0];
    if (c[1] > best) {
        best = c[1];
        frac = -1;
    }
    if (c[2] > best) {
        frac = 1;
    }
    if (frac != 0) {
        copy_vector(apart[frac < 0 ? 0 : 1], exc, length);
    }
    return {t0, frac};
}

int encode_pitch_lag(pitch_lag lag, int t0_min, int subframe_offset)
{
    if (subframe_offset != 0) {
        return 3 * (lag.t0 - t0_min) + 2 + lag.frac;
    }
    if (lag.t0 <= fractional_lag_limit + 1) {
        return 3 * lag.t0 - 58 + lag.frac;
    }
    return lag.t0 + 112;
}

pitch_lag decode_pitch_lag(int code, int subframe_offset, int first_t0)
{
    if (subframe_offset == 0) {
        if (code <= largest_fractional_code) {
            const int t0 = (code + 2) / 3 + 19;
            return {t0, code - 3 * t0 + 58};
        }
        return {code - 112, 0};
    }
    const int t0_min = second_subframe_range(first_t0).min;
    const int i = (code + 2) / 3 - 1;
    return {t0_min + i, code - 2 - 3 * i};
}

double compute_pitch_gain(const double* x, const double* y, double* gain_terms, int length)
{
    pitch_gain_sums sums;
    for (int n = 0; n < length; ++n) add_pitch_gain_terms(sums, x[n], y[n]);
    return pitch_gain_from_sums(sums, gain_terms);
}

double pitch_gain_from_sums(const pitch_gain_sums& sums, double* gain_terms)
{
    const double yy = sums.yy;
    const double xy = sums.xy;
    gain_terms[0] = yy;
    gain_terms[1] = -2.0 * xy + 0.01;

    const double g = xy / yy;
    if (g < 0.0) {
        return 0.0;
    }
    return g > pitch_gain_limit ? pitch_gain_limit : g;
}

}  // namespace g729
