/*
 * Drives the voice activity detector with synthetic frames and checks both its decision and the
 * background estimates it keeps in vad_state. A vad_frame holds the wanted features, build turns
 * them into detector inputs, and run builds a copy and passes it on. Tests of the start phase and
 * the minimum tracker begin from init_vad; the others begin from steady_state and change the few
 * fields that matter. The state carries over between calls, and the frame count passed in selects
 * the detector's phase, so counts must follow the order a test describes. A test must call build
 * on its own frame before reading features back from it.
 */
#include "codec/dtx/vad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "codec/common/lsf_tables.h"

namespace g729 {
namespace {

// Converts between radians and fractions of a full turn. The exact comparisons of mean_lsf need
// the detector to normalise by this same rounded value.
constexpr double two_pi = 6.283185308;

// One frame's inputs to the detector, built from the features they should produce.
struct vad_frame {
    double energy_db = 30.0;  // full-band energy
    bool negative_low_band = false;
    int crossings = 0;        // zero crossings among samples 120..200
    double lsf_offset = 0.0;  // added to every normalised LSF of the flat spectrum
    double rc = 0.5;

    // The detector's inputs, all zero until build fills them.
    std::array<double, 13> r{};
    std::array<double, 240> history{};
    std::array<double, 10> lsf{};

    // Derives all three arrays from the features above. It overwrites them completely, so it can
    // be called again after a feature changes.
    void build()
    {
        r.fill(0.0);
        // Inverse of full_energy: 30 dB gives r[0] = 240000, and 10 * log10(240000 / 240) is 30
        // again.
        r[0] = 240.0 * std::pow(10.0, energy_db / 10.0);
        // The low-band sum 2 r[1] c[1] + r[0] c[0] turns negative for r[1] = -r[0].
        if (negative_low_band) r[1] = -r[0];
        // A constant sign outside the counted range adds no crossings of its own; sample 120 is
        // positive too, so none appears at the boundary.
        history.fill(1.0);
        // Signs alternate over the first crossings + 1 samples from 120, then hold.
        for (int n = 120; n <= 200; ++n) {
            // With crossings = 2 the signs from sample 120 are +, -, +, and then stay +, which is
            // two changes. The 81 samples allow at most 80, hence the division by 80 in the
            // expected rates.
            const int k = std::min(n - 120, crossings);
            history[n] = k % 2 == 0 ? 1.0 : -1.0;
        }
        for (int i = 0; i < 10; ++i) lsf[i] = (initial_lsf[i] / two_pi + lsf_offset) * two_pi;
    }
    double full_energy() const
    {
        // The small term keeps the logarithm finite when r[0] is zero, giving -380 dB. Tests
        // compare against this result rather than energy_db, since the round trip through pow and
        // log10 may change the last digits.
        return 10.0 * std::log10(r[0] / 240.0 + 1e-38);
    }
    double normalised_lsf(int i) const
    {
        return lsf[i] / two_pi;
    }
};

int run(vad_state& state, vad_frame frame, int count, bool previous_vad = false, bool second_previous_vad = false)
{
    // The frame arrives by value, so this fills only the copy. The caller's frame stays unbuilt,
    // and reading its energy without calling build there would give -380 dB.
    frame.build();
    return detect_voice_activity(state, frame.rc, frame.lsf.data(), frame.r.data(), frame.history.data(), count,
                                 previous_vad, second_previous_vad)
               ? 1
               : 0;
}

// A detector past its start: background at 30 dB, flat spectrum, minimum tracking at 25 dB.
vad_state steady_state()
{
    vad_state state{};
    init_vad(state);
    vad_frame flat;
    flat.build();
    // The background spectrum equals that of a frame with lsf_offset 0, so such a frame has no
    // spectral distortion and an offset d gives a squared distance of 10 * d * d.
    for (int i = 0; i < 10; ++i) state.mean_lsf[i] = flat.normalised_lsf(i);
    // All the minimum fields agree at 25 dB. The 30 dB background lies above that but by less than
    // 10 dB, so neither rule that resets it to the minimum applies.
    for (double& m : state.min_history) m = 25.0;
    state.long_min = 25.0;
    state.next_min = 25.0;
    state.current_min = 25.0;
    state.mean_full_energy = 30.0;
    state.mean_low_energy = 28.0;
    state.mean_zero_crossing = 0.0;
    state.previous_energy = 30.0;
    return state;
}

TEST(Vad, InitialPhaseAveragesOnlyLoudFrames)
{
    vad_state state{};
    init_vad(state);
    double energy_sum = 0.0;
    double zc_sum = 0.0;
    double lsf_sum = 0.0;
    int loud = 0;
    // Each third frame is quiet at 15 dB and the rest are at least 30.25 dB, which leaves 21 loud
    // frames of 31. Energy, crossings and spectrum all vary with count, so an average that took in
    // a wrong frame would show.
    for (int count = 1; count <= 31; ++count) {
        vad_frame frame;
        frame.energy_db = count % 3 == 0 ? 15.0 : 30.0 + 0.25 * count;
        frame.crossings = count;
        frame.lsf_offset = 0.001 * count;
        const int decision = run(state, frame, count, 1, 1);
        frame.build();
        const bool is_loud = frame.full_energy() >= 21.0;
        EXPECT_EQ(decision, is_loud ? 1 : 0) << "frame " << count;
        if (is_loud) {
            loud += 1;
            energy_sum += frame.full_energy();
            zc_sum += count / 80.0;
            lsf_sum += frame.normalised_lsf(0);
        }
        EXPECT_EQ(state.low_energy_count, count - loud);
        // The previous energy follows quiet frames too, although they are left out of the
        // averages.
        EXPECT_EQ(state.previous_energy, frame.full_energy());
    }
    // The divisor is the number of loud frames, 21, not the 31 frames seen. The tolerance allows
    // for a different order of summation.
    EXPECT_NEAR(state.initial_mean_energy, energy_sum / loud, 1e-12);
    EXPECT_NEAR(state.mean_zero_crossing, zc_sum / loud, 1e-12);
    EXPECT_NEAR(state.mean_lsf[0], lsf_sum / loud, 1e-12);
    EXPECT_EQ(state.mean_full_energy, 0.0) << "set only at frame 32";

    vad_frame last;
    // At 40 dB this frame is too loud to adapt the background, so the value set at frame 32 can be
    // read unchanged. The expectation uses the average as it stands after the call.
    last.energy_db = 40.0;
    (void)run(state, last, 32, 1, 1);
    EXPECT_EQ(state.mean_full_energy, state.initial_mean_energy - 10.0);
}

TEST(Vad, AllQuietStartGivesBackgroundAtMinusTenAndTwelve)
{
    vad_state state{};
    init_vad(state);
    // With every frame below 21 dB there is nothing to average, so the mean stays 0 and the
    // backgrounds become 0 - 10 and 0 - 12. Frame 32 still belongs to the start phase: it is
    // counted as quiet and decided as noise.
    for (int count = 1; count <= 32; ++count) {
        vad_frame frame;
        frame.energy_db = 12.0;
        EXPECT_EQ(run(state, frame, count), 0) << "frame " << count;
    }
    EXPECT_EQ(state.low_energy_count, 32);
    EXPECT_EQ(state.initial_mean_energy, 0.0);
    EXPECT_EQ(state.mean_full_energy, -10.0);
    EXPECT_EQ(state.mean_low_energy, -12.0);
}

TEST(Vad, NegativeLowBandSumCountsAsMinus380Decibels)
{
    for (bool negative : {false, true}) {
        vad_state state = steady_state();
        vad_frame frame;
        // Below the 30 dB background, so the frame is accepted for adaptation and its low-band
        // energy becomes visible in the mean.
        frame.energy_db = 28.0;
        frame.negative_low_band = negative;
        (void)run(state, frame, 200);
        frame.build();
        const double s = frame.r[0] * 0.24017939691329;
        // A negative sum has no logarithm and is taken as zero, which leaves 10 * log10(1e-38) =
        // -380. The mean then becomes 0.75 * 28 + 0.25 * -380 = -74, against about 26.45 for the
        // ordinary frame.
        const double el = negative ? 10.0 * std::log10(1e-38) : 10.0 * std::log10(s / 240.0 + 1e-38);
        EXPECT_EQ(state.update_count, 1);
        EXPECT_NEAR(state.mean_low_energy, 0.75 * 28.0 + (1.0 - 0.75) * el, 1e-12) << "negative " << negative;
    }
}

TEST(Vad, HangoverExtendsSpeechFiveTimesThenPausesOnce)
{
    vad_state state = steady_state();
    // Matches the quiet frames, so the first one already passes the steady-energy condition.
    state.previous_energy = 15.0;
    // The fifth extension returns the count to 0 and disables extending, so frame 5 (counting from
    // 0) comes out as noise. That frame enables it again, and frame 6 starts a new run at 1.
    const int expected_decision[] = {1, 1, 1, 1, 1, 0, 1};
    const int expected_count[] = {1, 2, 3, 4, 0, 0, 1};
    const int expected_enabled[] = {1, 1, 1, 1, 0, 1, 1};
    for (int k = 0; k < 7; ++k) {
        vad_frame quiet;
        quiet.energy_db = 15.0;  // noise before smoothing
        // Both previous decisions are passed as speech throughout, even after the noise result, so
        // only the extension limit can end the run.
        EXPECT_EQ(run(state, quiet, 200 + k, 1, 1), expected_decision[k]) << "frame " << k;
        EXPECT_EQ(state.extension_count, expected_count[k]) << "frame " << k;
        EXPECT_EQ(state.extension_enabled, expected_enabled[k]) << "frame " << k;
    }
}

TEST(Vad, HangoverNeedsTwoSpeechDecisionsAndASteadyEnergy)
{
    struct hangover_case {
        bool previous_vad;
        bool second_previous_vad;
        double previous_energy;
        int expected;
    };
    // The first row changes by 0 dB and the next two by 2.5 dB in either direction, which is
    // allowed; 3.5 dB in either direction is not. The last three rows show that one earlier speech
    // decision is not enough.
    const hangover_case cases[] = {
        {1, 1, 15.0, 1}, {1, 1, 12.5, 1}, {1, 1, 17.5, 1},
        {1, 1, 11.5, 0}, {1, 1, 18.5, 0},  // energy moved by more than 3 dB
        {1, 0, 15.0, 0}, {0, 1, 15.0, 0}, {0, 0, 15.0, 0},
    };
    for (const hangover_case& c : cases) {
        // A fresh state per case keeps one case's extension count from affecting the next.
        vad_state state = steady_state();
        state.previous_energy = c.previous_energy;
        vad_frame quiet;
        quiet.energy_db = 15.0;
        EXPECT_EQ(run(state, quiet, 300, c.previous_vad, c.second_previous_vad), c.expected)
            << c.previous_vad << c.second_previous_vad << " previous energy " << c.previous_energy;
    }
}

TEST(Vad, SpeechAfterLongSilenceMustRiseByMoreThanThreeDecibels)
{
    struct silence_case {
        int silence_count;
        double rise_db;
        int expected;
    };
    // The rise matters only after more than 10 noise frames: with a count of 11 a rise of 2 dB is
    // rejected, with 10 it is accepted.
    const silence_case cases[] = {
        {11, 2.0, 0}, {11, 2.9, 0}, {11, 3.5, 1}, {10, 2.0, 1}, {0, 0.0, 1}, {500, 1.0, 0},
    };
    for (const silence_case& c : cases) {
        vad_state state = steady_state();
        state.silence_count = c.silence_count;
        vad_frame loud;
        loud.energy_db = 40.0;  // 10 dB over the background: speech before smoothing
        state.previous_energy = 40.0 - c.rise_db;
        EXPECT_EQ(run(state, loud, 300), c.expected) << c.silence_count << " frames, rise " << c.rise_db;
        // This holds for the rejected cases too: a frame first classed as speech clears the count
        // even when smoothing turns it into noise.
        EXPECT_EQ(state.silence_count, 0) << "a speech decision clears the count";
    }

    vad_state state = steady_state();
    for (int k = 1; k <= 3; ++k) {
        vad_frame quiet;
        quiet.energy_db = 15.0;
        // Both previous decisions default to noise, so no hangover interferes and each quiet frame
        // adds one to the count.
        EXPECT_EQ(run(state, quiet, 300 + k), 0);
        EXPECT_EQ(state.silence_count, k);
    }
}

TEST(Vad, FramesNearTheBackgroundWithLowRcAreNoiseAfterFrame128)
{
    struct near_case {
        int count;
        double rc;
        int expected;
    };
    // The rule needs a count above 128 and rc below 0.6: 0.59 gives noise, while 0.6 itself stays
    // speech. The last case shows that at count 120 the same low rc changes nothing.
    const near_case cases[] = {
        {200, 0.5, 0}, {200, 0.6, 1}, {200, 0.59, 0}, {129, 0.5, 0}, {256, 0.5, 0}, {120, 0.5, 1},
    };
    for (const near_case& c : cases) {
        vad_state state = steady_state();
        vad_frame frame;
        frame.energy_db = 32.0;   // within 3 dB of the background
        frame.lsf_offset = 0.02;  // a spectral distortion that classifies as speech
        frame.rc = c.rc;
        state.previous_energy = 32.0;
        EXPECT_EQ(run(state, frame, c.count), c.expected) << "count " << c.count << " rc " << c.rc;
    }
}

TEST(Vad, BackgroundSmoothingFollowsTheUpdateCount)
{
    struct factor_case {
        int count_before;
        double a;
        double z;
        double s;
        double t;
    };
    // Factors are chosen by the count after it is incremented: 18 becomes 19 and keeps the first
    // set, 19 becomes 20 and moves to the second, with further steps at 30, 40, 50 and 60. Column
    // t is 1.0 - s as computed in double, so 0.30000000000000004 is deliberate; 0.3 would break
    // the exact comparison.
    const factor_case cases[] = {
        {0, 0.75, 0.8, 0.6, 0.4},
        {18, 0.75, 0.8, 0.6, 0.4},
        {19, 0.95, 0.92, 0.65, 0.35},
        {28, 0.95, 0.92, 0.65, 0.35},
        {29, 0.97, 0.94, 0.7, 0.30000000000000004},
        {38, 0.97, 0.94, 0.7, 0.30000000000000004},
        {39, 0.99, 0.96, 0.75, 0.25},
        {48, 0.99, 0.96, 0.75, 0.25},
        {49, 0.995, 0.99, 0.75, 0.25},
        {58, 0.995, 0.99, 0.75, 0.25},
        {59, 0.995, 0.998, 0.75, 0.25},
        {5000, 0.995, 0.998, 0.75, 0.25},
    };
    for (const factor_case& c : cases) {
        vad_state state = steady_state();
        state.update_count = c.count_before;
        state.mean_zero_crossing = 0.5;
        // The detector updates the state in place, so the old means must be copied before the
        // call.
        const vad_state before = state;
        vad_frame frame;
        frame.energy_db = 29.0;
        // Eight crossings make a rate of 8 / 80 = 0.1. With z = 0.8 the mean moves from 0.5 to 0.8
        // * 0.5 + 0.2 * 0.1 = 0.42.
        frame.crossings = 8;
        frame.lsf_offset = 0.001;
        (void)run(state, frame, 200);
        frame.build();
        const double ef = frame.full_energy();
        EXPECT_EQ(state.update_count, c.count_before + 1);
        EXPECT_EQ(state.mean_full_energy, c.a * before.mean_full_energy + (1.0 - c.a) * ef) << c.count_before;
        EXPECT_EQ(state.mean_zero_crossing, c.z * before.mean_zero_crossing + (1.0 - c.z) * 0.1) << c.count_before;
        EXPECT_EQ(state.mean_lsf[3], c.s * before.mean_lsf[3] + c.t * frame.normalised_lsf(3)) << c.count_before;
    }
}

TEST(Vad, BackgroundAdaptsOnlyToQuietStationaryFrames)
{
    struct gate_case {
        const char* what;
        double energy_db;
        double rc;
        double lsf_offset;
        bool updates;
    };
    // Each pair straddles one limit while the other features stay acceptable: 33 dB (3 over the
    // background), rc 0.75, and the distortion. All ten LSFs shift by the same offset, so
    // sqrt(0.00025) gives 10 * 0.00025 = 0.0025.
    const gate_case cases[] = {
        {"quiet and stationary", 32.9, 0.5, 0.001, true},
        {"3 dB over the background", 33.1, 0.5, 0.001, false},
        {"rc at 0.75", 29.0, 0.75, 0.001, false},
        {"rc just below 0.75", 29.0, 0.7499, 0.001, true},
        {"spectral distortion 0.0025", 29.0, 0.5, std::sqrt(0.00025), true},
        {"spectral distortion 0.0026", 29.0, 0.5, std::sqrt(0.00026), false},
    };
    for (const gate_case& c : cases) {
        vad_state state = steady_state();
        vad_frame frame;
        frame.energy_db = c.energy_db;
        frame.rc = c.rc;
        frame.lsf_offset = c.lsf_offset;
        (void)run(state, frame, 200);
        EXPECT_EQ(state.update_count, c.updates ? 1 : 0) << c.what;
    }
}

TEST(Vad, BackgroundEnergyResetsToTheRunningMinimum)
{
    struct reset_case {
        const char* what;
        int count;
        double current_min;
        double lsf_offset;
        bool resets;
    };
    // The background starts at 30 dB. A minimum of 18 puts it 12 dB above and pulls it down; 21
    // leaves it 9 dB above, which is tolerated. A minimum of 45 lifts it only when the spectrum is
    // stationary and the count is past 128.
    const reset_case cases[] = {
        {"background 10 dB over the minimum", 41, 18.0, 0.02, true},
        {"background within 10 dB of the minimum", 41, 21.0, 0.02, false},
        {"background below the minimum, stationary, late", 200, 45.0, 0.0, true},
        {"background below the minimum, not stationary", 200, 45.0, 0.02, false},
        {"background below the minimum, early", 100, 45.0, 0.0, false},
    };
    for (const reset_case& c : cases) {
        vad_state state = steady_state();
        state.current_min = c.current_min;
        state.long_min = c.current_min;
        // A nonzero marker: 0 afterwards proves a reset, and 7 proves that neither a reset nor an
        // ordinary update took place.
        state.update_count = 7;
        vad_frame frame;
        frame.energy_db = 50.0;  // loud: no background update, no new minimum
        frame.lsf_offset = c.lsf_offset;
        (void)run(state, frame, c.count);
        if (c.resets) {
            EXPECT_EQ(state.mean_full_energy, state.current_min) << c.what;
            EXPECT_EQ(state.update_count, 0) << c.what;
        } else {
            EXPECT_EQ(state.mean_full_energy, 30.0) << c.what;
            EXPECT_EQ(state.update_count, 7) << c.what;
        }
    }
}

TEST(Vad, MinimumTrackerFillsBlocksThenSlides)
{
    vad_state state{};
    init_vad(state);
    // The dummy entry at index 0 lets energies[count] be frame count's energy.
    std::vector<double> energies(1, 0.0);  // indexed by frame count
    auto frame_at = [](int count) {
        vad_frame frame;
        // The sine stays within 28 to 52 dB, and the dip takes frame 77 to 22 dB or less, so that
        // frame is the overall minimum wherever the sine stands.
        frame.energy_db = 40.0 + 12.0 * std::sin(0.37 * count) + (count == 77 ? -30.0 : 0.0);
        return frame;
    };
    for (int count = 1; count <= 144; ++count) {
        vad_frame frame = frame_at(count);
        (void)run(state, frame, count, 1, 1);
        frame.build();
        energies.push_back(frame.full_energy());
        if (count == 128) {
            for (int b = 0; b < 16; ++b) {
                // Block b covers counts 8 * b + 1 to 8 * b + 8, and the end iterator is one past
                // that. Frame 77 falls in block 9, counts 73 to 80.
                const double block_min = *std::min_element(energies.begin() + 8 * b + 1, energies.begin() + 8 * b + 9);
                EXPECT_EQ(state.min_history[b], block_min) << "block " << b;
            }
            EXPECT_EQ(state.long_min, energies[77]);
        }
        if (count == 129) {
            // A new block starts from the long-term minimum, not from its own first energy alone.
            EXPECT_EQ(state.current_min, std::min(energies[77], energies[129]));
        }
    }
    // Frames 136 and 144 closed blocks after 128: the window slid by two blocks.
    const double block_129 = *std::min_element(energies.begin() + 129, energies.begin() + 137);
    const double block_137 = *std::min_element(energies.begin() + 137, energies.begin() + 145);
    // Two slides moved the block of frames 121 to 128 from index 15 to 13.
    EXPECT_EQ(state.min_history[13], *std::min_element(energies.begin() + 121, energies.begin() + 129));
    EXPECT_EQ(state.min_history[14], block_129);
    EXPECT_EQ(state.min_history[15], block_137);

    // The frame counter wraps from 32767 to 256; the block closes there like any other.
    const vad_state before_wrap = state;
    double wrap_min = 1e38;
    // These eight counts form one full block: 32761 leaves remainder 1 when divided by 8, and 256
    // leaves 0, which closes it. Stepping from 32767 to 256 therefore keeps the blocks aligned.
    for (int count : {32761, 32762, 32763, 32764, 32765, 32766, 32767, 256}) {
        vad_frame frame = frame_at(count);
        (void)run(state, frame, count, 1, 1);
        frame.build();
        wrap_min = std::min(wrap_min, frame.full_energy());
    }
    for (int k = 0; k < 15; ++k) EXPECT_EQ(state.min_history[k], before_wrap.min_history[k + 1]) << k;
    EXPECT_EQ(state.min_history[15], wrap_min);
    // The long-term minimum is taken over the slid window. After three slides the block with frame
    // 77 is still inside, at index 6.
    EXPECT_EQ(state.long_min, *std::min_element(std::begin(state.min_history), std::end(state.min_history)));
}

}  // namespace
}  // namespace g729
