#include "codec/common/signal_filters.h"

namespace g729 {

void residual_filter(const double* a, const double* x, double* y, int n)
{
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int j = 1; j <= lpc_order; ++j) {
            s += a[j] * x[i - j];
        }
        y[i] = s;
    }
}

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
