/*
 * Checks the comfort noise excitation and the decoder that drives it, mostly by rebuilding the
 * expected result from its parts. The generator's state is a single 16-bit seed, so a test copies
 * the seed, replays the draws in the required order and then compares the real output with that
 * replay. The order and the number of draws are therefore part of what is tested. The last test
 * chains several frames, where gain, spectrum, predictor memory, seed and past excitation all
 * carry over from one frame to the next.
 */
#include "codec/dtx/comfort_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/common/lsf_tables.h"
#include "codec/common/lsp_conversion.h"
#include "codec/common/random_generator.h"
#include "codec/excitation/adaptive_codebook.h"

namespace g729 {
namespace {

constexpr int past = excitation_past_length;

// The frame's excitation with its past in front, as both drivers lay it out.
struct excitation_buffer {
    std::array<double, past + frame_length> samples{};
    double* current()
    {
        return samples.data() + past;
    }
};

excitation_error_state error_state_of(double e0, double e1, double e2, double e3)
{
    excitation_error_state state{};
    state.error[0] = e0;
    state.error[1] = e1;
    state.error[2] = e2;
    state.error[3] = e3;
    return state;
}

bool same_error_state(const excitation_error_state& a, const excitation_error_state& b)
{
    // Compares the bytes, so the states must match bit for bit and no rounding difference is
    // accepted.
    return std::memcmp(a.error, b.error, sizeof a.error) == 0;
}

// The random choices of one subframe, read from the generator the way the excitation must read them.
struct subframe_draws {
    int low_bits;
    int t0;
    int position[4];
    double sign[4];
    double gp;
    // Twelve generator draws go into each of these values, 480 for the subframe.
    double gaussian[subframe_length];  // before scaling
};

// Advances the caller's seed by 3 + 40 * 12 = 483 draws, one subframe's worth. A second call on
// the same seed yields the second subframe's choices.
subframe_draws replay_subframe(std::int16_t& seed)
{
    subframe_draws d{};
    // The draw is a signed 16-bit value widened to int. Its low 16 bits are unchanged by that, so
    // the masks below work for negative draws as well.
    const int ra = draw_random(seed);
    d.low_bits = ra & 3;
    // Six bits give delays from 40 to 103, so the delay is no shorter than the subframe.
    d.t0 = 40 + ((ra >> 2) & 63);
    d.position[0] = 5 * ((ra >> 8) & 7);
    d.sign[0] = (ra & 0x0800) ? 1.0 : -1.0;
    d.position[1] = 5 * ((ra >> 12) & 7) + 1;
    d.sign[1] = (ra & 0x8000) ? 1.0 : -1.0;
    const int rb = draw_random(seed);
    // This pulse uses the same positions as the second one, 1, 6, up to 36, so these two can
    // coincide. The first pulse sits on multiples of 5 and the last on positions with remainder 3
    // or 4, so neither can meet another.
    d.position[2] = 5 * (rb & 7) + 1;
    d.sign[2] = (rb & 0x0008) ? 1.0 : -1.0;
    // Bit 4 chooses between the two position sets of the last pulse, remainder 3 or 4, and bits 5
    // to 7 the place within it.
    d.position[3] = 5 * ((rb >> 5) & 7) + 3 + ((rb >> 4) & 1);
    d.sign[3] = (rb & 0x0100) ? 1.0 : -1.0;
    const int rc = draw_random(seed);
    // Thirteen bits over 16384 keep this gain below one half: the largest value is 8191 / 16384.
    d.gp = static_cast<double>(rc & 0x1FFF) / 16384.0;
    for (double& g : d.gaussian) {
        // Twelve 16-bit draws can add up to -393216, so the sum needs 32 bits. After the division
        // by 128 it is at most 3072 in size and fits 16 bits again.
        std::int32_t sum = 0;
        for (int k = 0; k < 12; ++k) sum += draw_random(seed);
        // Arithmetic shift: the floor of sum / 128, also for negative sums.
        const std::int32_t floor_div = sum >= 0 ? sum / 128 : -((-sum + 127) / 128);
        // A plain division would round towards zero, so negative sums take the other branch above:
        // -1 gives -(128 / 128) = -1 where -1 / 128 would give 0.
        g = static_cast<double>(static_cast<std::int16_t>(floor_div)) / 512.0;
    }
    return d;
}

double gaussian_scale(const subframe_draws& d, double gain)
{
    double ener = 0.0;
    for (double g : d.gaussian) ener += g * g;
    // The squared factor is 10 * gain^2 / ener, so the scaled Gaussian part has energy 10 * gain^2
    // whatever was drawn.
    return (3.16227766 * gain) / std::sqrt(ener);
}

bool is_pulse_position(const subframe_draws& d, int n)
{
    for (int p : d.position) {
        if (p == n) return true;
    }
    return false;
}

TEST(DrawRandom, FollowsTheSixteenBitRecurrence)
{
    struct draw_case {
        std::int16_t seed;
        std::int16_t expected;
    };
    const draw_case cases[] = {
        {11111, 10260},               // 11111 * 31821 + 13849 = 353576980, modulo 65536
        {0, 13849},     {1, -19866},  // 45670 wraps to 45670 - 65536
        {-1, -17972},   {32767, 14796}, {-32768, -18919},
    };
    for (const draw_case& c : cases) {
        std::int16_t seed = c.seed;
        const std::int16_t drawn = draw_random(seed);
        EXPECT_EQ(drawn, c.expected) << "seed " << c.seed;
        // The generator returns its new state, so the drawn value and the updated seed are the
        // same number.
        EXPECT_EQ(seed, c.expected) << "seed " << c.seed;
    }
}

// The comfort noise takes its Gaussian draws by jumping ahead from one seed; every jump must land
// where that many single draws would, from every seed.
TEST(DrawRandom, JumpingAheadLandsWhereSingleDrawsDo)
{
    // The counter is an int because a 16-bit one could not go past 32767 to end the loop.
    for (int start = -32768; start <= 32767; ++start) {
        std::int16_t seed = static_cast<std::int16_t>(start);
        for (int steps = 1; steps <= 12; ++steps) {
            const std::int16_t drawn = draw_random(seed);
            ASSERT_EQ(g729::random_ahead(static_cast<std::int16_t>(start), g729::random_jump_of(steps)), drawn)
                << "seed " << start << ", " << steps << " draws";
        }
    }
}

TEST(SidGainTable, IsTwiceTheQuantizedLevelRoundedToThreeDecimals)
{
    for (int i = 0; i < 32; ++i) {
        // Levels in decibels: -12 for index 0, then -4 to 16 in steps of 4 for 1 to 6, 18 to 64 in
        // steps of 2 for 7 to 30, and 66 for 31. Index 12 is 28, and 2 * 10^(28 / 20) rounds to
        // 50.238.
        const int level = i == 0 ? -12 : i <= 6 ? 4 * i - 8 : i <= 30 ? 2 * i + 4 : 66;
        const double exact = 2.0 * std::pow(10.0, level / 20.0);
        EXPECT_NEAR(sid_gain_table[i], exact, 0.0005) << "index " << i;
        EXPECT_DOUBLE_EQ(sid_gain_table[i], std::round(exact * 1000.0) / 1000.0) << "index " << i;
    }
}

TEST(RandomExcitation, ZeroGainGivesSilenceAndDrawsNothing)
{
    // Flag 1 passes an error state, as the encoder does, and flag 0 passes a null pointer, as the
    // decoder does. The samples and the seed must not depend on it.
    for (int flag : {0, 1}) {
        excitation_buffer buffer;
        buffer.samples.fill(7.0);
        std::int16_t seed = 4321;
        excitation_error_state state = error_state_of(70000.0, 3.0, 2.0, 1.5);
        excitation_error_state expected = state;
        // Silence still moves the error memory forward, once per subframe, with delay 41 and gain
        // 0. Skipping these two updates would leave the encoder's state out of step.
        if (flag == 1) {
            update_excitation_error(expected, 41, 0.0);
            update_excitation_error(expected, 41, 0.0);
        }
        random_excitation(flag == 1 ? &state : nullptr, buffer.current(), seed, 0.0, g729::generic_kernels::kernels);
        EXPECT_EQ(seed, 4321) << "flag " << flag;
        for (int n = 0; n < frame_length; ++n) EXPECT_EQ(buffer.current()[n], 0.0) << "n " << n;
        EXPECT_EQ(buffer.samples[past - 1], 7.0) << "the past is not written";
        EXPECT_TRUE(same_error_state(state, expected)) << "flag " << flag;
    }
}

TEST(RandomExcitation, EachFrameTakes966Draws)
{
    // The gains and the error state affect the samples but must not affect the number of draws.
    // Otherwise encoder and decoder, which differ in the error state, would drift apart in their
    // seeds.
    for (double gain : {0.502, 63.246, 3990.525}) {
        for (int flag : {0, 1}) {
            excitation_buffer buffer;
            std::int16_t seed = 11111;
            excitation_error_state state = error_state_of(1.0, 1.0, 1.0, 1.0);
            random_excitation(flag == 1 ? &state : nullptr, buffer.current(), seed, gain,
                              g729::generic_kernels::kernels);
            std::int16_t expected = 11111;
            for (int k = 0; k < 2 * 483; ++k) draw_random(expected);
            EXPECT_EQ(seed, expected) << "gain " << gain << " flag " << flag;
        }
    }
}

// With a silent past the adaptive part vanishes, so the first subframe is the scaled Gaussian
// part plus four pulses, and both can be checked sample by sample.
TEST(RandomExcitation, FirstSubframeOverSilentPastIsGaussianPlusPulses)
{
    constexpr double gain = 12.619;
    int coincident_pulses = 0;
    std::int16_t seed = 11111;
    for (int trial = 0; trial < 300; ++trial) {
        excitation_buffer buffer;
        // The copy has to be taken before the call, which moves seed on by a whole frame. Because
        // seed is not reset, each trial works with new draws.
        std::int16_t replay = seed;
        const subframe_draws d = replay_subframe(replay);
        random_excitation(nullptr, buffer.current(), seed, gain, g729::generic_kernels::kernels);
        const double* e = buffer.current();
        const double scale = gaussian_scale(d, gain);

        for (int n = 0; n < subframe_length; ++n) {
            if (!is_pulse_position(d, n)) {
                // Exact, because the adaptive part adds zero here and the pulse positions are left
                // out.
                ASSERT_EQ(e[n], scale * d.gaussian[n]) << "trial " << trial << " n " << n;
            }
        }
        // Recovers the common pulse amplitude at the first pulse, whose position no other pulse
        // can share. It may be negative, which is why its absolute value is compared with the
        // limit.
        const double x = (e[d.position[0]] - scale * d.gaussian[d.position[0]]) * d.sign[0];
        EXPECT_LE(std::fabs(x), 5000.0);
        for (int k = 1; k < 4; ++k) {
            double signs = 0.0;
            for (int j = 0; j < 4; ++j) {
                // Adds up the signs of all pulses at this position. Two coinciding pulses give 2x
                // when their signs agree and 0 when they cancel.
                if (d.position[j] == d.position[k]) signs += d.sign[j];
            }
            EXPECT_NEAR(e[d.position[k]] - scale * d.gaussian[d.position[k]], signs * x, 1e-9 * (1.0 + std::fabs(x)))
                << "trial " << trial << " pulse " << k;
        }
        if (d.position[1] == d.position[2]) {
            coincident_pulses += 1;
        } else {
            // Four distinct pulses: the gain equation makes the energy exactly 40 G^2.
            double energy = 0.0;
            for (int n = 0; n < subframe_length; ++n) energy += e[n] * e[n];
            // The Gaussian part brings 10 G^2, so the four pulses and their cross terms with it
            // must supply the other 30 G^2. Coinciding pulses break the sum of four separate
            // squares, so that case is skipped.
            EXPECT_NEAR(energy, 40.0 * gain * gain, 1e-9 * 40.0 * gain * gain) << "trial " << trial;
        }
    }
    EXPECT_GT(coincident_pulses, 0) << "the trials should include p1 == p2";
}

TEST(RandomExcitation, PulseGainIsClampedAt5000)
{
    excitation_buffer buffer;
    std::int16_t seed = 11111;
    std::int16_t replay = seed;
    const subframe_draws d = replay_subframe(replay);
    // At this gain the energy equation asks for far more than the limit: ignoring cross terms,
    // 4x^2 = 30 G^2 gives x of about 10900, so the clamp must act.
    random_excitation(nullptr, buffer.current(), seed, 3990.525, g729::generic_kernels::kernels);
    const double scale = gaussian_scale(d, 3990.525);
    const double x = (buffer.current()[d.position[0]] - scale * d.gaussian[d.position[0]]) * d.sign[0];
    EXPECT_NEAR(std::fabs(x), 5000.0, 1e-9);
}

// The adaptive part reads the delay t0 with the fraction of the two low bits: 0, 1, 2, 3 give
// -1, 0, +1 and 0.
TEST(RandomExcitation, LowBitsSelectTheFraction)
{
    constexpr double gain = 100.237;
    const int expected_frac[4] = {-1, 0, 1, 0};
    for (int bits = 0; bits < 4; ++bits) {
        std::int16_t seed = 1;
        for (;;) {
            // Tries the draw on a copy, so seed itself still stands before the draw when the loop
            // ends. The excitation's first draw then has the wanted low bits.
            std::int16_t probe = seed;
            if ((draw_random(probe) & 3) == bits) break;
            seed = static_cast<std::int16_t>(seed + 1);
        }
        excitation_buffer buffer;
        // Two sines of unrelated frequency make a past where shifting by a third of a sample
        // changes the values clearly.
        for (int n = 0; n < past; ++n) buffer.samples[n] = 2.0 * std::sin(0.37 * n) + std::cos(1.3 * n);
        std::int16_t replay = seed;
        const subframe_draws d = replay_subframe(replay);
        ASSERT_EQ(d.low_bits, bits);
        ASSERT_GT(d.gp, 0.01) << "seed " << seed << " leaves too small an adaptive part to see";

        random_excitation(nullptr, buffer.current(), seed, gain, g729::generic_kernels::kernels);
        const double scale = gaussian_scale(d, gain);

        for (int frac = -1; frac <= 1; ++frac) {
            excitation_buffer reference;
            for (int n = 0; n < past; ++n) reference.samples[n] = buffer.samples[n];
            build_adaptive_vector(reference.current(), d.t0, frac, subframe_length, g729::generic_kernels::kernels);
            double worst = 0.0;
            for (int n = 0; n < subframe_length; ++n) {
                // The pulse amplitude is not known here, so these four or fewer positions cannot
                // be separated into their parts.
                if (is_pulse_position(d, n)) continue;
                // Removes the Gaussian part and undoes the gain, leaving the bare adaptive vector.
                // Dividing by gp enlarges rounding errors, which is why a very small gp is refused
                // above.
                const double adaptive = (buffer.current()[n] - scale * d.gaussian[n]) / d.gp;
                worst = std::fmax(worst, std::fabs(adaptive - reference.current()[n]));
            }
            if (frac == expected_frac[bits]) {
                EXPECT_LT(worst, 1e-7) << "bits " << bits;
            } else {
                // The wrong fractions must miss clearly. Without this the match could pass simply
                // because the three vectors are alike.
                EXPECT_GT(worst, 1e-3) << "bits " << bits << " frac " << frac;
            }
        }
    }
}

TEST(RandomExcitation, EncoderUpdatesTheErrorMemoryPerSubframe)
{
    excitation_buffer buffer;
    std::int16_t seed = 11111;
    std::int16_t replay = seed;
    const subframe_draws first = replay_subframe(replay);
    // Continues on the same replay seed, so these are the draws of the second subframe.
    const subframe_draws second = replay_subframe(replay);
    const excitation_error_state start = error_state_of(5.0, 40000.0, 90000.0, 2.0);

    excitation_error_state decoder_side = start;
    random_excitation(nullptr, buffer.current(), seed, 20.0, g729::generic_kernels::kernels);
    EXPECT_TRUE(same_error_state(decoder_side, start));

    // Restarting from the same seed gives the encoder run the same draws as the replay. The past
    // is still silent, because the first call wrote the current frame only.
    seed = 11111;
    excitation_error_state encoder_side = start;
    random_excitation(&encoder_side, buffer.current(), seed, 20.0, g729::generic_kernels::kernels);
    // The first subframe keeps its adaptive part (the past is silent); the second may drop it.
    excitation_error_state kept = start;
    update_excitation_error(kept, first.t0, first.gp);
    excitation_error_state dropped = kept;
    // The updates depend on order: the second subframe's is applied to the state the first one
    // left. A dropped adaptive part counts as an update with gain 0, not as no update.
    update_excitation_error(kept, second.t0, second.gp);
    update_excitation_error(dropped, second.t0, 0.0);
    EXPECT_TRUE(same_error_state(encoder_side, kept) || same_error_state(encoder_side, dropped));
}

TEST(RandomExcitation, EveryStartingSeedGivesFiniteSamples)
{
    // Loud past excitation forces the dropped-adaptive branch often; all outputs stay finite.
    for (int s = -32768; s <= 32767; s += 7) {
        excitation_buffer buffer;
        for (int n = 0; n < past; ++n) buffer.samples[n] = (n % 3 == 0 ? 3000.0 : -2000.0);
        std::int16_t seed = static_cast<std::int16_t>(s);
        excitation_error_state state = error_state_of(1.0, 1.0, 1.0, 1.0);
        random_excitation(&state, buffer.current(), seed, s % 2 == 0 ? 0.502 : 3990.525,
                          g729::generic_kernels::kernels);
        for (int n = 0; n < frame_length; ++n) ASSERT_TRUE(std::isfinite(buffer.current()[n])) << "seed " << s;
        for (double e : state.error) ASSERT_TRUE(std::isfinite(e)) << "seed " << s;
    }
}

TEST(ComfortNoise, StartsFromTheFlatSpectrumAndTheSmallestGain)
{
    comfort_noise_state state{};
    init_comfort_noise(state);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(state.sid_lsp[i], std::cos(initial_lsf[i])) << i;
    // Equals the first entry of the gain table, 2 * 10^(-12 / 20) rounded to three decimals.
    EXPECT_EQ(state.sid_gain, 0.502);
}

codec_params sid_frame(int predictor, int stage1, int stage2, int energy)
{
    codec_params params{};
    params.frame_type = frame_sid;
    params.slots[slot_sid_predictor] = predictor;
    params.slots[slot_sid_lsf_stage1] = stage1;
    params.slots[slot_sid_lsf_stage2] = stage2;
    params.slots[slot_sid_energy] = energy;
    return params;
}

codec_params untransmitted_frame()
{
    codec_params params{};
    params.frame_type = frame_untransmitted;
    return params;
}

// A decoder's run through speech, SID, untransmitted frames and a second SID, each step checked
// against the pieces it is made of.
TEST(ComfortNoise, DecoderFollowsSidParametersAndSmoothsTheGain)
{
    struct step {
        // The previous frame's type decides how the gain moves: after speech it jumps to the SID
        // gain, otherwise it glides towards it.
        frame_type previous_frame_type;
        codec_params params;
    };
    const step steps[] = {
        {frame_speech, sid_frame(0, 5, 9, 12)},  // jump to table[12]
        {frame_sid, untransmitted_frame()},      // glide, same spectrum
        {frame_untransmitted, untransmitted_frame()},
        {frame_untransmitted, sid_frame(1, 31, 15, 20)},  // new SID: glide towards table[20]
        {frame_sid, sid_frame(1, 0, 0, 0)},
        {frame_sid, untransmitted_frame()},
        {frame_untransmitted, sid_frame(0, 17, 3, 31)},
    };

    comfort_noise_state state{};
    init_comfort_noise(state);
    lsp_history lsp{};
    reset_lsp_history(lsp);
    std::int16_t seed = 11111;
    excitation_buffer buffer;
    excitation_buffer expected_buffer;
    // The starting value is not used, since the first step follows speech and sets the gain
    // outright.
    double expected_gain = 0.0;

    for (const step& s : steps) {
        // What the step must produce, from its parts.
        lsp_predictor_memory expected_memory = lsp.predictor;
        double expected_sid_lsp[10];
        std::memcpy(expected_sid_lsp, state.sid_lsp, sizeof expected_sid_lsp);
        double sid_gain = state.sid_gain;
        // An untransmitted frame brings no parameters, so it reuses the last SID's spectrum and
        // gain and leaves the predictor memory alone.
        if (s.params.frame_type == frame_sid) {
            decode_sid_lsf(expected_memory, s.params.slots[0], s.params.slots[1], s.params.slots[2], expected_sid_lsp);
            sid_gain = sid_gain_table[s.params.slots[slot_sid_energy]];
        }
        // Seven eighths of the old gain are kept per frame. At the fourth step the old gain is
        // 50.238 and table[20] is 316.979, which gives 0.875 * 50.238 + 0.125 * 316.979, about
        // 83.58.
        expected_gain = s.previous_frame_type == frame_speech ? sid_gain : 0.875 * expected_gain + 0.125 * sid_gain;
        double expected_lpc[lpc_set_size];
        // Interpolates from the previous frame's spectrum to the new one, so it has to run while
        // lsp.previous_lsp_q still holds the old values. The decoder replaces them, as checked
        // below.
        interpolate_lpc(lsp.previous_lsp_q, expected_sid_lsp, expected_lpc);
        // Takes over the whole buffer, because the adaptive part reads the same past excitation in
        // both runs.
        expected_buffer.samples = buffer.samples;
        std::int16_t expected_seed = seed;
        random_excitation(nullptr, expected_buffer.current(), expected_seed, expected_gain,
                          g729::generic_kernels::kernels);

        double lpc[lpc_set_size];
        // The path under test against the baseline's excitation above.
        decode_comfort_noise(state, lsp, seed, s.previous_frame_type, s.params, buffer.current(), lpc,
                             kernels_for(choose_cpu_path()));

        EXPECT_EQ(state.current_gain, expected_gain);
        EXPECT_EQ(state.sid_gain, sid_gain);
        EXPECT_EQ(std::memcmp(state.sid_lsp, expected_sid_lsp, sizeof expected_sid_lsp), 0);
        EXPECT_EQ(std::memcmp(lsp.previous_lsp_q, expected_sid_lsp, sizeof expected_sid_lsp), 0);
        EXPECT_EQ(std::memcmp(&lsp.predictor, &expected_memory, sizeof expected_memory), 0);
        EXPECT_EQ(std::memcmp(lpc, expected_lpc, sizeof lpc), 0);
        EXPECT_EQ(seed, expected_seed);
        // Byte equality means the kernels chosen for this CPU must give exactly the samples of the
        // generic ones, not merely close ones.
        EXPECT_EQ(std::memcmp(buffer.current(), expected_buffer.current(), frame_length * sizeof(double)), 0);

        // Shift the history as the driver does.
        for (int n = 0; n < past; ++n) buffer.samples[n] = buffer.samples[n + frame_length];
    }
}

}  // namespace
}  // namespace g729
