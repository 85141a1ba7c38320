// MA prediction of the fixed-codebook gain from the code vector's energy and past errors.
#pragma once

namespace g729 {

struct gain_predictor_state {
    double past_error_db[4];  // newest first
};

inline constexpr int gain_term_count = 5;

void init_gain_memory(gain_predictor_state& state);
[[nodiscard]] double predict_code_gain(const gain_predictor_state& state, const double* code, int length);
// The same gain to the bit, for a code vector of at most 64 entries, most of them zero (a
// decoded one): shorter on the path to the synthesis.
[[nodiscard]] double predict_sparse_code_gain(const gain_predictor_state& state, const double* code, int length);
void update_gain_memory(gain_predictor_state& state, double gamma);
// The same, given 20 log10(gamma) itself.
void update_gain_memory_db(gain_predictor_state& state, double error_db);
void update_gain_memory_erased(gain_predictor_state& state);

}  // namespace g729
