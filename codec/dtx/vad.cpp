// Voice activity detection: four features of the frame against running background estimates,
// fixed linear decision boundaries, then hangover smoothing and the background update.
#include "codec/dtx/vad.h"

#include <cmath>
#include <limits>

namespace g729 {

namespace {

// Autocorrelation of the low-pass filter whose output energy is the low-band feature.
constexpr double low_band_correlation[13] = {
    0.24017939691329,  0.21398822343783,  0.14767692339633,  0.07018811903116,  0.00980856433051,
    -0.02015934721195, -0.02388269958005, -0.01480076155002, -0.00503292155509, 0.00012141366508,
    0.00119354245231,  0.00065908718613,  0.00015015782285,
};

constexpr double two_pi = 6.283185308;
// Stands for "no frame seen yet": larger than an energy in dB can be, so the next frame's energy
// replaces it.
constexpr double no_minimum = 1e38;
// Keeps log10 finite on digital silence: zero energy gives -380 dB, not minus infinity.
constexpr double energy_floor = 1e-38;
constexpr double silence_energy_db = 21.0;
constexpr int initial_frames = 32;
// Must stay 16 * min_block_frames, since vad_state::min_history has 16 slots, one per block.
constexpr int min_tracking_frames = 128;
constexpr int min_block_frames = 8;
constexpr double stationary_distortion = 0.002532959;

// Smoothing factors of the background update; the estimates settle as more updates accumulate.
struct update_factors {
    double energy;         // a
    double zero_crossing;  // z
    double lsf_keep;       // s
    double lsf_new;        // t
};

// The count passed in already includes the present update, so the 20th update is the first to use
// 0.95. Resetting update_count to 0 brings back the fast factors.
update_factors factors_for(int update_count)
{
    if (update_count < 20) return {0.75, 0.8, 0.6, 0.4};
    if (update_count < 30) return {0.95, 0.92, 0.65, 0.35};
    // This is the double that 1.0 - 0.7 yields, one step above the literal 0.3; shortening it
    // would change the result bits.
    if (update_count < 40) return {0.97, 0.94, 0.7, 0.30000000000000004};
    if (update_count < 50) return {0.99, 0.96, 0.75, 0.25};
    if (update_count < 60) return {0.995, 0.99, 0.75, 0.25};
    return {0.995, 0.998, 0.75, 0.25};
}

// Counters that only grow during long stationary stretches; held below overflow.
void count_up(int& counter)
{
    if (counter < std::numeric_limits<int>::max()) counter += 1;
}

double smallest_block_minimum(const vad_state& state)
{
    double smallest = state.min_history[0];
    for (int i = 1; i < 16; ++i) {
        if (state.min_history[i] < smallest) smallest = state.min_history[i];
    }
    return smallest;
}

double full_band_energy(const double* r)
{
    return 10.0 * std::log10(r[0] / 240.0 + energy_floor);
}

// Filter output energy from autocorrelations alone: both sequences are symmetric, so lags 1 to 12
// count twice and lag 0 once.
double low_band_energy(const double* r)
{
    double sum = 0.0;
    for (int i = 1; i <= 12; ++i) sum += r[i] * low_band_correlation[i];
    const double s = 2.0 * sum + r[0] * low_band_correlation[0];
    // The sum can come out negative, where the logarithm would be NaN; such a frame gets the floor
    // of -380 dB.
    if (s >= 0.0) return 10.0 * std::log10(s / 240.0 + energy_floor);
    return 10.0 * std::log10(energy_floor);
}

// Tests 80 neighbouring pairs, x[120] to x[200], and returns the fraction that change sign: 20
// crossings give 0.25. A pair containing a zero sample does not count.
double zero_crossing_rate(const double* x)
{
    int crossings = 0;
    for (int n = 121; n <= 200; ++n) {
        if (x[n - 1] * x[n] < 0.0) crossings += 1;
    }
    return static_cast<double>(crossings) / 80.0;
}

// Tracks the lowest frame energy over roughly the last 128 frames in blocks of 8. count must start
// at 1 and advance by one per frame: a count of 0 would write slot -1.
void track_minimum(vad_state& state, double ef, int count)
{
    if (count <= min_tracking_frames) {
        if (ef < state.current_min) {
            state.current_min = ef;
            state.long_min = ef;
        }
        if (count % min_block_frames == 0) {
            // Frame 8 fills slot 0 and frame 128 slot 15, so the history is complete before frame
            // 129 first reads long_min.
            state.min_history[count / min_block_frames - 1] = state.current_min;
            state.current_min = no_minimum;
            state.long_min = smallest_block_minimum(state);
        }
        return;
    }
    // A new block starts from the minimum of the 16 finished blocks, while next_min collects this
    // block alone. A quieter frame thus lowers current_min at once, but an old minimum expires
    // when its block is shifted out.
    if (count % min_block_frames == 1) {
        state.current_min = state.long_min;
        state.next_min = no_minimum;
    }
    if (ef < state.current_min) state.current_min = ef;
    if (ef < state.next_min) state.next_min = ef;
    if (count % min_block_frames == 0) {
        for (int k = 0; k < 15; ++k) state.min_history[k] = state.min_history[k + 1];
        state.min_history[15] = state.next_min;
        state.long_min = smallest_block_minimum(state);
    }
}

// The initial estimates average only the frames loud enough to be speech.
bool accumulate_initial_means(vad_state& state, double ef, double zc, const double* f, int count)
{
    if (ef < silence_energy_db) {
        state.low_energy_count += 1;
        return false;
    }
    // Number of loud frames so far, this one included, hence at least 1. With frame 1 quiet, frame
    // 2 at 40 dB and frame 3 at 50 dB, n is 1 then 2, and the mean goes 40, then 45.
    const int n = count - state.low_energy_count;
    const double previous_weight = static_cast<double>(n - 1);
    const double nd = static_cast<double>(n);
    state.initial_mean_energy = (state.initial_mean_energy * previous_weight + ef) / nd;
    state.mean_zero_crossing = (state.mean_zero_crossing * previous_weight + zc) / nd;
    for (int i = 0; i < lpc_order; ++i) state.mean_lsf[i] = (state.mean_lsf[i] * previous_weight + f[i]) * (1.0 / nd);
    return true;
}

// Linear boundaries in the space of the differences to the background.
bool classify_frame(double dsle, double dse, double sd, double dszc)
{
    // The energy differences are background minus frame, so a louder frame is negative. With sd
    // and dszc at 0, a dse of -4.8 passes the first four tests and is speech by dse < -4.7.
    if (sd > 0.00175 * dszc + 0.00085) return true;
    if (sd > -0.004545455 * dszc + 0.001159091) return true;
    if (dse < -25.0 * dszc - 5.0) return true;
    if (dse < 20.0 * dszc - 6.0) return true;
    if (dse < -4.7) return true;
    if (dse < 8800.0 * sd - 12.2) return true;
    if (sd > 0.0009) return true;
    if (dse < 25.0 * dszc - 7.0) return true;
    if (dse < -29.09091 * dszc - 4.8182) return true;
    if (dse < -5.3) return true;
    if (dsle < 14000.0 * sd - 15.5) return true;
    if (dsle > 0.928571 * dse + 1.14285) return true;
    if (dsle < -1.5 * dse - 9.0) return true;
    if (dsle < 0.714285 * dse - 2.1428571) return true;
    return false;
}

// Hangover: keeps speech on through short dips and rejects isolated blips after long silence.
bool smooth_decision(vad_state& state, bool dec, double ef, bool previous_vad, bool second_previous_vad)
{
    // forced_voice also shields this frame from the later override in detect_voice_activity.
    if (previous_vad && !dec && ef > state.mean_full_energy + 2.0 && ef > silence_energy_db) {
        dec = true;
        state.forced_voice = true;
    }
    if (state.extension_enabled) {
        if (previous_vad && second_previous_vad && !dec && std::fabs(state.previous_energy - ef) <= 3.0) {
            state.extension_count += 1;
            dec = true;
            state.forced_voice = true;
            // The fifth extended frame uses up the allowance. The next frame gets no extension and
            // only re-enables it. The count is not cleared when a dip ends, so the five may be
            // spread over several dips.
            if (state.extension_count > 4) {
                state.extension_count = 0;
                state.extension_enabled = false;
            }
        }
    } else {
        state.extension_enabled = true;
    }
    if (!dec) count_up(state.silence_count);
    if (dec) {
        // After more than 10 silent frames, speech without an energy jump above 3 dB is rejected
        // once; the count is cleared either way, so a second such frame in a row passes.
        if (state.silence_count > 10 && ef - state.previous_energy <= 3.0) dec = false;
        state.silence_count = 0;
    }
    return dec;
}

void update_background(vad_state& state, double ef, double el, double zc, const double* f, double sd, double rc)
{
    // Adapts only on frames near the background level with a steady spectrum, whatever the
    // decision was, so speech does not pull the estimates upward.
    if (!(ef < state.mean_full_energy + 3.0 && rc < 0.75 && sd < stationary_distortion)) return;
    count_up(state.update_count);
    const update_factors u = factors_for(state.update_count);
    for (int i = 0; i < lpc_order; ++i) state.mean_lsf[i] = u.lsf_keep * state.mean_lsf[i] + u.lsf_new * f[i];
    state.mean_full_energy = u.energy * state.mean_full_energy + (1.0 - u.energy) * ef;
    state.mean_low_energy = u.energy * state.mean_low_energy + (1.0 - u.energy) * el;
    state.mean_zero_crossing = u.zero_crossing * state.mean_zero_crossing + (1.0 - u.zero_crossing) * zc;
}

}  // namespace

void init_vad(vad_state& state)
{
    state = vad_state{};
    state.current_min = no_minimum;
    state.extension_enabled = true;
}

bool detect_voice_activity(vad_state& state, double rc, const double* lsf, const double* r,
                           const double* speech_history, int frame_count, bool previous_vad, bool second_previous_vad)
{
    const double ef = full_band_energy(r);
    const double el = low_band_energy(r);
    double f[lpc_order];
    // Radians to cycles per sample, so pi/2 becomes 0.25; the distortion thresholds apply to this
    // scale.
    for (int i = 0; i < lpc_order; ++i) f[i] = lsf[i] / two_pi;
    double sd = 0.0;
    for (int i = 0; i < lpc_order; ++i) {
        const double d = f[i] - state.mean_lsf[i];
        sd += d * d;
    }
    const double zc = zero_crossing_rate(speech_history);

    // Must precede the early return below, so that the initial frames enter the minimum history
    // too.
    track_minimum(state, ef, frame_count);

    if (frame_count <= initial_frames) {
        const bool initial_decision = accumulate_initial_means(state, ef, zc, f, frame_count);
        if (frame_count < initial_frames) {
            state.previous_energy = ef;
            return initial_decision;
        }
        // Frame 32 seeds the background below the mean of the loud frames, 60 dB giving 50 and 48,
        // and then goes on to be classified like later frames.
        state.mean_full_energy = state.initial_mean_energy - 10.0;
        state.mean_low_energy = state.initial_mean_energy - 12.0;
    }

    bool dec = false;
    if (ef >= silence_energy_db) {
        const double dse = state.mean_full_energy - ef;
        const double dsle = state.mean_low_energy - el;
        const double dszc = state.mean_zero_crossing - zc;
        dec = classify_frame(dsle, dse, sd, dszc);
    }
    state.forced_voice = false;

    dec = smooth_decision(state, dec, ef, previous_vad, second_previous_vad);

    if (ef < state.mean_full_energy + 3.0 && frame_count > min_tracking_frames && !state.forced_voice && rc < 0.6) {
        dec = false;
    }

    // Runs after the decision, so a frame is judged against a background that does not yet contain
    // it.
    update_background(state, ef, el, zc, f, sd, rc);

    // Snaps the background to the tracked minimum when it has drifted below it or more than 10 dB
    // above: minimum 30, mean 41 becomes 30. The frame_count guard matters because current_min is
    // no_minimum at each block end up to frame 128, and would be copied into the mean.
    if ((frame_count > min_tracking_frames && state.mean_full_energy < state.current_min &&
         sd < stationary_distortion) ||
        state.mean_full_energy > state.current_min + 10.0) {
        state.mean_full_energy = state.current_min;
        state.update_count = 0;
    }

    state.previous_energy = ef;
    return dec;
}

}  // namespace g729
