// Weights of the LSF quantization error: a coefficient whose neighbours crowd it weighs more.
#include "codec/common/lsf_weights.h"

namespace g729 {

namespace {
constexpr double lower_edge = 0.12566370616;  // 0.04 pi
constexpr double upper_edge = 2.89026524168;  // 0.92 pi
constexpr double middle_boost = 1.2;
}  // namespace

void lsf_weights(const double* lsf, double* w)
{
    for (int i = 0; i < 10; ++i) {
        double t;
        if (i == 0) {
            t = lsf[1] - lower_edge - 1;
        } else if (i == 9) {
            t = upper_edge - lsf[8] - 1;
        } else {
            t = lsf[i + 1] - lsf[i - 1] - 1;
        }
        w[i] = t > 0 ? 1.0 : (t * t) * 10 + 1;
    }
    w[4] *= middle_boost;
    w[5] *= middle_boost;
}

}  // namespace g729
