// The adaptive codebook: closed-loop pitch search, delay coding and the interpolated past excitation.
#include "codec/excitation/adaptive_codebook.h"

#include "codec/common/signal_filters.h"
#include "codec/kernels/correlation.h"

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

double biased_correlation(const double* d, const double* v)
{
    double c = correlation_bias;
    for (int n = 0; n < subframe_length; ++n) {
        c = c + d[n] * v[n];
    }
    return c;
}

// The biased correlations of `lanes` consecutive lags, the lag of lane k one sample further back
// than v. Each is the sum of biased_correlation, in the same order; the sums advance together so
// that each addition does not wait on the previous one of its own sum.
template <int lanes>
void biased_correlations(const double* d, const double* v, double* c)
{
    double sum[lanes];
    for (int k = 0; k < lanes; ++k) {
        sum[k] = correlation_bias;
    }
    for (int n = 0; n < subframe_length; ++n) {
        for (int k = 0; k < lanes; ++k) {
            sum[k] = sum[k] + d[n] * v[n - k];
        }
    }
    for (int k = 0; k < lanes; ++k) {
        c[k] = sum[k];
    }
}

// The first integer lag of t0_min..t0_max with the largest correlation.
int best_integer_lag(const double* d, const double* exc, int t0_min, int t0_max)
{
    constexpr int block = 4;
    double best = -1e38;
    int t0 = t0_min;
    for (int first = t0_min; first <= t0_max; first += block) {
        double c[block];
        int count = t0_max - first + 1;
        if (count >= block) {
            count = block;
            biased_correlations<block>(d, exc - first, c);
        } else {
            for (int k = 0; k < count; ++k) {
                c[k] = biased_correlation(d, exc - first - k);
            }
        }
        for (int k = 0; k < count; ++k) {
            if (c[k] > best) {
                best = c[k];
                t0 = first + k;
            }
        }
    }
    return t0;
}

// The sums d(n0) .. d(n0 + 2 * pairs - 1) advance together, in pairs of lanes, so that each
// addition does not wait on the previous one of its own sum; each sum still takes its products one
// at a time in increasing j.
template <int pairs>
void backward_filter_block(const double* h, const double* x, int n0, double* d)
{
    constexpr int lanes = 2 * pairs;
    double_pair sum[pairs] = {};
    const int all_running = subframe_length - (n0 + lanes - 1);
    for (int i = 0; i < all_running; ++i) {
        const double_pair hi = splat_pair(h[i]);
        for (int p = 0; p < pairs; ++p) {
            sum[p] = sum[p] + load_pair(x + n0 + 2 * p + i) * hi;
        }
    }
    double lane[lanes];
    for (int p = 0; p < pairs; ++p) {
        lane[2 * p] = sum[p][0];
        lane[2 * p + 1] = sum[p][1];
    }
    // The sums of the earlier n are longer; they finish alone.
    for (int i = all_running; n0 + i < subframe_length; ++i) {
        for (int k = 0; k < lanes && n0 + k + i < subframe_length; ++k) {
            lane[k] = lane[k] + x[n0 + k + i] * h[i];
        }
    }
    for (int k = 0; k < lanes; ++k) {
        d[n0 + k] = lane[k];
    }
}

double interpolate_sample(const double* base, int phase, int n)
{
    const double* b = pitch_interpolation_filter;
    double s = 0.0;
    for (int i = 0; i < interpolation_taps; ++i) {
        s = s + (b[3 - phase + 3 * i] * base[n + 1 + i] + b[phase + 3 * i] * base[n - i]);
    }
    return s;
}

constexpr int interpolation_block = 8;

// interpolate_sample for samples n .. n + 7, in pairs of lanes: each lane is that sample's sum in
// its own order, while the eight sums share the wait of each addition.
void interpolate_block(const double* base, int phase, int n, double* exc)
{
    constexpr int pairs = interpolation_block / 2;
    const double* b = pitch_interpolation_filter;
    double_pair s[pairs] = {};
    for (int i = 0; i < interpolation_taps; ++i) {
        const double_pair ahead = splat_pair(b[3 - phase + 3 * i]);
        const double_pair behind = splat_pair(b[phase + 3 * i]);
        for (int p = 0; p < pairs; ++p) {
            const int m = n + 2 * p;
            s[p] = s[p] + (ahead * load_pair(base + m + 1 + i) + behind * load_pair(base + m - i));
        }
    }
    for (int p = 0; p < pairs; ++p) {
        exc[n + 2 * p] = s[p][0];
        exc[n + 2 * p + 1] = s[p][1];
    }
}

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

void backward_filter_target(const double* h, const double* x, double* d)
{
    constexpr int pairs = 4;
    static_assert(subframe_length % (2 * pairs) == 0, "the blocks cover the subframe");
    for (int n0 = 0; n0 < subframe_length; n0 += 2 * pairs) {
        backward_filter_block<pairs>(h, x, n0, d);
    }
}

void build_adaptive_vector(double* exc, int t0, int frac, int length)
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
        for (; n + interpolation_block <= length; n += interpolation_block) {
            interpolate_block(base, phase, n, exc);
        }
    }
    for (; n < length; ++n) {
        exc[n] = interpolate_sample(base, phase, n);
    }
}

pitch_lag search_pitch_closed_loop(double* exc, const double* x, const double* h, int length, lag_range range,
                                   int subframe_offset)
{
    double d[subframe_length];
    backward_filter_target(h, x, d);

    // Integer lags: one dot product each against the stored past, no filtering of candidates.
    const int t0 = best_integer_lag(d, exc, range.min, range.max);

    build_adaptive_vector(exc, t0, 0, length);
    double best = biased_correlation(d, exc);
    int frac = 0;
    if (subframe_offset == 0 && t0 > fractional_lag_limit) {
        return {t0, frac};
    }

    double kept[subframe_length];
    for (int n = 0; n < subframe_length; ++n) {
        kept[n] = exc[n];
    }

    build_adaptive_vector(exc, t0, -1, length);
    double c = biased_correlation(d, exc);
    if (c > best) {
        best = c;
        frac = -1;
        for (int n = 0; n < subframe_length; ++n) {
            kept[n] = exc[n];
        }
    }

    build_adaptive_vector(exc, t0, 1, length);
    c = biased_correlation(d, exc);
    if (c > best) {
        frac = 1;
    } else {
        for (int n = 0; n < subframe_length; ++n) {
            exc[n] = kept[n];
        }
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
    const double yy = sum_of_products(0.01, y, y, length);
    const double xy = sum_of_products(0.0, y, x, length);
    gain_terms[0] = yy;
    gain_terms[1] = -2.0 * xy + 0.01;

    const double g = xy / yy;
    if (g < 0.0) {
        return 0.0;
    }
    return g > pitch_gain_limit ? pitch_gain_limit : g;
}

}  // namespace g729
