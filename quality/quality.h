// The objective quality of decoded speech: how closely the codec's output follows its input. One
// definition, used by the round trip's summary and by the encoder's quality test alike.
//
// The codec removes the band below 140 Hz on purpose, so the decoded audio is compared with the input
// after the encoder's own high-pass filter, not with the raw input. The decoded audio lags that
// reference by the codec's 40 samples of lookahead; the lag is found, not assumed, within
// 20..60 samples. Resampling on reading happens before the encoder and keeps time aligned, so no input
// moves the true lag far from 40, while every pitch period the codec can code (20 samples or more)
// puts the neighbouring correlation peaks, 40 - P and 40 + P, at or outside the range: a periodic
// voice cannot pull the alignment a whole period off, as it can with a wide range such as 0..200.
//
// The alignment is searched over the first quality_alignment_window samples only: the lag is a
// property of the codec, not of the file's length, and a bounded search keeps the cost and the
// memory of a long round trip flat. Everything after it is measured as the audio streams past.
//
// Two figures: the segmental SNR over 80-sample segments, which the postfilter's phase changes
// lower, and the log-spectral distance over 20 ms frames, which is blind to them. Both count only
// the parts of the reference that carry speech (RMS 100 or more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/common/signal_filters.h"

namespace g729::quality {

inline constexpr int quality_min_lag = 20;
inline constexpr std::size_t quality_alignment_window = 60 * 8000;  // one minute
inline constexpr int quality_max_lag = 60;
inline constexpr int quality_segment_length = 80;
inline constexpr double quality_snr_floor_db = -10.0;
inline constexpr double quality_snr_ceiling_db = 35.0;
// A reference stretch quieter than this RMS (about -50 dB below full scale) has no speech to judge.
inline constexpr double quality_speech_rms = 100.0;
// Log-spectral distance: 160-sample Hann frames every 80 samples, bins 2..72 of 50 Hz each, the
// 100 Hz to 3.6 kHz the codec means to keep.
inline constexpr int quality_spectrum_length = 160;
inline constexpr int quality_spectrum_first_bin = 2;
inline constexpr int quality_spectrum_last_bin = 72;
// What a measure gives when no part of the reference has speech: figures that fail any bound.
inline constexpr double quality_no_speech_snr_db = -100.0;
inline constexpr double quality_no_speech_distance_db = 100.0;

// The input as the encoder sees it after its high-pass pre-processing.
[[nodiscard]] std::vector<double> high_passed_reference(const std::vector<std::int16_t>& input);

// The lag min_lag..max_lag (none below 0) at which decoded[n + lag] correlates best with reference[n], over the
// samples both have (of the first quality_alignment_window); the smallest lag wins ties.
[[nodiscard]] int best_alignment_lag(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded,
                                     int min_lag = quality_min_lag, int max_lag = quality_max_lag);

struct segmental_snr_result {
    double snr_db = quality_no_speech_snr_db;  // mean of the clamped per-segment SNRs
    std::size_t segments = 0;                  // segments with speech, which count
    std::size_t skipped = 0;                   // segments without speech, left out
};

// Segmental SNR of decoded[n + lag] against reference[n] over whole 80-sample segments that both
// have, each segment's SNR clamped to [-10, 35] dB.
[[nodiscard]] segmental_snr_result segmental_snr(const std::vector<double>& reference,
                                                 const std::vector<std::int16_t>& decoded, int lag);

// Mean over the frames with speech of the RMS difference, in dB, between the power spectra of the
// reference and of the decoded audio delayed by lag.
[[nodiscard]] double log_spectral_distance(const std::vector<double>& reference,
                                           const std::vector<std::int16_t>& decoded, int lag);

struct quality_figure {
    int lag = 0;  // samples by which the decoded audio lags the input
    double snr_db = quality_no_speech_snr_db;
    double distance_db = quality_no_speech_distance_db;
    std::size_t segments = 0;  // of the segmental SNR
    std::size_t skipped = 0;
};

// All of the above on the raw input and its decoded audio: high-pass the input, align, measure.
[[nodiscard]] quality_figure measure_quality(const std::vector<std::int16_t>& input,
                                             const std::vector<std::int16_t>& decoded);

// The same measure fed a piece at a time, in any pieces, holding no more than the alignment window
// and a frame of each signal once the lag is found: for round trips of any length.
struct quality_meter {
    second_order_state filter{};
    std::vector<std::int16_t> unfiltered;  // input not yet a whole frame, filtered frame by frame
    std::vector<double> reference;         // high-passed input from sample base on
    std::vector<std::int16_t> decoded;     // decoded audio from sample base on
    std::size_t base = 0;
    bool aligned = false;
    int lag = 0;
    std::size_t next_segment = 0;  // first sample of the next segment, and of the next spectrum frame
    std::size_t next_frame = 0;
    double snr_sum = 0.0;
    std::size_t segments = 0;
    std::size_t skipped = 0;
    double distance_sum = 0.0;
    std::size_t frames = 0;
};

void start_quality(quality_meter& meter);
void add_quality_input(quality_meter& meter, const std::int16_t* samples, std::size_t count);
void add_quality_decoded(quality_meter& meter, const std::int16_t* samples, std::size_t count);
[[nodiscard]] quality_figure finish_quality(quality_meter& meter);

}  // namespace g729::quality
