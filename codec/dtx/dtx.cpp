// Discontinuous transmission: per noise frame, a SID or nothing; a SID only when the noise has
// changed, and always the comfort noise the decoder will make, to keep both sides in step.
#include "codec/dtx/dtx.h"

#include <cmath>

#include "codec/common/levinson_durbin.h"
#include "codec/common/lsp_conversion.h"
#include "codec/dtx/comfort_noise.h"

namespace g729 {

namespace {

constexpr double changed_spectrum_threshold = 1.1481628;
constexpr double stationary_spectrum_threshold = 1.0966466;
constexpr double gain_keep = 0.875;
constexpr double gain_new = 0.125;
constexpr int min_sid_spacing = 3;
// Scalings of the prediction errors into the SID energy: 1/320 of the newest when none is counted,
// 1/1280 of one counted error and 1/2560 of the sum of two.
constexpr double single_frame_scale = 0.003125;
constexpr double one_energy_scale = 0.00078125;
constexpr double two_energies_scale = 0.000390625;
constexpr double level_change_limit_db = 2.0;

double smoothed_gain(double current, double target)
{
    return gain_keep * current + gain_new * target;
}

// The sum of the last two frames' autocorrelations, pushed into the three-row history.
void push_correlation_sum(dtx_state& state)
{
    for (int i = 0; i < lpc_size; ++i) state.sum_correlations[2][i] = state.sum_correlations[1][i];
    for (int i = 0; i < lpc_size; ++i) state.sum_correlations[1][i] = state.sum_correlations[0][i];
    for (int i = 0; i < lpc_size; ++i) {
        state.sum_correlations[0][i] = (0.0 + state.frame_correlations[0][i]) + state.frame_correlations[1][i];
    }
}

// A filter averaged over the last six frames, unless the current one has moved away from it.
void choose_sid_filter(dtx_state& state, const double* current_correlation, const double* current_lpc,
                       const double*& chosen)
{
    double sum[lpc_size];
    for (int i = 0; i < lpc_size; ++i) {
        sum[i] = ((0.0 + state.sum_correlations[0][i]) + state.sum_correlations[1][i]) + state.sum_correlations[2][i];
    }
    if (sum[0] != 0.0) {
        double rc[lpc_order];
        (void)levinson_durbin(sum, state.past_lpc, rc);
    } else {
        state.past_lpc[0] = 1.0;
        for (int i = 1; i < lpc_size; ++i) state.past_lpc[i] = 0.0;
    }
    lpc_autocorrelation(state.past_lpc, state.reference_correlation);

    chosen = state.past_lpc;
    if (spectrum_distance(state.reference_correlation, current_correlation) >
        stationary_spectrum_threshold * state.residual_energy[0]) {
        chosen = current_lpc;
        lpc_autocorrelation(current_lpc, state.reference_correlation);
    }
}

}  // namespace

void init_dtx(dtx_state& state)
{
    // Only the statistics need zeros; the rest is written by the first SID, but is cleared too so
    // that a fresh state is always the same bytes.
    state = dtx_state{};
}

void update_dtx_statistics(dtx_state& state, const double* r, bool vad)
{
    for (int i = 0; i < lpc_size; ++i) state.frame_correlations[1][i] = state.frame_correlations[0][i];
    for (int i = 0; i < lpc_size; ++i) state.frame_correlations[0][i] = r[i];
    state.frame_phase += 1;
    if (state.frame_phase == 2) {
        state.frame_phase = 0;
        if (vad) push_correlation_sum(state);
    }
}

void encode_noise_frame(dtx_state& state, lsp_history& lsp, excitation_error_state& error_state,
                        std::int16_t& noise_seed, bool previous_vad, double* exc, double* lpc_set, codec_params& params,
                        const kernel_set& kernels)
{
    state.residual_energy[1] = state.residual_energy[0];

    double current_correlation[lpc_size];
    for (int i = 0; i < lpc_size; ++i) {
        current_correlation[i] = (0.0 + state.frame_correlations[0][i]) + state.frame_correlations[1][i];
    }
    double current_lpc[lpc_size];
    double rc[lpc_order];
    state.residual_energy[0] = levinson_durbin(current_correlation, current_lpc, rc);

    sid_level level{};
    if (previous_vad) {
        // The first noise frame after speech always describes the noise.
        params.frame_type = frame_sid;
        state.frames_since_sid = 0;
        state.energy_count = 1;
        level = quantize_sid_gain(state.residual_energy, 1);
    } else {
        state.energy_count = state.energy_count + 1 < 2 ? state.energy_count + 1 : 2;
        level = quantize_sid_gain(state.residual_energy, state.energy_count);
        if (spectrum_distance(state.reference_correlation, current_correlation) >
            changed_spectrum_threshold * state.residual_energy[0]) {
            state.spectrum_changed = true;
        }
        if (std::fabs(state.sid_level - level.level_db) > level_change_limit_db) state.spectrum_changed = true;

        state.frames_since_sid += 1;
        if (state.frames_since_sid < min_sid_spacing) {
            params.frame_type = frame_untransmitted;
        } else {
            params.frame_type = state.spectrum_changed ? frame_sid : frame_untransmitted;
            state.frames_since_sid = min_sid_spacing;
        }
    }

    if (params.frame_type == frame_sid) {
        state.frames_since_sid = 0;
        state.spectrum_changed = false;

        const double* chosen = nullptr;
        choose_sid_filter(state, current_correlation, current_lpc, chosen);
        double noise_lsp[lpc_order];
        lpc_to_lsp(chosen, lsp.previous_lsp_q, noise_lsp, kernels);
        quantize_sid_lsf(lsp.predictor, noise_lsp, state.sid_lsp, params);

        state.sid_level = level.level_db;
        params.slots[slot_sid_energy] = level.index;
        state.sid_gain = sid_gain_table[level.index];
        state.current_gain = previous_vad ? state.sid_gain : smoothed_gain(state.current_gain, state.sid_gain);
    } else {
        state.current_gain = smoothed_gain(state.current_gain, state.sid_gain);
    }

    random_excitation(&error_state, exc, noise_seed, state.current_gain, kernels);

    advance_lsp_history(lsp, state.sid_lsp, lpc_set);

    // This frame closed a two-frame cycle that the statistics update skipped for a noise decision.
    if (state.frame_phase == 0) push_correlation_sum(state);
}

sid_level quantize_sid_gain(const double* energies, int count)
{
    double x = 0.0;
    if (count == 0) {
        x = energies[0] * single_frame_scale;
    } else {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) sum += energies[i];
        x = sum * (count == 1 ? one_energy_scale : two_energies_scale);
    }

    if (x <= 0.1588489319) {
        return {-12.0, 0};
    }
    const double level = 10.0 * std::log10(x);
    if (!(level < 65.0)) {  // also catches a level that is not a number
        return {66.0, 31};
    }
    if (level <= 14.0) {
        int i = static_cast<int>((level + 10.0) * 0.25);
        if (i < 1) i = 1;
        return {static_cast<double>(4 * i - 8), i};
    }
    int i = static_cast<int>((level - 3.0) * 0.5);
    if (i < 6) i = 6;
    return {static_cast<double>(2 * i + 4), i};
}

void lpc_autocorrelation(const double* a, double* autocorrelation)
{
    double r0 = 0.0;
    for (int j = 0; j <= lpc_order; ++j) r0 += a[j] * a[j];
    autocorrelation[0] = r0;
    for (int i = 1; i <= lpc_order; ++i) {
        double sum = 0.0;
        for (int j = 0; j <= lpc_order - i; ++j) sum += a[j] * a[j + i];
        autocorrelation[i] = 2.0 * sum;
    }
}

double spectrum_distance(const double* autocorrelation, const double* c)
{
    double sum = 0.0;
    for (int i = 0; i <= lpc_order; ++i) sum += autocorrelation[i] * c[i];
    return sum;
}

}  // namespace g729
