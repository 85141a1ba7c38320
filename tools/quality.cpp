#include "tools/quality.h"

#include <algorithm>
#include <cmath>

namespace g729::tools {

int best_alignment_lag(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded,
                       int max_lag) {
    int best_lag = 0;
    double best_score = 0.0;
    for (int lag = 0; lag <= max_lag; ++lag) {
        const auto shift = static_cast<std::size_t>(lag);
        if (shift >= decoded.size()) {
            break;
        }
        const std::size_t overlap = std::min(reference.size(), decoded.size() - shift);
        double cross = 0.0;
        double energy_ref = 0.0;
        double energy_dec = 0.0;
        for (std::size_t n = 0; n < overlap; ++n) {
            const double r = reference[n];
            const double d = decoded[n + shift];
            cross += r * d;
            energy_ref += r * r;
            energy_dec += d * d;
        }
        if (energy_ref <= 0.0 || energy_dec <= 0.0) {
            continue;
        }
        const double score = cross / std::sqrt(energy_ref * energy_dec);
        if (score > best_score) {
            best_score = score;
            best_lag = lag;
        }
    }
    return best_lag;
}

segmental_snr_result segmental_snr(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded,
                                   int lag) {
    segmental_snr_result result;
    result.lag = lag;
    const auto shift = static_cast<std::size_t>(std::max(lag, 0));
    if (shift >= decoded.size()) {
        return result;
    }
    const std::size_t overlap = std::min(reference.size(), decoded.size() - shift);
    const double silence_energy = quality_silence_rms * quality_silence_rms * quality_segment_length;
    double sum_db = 0.0;
    for (std::size_t start = 0; start + quality_segment_length <= overlap; start += quality_segment_length) {
        double signal = 0.0;
        double noise = 0.0;
        for (std::size_t n = start; n < start + quality_segment_length; ++n) {
            const double r = reference[n];
            const double e = r - decoded[n + shift];
            signal += r * r;
            noise += e * e;
        }
        if (signal < silence_energy) {
            ++result.skipped;
            continue;
        }
        const double db = noise > 0.0 ? 10.0 * std::log10(signal / noise) : quality_snr_ceiling_db;
        sum_db += std::clamp(db, quality_snr_floor_db, quality_snr_ceiling_db);
        ++result.segments;
    }
    if (result.segments > 0) {
        result.snr_db = sum_db / static_cast<double>(result.segments);
    }
    return result;
}

segmental_snr_result aligned_segmental_snr(const std::vector<std::int16_t>& reference,
                                           const std::vector<std::int16_t>& decoded) {
    return segmental_snr(reference, decoded, best_alignment_lag(reference, decoded));
}

}  // namespace g729::tools
