#include "codec/dtx/dtx.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec/common/levinson_durbin.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/random_generator.h"
#include "codec/decoder/decoder.h"
#include "codec/dtx/comfort_noise.h"
#include "codec/encoder/encoder.h"
#include "codec/excitation/adaptive_codebook.h"
#include "support/test_support.h"

namespace g729 {
namespace {

using correlation = std::array<double, lpc_size>;

// Autocorrelation of first-order autoregressive noise: energy * rho^k.
correlation ar1_correlation(double energy, double rho)
{
    correlation r{};
    double power = 1.0;
    for (int k = 0; k < lpc_size; ++k) {
        r[k] = energy * power;
        power *= rho;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// SID energy quantization

// The energy, for the given count, whose scaled value x has exactly the wanted property.
double energy_where(int count, bool (*holds)(double), double start)
{
    const double f = count == 0 ? 0.003125 : count == 1 ? 0.00078125 : 0.000390625;
    double e = start;
    // Walk down until the property fails, then up to the first energy where it holds.
    for (int k = 0; k < 1000 && holds(e * f); ++k) e = std::nextafter(e, 0.0);
    while (!holds(e * f)) e = std::nextafter(e, 1e300);
    return e;
}

TEST(QuantizeSidGain, LevelsAndIndicesAtTheBoundaries)
{
    const double floor_e = energy_where(
        1, [](double x) { return x > 0.1588489319; }, 0.1588489319 / 0.00078125);
    const double level14_e = energy_where(
        1, [](double x) { return 10.0 * std::log10(x) >= 14.0; }, std::pow(10.0, 1.4) / 0.00078125);
    const double level65_e = energy_where(
        1, [](double x) { return 10.0 * std::log10(x) >= 65.0; }, std::pow(10.0, 6.5) / 0.00078125);
    ASSERT_EQ(10.0 * std::log10(level14_e * 0.00078125), 14.0) << "an energy at exactly 14 dB exists";

    struct gain_case {
        const char* what;
        double energy;
        int expected_index;
        double expected_level;
    };
    const gain_case cases[] = {
        {"zero energy", 0.0, 0, -12.0},
        {"at the floor", std::nextafter(floor_e, 0.0), 0, -12.0},
        {"just over the floor", floor_e, 1, -4.0},
        {"just under 14 dB", std::nextafter(level14_e, 0.0), 5, 12.0},
        {"exactly 14 dB", level14_e, 6, 16.0},
        {"just over 14 dB", std::nextafter(level14_e, 1e300), 6, 16.0},
        {"17 dB", std::pow(10.0, 1.7) / 0.00078125, 7, 18.0},
        {"just under 65 dB", std::nextafter(level65_e, 0.0), 30, 64.0},
        {"65 dB", level65_e, 31, 66.0},
        {"far over the top", 1e30, 31, 66.0},
    };
    for (const gain_case& c : cases) {
        const auto [level, index] = quantize_sid_gain(&c.energy, 1);
        EXPECT_EQ(index, c.expected_index) << c.what;
        EXPECT_EQ(level, c.expected_level) << c.what;
    }
}

TEST(QuantizeSidGain, CountSelectsTheAveragingFactor)
{
    struct count_case {
        double e0;
        double e1;
        int count;
        double scaled;  // the x whose level must come out
    };
    const count_case cases[] = {
        {1000.0, 5.0, 0, 1000.0 * 0.003125},
        {1000.0, 5.0, 1, 1000.0 * 0.00078125},
        {1000.0, 5.0, 2, (1000.0 + 5.0) * 0.000390625},
        {80000.0, 120000.0, 2, (80000.0 + 120000.0) * 0.000390625},
    };
    for (const count_case& c : cases) {
        const double energies[2] = {c.e0, c.e1};
        const double single = c.scaled / 0.00078125;
        const auto [level, index] = quantize_sid_gain(energies, c.count);
        const auto [expected_level, expected_index] = quantize_sid_gain(&single, 1);
        EXPECT_EQ(index, expected_index) << "count " << c.count;
        EXPECT_EQ(level, expected_level) << "count " << c.count;
    }
}

// Over the whole range the index never falls as the energy grows, and the level it reports is the
// one that the gain table encodes.
TEST(QuantizeSidGain, IndexGrowsWithEnergyAndMatchesTheGainTable)
{
    int previous_index = 0;
    for (double db = -20.0; db <= 80.0; db += 0.01) {
        const double energy = std::pow(10.0, db / 10.0) / 0.00078125;
        const auto [level, index] = quantize_sid_gain(&energy, 1);
        ASSERT_GE(index, previous_index) << db << " dB";
        ASSERT_LE(index, 31);
        EXPECT_NEAR(20.0 * std::log10(sid_gain_table[index] / 2.0), level, 0.01) << "index " << index;
        if (db > -7.9 && db < 65.0) {
            EXPECT_LE(std::fabs(level - db), 4.0) << db << " dB";
        }
        previous_index = index;
    }
    EXPECT_EQ(previous_index, 31);
}

// ---------------------------------------------------------------------------------------------
// Filter distance

// For a filter A and the autocorrelation r of a zero-padded signal, the distance of A's own
// autocorrelation to r is the energy of the signal filtered by A.
TEST(SpectrumDistance, OfAFiltersAutocorrelationIsItsResidualEnergy)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> normal(0.0, 100.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> x(200 + lpc_order, 0.0);  // zero padding on both ends
        for (int n = lpc_order; n < 200; ++n) x[n] = normal(rng) + (n > lpc_order ? 0.8 * x[n - 1] : 0.0);
        double r[lpc_size];
        for (int k = 0; k < lpc_size; ++k) {
            r[k] = 0.0;
            for (std::size_t n = k; n < x.size(); ++n) r[k] += x[n] * x[n - k];
        }
        double a[lpc_size];
        a[0] = 1.0;
        for (int i = 1; i < lpc_size; ++i) a[i] = std::uniform_real_distribution<double>(-0.5, 0.5)(rng);
        double residual_energy = 0.0;
        for (std::size_t n = 0; n < x.size() + lpc_order; ++n) {
            double y = 0.0;
            for (int j = 0; j < lpc_size; ++j) {
                if (n >= static_cast<std::size_t>(j) && n - j < x.size()) y += a[j] * x[n - j];
            }
            residual_energy += y * y;
        }
        double ra[lpc_size];
        lpc_autocorrelation(a, ra);
        EXPECT_NEAR(spectrum_distance(ra, r), residual_energy, 1e-9 * residual_energy) << "trial " << trial;
    }
}

// ---------------------------------------------------------------------------------------------
// Statistics

TEST(DtxStatistics, SumsAreStoredOnlyAtTheEndOfASpeechCycle)
{
    struct cycle_case {
        std::vector<int> decisions;
        int expected_phase;
        std::vector<std::pair<int, int>> expected_sums;  // newest first: the two frames each sum holds
    };
    // Frame k has r[0] = k + 1, so each stored sum tells which two frames it added.
    const cycle_case cases[] = {
        {{1}, 1, {}},
        {{1, 1}, 0, {{1, 0}}},
        {{1, 0}, 0, {}},
        {{0, 1}, 0, {{1, 0}}},
        {{1, 1, 1, 1}, 0, {{3, 2}, {1, 0}}},
        {{1, 1, 1, 0, 1, 1}, 0, {{5, 4}, {1, 0}}},
        {{1, 1, 1, 1, 1, 1, 1, 1}, 0, {{7, 6}, {5, 4}, {3, 2}}},
    };
    for (const cycle_case& c : cases) {
        dtx_state state{};
        init_dtx(state);
        for (std::size_t k = 0; k < c.decisions.size(); ++k) {
            const correlation r = ar1_correlation(static_cast<double>(k + 1), 0.0);
            update_dtx_statistics(state, r.data(), c.decisions[k]);
        }
        EXPECT_EQ(state.frame_phase, c.expected_phase);
        const int n = static_cast<int>(c.decisions.size());
        EXPECT_EQ(state.frame_correlations[0][0], static_cast<double>(n));
        for (int row = 0; row < 3; ++row) {
            const double expected = row < static_cast<int>(c.expected_sums.size())
                                        ? c.expected_sums[row].first + 1.0 + c.expected_sums[row].second + 1.0
                                        : 0.0;
            EXPECT_EQ(state.sum_correlations[row][0], expected) << "row " << row << " of " << n << " frames";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The noise path on its own, with the state of an encoder around it.

struct noise_path {
    dtx_state dtx{};
    std::array<double, excitation_past_length + frame_length> excitation{};
    lsp_history lsp{};
    std::int16_t seed = 11111;
    excitation_error_state error{};
    bool previous_vad = true;
    double lpc[lpc_set_size];

    noise_path()
    {
        init_dtx(dtx);
        reset_lsp_history(lsp);
        init_excitation_error(error);
    }

    void speech(const correlation& r)
    {
        update_dtx_statistics(dtx, r.data(), true);
        previous_vad = true;
        seed = 11111;
    }

    int noise(const correlation& r)
    {
        update_dtx_statistics(dtx, r.data(), false);
        codec_params params{};
        params.frame_type = static_cast<frame_type>(-1);
        encode_noise_frame(dtx, lsp, error, seed, previous_vad, excitation.data() + excitation_past_length, lpc, params,
                           generic_kernels::kernels);
        previous_vad = false;
        for (int n = 0; n < excitation_past_length; ++n) excitation[n] = excitation[n + frame_length];
        last_params = params;
        return params.frame_type;
    }
    codec_params last_params{};
};

TEST(EncodeNoiseFrame, FirstNoiseFrameAfterSpeechIsASidAtItsOwnLevel)
{
    noise_path path;
    for (int k = 0; k < 6; ++k) path.speech(ar1_correlation(5e6, 0.9));
    const correlation r = ar1_correlation(40000.0, 0.6);
    ASSERT_EQ(path.noise(r), frame_sid);

    // Its energy comes from the prediction error of this frame's two-frame sum alone.
    double c[lpc_size];
    for (int i = 0; i < lpc_size; ++i) c[i] = (0.0 + r[i]) + ar1_correlation(5e6, 0.9)[i];
    double a[lpc_size];
    double rc[lpc_order];
    const double error = levinson_durbin(c, a, rc);
    const int expected_index = quantize_sid_gain(&error, 1).index;
    EXPECT_EQ(path.last_params.slots[slot_sid_energy], expected_index);
    EXPECT_EQ(path.dtx.sid_gain, sid_gain_table[expected_index]);
    EXPECT_EQ(path.dtx.current_gain, path.dtx.sid_gain) << "no smoothing after speech";
    EXPECT_EQ(path.dtx.frames_since_sid, 0);
    EXPECT_EQ(path.dtx.energy_count, 1);
}

TEST(EncodeNoiseFrame, SidsAreSpacedAndFollowDetectedChanges)
{
    const correlation quiet = ar1_correlation(40000.0, 0.6);
    const correlation loud = ar1_correlation(4e7, 0.6);        // the same shape 30 dB up
    const correlation other = ar1_correlation(40000.0, -0.7);  // another shape
    struct spacing_case {
        const char* what;
        int change_at;  // first noise frame with the new input; -1 for none
        const correlation* changed;
        std::vector<int> expected;
    };
    const spacing_case cases[] = {
        {"steady noise", -1, nullptr, {2, 0, 0, 0, 0, 0, 0, 0}},
        {"level change in the first frame after a SID", 1, &loud, {2, 0, 0, 2, 0, 0, 0, 0, 0}},
        {"level change in the second frame after a SID", 2, &loud, {2, 0, 0, 2, 0, 0, 0, 0, 0}},
        {"level change later", 5, &loud, {2, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0}},
        {"spectrum change in the first frame after a SID", 1, &other, {2, 0, 0, 2, 0, 0}},
    };
    for (const spacing_case& c : cases) {
        noise_path path;
        for (int k = 0; k < 8; ++k) path.speech(quiet);
        std::vector<int> types;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            const bool changed = c.change_at >= 0 && static_cast<int>(k) >= c.change_at;
            types.push_back(path.noise(changed ? *c.changed : quiet));
            if (k >= 1 && types[k - 1] == frame_sid) {
                EXPECT_EQ(types[k], frame_untransmitted) << c.what;
            }
        }
        EXPECT_EQ(types, c.expected) << c.what;
    }
}

TEST(EncodeNoiseFrame, EveryNoiseFrameRunsTheComfortNoise)
{
    noise_path path;
    for (int k = 0; k < 4; ++k) path.speech(ar1_correlation(4e6, 0.5));
    for (int k = 0; k < 8; ++k) {
        const double gain_before = path.dtx.current_gain;
        const std::int16_t seed_before = path.seed;
        const excitation_error_state error_before = path.error;
        const int type = path.noise(ar1_correlation(40000.0, 0.6));
        if (k == 0) {
            ASSERT_EQ(type, frame_sid);
        } else if (type == frame_untransmitted) {
            EXPECT_EQ(path.dtx.current_gain, 0.875 * gain_before + 0.125 * path.dtx.sid_gain) << "frame " << k;
        }
        EXPECT_EQ(std::memcmp(path.lsp.previous_lsp_q, path.dtx.sid_lsp, sizeof path.lsp.previous_lsp_q), 0);
        std::int16_t expected_seed = seed_before;
        for (int d = 0; d < 966; ++d) draw_random(expected_seed);
        EXPECT_EQ(path.seed, expected_seed) << "frame " << k;
        EXPECT_NE(std::memcmp(&path.error, &error_before, sizeof path.error), 0) << "frame " << k;
        double frame_energy = 0.0;
        for (int n = 0; n < frame_length; ++n) {
            const double e = path.excitation[excitation_past_length - frame_length + n];
            frame_energy += e * e;
        }
        EXPECT_GT(frame_energy, 0.0) << "frame " << k;
    }
}

TEST(EncodeNoiseFrame, SidWithoutStoredSumsAveragesTheFlatFilter)
{
    noise_path path;  // noise from the very first frame: no two-frame sum stored yet
    ASSERT_EQ(path.noise(ar1_correlation(40000.0, 0.9)), frame_sid);
    EXPECT_EQ(path.dtx.past_lpc[0], 1.0);
    for (int i = 1; i < lpc_size; ++i) EXPECT_EQ(path.dtx.past_lpc[i], 0.0) << i;
    // The current filter is far from flat, so it is the one described.
    double a[lpc_size];
    double rc[lpc_order];
    correlation c{};
    for (int i = 0; i < lpc_size; ++i) c[i] = ar1_correlation(40000.0, 0.9)[i];
    (void)levinson_durbin(c.data(), a, rc);
    double expected_reference[lpc_size];
    lpc_autocorrelation(a, expected_reference);
    EXPECT_EQ(std::memcmp(path.dtx.reference_correlation, expected_reference, sizeof expected_reference), 0);

    // That frame completed no cycle; the next one does, and stores its sum although it is noise.
    EXPECT_EQ(path.dtx.sum_correlations[0][0], 0.0);
    (void)path.noise(ar1_correlation(30000.0, 0.9));
    EXPECT_EQ(path.dtx.sum_correlations[0][0], 30000.0 + 40000.0);
}

// ---------------------------------------------------------------------------------------------
// Through the drivers: encoder with discontinuous transmission, decoder fed what was sent.

std::vector<std::int16_t> noise_samples(int count, double rms, unsigned seed, bool pink)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::int16_t> out(count);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int n = 0; n < count; ++n) {
        double v = normal(rng);
        if (pink) {
            // A three-pole approximation of a 1/f spectrum.
            b0 = 0.99765 * b0 + v * 0.0990460;
            b1 = 0.96300 * b1 + v * 0.2965164;
            b2 = 0.57000 * b2 + v * 1.0526913;
            v = (b0 + b1 + b2 + v * 0.1848) * 0.5;
        }
        out[n] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v * rms))));
    }
    return out;
}

// Speech, three seconds of low-level noise, speech.
std::vector<std::int16_t> speech_with_pause(bool pink)
{
    std::vector<std::int16_t> samples = g729_test::load_speech("hts1a.raw");
    const std::vector<std::int16_t> pause = noise_samples(24000, 30.0, 5, pink);
    const std::vector<std::int16_t> more = g729_test::load_speech("hts2a.raw");
    samples.insert(samples.end(), pause.begin(), pause.end());
    samples.insert(samples.end(), more.begin(), more.end());
    return samples;
}

struct frame_record {
    int length;
    int spectrum_changed;
};

std::vector<frame_record> encode_all(encoder_state& encoder, const std::vector<std::int16_t>& samples,
                                     std::vector<std::array<std::uint8_t, 10>>* frames = nullptr)
{
    std::vector<frame_record> records;
    for (std::size_t start = 0; start + frame_length <= samples.size(); start += frame_length) {
        std::array<std::uint8_t, 10> bytes{};
        int length = -1;
        length = encode_frame(encoder, samples.data() + start, bytes.data());
        records.push_back({length, encoder.dtx_state.spectrum_changed});
        if (frames != nullptr) frames->push_back(bytes);
    }
    return records;
}

TEST(DtxThroughEncoder, FrameTypesFollowTheSidRules)
{
    // Constructed: speech; quiet noise with a level jump and a second one a few frames later.
    std::vector<std::int16_t> samples = g729_test::load_speech("hts1a.raw");
    samples.resize(80 * 60);
    for (const auto& [frames, rms] : std::vector<std::pair<int, double>>{{40, 3.0}, {4, 12.0}, {40, 14.0}}) {
        const auto part = noise_samples(80 * frames, rms, 17, false);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    const auto speech = g729_test::load_speech("hts2a.raw");
    samples.insert(samples.end(), speech.begin(), speech.begin() + 80 * 40);
    for (const auto& [frames, rms] : std::vector<std::pair<int, double>>{{30, 2.0}, {30, 10.0}}) {
        const auto part = noise_samples(80 * frames, rms, 23, true);
        samples.insert(samples.end(), part.begin(), part.end());
    }

    encoder_state encoder{};
    encoder_init(encoder, 1);
    const std::vector<frame_record> records = encode_all(encoder, samples);

    int sids = 0;
    int first_after_speech = 0;
    int change_then_sid_on_third = 0;
    int last_sid = -100;
    for (std::size_t t = 0; t < records.size(); ++t) {
        const int length = records[t].length;
        ASSERT_TRUE(length == 10 || length == 2 || length == 0) << "frame " << t;
        if (length == 10) continue;
        const bool after_speech = t > 0 && records[t - 1].length == 10;
        if (after_speech) {
            EXPECT_EQ(length, 2) << "frame " << t << ": the first noise frame after speech is a SID";
            first_after_speech += 1;
        } else if (static_cast<int>(t) - last_sid <= 2) {
            EXPECT_EQ(length, 0) << "frame " << t << ": too close to the SID at " << last_sid;
        } else if (static_cast<int>(t) - last_sid == 3 &&
                   (records[t - 1].spectrum_changed == 1 || records[t - 2].spectrum_changed == 1)) {
            EXPECT_EQ(length, 2) << "frame " << t << ": a change since the SID at " << last_sid;
            change_then_sid_on_third += length == 2 ? 1 : 0;
        }
        if (length == 0 && static_cast<int>(t) - last_sid >= 3) {
            EXPECT_EQ(records[t].spectrum_changed, 0) << "frame " << t << ": a change must have sent a SID";
        }
        if (length == 2) {
            sids += 1;
            last_sid = static_cast<int>(t);
        }
    }
    EXPECT_GE(first_after_speech, 2) << "both pauses start with a SID";
    EXPECT_GT(sids, first_after_speech) << "the level jumps send further SIDs";
    EXPECT_GT(change_then_sid_on_third, 0) << "the input should show a change held back to the third frame";
}

TEST(DtxThroughEncoder, DecoderStaysInStepThroughNoisePeriods)
{
    for (bool pink : {false, true}) {
        const std::vector<std::int16_t> samples = speech_with_pause(pink);
        encoder_state encoder{};
        encoder_init(encoder, 1);
        decoder_state decoder{};
        decoder_init(decoder);
        int checked = 0;
        for (std::size_t start = 0; start + frame_length <= samples.size(); start += frame_length) {
            std::uint8_t bytes[10];
            int length = -1;
            length = encode_frame(encoder, samples.data() + start, bytes);
            std::int16_t out[frame_length];
            if (length == 0) {
                decode_missing_frame(decoder, out);
            } else {
                ASSERT_EQ(decode_frame(decoder, out, bytes, length), 0);
            }
            if (length != 10) {
                ASSERT_EQ(std::memcmp(&encoder.lsp.predictor, &decoder.lsp.predictor, sizeof encoder.lsp.predictor), 0)
                    << "frame " << start / frame_length << " (" << length << " bytes), pink " << pink;
                ASSERT_EQ(std::memcmp(encoder.lsp.previous_lsp_q, decoder.lsp.previous_lsp_q,
                                      sizeof decoder.lsp.previous_lsp_q),
                          0)
                    << "frame " << start / frame_length << " (" << length << " bytes), pink " << pink;
                ASSERT_EQ(encoder.noise_seed, decoder.noise_seed) << "frame " << start / frame_length;
                checked += 1;
            }
        }
        EXPECT_GT(checked, 100) << "the pause should be coded mostly as noise, pink " << pink;
    }
}

TEST(DtxThroughEncoder, PauseIsSentMostlyAsNothing)
{
    const std::vector<std::int16_t> samples = speech_with_pause(true);
    encoder_state encoder{};
    encoder_init(encoder, 1);
    const std::vector<frame_record> records = encode_all(encoder, samples);
    const std::size_t pause_start = 48000 / 2 / frame_length;  // hts1a.raw: 24000 samples
    int untransmitted = 0;
    int pause_frames = 0;
    for (std::size_t t = pause_start + 20; t < pause_start + 300; ++t) {
        pause_frames += 1;
        untransmitted += records[t].length == 0 ? 1 : 0;
    }
    EXPECT_GT(untransmitted, pause_frames / 2);
}

TEST(DtxThroughEncoder, WithDtxOffEveryFrameIsSpeech)
{
    std::vector<std::int16_t> samples = speech_with_pause(false);
    const auto silence = std::vector<std::int16_t>(80 * 50, 0);
    samples.insert(samples.end(), silence.begin(), silence.end());
    encoder_state encoder{};
    encoder_init(encoder, 0);
    for (const frame_record& r : encode_all(encoder, samples)) ASSERT_EQ(r.length, 10);
    EXPECT_TRUE(encoder.previous_vad);
    EXPECT_TRUE(encoder.second_previous_vad);
    EXPECT_EQ(encoder.noise_seed, 11111);
}

}  // namespace
}  // namespace g729
