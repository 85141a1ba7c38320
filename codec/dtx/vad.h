// The voice activity detector of the silence compression.
#pragma once

#include "codec/geometry.h"

namespace g729 {

struct vad_state {
    double mean_lsf[lpc_order];
    double min_history[16];
    double long_min;
    double next_min;
    double current_min;
    double initial_mean_energy;
    double mean_full_energy;
    double mean_low_energy;
    double mean_zero_crossing;
    double previous_energy;
    int silence_count;
    int update_count;
    int extension_count;
    bool extension_enabled;
    bool forced_voice;
    int low_energy_count;
};

void init_vad(vad_state& state);

// rc: second reflection coefficient; lsf: the frame's unquantized LSF (radians); r: the 13
// lag-windowed autocorrelations; speech_history: the 240-sample analysis buffer.
// Returns whether the frame is speech. previous_vad, second_previous_vad: the decisions of the
// two frames before.
[[nodiscard]] bool detect_voice_activity(vad_state& state, double rc, const double* lsf, const double* r,
                                         const double* speech_history, int frame_count, bool previous_vad,
                                         bool second_previous_vad);

}  // namespace g729
