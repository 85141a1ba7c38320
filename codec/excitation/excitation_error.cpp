// Taming: tracks how much the pitch loop could amplify the excitation, per 40-sample zone of lags.
#include "codec/excitation/excitation_error.h"

#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

constexpr double zone_factor = 0.025;  // one zone per 40 samples of lag
constexpr double taming_threshold = 60000.0;

}  // namespace

void init_excitation_error(excitation_error_state& state)
{
    for (int k = 0; k < 4; ++k) {
        state.error[k] = 1.0;
    }
}

int test_excitation_error(const excitation_error_state& state, int lag, int frac)
{
    const int t = frac > 0 ? lag + 1 : lag;
    const int reach = t - 50 > 0 ? t - 50 : 0;
    const int zone1 = static_cast<int>(reach * zone_factor);
    const int zone2 = static_cast<int>((t + 8) * zone_factor);
    if (zone2 < zone1) {
        return 0;
    }
    double worst = -1.0;
    for (int k = zone2; k >= zone1; --k) {
        if (state.error[k] > worst) {
            worst = state.error[k];
        }
    }
    return worst > taming_threshold ? 1 : 0;
}

void update_excitation_error(excitation_error_state& state, int lag, double gain_pitch)
{
    double worst = -1.0;
    if (lag - 40 < 0) {
        // A lag shorter than the subframe feeds the subframe back into itself twice.
        const double once = 1.0 + gain_pitch * state.error[0];
        if (once > worst) {
            worst = once;
        }
        const double twice = 1.0 + gain_pitch * once;
        if (twice > worst) {
            worst = twice;
        }
    } else {
        const int zone1 = static_cast<int>((lag - 40) * zone_factor);
        const int zone2 = static_cast<int>((lag - 1) * zone_factor);
        for (int k = zone1; k <= zone2; ++k) {
            const double e = 1.0 + gain_pitch * state.error[k];
            if (e > worst) {
                worst = e;
            }
        }
    }
    push_newest(state.error, worst);
}

}  // namespace g729
