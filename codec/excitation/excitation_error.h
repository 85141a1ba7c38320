// Taming: the memory of worst-case excitation error that keeps the pitch gain from running away.
#pragma once

namespace g729 {

struct excitation_error_state {
    double error[4];  // newest first
};

void init_excitation_error(excitation_error_state& state);
[[nodiscard]] int test_excitation_error(const excitation_error_state& state, int lag, int frac);
void update_excitation_error(excitation_error_state& state, int lag, double gain_pitch);

}  // namespace g729
