/*
 * Scores decoded speech against its input. The input is first passed through the encoder's own
 * preprocessing, so the codec is not charged for that filtering. One lag is then found by
 * correlation, and both measures, segmental SNR and log spectral distance, use it to pair
 * reference[n] with decoded[n + lag]. Both look only at the overlap of the two signals and leave
 * out stretches where the reference is too quiet.
 */
#include "tools/quality.h"

#include <algorithm>
#include <cmath>

#include "codec/common/codec_params.h"
#include "codec/common/signal_filters.h"

namespace g729::tools {

namespace {

constexpr double pi = 3.14159265358979323846;

// Samples from start on that the reference and the decoded audio delayed by lag both have; none for
// a negative lag, which would mean audio decoded before it was heard.
std::size_t overlap_of(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded, int lag) {
    // Checked before the subtraction below, which would otherwise wrap. With 1000 samples in each
    // signal and a lag of 40, 960 overlap.
    if (lag < 0 || static_cast<std::size_t>(lag) >= decoded.size()) {
        return 0;
    }
    return std::min(reference.size(), decoded.size() - static_cast<std::size_t>(lag));
}

// The caller must make sure that start + length stays within x.
double energy_of(const std::vector<double>& x, std::size_t start, int length) {
    double energy = 0.0;
    for (int n = 0; n < length; ++n) {
        energy += x[start + n] * x[start + n];
    }
    return energy;
}

bool is_speech(double energy, int length) {
    // Compares the RMS with the threshold without a division or root: energy / length >= rms *
    // rms, with both sides multiplied by length.
    return energy >= length * quality_speech_rms * quality_speech_rms;
}

// Both end bins are measured, hence the 1.
constexpr int spectrum_bins = quality_spectrum_last_bin - quality_spectrum_first_bin + 1;

// Hann-windowed cosines and sines of the measured bins, row by row.
struct spectrum_basis {
    std::vector<double> cosines;
    std::vector<double> sines;
};

// Tabulates window times cosine and sine once, so that each bin's power later costs just two dot
// products.
spectrum_basis make_spectrum_basis() {
    constexpr int length = quality_spectrum_length;
    spectrum_basis basis;
    basis.cosines.resize(static_cast<std::size_t>(spectrum_bins) * length);
    basis.sines.resize(basis.cosines.size());
    for (int k = quality_spectrum_first_bin; k <= quality_spectrum_last_bin; ++k) {
        const std::size_t row = static_cast<std::size_t>(k - quality_spectrum_first_bin) * length;
        for (int n = 0; n < length; ++n) {
            // The half-sample shift makes the window symmetric over the frame and keeps its end
            // samples above zero.
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * (n + 0.5) / length);
            basis.cosines[row + n] = window * std::cos(2.0 * pi * k * n / length);
            basis.sines[row + n] = window * std::sin(2.0 * pi * k * n / length);
        }
    }
    return basis;
}

// Power in dB of bin k of the frame, with 1 added so that silence stays finite.
template <typename Sample>
double power_db(const spectrum_basis& basis, const Sample& sample, int k) {
    // Rows start at the first measured bin, so k must lie between the first and last bins; another
    // value would index outside the tables.
    const std::size_t row = static_cast<std::size_t>(k - quality_spectrum_first_bin) * quality_spectrum_length;
    double re = 0.0;
    double im = 0.0;
    for (int n = 0; n < quality_spectrum_length; ++n) {
        re += basis.cosines[row + n] * sample(n);
        im += basis.sines[row + n] * sample(n);
    }
    // An all-zero frame gives log10(1), which is 0 dB.
    return 10.0 * std::log10(re * re + im * im + 1.0);
}

}  // namespace

std::vector<double> high_passed_reference(const std::vector<std::int16_t>& input) {
    std::vector<double> reference(input.begin(), input.end());
    // Set up once, outside the loop, because the filter's history must carry over from frame to
    // frame.
    second_order_state state{};
    // Frame by frame as the encoder filters; a last partial frame is filtered too.
    for (std::size_t start = 0; start < reference.size(); start += frame_length) {
        const auto length = static_cast<int>(std::min<std::size_t>(frame_length, reference.size() - start));
        preprocess(state, reference.data() + start, length);
    }
    return reference;
}

int best_alignment_lag(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded, int min_lag,
                       int max_lag) {
    // Negative lags have no overlap, so the search starts at 0 or later. If max_lag is below that,
    // the loop does not run and this start is returned.
    min_lag = std::max(min_lag, 0);
    int best = min_lag;
    double best_correlation = -1e300;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        const std::size_t overlap = overlap_of(reference, decoded, lag);
        double correlation = 0.0;
        for (std::size_t n = 0; n < overlap; ++n) {
            // A plain sum of products, not divided by energy or overlap length.
            correlation += reference[n] * decoded[n + lag];
        }
        // Strictly greater, so the smallest lag wins a tie; if either signal is all zeros, every
        // lag scores 0 and the first one stays.
        if (correlation > best_correlation) {
            best_correlation = correlation;
            best = lag;
        }
    }
    return best;
}

segmental_snr_result segmental_snr(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded,
                                   int lag) {
    segmental_snr_result result;
    const std::size_t overlap = overlap_of(reference, decoded, lag);
    double sum_db = 0.0;
    // Only whole segments count: an overlap of 200 samples gives segments at 0 and 80, and the
    // last 40 samples are ignored.
    for (std::size_t start = 0; start + quality_segment_length <= overlap; start += quality_segment_length) {
        const double signal = energy_of(reference, start, quality_segment_length);
        if (!is_speech(signal, quality_segment_length)) {
            ++result.skipped;
            continue;
        }
        double error = 0.0;
        for (int n = 0; n < quality_segment_length; ++n) {
            const double d = reference[start + n] - decoded[start + n + lag];
            error += d * d;
        }
        // The tiny offset gives a perfect segment the ceiling rather than a division by zero.
        const double db = 10.0 * std::log10(signal / (error + 1e-9));
        // Clamping each segment keeps a few extreme ones from ruling the mean: segments of 50 and
        // 5 dB average (35 + 5) / 2 = 20 dB.
        sum_db += std::min(quality_snr_ceiling_db, std::max(quality_snr_floor_db, db));
        ++result.segments;
    }
    // Without a counted segment snr_db keeps its default of 0, so read it together with segments.
    if (result.segments > 0) {
        result.snr_db = sum_db / static_cast<double>(result.segments);
    }
    return result;
}

double log_spectral_distance(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded, int lag) {
    // Built on the first call and shared by later ones, as it depends on constants alone.
    static const spectrum_basis basis = make_spectrum_basis();
    const std::size_t overlap = overlap_of(reference, decoded, lag);
    double sum = 0.0;
    int frames = 0;
    // Frames advance by half their length, so samples that the window fades at one frame's edge
    // weigh fully near the middle of the next.
    for (std::size_t start = 0; start + quality_spectrum_length <= overlap; start += quality_spectrum_length / 2) {
        if (!is_speech(energy_of(reference, start, quality_spectrum_length), quality_spectrum_length)) {
            continue;
        }
        const auto input = [&](int n) { return reference[start + n]; };
        const auto output = [&](int n) { return static_cast<double>(decoded[start + n + lag]); };
        double squares = 0.0;
        for (int k = quality_spectrum_first_bin; k <= quality_spectrum_last_bin; ++k) {
            const double d = power_db(basis, input, k) - power_db(basis, output, k);
            squares += d * d;
        }
        // Root mean square over the bins, in dB: a decoded spectrum 3 dB off in every bin gives 3.
        // The sign of the deviation is lost.
        sum += std::sqrt(squares / spectrum_bins);
        ++frames;
    }
    // With no speech frame there is nothing to average, so a fixed figure stands in.
    return frames > 0 ? sum / frames : quality_no_speech_distance_db;
}

quality_figure measure_quality(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& decoded) {
    const std::vector<double> reference = high_passed_reference(input);
    quality_figure figure;
    // The lag has to be known first, since both measures below take it.
    figure.lag = best_alignment_lag(reference, decoded);
    const segmental_snr_result snr = segmental_snr(reference, decoded, figure.lag);
    figure.snr_db = snr.snr_db;
    figure.segments = snr.segments;
    figure.skipped = snr.skipped;
    figure.distance_db = log_spectral_distance(reference, decoded, figure.lag);
    return figure;
}

}  // namespace g729::tools
