// MA prediction of the fixed-codebook gain from the code vector's energy and past errors.
#pragma once

namespace g729 {

struct gain_predictor_state {
    double past_error_db[4];  // newest first
};

inline constexpr int gain_term_count = 5;

void init_gain_memory(gain_predictor_state& state);
[[nodiscard]] double predict_code_gain(const gain_predictor_state& state, const double* code, int length);
void update_gain_memory(gain_predictor_state& state, double gamma);
// update_gain_memory with gamma the sum of the code-gain factors of the two codebook rows.
void update_gain_memory_from_rows(gain_predictor_state& state, int stage1_row, int stage2_row);
void update_gain_memory_erased(gain_predictor_state& state);

}  // namespace g729
