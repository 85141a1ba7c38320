// The weighting of LSF errors that both the speech and the SID quantizers use: closely spaced
// neighbours weigh more.
#pragma once

namespace g729 {

void lsf_weights(const double* lsf, double* w);

}  // namespace g729
