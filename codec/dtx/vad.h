// The voice activity detector of the silence compression.
#pragma once

namespace g729 {

struct vad_state {
    double mean_lsf[10];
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
    int extension_enabled;
    int forced_voice;
    int low_energy_count;
};

void init_vad(vad_state& state);

// rc: second reflection coefficient; lsf: the frame's unquantized LSF (radians); r: the 13
// lag-windowed autocorrelations; speech_history: the 240-sample analysis buffer.
void detect_voice_activity(vad_state& state, double rc, const double* lsf, const double* r,
                           const double* speech_history, int frame_count, int previous_vad, int second_previous_vad,
                           int& decision);

}  // namespace g729
