// The open-loop pitch estimate: the best normalized correlation in three lag sections, compared
// with a bias towards the shorter sections so that a multiple of the period does not win.
#include "codec/encoder/open_loop_pitch.h"

#include <cmath>
#include <cstdlib>

#include "codec/kernels/correlation.h"

namespace g729 {

namespace {

// Only every second sample enters the sums: the estimate only centres the closed-loop search.
double correlation(const double* s, int length, int lag)
{
    double sum = 0.0;
    for (int j = 0; j < length; j += 2) {
        sum += s[j] * s[j - lag];
    }
    return sum;
}

double lagged_energy(const double* s, int length, int lag)
{
    double sum = 0.01;
    for (int j = 0; j < length; j += 2) {
        sum += s[j - lag] * s[j - lag];
    }
    return sum;
}

struct section_best {
    int lag;
    double value;
};

// The correlations of consecutive lags first..first + count - 1, formed together indexed back
// from the last lag, so that neighbouring lags read neighbouring samples.
void neighbour_correlations(const double* s, int length, int first, int count, double* c, const kernel_set& kernels)
{
    constexpr int max_count = 40;
    double back[max_count];
    const int last = first + count - 1;
    kernels.alternate_correlations(s, s - last, length, count, 0.0, back);
    for (int i = 0; i < count; ++i) c[i] = back[count - 1 - i];
}

// The correlations of the even lags first, first + 2, ..., first + 2 (count - 1). The sums take
// even j only, so both samples of every product are even samples: on the array of every second
// sample the lags become neighbours, with the same products in the same order.
void even_lag_correlations(const double* s, int length, int first, int count, double* c, const kernel_set& kernels)
{
    constexpr int max_count = 40;
    constexpr int max_half = (pitch_max + 1 + frame_length) / 2;
    const int last = first + 2 * (count - 1);
    const int behind = last / 2;  // even samples of the past that the last lag reaches
    double half[max_half];
    for (int k = 0; k < behind + length / 2; ++k) half[k] = s[2 * (k - behind)];
    const double* even = half + behind;  // even[m] = s[2 m]
    double back[max_count];
    kernels.adjacent_correlations(even, even - behind, length / 2, count, 0.0, back);
    for (int i = 0; i < count; ++i) c[i] = back[count - 1 - i];
}

// Raw correlations compared within the section; the first lag wins ties.
section_best search_section(const double* s, int length, int first, int last, int step, const kernel_set& kernels)
{
    // Sections hold 20, 40 and 32 lags, the last one even lags only.
    constexpr int max_count = 40;
    double c[max_count];
    const int count = (last - first) / step + 1;
    if (step == 2) {
        even_lag_correlations(s, length, first, count, c, kernels);
    } else {
        neighbour_correlations(s, length, first, count, c, kernels);
    }
    section_best best{first, -1e38};
    for (int i = 0; i < count; ++i) {
        if (c[i] > best.value) {
            best.value = c[i];
            best.lag = first + i * step;
        }
    }
    return best;
}

void normalize(const double* s, int length, section_best& best)
{
    best.value = best.value * (1.0 / std::sqrt(lagged_energy(s, length, best.lag)));
}

// The third section searches even lags only, then looks at the two odd neighbours of its winner.
section_best search_long_lags(const double* s, int length, const kernel_set& kernels)
{
    section_best best = search_section(s, length, 80, 142, 2, kernels);
    const int winner = best.lag;
    const double above = correlation(s, length, winner + 1);
    if (above > best.value) {
        best.value = above;
        best.lag = winner + 1;
    }
    const double below = correlation(s, length, winner - 1);
    if (below > best.value) {
        best.value = below;
        best.lag = winner - 1;
    }
    return best;
}

}  // namespace

int open_loop_pitch(const double* wsp, int length, const kernel_set& kernels)
{
    section_best first = search_section(wsp, length, 20, 39, 1, kernels);
    normalize(wsp, length, first);
    section_best second = search_section(wsp, length, 40, 79, 1, kernels);
    normalize(wsp, length, second);
    section_best third = search_long_lags(wsp, length, kernels);
    normalize(wsp, length, third);

    if (std::abs(2 * second.lag - third.lag) < 5) {
        second.value += 0.25 * third.value;
    }
    if (std::abs(3 * second.lag - third.lag) < 7) {
        second.value += 0.25 * third.value;
    }
    if (std::abs(2 * first.lag - second.lag) < 5) {
        first.value += 0.2 * second.value;
    }
    if (std::abs(3 * first.lag - second.lag) < 7) {
        first.value += 0.2 * second.value;
    }

    const section_best& candidate = second.value > first.value ? second : first;
    return third.value > candidate.value ? third.lag : candidate.lag;
}

}  // namespace g729
