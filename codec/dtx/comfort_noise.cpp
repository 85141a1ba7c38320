// Comfort noise: a random excitation of prescribed energy, built identically by the encoder and
// the decoder, and the decoder's handling of SID and untransmitted frames.
#include "codec/dtx/comfort_noise.h"

#include <cmath>

#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/random_generator.h"
#include "codec/excitation/adaptive_codebook.h"

namespace g729 {

namespace {

constexpr double sqrt_ten = 3.16227766;
constexpr double pulse_gain_limit = 5000.0;
constexpr int gaussian_draws = 12;
// Delay reported to the excitation-error memory for a silent (zero-gain) subframe.
constexpr int silent_subframe_delay = 41;

struct pulse {
    int position;
    double sign;
};

double sign_of_bit(int word, int bit)
{
    return ((word >> bit) & 1) != 0 ? 1.0 : -1.0;
}

struct gaussian_jumps {
    random_jump draw[gaussian_draws];
};

constexpr gaussian_jumps make_gaussian_jumps()
{
    gaussian_jumps jumps{};
    for (int k = 0; k < gaussian_draws; ++k) jumps.draw[k] = random_jump_of(k + 1);
    return jumps;
}

constexpr gaussian_jumps gaussian_jump = make_gaussian_jumps();

// A sum of 12 uniform draws, scaled down: close enough to Gaussian for noise, and exact in integers.
// Each draw is taken straight from the entry seed rather than from the draw before it, so the
// twelve do not form one chain of multiplications; an integer sum is the same in any order.
double gaussian_sample(std::int16_t& seed)
{
    const std::int16_t start = seed;
    std::int32_t sum = 0;
    for (int k = 0; k < gaussian_draws; ++k) sum += random_ahead(start, gaussian_jump.draw[k]);
    seed = random_ahead(start, gaussian_jump.draw[gaussian_draws - 1]);
    const std::int16_t w = static_cast<std::int16_t>(sum >> 7);
    return static_cast<double>(w) / 512.0;
}

double pulse_correlation(const double* e, const pulse (&pulses)[4])
{
    double b = 0.0;
    for (const pulse& p : pulses) b += p.sign * e[p.position];
    return b;
}

void random_subframe(excitation_error_state* error_state, double* e, std::int16_t& seed, double gain,
                     const kernel_set& kernels)
{
    const int ra = draw_random(seed);
    int frac = (ra & 3) - 1;
    if (frac == 2) frac = 0;
    const int t0 = 40 + ((ra >> 2) & 63);
    pulse pulses[4];
    pulses[0] = {5 * ((ra >> 8) & 7), sign_of_bit(ra, 11)};
    pulses[1] = {5 * ((ra >> 12) & 7) + 1, sign_of_bit(ra, 15)};

    const int rb = draw_random(seed);
    pulses[2] = {5 * (rb & 7) + 1, sign_of_bit(rb, 3)};
    pulses[3] = {5 * ((rb >> 5) & 7) + 3 + ((rb >> 4) & 1), sign_of_bit(rb, 8)};

    const int rc = draw_random(seed);
    double gp = static_cast<double>(rc & 0x1FFF) / 16384.0;

    double g[subframe_length];
    double ener = 0.0;
    for (int n = 0; n < subframe_length; ++n) {
        g[n] = gaussian_sample(seed);
        ener += g[n] * g[n];
    }
    // Every seed gives some non-zero Gaussian sample in 40, so ener is never 0.
    const double scale = (sqrt_ten * gain) / std::sqrt(ener);
    for (int n = 0; n < subframe_length; ++n) g[n] = scale * g[n];

    build_adaptive_vector(e, t0, frac, subframe_length, kernels);
    double energy = 0.0;
    for (int n = 0; n < subframe_length; ++n) {
        e[n] = gp * e[n] + g[n];
        energy += e[n] * e[n];
    }

    // The pulse gain x makes the subframe energy 40*G^2: 4x^2 + 2bx + c = 0.
    const double target_energy = 40.0 * (gain * gain);
    double b = pulse_correlation(e, pulses);
    const double c = energy - target_energy;
    double d = b * b - 4.0 * c;
    if (d < 0.0) {
        // No real root: drop the adaptive part, which always leaves one.
        for (int n = 0; n < subframe_length; ++n) e[n] = g[n];
        gp = 0.0;
        b = pulse_correlation(e, pulses);
        d = b * b + 3.0 * target_energy;
    }
    const double root = std::sqrt(d);
    const double x1 = (root - b) * 0.25;
    const double x2 = -(b + root) * 0.25;
    double x = std::fabs(x1) < std::fabs(x2) ? x1 : x2;
    if (x >= 0.0) {
        if (x > pulse_gain_limit) x = pulse_gain_limit;
    } else {
        if (x < -pulse_gain_limit) x = -pulse_gain_limit;
    }

    for (const pulse& p : pulses) e[p.position] += p.sign * x;

    if (error_state != nullptr) update_excitation_error(*error_state, t0, gp);
}

}  // namespace

void init_comfort_noise(comfort_noise_state& state)
{
    state.current_gain = 0.0;
    lsf_to_lsp(initial_lsf, state.sid_lsp, lpc_order);
    state.sid_gain = sid_gain_table[0];
}

void random_excitation(excitation_error_state* error_state, double* exc, std::int16_t& seed, double gain,
                       const kernel_set& kernels)
{
    if (gain == 0.0) {
        for (int n = 0; n < frame_length; ++n) exc[n] = 0.0;
        if (error_state != nullptr) {
            update_excitation_error(*error_state, silent_subframe_delay, 0.0);
            update_excitation_error(*error_state, silent_subframe_delay, 0.0);
        }
        return;
    }
    random_subframe(error_state, exc, seed, gain, kernels);
    random_subframe(error_state, exc + subframe_length, seed, gain, kernels);
}

void decode_comfort_noise(comfort_noise_state& state, lsp_history& lsp, std::int16_t& noise_seed,
                          frame_type previous_frame_type, const codec_params& params, double* exc, double* lpc_set,
                          const kernel_set& kernels)
{
    if (params.frame_type == frame_sid) {
        state.sid_gain = sid_gain_table[params.slots[slot_sid_energy] & 31];
        decode_sid_lsf(lsp.predictor, params.slots[slot_sid_predictor], params.slots[slot_sid_lsf_stage1],
                       params.slots[slot_sid_lsf_stage2], state.sid_lsp);
    }

    // The first non-speech frame after speech jumps to the new level; later ones glide towards it.
    if (previous_frame_type == frame_speech) {
        state.current_gain = state.sid_gain;
    } else {
        state.current_gain = 0.875 * state.current_gain + 0.125 * state.sid_gain;
    }

    random_excitation(nullptr, exc, noise_seed, state.current_gain, kernels);

    advance_lsp_history(lsp, state.sid_lsp, lpc_set);
}

}  // namespace g729
