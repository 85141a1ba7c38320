// MA prediction of the fixed-codebook gain in the log domain.
#include "codec/excitation/gain_prediction.h"

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

namespace {

// The 0.01 that every code energy starts from keeps the logarithm finite for an all-zero vector.
constexpr double code_energy_start = 0.01;

double predict_from_energy(const gain_predictor_state& state, double energy, int length)
{
    const double energy_db = 10.0 * std::log10(energy / length);
    double predicted_db = mean_energy_db - energy_db;
    for (int k = 0; k < 4; ++k) {
        predicted_db = predicted_db + prediction_coefficients[k] * state.past_error_db[k];
    }
    return std::pow(10.0, predicted_db / 20.0);
}

}  // namespace

double predict_code_gain(const gain_predictor_state& state, const double* code, int length)
{
    double energy = code_energy_start;
    for (int n = 0; n < length; ++n) {
        energy = energy + code[n] * code[n];
    }
    return predict_from_energy(state, energy, length);
}

namespace {

// Bit n set where code[n] is not zero (n < length <= 64): a register's worth of entries compared
// at once where the build has the instructions, the same test as != on each entry.
std::uint64_t nonzero_entries(const double* code, int length)
{
    std::uint64_t nonzero = 0;
    int n = 0;
#if defined(__AVX__)
    for (; n + 4 <= length; n += 4) {
        const __m256d unequal = _mm256_cmp_pd(_mm256_loadu_pd(code + n), _mm256_setzero_pd(), _CMP_NEQ_UQ);
        nonzero |= static_cast<std::uint64_t>(_mm256_movemask_pd(unequal)) << n;
    }
#elif defined(__SSE2__)
    for (; n + 2 <= length; n += 2) {
        const __m128d unequal = _mm_cmpneq_pd(_mm_loadu_pd(code + n), _mm_setzero_pd());
        nonzero |= static_cast<std::uint64_t>(_mm_movemask_pd(unequal)) << n;
    }
#endif
    for (; n < length; ++n) {
        nonzero |= static_cast<std::uint64_t>(code[n] != 0.0) << n;
    }
    return nonzero;
}

}  // namespace

double predict_sparse_code_gain(const gain_predictor_state& state, const double* code, int length)
{
    // A zero entry's square is +0, which adds exactly nothing to a sum that starts above zero, so
    // the nonzero entries alone, in index order, give the same energy. Finding them is work of
    // its own, wide and independent; what it spares is a chain of dependent additions, one for
    // each zero entry.
    std::uint64_t nonzero = nonzero_entries(code, length);
    double energy = code_energy_start;
    while (nonzero != 0) {
        const int n = __builtin_ctzll(nonzero);
        energy = energy + code[n] * code[n];
        nonzero &= nonzero - 1;
    }
    return predict_from_energy(state, energy, length);
}

void update_gain_memory(gain_predictor_state& state, double gamma)
{
    update_gain_memory_db(state, 20.0 * std::log10(gamma));
}

void update_gain_memory_db(gain_predictor_state& state, double error_db)
{
    push_newest(state.past_error_db, error_db);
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
