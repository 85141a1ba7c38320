// MA prediction of the fixed-codebook gain in the log domain.
#include "codec/excitation/gain_prediction.h"

#include <cmath>

namespace g729 {

namespace {

constexpr double prediction_coefficients[4] = {0.68, 0.58, 0.34, 0.19};
constexpr double memory_reset_db[4] = {-14.0, -14.0, -14.0, -14.0};
constexpr double mean_energy_db = 36.0;
// A run of erased subframes decays the memory towards this floor and no further.
constexpr double memory_floor_db = -14.0;
constexpr double erased_decay_db = 4.0;

void shift_in(gain_predictor_state& state, double newest_db) {
    state.past_error_db[3] = state.past_error_db[2];
    state.past_error_db[2] = state.past_error_db[1];
    state.past_error_db[1] = state.past_error_db[0];
    state.past_error_db[0] = newest_db;
}

}  // namespace

void init_gain_memory(gain_predictor_state& state) {
    for (int k = 0; k < 4; ++k) {
        state.past_error_db[k] = memory_reset_db[k];
    }
}

double predict_code_gain(const gain_predictor_state& state, const double* code, int length) {
    // The 0.01 keeps the logarithm finite for an all-zero code vector.
    double energy = 0.01;
    for (int n = 0; n < length; ++n) {
        energy = energy + code[n] * code[n];
    }
    const double energy_db = 10.0 * std::log10(energy / length);
    double predicted_db = mean_energy_db - energy_db;
    for (int k = 0; k < 4; ++k) {
        predicted_db = predicted_db + prediction_coefficients[k] * state.past_error_db[k];
    }
    return std::pow(10.0, predicted_db / 20.0);
}

void update_gain_memory(gain_predictor_state& state, double gamma) { shift_in(state, 20.0 * std::log10(gamma)); }

void update_gain_memory_erased(gain_predictor_state& state) {
    const double* u = state.past_error_db;
    double mean = (((u[0] + u[1]) + u[2]) + u[3]) * 0.25 - erased_decay_db;
    if (mean < memory_floor_db) {
        mean = memory_floor_db;
    }
    shift_in(state, mean);
}

}  // namespace g729
