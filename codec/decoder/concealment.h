// Concealment: what the decoder carries from frame to frame so that a lost frame, or an unreadable
// lag, continues from what came before it.
#pragma once

#include <cstdint>

#include "codec/common/codec_params.h"

namespace g729 {

struct concealment_state {
    g729::frame_type previous_frame_type;  // an erasure continues it: speech, or untransmitted after silence
    int previous_lag;                      // the lag an unreadable one takes, drifting up by one
    double pitch_sharpening;               // of the next subframe's code vector, from the last pitch gain
    double decoded_pitch_gain;             // the last subframe's gains, which an erased one attenuates
    double decoded_code_gain;
    std::int16_t erasure_seed;  // draws an erased subframe's pulses
};

void reset_concealment(concealment_state& state);

}  // namespace g729
