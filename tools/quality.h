// Objective quality of decoded speech against the original: segmental SNR after delay alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace g729::tools {

inline constexpr int quality_max_lag = 200;
inline constexpr int quality_segment_length = 80;
inline constexpr double quality_snr_floor_db = -10.0;
inline constexpr double quality_snr_ceiling_db = 35.0;
// Reference segments quieter than this RMS (about -60 dB below full scale) carry no speech to judge.
inline constexpr double quality_silence_rms = 32.0;

// The lag 0..max_lag at which decoded[n + lag] best matches reference[n], by normalised
// cross-correlation over the overlap; the smallest lag wins ties, and 0 is returned when
// either signal is silent.
[[nodiscard]] int best_alignment_lag(const std::vector<std::int16_t>& reference,
                                     const std::vector<std::int16_t>& decoded, int max_lag = quality_max_lag);

struct segmental_snr_result {
    double snr_db = 0.0;         // mean of the clamped per-segment SNRs; 0 when no segment counted
    int lag = 0;                 // samples by which the decoded audio lags the reference
    std::size_t segments = 0;    // segments that counted
    std::size_t skipped = 0;     // near-silent reference segments left out
};

// Segmental SNR over 80-sample segments of the aligned signals, each segment's SNR clamped to
// [-10, 35] dB, skipping near-silent reference segments.
[[nodiscard]] segmental_snr_result segmental_snr(const std::vector<std::int16_t>& reference,
                                                 const std::vector<std::int16_t>& decoded, int lag);
// Aligns first (best_alignment_lag), then measures.
[[nodiscard]] segmental_snr_result aligned_segmental_snr(const std::vector<std::int16_t>& reference,
                                                         const std::vector<std::int16_t>& decoded);

}  // namespace g729::tools
