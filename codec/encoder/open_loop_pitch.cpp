// The open-loop pitch estimate: the best normalized correlation in three lag sections, compared
// with a bias towards the shorter sections so that a multiple of the period does not win.
#include "codec/encoder/open_loop_pitch.h"

#include <cmath>
#include <cstdlib>

namespace g729 {

namespace {

// Every lag the estimate may read, 20..143, and four spare ones below so that the lanes fill.
constexpr int lag_count = 128;

// The correlations of the frame's even samples with the past, each from 0.0 in increasing sample
// order: only every second sample enters the sums, the estimate only centring the closed-loop
// search. back[i] is the sum of lag 143 - i, so that neighbouring lags read neighbouring samples;
// all of them at once keep enough independent additions in flight.
struct open_loop_sums {
    double back[lag_count];
};

void form_sums(const double* wsp, int length, open_loop_sums& sums, const kernel_set& kernels)
{
    kernels.alternate_correlations(wsp, wsp - pitch_max, length, lag_count, 0.0, sums.back);
}

double correlation(const open_loop_sums& sums, int lag)
{
    return sums.back[pitch_max - lag];
}

struct section_best {
    int lag;
    double value;
};

// Raw correlations compared within the section; the first lag wins ties.
section_best search_section(const open_loop_sums& sums, int first, int last, int step)
{
    section_best best{first, -1e38};
    for (int lag = first; lag <= last; lag += step) {
        const double c = correlation(sums, lag);
        if (c > best.value) {
            best.value = c;
            best.lag = lag;
        }
    }
    return best;
}

struct section_bests {
    section_best first;
    section_best second;
    section_best third;
};

// The energies at the winners' lags (each from 0.01 over the even samples in increasing order) side
// by side, so that their sums overlap; each value is then scaled by the root of its own.
void normalize(const double* s, int length, section_bests& bests)
{
    section_best* best[3] = {&bests.first, &bests.second, &bests.third};
    double energy[3] = {0.01, 0.01, 0.01};
    for (int j = 0; j < length; j += 2) {
        for (int k = 0; k < 3; ++k) energy[k] += s[j - best[k]->lag] * s[j - best[k]->lag];
    }
    for (int k = 0; k < 3; ++k) best[k]->value = best[k]->value * (1.0 / std::sqrt(energy[k]));
}

// The third section searches even lags only, then looks at the two odd neighbours of its winner.
section_best search_long_lags(const open_loop_sums& sums)
{
    section_best best = search_section(sums, 80, 142, 2);
    const int winner = best.lag;
    const double above = correlation(sums, winner + 1);
    if (above > best.value) {
        best.value = above;
        best.lag = winner + 1;
    }
    const double below = correlation(sums, winner - 1);
    if (below > best.value) {
        best.value = below;
        best.lag = winner - 1;
    }
    return best;
}

}  // namespace

int open_loop_pitch(const double* wsp, int length, const kernel_set& kernels)
{
    open_loop_sums sums;
    form_sums(wsp, length, sums, kernels);
    section_bests bests = {search_section(sums, 20, 39, 1), search_section(sums, 40, 79, 1), search_long_lags(sums)};
    normalize(wsp, length, bests);
    section_best& first = bests.first;
    section_best& second = bests.second;
    const section_best& third = bests.third;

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
