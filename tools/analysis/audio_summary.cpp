/*
 * Builds a running picture of decoded audio. Each frame updates the counters and the silence run,
 * adds its extremes to the waveform and its samples to a 20 ms column; a full column is turned
 * into band powers that join the spectrogram. Both series merge neighbouring bins as the audio
 * grows, which is what the merge methods serve. A summary has to be started before its first
 * frame, because the start sets the bin widths.
 */
#include "tools/analysis/audio_summary.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace g729::tools::analysis {

namespace {

constexpr double waveform_bin_s = 0.01;
constexpr double column_s = 0.02;
constexpr std::size_t fft_size = 2 * spectrogram_bands;  // 128 samples: 62.5 Hz a bin at 8 kHz
constexpr double pi = 3.14159265358979323846;

// In-place radix-2 transform of fft_size points.
void transform(std::array<std::complex<double>, fft_size>& x)
{
    // Bit-reversed order first, as the butterflies below need: j counts with its carry running
    // from the top bit down, so i = 1 pairs with 64 and i = 2 with 32. The i < j test swaps a pair
    // once; a second swap would undo it. This needs a power-of-two fft_size.
    for (std::size_t i = 1, j = 0; i < fft_size; ++i) {
        std::size_t bit = fft_size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= fft_size; length <<= 1) {
        const double angle = -2.0 * pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < fft_size; i += length) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = x[i + k];
                const std::complex<double> v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The band powers of a column: a Hann window over its middle fft_size samples.
spectrogram_column analyse_column(const std::array<float, 160>& samples)
{
    std::array<std::complex<double>, fft_size> x{};
    const std::size_t offset = (samples.size() - fft_size) / 2;
    double window_power = 0.0;
    for (std::size_t n = 0; n < fft_size; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / static_cast<double>(fft_size));
        window_power += w;
        x[n] = samples[offset + n] * w;
    }
    transform(x);
    spectrogram_column column;
    column.count = 1;
    // Scaled so that a full-scale sine in one band reads about 0 dB.
    const double scale = 2.0 / window_power;
    for (std::size_t k = 0; k < spectrogram_bands; ++k) {
        column.power[k] = static_cast<float>(std::norm(x[k] * scale));
    }
    return column;
}

}  // namespace

void waveform_bin::merge(const waveform_bin& other)
{
    // An empty bin's zeros are placeholders; letting them in would stretch the range of a signal
    // that stays on one side of zero.
    if (other.empty) return;
    min = empty ? other.min : std::min(min, other.min);
    max = empty ? other.max : std::max(max, other.max);
    empty = false;
}

void spectrogram_column::merge(const spectrogram_column& other)
{
    const std::uint32_t total = count + other.count;
    if (total == 0) return;
    for (std::size_t k = 0; k < spectrogram_bands; ++k) {
        // Weighting by count keeps this a plain mean over the columns: 3 columns merged with 1
        // give (3a + b) / 4.
        power[k] = (power[k] * static_cast<float>(count) + other.power[k] * static_cast<float>(other.count)) /
                   static_cast<float>(total);
    }
    count = total;
}

void start_audio_summary(audio_summary& summary)
{
    summary = audio_summary{};
    start_series(summary.waveform, waveform_bin_s);
    start_series(summary.spectrogram, column_s);
}

void add_frame(audio_summary& summary, frame_kind kind, const std::int16_t* samples)
{
    const double t = static_cast<double>(summary.frames) * (frame_length / 8000.0);
    ++summary.frames;
    summary.concealed += kind == frame_kind::missing ? 1 : 0;
    summary.comfort_noise += kind == frame_kind::sid || kind == frame_kind::untransmitted ? 1 : 0;

    double energy = 0.0;
    waveform_bin bin;
    for (int n = 0; n < frame_length; ++n) {
        const float value = static_cast<float>(samples[n]) / 32768.0f;
        energy += static_cast<double>(value) * value;
        bin.min = n == 0 ? value : std::min(bin.min, value);
        bin.max = n == 0 ? value : std::max(bin.max, value);
        summary.column_samples[summary.column_fill++] = value;
    }
    bin.empty = false;
    if (waveform_bin* into = bin_at(summary.waveform, t)) into->merge(bin);

    // The 1e-12 keeps the logarithm finite: a frame of zeros reads -120 dB and counts as silence.
    const double level = 10.0 * std::log10(energy / frame_length + 1e-12);
    summary.silence_run = level < silence_dbfs ? summary.silence_run + 1 : 0;
    summary.longest_silence = std::max(summary.longest_silence, summary.silence_run);

    if (summary.column_fill == summary.column_samples.size()) {
        const double column_start = t - frame_length / 8000.0;
        // The small offset guards the bin edge: 0.03 - 0.01 comes out just under 0.02 in doubles
        // and would put the second column into the first bin.
        if (spectrogram_column* into = bin_at(summary.spectrogram, column_start + 1e-9)) {
            into->merge(analyse_column(summary.column_samples));
        }
        summary.column_fill = 0;
    }
}

std::array<std::uint8_t, spectrogram_bands> column_bytes(const spectrogram_column& column)
{
    std::array<std::uint8_t, spectrogram_bands> bytes{};
    for (std::size_t k = 0; k < spectrogram_bands; ++k) {
        // Zero power becomes -200 dB and clamps to byte 0; a power of 0.001 is -30 dB, two thirds
        // up the range, so byte 170.
        const double db = 10.0 * std::log10(static_cast<double>(column.power[k]) + 1e-20);
        const double unit = (db - spectrogram_db_min) / (spectrogram_db_max - spectrogram_db_min);
        bytes[k] = static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
    }
    return bytes;
}

}  // namespace g729::tools::analysis
