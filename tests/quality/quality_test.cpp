#include "quality/quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::vector<std::int16_t> delayed(const std::vector<std::int16_t>& signal, int lag)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(lag), 0);
    out.insert(out.end(), signal.begin(), signal.end());
    return out;
}

std::vector<std::int16_t> scaled(const std::vector<std::int16_t>& signal, double gain)
{
    std::vector<std::int16_t> out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        out[n] = static_cast<std::int16_t>(std::lround(std::clamp(signal[n] * gain, -32768.0, 32767.0)));
    }
    return out;
}

std::vector<std::int16_t> rounded(const std::vector<double>& signal)
{
    std::vector<std::int16_t> out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        out[n] = static_cast<std::int16_t>(std::lround(std::clamp(signal[n], -32768.0, 32767.0)));
    }
    return out;
}

std::vector<double> as_reference(const std::vector<std::int16_t>& signal)
{
    return std::vector<double>(signal.begin(), signal.end());
}

std::vector<std::int16_t> sine(double hertz, double amplitude, std::size_t length)
{
    std::vector<std::int16_t> out(length);
    for (std::size_t n = 0; n < length; ++n) {
        out[n] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * pi * hertz * n / 8000.0)));
    }
    return out;
}

double rms_after(const std::vector<double>& x, std::size_t start)
{
    double energy = 0.0;
    for (std::size_t n = start; n < x.size(); ++n) {
        energy += x[n] * x[n];
    }
    return std::sqrt(energy / static_cast<double>(x.size() - start));
}

TEST(Quality, ReferenceLosesTheBandTheCodecRemoves)
{
    struct band_case {
        double hertz;
        double min_gain;
        double max_gain;
    };
    const std::vector<band_case> cases = {
        {0.0, 0.0, 0.02},  // a constant offset falls by about 40 dB
        {50.0, 0.0, 0.3},
        {1000.0, 0.9, 1.1},
        {3000.0, 0.9, 1.1},
    };
    for (const band_case& c : cases) {
        // A cosine for 0 Hz is the constant 10000.
        std::vector<std::int16_t> input =
            c.hertz == 0.0 ? std::vector<std::int16_t>(8000, 10000) : sine(c.hertz, 10000.0, 8000);
        // One sample past whole frames: a last partial frame is filtered too.
        input.push_back(input.back());
        const std::vector<double> reference = g729::quality::high_passed_reference(input);
        ASSERT_EQ(input.size(), reference.size());
        // After a settling time of half a second.
        const double gain = rms_after(reference, 4000) / rms_after(as_reference(input), 4000);
        EXPECT_GE(gain, c.min_gain) << c.hertz << " Hz";
        EXPECT_LE(gain, c.max_gain) << c.hertz << " Hz";
    }
}

TEST(Quality, FindsTheDelayOfRealSpeechWithinItsRange)
{
    const std::vector<double> reference = as_reference(g729_test::load_speech("hts1a.raw"));
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    ASSERT_FALSE(speech.empty());
    for (int lag : {20, 21, 40, 59, 60}) {
        EXPECT_EQ(lag, g729::quality::best_alignment_lag(reference, delayed(scaled(speech, 0.5), lag))) << lag;
    }
    // A delay outside the range never gives a lag outside it.
    for (int lag : {0, 19, 61, 200}) {
        const int found = g729::quality::best_alignment_lag(reference, delayed(speech, lag));
        EXPECT_GE(found, g729::quality::quality_min_lag) << lag;
        EXPECT_LE(found, g729::quality::quality_max_lag) << lag;
    }
    // A wider range asked for is searched whole.
    EXPECT_EQ(0, g729::quality::best_alignment_lag(reference, speech, 0, 200));
    EXPECT_EQ(123, g729::quality::best_alignment_lag(reference, delayed(speech, 123), 0, 200));
}

TEST(Quality, SegmentalSnrAndSpectralDistanceOfKnownDistortions)
{
    // A quarter of the level, so that no distortion below clips.
    const std::vector<std::int16_t> speech = scaled(g729_test::load_speech("hts1a.raw"), 0.25);
    ASSERT_FALSE(speech.empty());
    const std::vector<double> reference = as_reference(speech);
    struct distortion_case {
        const char* name;
        double gain;  // decoded = gain * reference, so the error is (1 - gain) * reference
        double snr_db;
        double snr_tolerance;  // rounding of the scaled samples adds a little noise
        double distance_db;
        double distance_tolerance;
    };
    const double half = -20.0 * std::log10(0.5);
    const std::vector<distortion_case> cases = {
        {"identical", 1.0, 35.0, 0.0, 0.0, 0.0},
        {"half amplitude", 0.5, half, 0.05, half, 0.1},
        // The spectral distance is blind to the polarity that the SNR counts as error.
        {"inverted", -1.0, -half, 1e-9, 0.0, 0.0},
        {"inverted and doubled", -2.0, -20.0 * std::log10(3.0), 1e-9, half, 0.05},
        {"clamped at the floor", -3.0, -10.0, 0.0, 20.0 * std::log10(3.0), 0.05},
    };
    for (const distortion_case& c : cases) {
        const std::vector<std::int16_t> decoded = delayed(scaled(speech, c.gain), 40);
        const auto snr = g729::quality::segmental_snr(reference, decoded, 40);
        EXPECT_NEAR(c.snr_db, snr.snr_db, c.snr_tolerance) << c.name;
        EXPECT_GT(snr.segments, 50u) << c.name;
        EXPECT_NEAR(c.distance_db, g729::quality::log_spectral_distance(reference, decoded, 40), c.distance_tolerance)
            << c.name;
    }
    // Silence where speech should be: every segment at the bottom of the SNR scale's useful part.
    const std::vector<std::int16_t> silence(speech.size() + 40, 0);
    EXPECT_NEAR(0.0, g729::quality::segmental_snr(reference, silence, 40).snr_db, 1e-9);
    EXPECT_GT(g729::quality::log_spectral_distance(reference, silence, 40), 30.0);
}

TEST(Quality, OnlyWholeSegmentsWithSpeechCount)
{
    // Two loud segments around a near-silent one whose decoded version is all wrong.
    std::vector<double> reference(240, 0.0);
    std::vector<std::int16_t> decoded(240, 0);
    for (int n = 0; n < 240; ++n) {
        const bool quiet = n >= 80 && n < 160;
        reference[n] = (quiet ? 60 : 3000) * ((n % 2) ? 1 : -1);
        decoded[n] = quiet ? static_cast<std::int16_t>(9000) : static_cast<std::int16_t>(reference[n]);
    }
    const auto result = g729::quality::segmental_snr(reference, decoded, 0);
    EXPECT_EQ(2u, result.segments);
    EXPECT_EQ(1u, result.skipped);
    EXPECT_DOUBLE_EQ(35.0, result.snr_db);
    // A trailing partial segment is not measured, of either signal.
    reference.resize(239);
    EXPECT_EQ(1u, g729::quality::segmental_snr(reference, decoded, 0).segments);
    reference.resize(240);
    decoded.resize(239);
    EXPECT_EQ(1u, g729::quality::segmental_snr(reference, decoded, 0).segments);
}

TEST(Quality, WithNothingToMeasureTheFiguresFailAnyBound)
{
    const std::vector<double> loud(800, 5000.0);
    struct empty_case {
        const char* name;
        std::vector<double> reference;
        std::vector<std::int16_t> decoded;
        int lag;
    };
    const std::vector<empty_case> cases = {
        {"silent reference", std::vector<double>(800, 10.0), std::vector<std::int16_t>(800, 10), 0},
        {"lag past the decoded audio", loud, std::vector<std::int16_t>(800, 5000), 800},
        {"negative lag", loud, std::vector<std::int16_t>(800, 5000), -1},
        {"nothing decoded", loud, {}, 0},
    };
    for (const empty_case& c : cases) {
        const auto snr = g729::quality::segmental_snr(c.reference, c.decoded, c.lag);
        EXPECT_EQ(0u, snr.segments) << c.name;
        EXPECT_EQ(g729::quality::quality_no_speech_snr_db, snr.snr_db) << c.name;
        EXPECT_EQ(g729::quality::quality_no_speech_distance_db,
                  g729::quality::log_spectral_distance(c.reference, c.decoded, c.lag))
            << c.name;
    }
}

TEST(Quality, MeasureComparesWithTheHighPassedInput)
{
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    const std::vector<std::int16_t> filtered = rounded(g729::quality::high_passed_reference(speech));
    // The input's own high-passed version, delayed as the codec delays it, is a perfect output.
    const g729::quality::quality_figure perfect = g729::quality::measure_quality(speech, delayed(filtered, 40));
    EXPECT_EQ(40, perfect.lag);
    EXPECT_DOUBLE_EQ(35.0, perfect.snr_db);
    EXPECT_LT(perfect.distance_db, 0.5);
    EXPECT_GT(perfect.segments, 100u);
    EXPECT_GT(perfect.skipped, 0u);
    // The raw input is not: its band below 140 Hz counts as error.
    const g729::quality::quality_figure raw = g729::quality::measure_quality(speech, delayed(speech, 40));
    EXPECT_EQ(40, raw.lag);
    EXPECT_LT(raw.snr_db, 30.0);
    EXPECT_EQ(perfect.segments, raw.segments);
}

}  // namespace

namespace {

TEST(QualityMeter, PiecesOfAnySizeGiveTheWholeFigure)
{
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    std::vector<std::int16_t> decoded = scaled(delayed(speech, 40), 0.7);
    decoded.resize(speech.size() + 17);
    const g729::quality::quality_figure whole = g729::quality::measure_quality(speech, decoded);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{79}, std::size_t{80}, std::size_t{1000}}) {
        g729::quality::quality_meter meter;
        g729::quality::start_quality(meter);
        // Decoded audio runs ahead of the input and behind it, as in a round trip and out of it.
        for (std::size_t at = 0; at < std::max(speech.size(), decoded.size()); at += piece) {
            if (at < decoded.size()) {
                g729::quality::add_quality_decoded(meter, decoded.data() + at, std::min(piece, decoded.size() - at));
            }
            if (at < speech.size()) {
                g729::quality::add_quality_input(meter, speech.data() + at, std::min(piece, speech.size() - at));
            }
        }
        const g729::quality::quality_figure streamed = g729::quality::finish_quality(meter);
        EXPECT_EQ(whole.lag, streamed.lag) << piece;
        EXPECT_EQ(whole.segments, streamed.segments) << piece;
        EXPECT_EQ(whole.skipped, streamed.skipped) << piece;
        EXPECT_DOUBLE_EQ(whole.snr_db, streamed.snr_db) << piece;
        EXPECT_DOUBLE_EQ(whole.distance_db, streamed.distance_db) << piece;
    }
}

TEST(QualityMeter, TheLagIsFoundInTheFirstMinuteAndHeldAfterIt)
{
    // Speech repeated past the alignment window, delayed by 40 in its first minute and by 55 after:
    // the lag of the first minute stands for the whole, and the held buffers stay small.
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    std::vector<std::int16_t> input;
    while (input.size() < g729::quality::quality_alignment_window + 8000 * 10) {
        input.insert(input.end(), speech.begin(), speech.end());
    }
    const std::vector<std::int16_t> filtered = rounded(g729::quality::high_passed_reference(input));
    std::vector<std::int16_t> decoded = delayed(filtered, 40);
    const std::size_t split = g729::quality::quality_alignment_window + 100;
    std::vector<std::int16_t> later = delayed(filtered, 55);
    std::copy(later.begin() + static_cast<std::ptrdiff_t>(split), later.end() - 15,
              decoded.begin() + static_cast<std::ptrdiff_t>(split));
    g729::quality::quality_meter meter;
    g729::quality::start_quality(meter);
    std::size_t most_held = 0;
    for (std::size_t at = 0; at < input.size(); at += 800) {
        g729::quality::add_quality_input(meter, input.data() + at, std::min<std::size_t>(800, input.size() - at));
        g729::quality::add_quality_decoded(meter, decoded.data() + at, std::min<std::size_t>(800, decoded.size() - at));
        if (at > split) most_held = std::max(most_held, meter.reference.size());
    }
    const g729::quality::quality_figure figure = g729::quality::finish_quality(meter);
    EXPECT_EQ(40, figure.lag);
    EXPECT_LT(most_held, std::size_t{1} << 17);
    // Perfect in the first minute, misaligned after it.
    EXPECT_LT(figure.snr_db, 34.0);
    EXPECT_GT(figure.snr_db, 20.0);
}

}  // namespace
