// The order-10 Levinson-Durbin recursion, used on each frame's autocorrelation and on the noise
// statistics of the silence compression.
#pragma once

namespace g729 {

// a: 11 doubles (a[0] = 1), rc: 10 reflection coefficients; returns the final prediction error.
double levinson_durbin(const double* r, double* a, double* rc);

}  // namespace g729
