// What decoded audio shows, a frame at a time: seconds concealed and of comfort noise, the longest
// silence, and the bounded waveform (min and max per bin) and spectrogram (band power per column)
// that the report draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/analysis/bounded_series.h"
#include "tools/media/coded_frame.h"

namespace g729::tools::analysis {

inline constexpr std::size_t spectrogram_bands = 64;  // 62.5 Hz each, 0 to 4000 Hz
inline constexpr double spectrogram_db_min = -90.0;
inline constexpr double spectrogram_db_max = 0.0;
// A frame whose level is below this (dB against full scale) counts as silence.
inline constexpr double silence_dbfs = -50.0;

struct waveform_bin {
    float min = 0.0f;
    float max = 0.0f;
    bool empty = true;

    void merge(const waveform_bin& other);
};

struct spectrogram_column {
    std::array<float, spectrogram_bands> power{};  // mean band power, full scale sine = 0.5
    std::uint32_t count = 0;                       // columns averaged

    void merge(const spectrogram_column& other);
};

struct audio_summary {
    std::size_t frames = 0;
    std::size_t concealed = 0;      // missing frames (lost, late, damaged)
    std::size_t comfort_noise = 0;  // SID and untransmitted frames
    std::size_t silence_run = 0;
    std::size_t longest_silence = 0;  // frames
    bounded_series<waveform_bin> waveform;
    bounded_series<spectrogram_column> spectrogram;
    std::array<float, 160> column_samples{};  // a 20 ms column being filled
    std::size_t column_fill = 0;
};

void start_audio_summary(audio_summary& summary);
// One decoded frame (80 samples) and the kind of coded frame it came from.
void add_frame(audio_summary& summary, frame_kind kind, const std::int16_t* samples);

// A column's bands as bytes, 0..255 over db_min..db_max.
[[nodiscard]] std::array<std::uint8_t, spectrogram_bands> column_bytes(const spectrogram_column& column);

}  // namespace g729::tools::analysis
