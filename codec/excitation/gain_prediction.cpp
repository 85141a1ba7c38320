// MA prediction of the fixed-codebook gain in the log domain.
#include "codec/excitation/gain_prediction.h"

#include <cmath>

#include "codec/excitation/gain_tables.h"
#include "codec/kernels/vectors.h"

namespace g729 {

namespace {

constexpr double prediction_coefficients[4] = {0.68, 0.58, 0.34, 0.19};
constexpr double memory_reset_db[4] = {-14.0, -14.0, -14.0, -14.0};
constexpr double mean_energy_db = 36.0;
// A run of erased subframes decays the memory towards this floor and no further.
constexpr double memory_floor_db = -14.0;
constexpr double erased_decay_db = 4.0;

}  // namespace

void init_gain_memory(gain_predictor_state& state)
{
    for (int k = 0; k < 4; ++k) {
        state.past_error_db[k] = memory_reset_db[k];
    }
}

double predict_code_gain(const gain_predictor_state& state, const double* code, int length)
{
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

void update_gain_memory(gain_predictor_state& state, double gamma)
{
    push_newest(state.past_error_db, 20.0 * std::log10(gamma));
}

namespace {

// 20 log10 of every pair of rows' factor sum, by the same call as update_gain_memory makes, once:
// a table worked out by the compiler could round differently from the library.
struct gain_memory_table {
    double db[8][16];
};

gain_memory_table make_gain_memory_table()
{
    gain_memory_table t{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 16; ++j) {
            t.db[i][j] = 20.0 * std::log10(gain_stage1_codebook[i].factor + gain_stage2_codebook[j].factor);
        }
    }
    return t;
}

}  // namespace

void update_gain_memory_from_rows(gain_predictor_state& state, int stage1_row, int stage2_row)
{
    static const gain_memory_table table = make_gain_memory_table();
    push_newest(state.past_error_db, table.db[stage1_row][stage2_row]);
}

void update_gain_memory_erased(gain_predictor_state& state)
{
    const double* u = state.past_error_db;
    double mean = (((u[0] + u[1]) + u[2]) + u[3]) * 0.25 - erased_decay_db;
    if (mean < memory_floor_db) {
        mean = memory_floor_db;
    }
    push_newest(state.past_error_db, mean);
}

}  // namespace g729
