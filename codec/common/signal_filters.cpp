/*
 * Weights coefficients in ascending order with a running power of gamma, so ap may be a itself.
 */
#include "codec/common/signal_filters.h"

namespace g729 {

void weight_lpc(const double* a, int m, double gamma, double* ap)
{
    ap[0] = a[0];
    if (m <= 0) {
        return;
    }
    double factor = gamma;
    for (int i = 1; i < m; ++i) {
        ap[i] = a[i] * factor;
        factor *= gamma;
    }
    ap[m] = a[m] * factor;
}

}  // namespace g729
