/*
 * Scores decoded speech against the high-passed input, either over whole vectors or as both
 * signals stream through a quality_meter. Input passes through filter_frames into the meter's
 * reference, decoded audio is appended as it comes, and align_when_ready holds back all measuring
 * until the lag is known. From then on measure_ready scores each segment and spectrum frame once
 * both signals reach its end, and trims what has been used. segmental_snr and
 * log_spectral_distance form the same sums over whole vectors with the same helpers. A meter takes
 * start_quality first, then input and decoded pieces in any order, and finish_quality last.
 */
#include "quality/quality.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "codec/common/codec_params.h"

namespace g729::quality {

namespace {

constexpr double pi = 3.14159265358979323846;
// Both ends count: bins 2 to 72 make 71.
constexpr int spectrum_bins = quality_spectrum_last_bin - quality_spectrum_first_bin + 1;
// Consumed samples are dropped from the meter's buffers once this many have gathered.
constexpr std::size_t meter_trim = 1 << 16;

// Samples from start on that the reference and the decoded audio delayed by lag both have; none for
// a negative lag, which would mean audio decoded before it was heard.
std::size_t overlap_of(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded, int lag)
{
    if (lag < 0 || static_cast<std::size_t>(lag) >= decoded.size()) {
        return 0;
    }
    // With 1000 samples of each signal and a lag of 40, the decoded audio has 960 left after the
    // lag, so 960 is the overlap.
    return std::min(reference.size(), decoded.size() - static_cast<std::size_t>(lag));
}

double energy_of(const double* x, int length)
{
    double energy = 0.0;
    for (int n = 0; n < length; ++n) {
        energy += x[n] * x[n];
    }
    return energy;
}

bool is_speech(double energy, int length)
{
    // Compares the energy with length times the squared RMS threshold, which spares a division and
    // a root: 80 samples need 80 * 100 * 100 = 800000, and exactly that much counts as speech.
    return energy >= length * quality_speech_rms * quality_speech_rms;
}

// The SNR of one segment, clamped; false when the reference has no speech there.
bool segment_snr_db(const double* reference, const std::int16_t* decoded, double& db)
{
    const double signal = energy_of(reference, quality_segment_length);
    if (!is_speech(signal, quality_segment_length)) {
        return false;
    }
    double error = 0.0;
    for (int n = 0; n < quality_segment_length; ++n) {
        // The decoded samples are taken as they are, with no gain matching, so a difference in
        // level counts as error too.
        const double d = reference[n] - decoded[n];
        error += d * d;
    }
    // The tiny offset gives a perfect segment the ceiling rather than a division by zero.
    db = std::min(quality_snr_ceiling_db, std::max(quality_snr_floor_db, 10.0 * std::log10(signal / (error + 1e-9))));
    return true;
}

// One real transform of a spectrum frame's length, planned once; executing a plan on other arrays is
// safe from any thread, planning is not.
struct spectrum_transform {
    fftw_plan plan = nullptr;
    std::array<double, quality_spectrum_length> window{};

    spectrum_transform()
    {
        // These arrays serve only to make the plan; each call brings its own. FFTW_UNALIGNED is
        // what allows the plan to run on stack arrays of any alignment. A real transform of 160
        // samples yields 81 complex bins.
        std::array<double, quality_spectrum_length> in{};
        std::array<fftw_complex, quality_spectrum_length / 2 + 1> out{};
        plan = fftw_plan_dft_r2c_1d(quality_spectrum_length, in.data(), out.data(), FFTW_ESTIMATE | FFTW_UNALIGNED);
        for (int n = 0; n < quality_spectrum_length; ++n) {
            // The half-sample offset makes the window symmetric, window[0] equal to window[159],
            // and keeps both ends just above zero.
            window[n] = 0.5 - 0.5 * std::cos(2.0 * pi * (n + 0.5) / quality_spectrum_length);
        }
    }
};

const spectrum_transform& transform()
{
    // A local static is initialised once even when several threads arrive together, which keeps
    // the planning to a single thread.
    static const spectrum_transform instance;
    return instance;
}

// Power in dB of the measured bins of a Hann-windowed frame, with 1 added so that silence stays finite.
template <typename Sample>
void power_spectrum_db(const Sample* frame, std::array<double, spectrum_bins>& db)
{
    const spectrum_transform& t = transform();
    std::array<double, quality_spectrum_length> in{};
    std::array<fftw_complex, quality_spectrum_length / 2 + 1> out{};
    for (int n = 0; n < quality_spectrum_length; ++n) {
        in[n] = t.window[n] * static_cast<double>(frame[n]);
    }
    fftw_execute_dft_r2c(t.plan, in.data(), out.data());
    for (int k = quality_spectrum_first_bin; k <= quality_spectrum_last_bin; ++k) {
        const double re = out[k][0];
        const double im = out[k][1];
        // Bin 2 lands in db[0] and bin 72 in db[70].
        db[k - quality_spectrum_first_bin] = 10.0 * std::log10(re * re + im * im + 1.0);
    }
}

// The RMS spectral difference of one frame; false when the reference has no speech there.
bool frame_distance_db(const double* reference, const std::int16_t* decoded, double& distance)
{
    // Only the reference is tested. Where it has speech and the decoded audio is silent, the frame
    // still counts, with a large distance.
    if (!is_speech(energy_of(reference, quality_spectrum_length), quality_spectrum_length)) {
        return false;
    }
    std::array<double, spectrum_bins> input{};
    std::array<double, spectrum_bins> output{};
    power_spectrum_db(reference, input);
    power_spectrum_db(decoded, output);
    double squares = 0.0;
    for (int k = 0; k < spectrum_bins; ++k) {
        const double d = input[k] - output[k];
        squares += d * d;
    }
    distance = std::sqrt(squares / spectrum_bins);
    return true;
}

// Moves whole frames from unfiltered through the high-pass filter into reference. The filter state
// lives in the meter and carries over between calls, so the way the input is cut into pieces does
// not change the result. With last set, a short final block is filtered too.
void filter_frames(quality_meter& meter, bool last)
{
    std::size_t start = 0;
    while (meter.unfiltered.size() - start >= static_cast<std::size_t>(frame_length) ||
           (last && start < meter.unfiltered.size())) {
        const auto length = static_cast<int>(std::min<std::size_t>(frame_length, meter.unfiltered.size() - start));
        double block[frame_length];
        for (int n = 0; n < length; ++n) block[n] = meter.unfiltered[start + static_cast<std::size_t>(n)];
        preprocess(meter.filter, block, length);
        meter.reference.insert(meter.reference.end(), block, block + length);
        start += static_cast<std::size_t>(length);
    }
    // Erased once after the loop, as erasing frame by frame would shift the remaining samples each
    // time.
    meter.unfiltered.erase(meter.unfiltered.begin(), meter.unfiltered.begin() + static_cast<std::ptrdiff_t>(start));
}

// Measures every segment and frame that both signals now cover, then drops what no later one needs.
void measure_ready(quality_meter& meter)
{
    // Positions such as next_segment count from the start of the stream, while the vectors hold
    // only what follows base. Adding base gives the stream position where each signal ends for
    // now.
    const std::size_t reference_end = meter.base + meter.reference.size();
    const std::size_t decoded_end = meter.base + meter.decoded.size();
    const auto lag = static_cast<std::size_t>(meter.lag);
    // The decoded signal has to reach lag samples further than the reference: at lag 40 the
    // segment 0..80 waits for 80 reference and 120 decoded samples.
    auto covered = [&](std::size_t start, int length) {
        const std::size_t end = start + static_cast<std::size_t>(length);
        return end <= reference_end && end + lag <= decoded_end;
    };
    while (covered(meter.next_segment, quality_segment_length)) {
        double db = 0.0;
        // Turns the stream position into an index: with base 65600 and next_segment 65680 the
        // segment starts at reference[80] and decoded[80 + lag].
        const std::size_t at = meter.next_segment - meter.base;
        if (segment_snr_db(meter.reference.data() + at, meter.decoded.data() + at + lag, db)) {
            meter.snr_sum += db;
            ++meter.segments;
        } else {
            ++meter.skipped;
        }
        meter.next_segment += quality_segment_length;
    }
    while (covered(meter.next_frame, quality_spectrum_length)) {
        double distance = 0.0;
        const std::size_t at = meter.next_frame - meter.base;
        if (frame_distance_db(meter.reference.data() + at, meter.decoded.data() + at + lag, distance)) {
            meter.distance_sum += distance;
            ++meter.frames;
        }
        // Frames overlap by half, 80 of 160 samples, so next_frame usually trails next_segment.
        meter.next_frame += quality_spectrum_length / 2;
    }
    // The earlier of the two positions bounds the trim, since the slower measure still needs the
    // samples from there on.
    const std::size_t needed = std::min(meter.next_segment, meter.next_frame);
    // Waiting until 65536 samples are spent avoids shifting both vectors on every small piece.
    if (needed - meter.base >= meter_trim) {
        const std::size_t drop = needed - meter.base;
        meter.reference.erase(meter.reference.begin(), meter.reference.begin() + static_cast<std::ptrdiff_t>(drop));
        // Both vectors lose the same number of samples, so one base serves both and the lag
        // between their indices stays the same.
        meter.decoded.erase(meter.decoded.begin(),
                            meter.decoded.begin() + static_cast<std::ptrdiff_t>(std::min(drop, meter.decoded.size())));
        meter.base = needed;
    }
}

void align_when_ready(quality_meter& meter, bool last)
{
    // Alignment waits for 480000 reference and 480060 decoded samples, so that each lag up to 60
    // is judged over the full window. At the end of the stream it runs on whatever there is. The
    // lag is set once and then kept.
    if (!meter.aligned && (last || (meter.reference.size() >= quality_alignment_window &&
                                    meter.decoded.size() >= quality_alignment_window + quality_max_lag))) {
        meter.lag = best_alignment_lag(meter.reference, meter.decoded);
        meter.aligned = true;
    }
    if (meter.aligned) {
        // The first call after alignment works through everything buffered so far; later ones
        // handle only what has just become covered.
        measure_ready(meter);
    }
}

}  // namespace

std::vector<double> high_passed_reference(const std::vector<std::int16_t>& input)
{
    // A temporary meter supplies the filter state, so this reference goes through the same steps
    // as a streamed one.
    quality_meter meter;
    start_quality(meter);
    meter.unfiltered = input;
    filter_frames(meter, true);
    return meter.reference;
}

int best_alignment_lag(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded, int min_lag,
                       int max_lag)
{
    min_lag = std::max(min_lag, 0);
    int best = min_lag;
    // Lower than any real correlation, so the first lag is always accepted, even when it
    // correlates negatively. With no overlap every sum is 0 and min_lag is returned.
    double best_correlation = -1e300;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        // Capped at the alignment window. In short signals a larger lag may leave fewer samples to
        // sum.
        const std::size_t overlap = std::min(overlap_of(reference, decoded, lag), quality_alignment_window);
        double correlation = 0.0;
        for (std::size_t n = 0; n < overlap; ++n) {
            correlation += reference[n] * decoded[n + static_cast<std::size_t>(lag)];
        }
        if (correlation > best_correlation) {
            best_correlation = correlation;
            best = lag;
        }
    }
    return best;
}

segmental_snr_result segmental_snr(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded,
                                   int lag)
{
    segmental_snr_result result;
    const std::size_t overlap = overlap_of(reference, decoded, lag);
    double sum_db = 0.0;
    // Only whole segments count: an overlap of 250 gives starts 0, 80 and 160, and the last 10
    // samples are left out.
    for (std::size_t start = 0; start + quality_segment_length <= overlap; start += quality_segment_length) {
        double db = 0.0;
        if (segment_snr_db(reference.data() + start, decoded.data() + start + lag, db)) {
            sum_db += db;
            ++result.segments;
        } else {
            ++result.skipped;
        }
    }
    // Without a speech segment snr_db keeps its default of -100, and there is no division by zero.
    if (result.segments > 0) {
        result.snr_db = sum_db / static_cast<double>(result.segments);
    }
    return result;
}

double log_spectral_distance(const std::vector<double>& reference, const std::vector<std::int16_t>& decoded, int lag)
{
    const std::size_t overlap = overlap_of(reference, decoded, lag);
    double sum = 0.0;
    int frames = 0;
    // Half-overlapping frames, as in measure_ready: an overlap of 400 gives starts 0, 80, 160 and
    // 240.
    for (std::size_t start = 0; start + quality_spectrum_length <= overlap; start += quality_spectrum_length / 2) {
        double distance = 0.0;
        if (frame_distance_db(reference.data() + start, decoded.data() + start + lag, distance)) {
            sum += distance;
            ++frames;
        }
    }
    return frames > 0 ? sum / frames : quality_no_speech_distance_db;
}

void start_quality(quality_meter& meter)
{
    // Replaces the whole meter, so one that was used before starts again with empty buffers, no
    // lag and zero sums.
    meter = quality_meter{};
    meter.filter = second_order_state{};
}

void add_quality_input(quality_meter& meter, const std::int16_t* samples, std::size_t count)
{
    // Filtering comes first, because alignment and measuring look only at reference; an incomplete
    // frame stays in unfiltered for the next piece.
    meter.unfiltered.insert(meter.unfiltered.end(), samples, samples + count);
    filter_frames(meter, false);
    align_when_ready(meter, false);
}

void add_quality_decoded(quality_meter& meter, const std::int16_t* samples, std::size_t count)
{
    meter.decoded.insert(meter.decoded.end(), samples, samples + count);
    align_when_ready(meter, false);
}

quality_figure finish_quality(quality_meter& meter)
{
    // The leftover input has to be filtered before the final alignment and measuring, or its
    // samples would be missing from the reference. Segments and frames that are still not fully
    // covered after this are not scored.
    filter_frames(meter, true);
    align_when_ready(meter, true);
    quality_figure figure;
    figure.lag = meter.lag;
    figure.segments = meter.segments;
    figure.skipped = meter.skipped;
    if (meter.segments > 0) {
        figure.snr_db = meter.snr_sum / static_cast<double>(meter.segments);
    }
    figure.distance_db =
        meter.frames > 0 ? meter.distance_sum / static_cast<double>(meter.frames) : quality_no_speech_distance_db;
    return figure;
}

// Runs the streaming path with one piece of each signal. Nothing is measured while only the input
// is in, because alignment needs decoded audio too.
quality_figure measure_quality(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& decoded)
{
    quality_meter meter;
    start_quality(meter);
    add_quality_input(meter, input.data(), input.size());
    add_quality_decoded(meter, decoded.data(), decoded.size());
    return finish_quality(meter);
}

}  // namespace g729::quality
