// The adaptive codebook: closed-loop pitch search, delay coding and the interpolated past excitation.
#include "codec/excitation/adaptive_codebook.h"

namespace g729 {

namespace {

constexpr int subframe_size = 40;
constexpr int interpolation_taps = 10;

// Interpolation filter of the 1/3-resolution delay: entry k is the filter's value k/3 samples off centre.
constexpr double pitch_interpolation_filter[31] = {
    0.898517,  0.769271,  0.448635,  0.095915,  -0.134333, -0.178528, -0.084919, 0.036952,
    0.095533,  0.068936,  -0.0,      -0.050404, -0.050835, -0.014169, 0.023083,  0.033543,
    0.016774,  -0.007466, -0.01934,  -0.013755, 0.0,       0.0094,    0.009029,  0.002381,
    -0.003658, -0.005027, -0.002405, 0.00105,   0.00278,   0.002145,  0.0,
};

// Correlations of the search start from 0.1 rather than 0.0.
constexpr double correlation_bias = 0.1;
constexpr double pitch_gain_limit = 1.2;
// Above this first-subframe lag the delay code has no room for fractions.
constexpr int fractional_lag_limit = 84;
constexpr int largest_fractional_code = 196;

double biased_correlation(const double* d, const double* v) {
    double c = correlation_bias;
    for (int n = 0; n < subframe_size; ++n) {
        c = c + d[n] * v[n];
    }
    return c;
}

// The first subframe's lag decides the 10-lag window of the second subframe's relative code.
int second_subframe_window_start(int first_t0, int lag_min, int lag_max) {
    int t0_min = first_t0 - 5;
    if (t0_min < lag_min) {
        t0_min = lag_min;
    }
    if (t0_min + 9 > lag_max) {
        t0_min = lag_max - 9;
    }
    return t0_min;
}

}  // namespace

void backward_filter_target(const double* h, const double* x, double* d) {
    for (int n = 0; n < subframe_size; ++n) {
        double s = 0.0;
        for (int j = n; j < subframe_size; ++j) {
            s = s + x[j] * h[j - n];
        }
        d[n] = s;
    }
}

void build_adaptive_vector(double* exc, int t0, int frac, int length) {
    // A delay of T0 + 1/3 is the delay (T0 + 1) - 2/3: phase 2 from one sample further back.
    int phase = -frac;
    const double* base = exc - t0;
    if (frac > 0) {
        phase = 2;
        base = exc - t0 - 1;
    }
    const double* b = pitch_interpolation_filter;
    // Strictly sequential: for short lags the upper taps read samples this loop has just written.
    for (int n = 0; n < length; ++n) {
        double s = 0.0;
        for (int i = 0; i < interpolation_taps; ++i) {
            s = s + (b[3 - phase + 3 * i] * base[n + 1 + i] + b[phase + 3 * i] * base[n - i]);
        }
        exc[n] = s;
    }
}

int search_pitch_closed_loop(double* exc, const double* x, const double* h, int length, int t0_min, int t0_max,
                             int subframe_offset, int& frac) {
    double d[subframe_size];
    backward_filter_target(h, x, d);

    // Integer lags: one dot product each against the stored past, no filtering of candidates.
    double best = -1e38;
    int t0 = t0_min;
    for (int t = t0_min; t <= t0_max; ++t) {
        const double c = biased_correlation(d, exc - t);
        if (c > best) {
            best = c;
            t0 = t;
        }
    }

    build_adaptive_vector(exc, t0, 0, length);
    best = biased_correlation(d, exc);
    frac = 0;
    if (subframe_offset == 0 && t0 > fractional_lag_limit) {
        return t0;
    }

    double kept[subframe_size];
    for (int n = 0; n < subframe_size; ++n) {
        kept[n] = exc[n];
    }

    build_adaptive_vector(exc, t0, -1, length);
    double c = biased_correlation(d, exc);
    if (c > best) {
        best = c;
        frac = -1;
        for (int n = 0; n < subframe_size; ++n) {
            kept[n] = exc[n];
        }
    }

    build_adaptive_vector(exc, t0, 1, length);
    c = biased_correlation(d, exc);
    if (c > best) {
        frac = 1;
    } else {
        for (int n = 0; n < subframe_size; ++n) {
            exc[n] = kept[n];
        }
    }
    return t0;
}

int encode_pitch_lag(int t0, int frac, int& t0_min, int& t0_max, int lag_min, int lag_max, int subframe_offset) {
    if (subframe_offset != 0) {
        return 3 * (t0 - t0_min) + 2 + frac;
    }
    int code;
    if (t0 <= fractional_lag_limit + 1) {
        code = 3 * t0 - 58 + frac;
    } else {
        code = t0 + 112;
    }
    t0_min = second_subframe_window_start(t0, lag_min, lag_max);
    t0_max = t0_min + 9;
    return code;
}

void decode_pitch_lag(int code, int lag_min, int lag_max, int subframe_offset, int& t0, int& frac) {
    if (subframe_offset == 0) {
        if (code <= largest_fractional_code) {
            t0 = (code + 2) / 3 + 19;
            frac = code - 3 * t0 + 58;
        } else {
            t0 = code - 112;
            frac = 0;
        }
        return;
    }
    const int t0_min = second_subframe_window_start(t0, lag_min, lag_max);
    const int i = (code + 2) / 3 - 1;
    t0 = t0_min + i;
    frac = code - 2 - 3 * i;
}

double compute_pitch_gain(const double* x, const double* y, double* gain_terms, int length) {
    double yy = 0.01;
    double xy = 0.0;
    for (int n = 0; n < length; ++n) {
        yy = yy + y[n] * y[n];
    }
    for (int n = 0; n < length; ++n) {
        xy = xy + y[n] * x[n];
    }
    gain_terms[0] = yy;
    gain_terms[1] = -2.0 * xy + 0.01;

    const double g = xy / yy;
    if (g < 0.0) {
        return 0.0;
    }
    return g > pitch_gain_limit ? pitch_gain_limit : g;
}

}  // namespace g729
