/*
 * Runs whole signals through the codec frame by frame, with a loss simulation and a tally that
 * work on the coded frames in between. Encoder and decoder each keep one state for the whole
 * signal, so frames must go through in stream order. Frame n always corresponds to the samples
 * from n * frame_length on, and lost or unsent frames keep their place in the list, which holds
 * the timing.
 */
#include "tools/transcode.h"

#include <memory>
#include <random>

#include "codec/common/codec_params.h"
#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"

namespace g729::tools {

namespace {

// Often enough for a smooth bar, rarely enough to cost nothing: every 100 frames (1 s of audio).
constexpr std::size_t progress_interval = 100;

void report(const progress_callback& progress, std::size_t done, bool last) {
    // An empty callback is skipped, and the last frame is always reported: 250 frames give calls
    // at 100, 200 and 250.
    if (progress && (last || done % progress_interval == 0)) {
        progress(done);
    }
}

frame_kind kind_of_length(int length) {
    switch (length) {
        case speech_frame_bytes:
            return frame_kind::speech;
        case sid_frame_bytes:
            return frame_kind::sid;
        // Any other length, 0 included, means the encoder produced nothing to send for this frame.
        default:
            return frame_kind::untransmitted;
    }
}

}  // namespace

std::vector<coded_frame> encode_samples(const std::vector<std::int16_t>& samples, bool dtx,
                                        const progress_callback& progress) {
    // The state is a few kilobytes of history: keep it off the stack.
    auto state = std::make_unique<encoder_state>();
    encoder_init(*state, dtx ? 1 : 0);
    // Rounds down, so samples after the last whole frame would not be encoded.
    const std::size_t count = samples.size() / frame_length;
    std::vector<coded_frame> frames(count);
    for (std::size_t n = 0; n < count; ++n) {
        const int length = encode_frame(*state, samples.data() + n * frame_length, frames[n].bytes.data());
        frames[n].kind = kind_of_length(length);
        report(progress, n + 1, n + 1 == count);
    }
    return frames;
}

std::vector<std::int16_t> decode_frames(const std::vector<coded_frame>& frames, const progress_callback& progress) {
    auto state = std::make_unique<decoder_state>();
    decoder_init(*state);
    std::vector<std::int16_t> samples(frames.size() * frame_length);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        std::int16_t* out = samples.data() + n * frame_length;
        const int length = payload_length(frames[n]);
        // Frames without payload never reach decode_frame, and one that it rejects is concealed as
        // well. Either way the frame's samples are filled and the output keeps its length.
        if (length == 0 || decode_frame(*state, out, frames[n].bytes.data(), length) != 0) {
            decode_missing_frame(*state, out);
        }
        report(progress, n + 1, n + 1 == frames.size());
    }
    return samples;
}

std::size_t lose_frames(std::vector<coded_frame>& frames, double percent, std::uint32_t seed) {
    // mt19937's raw output is fixed by the C++ standard; the library's distributions are not.
    std::mt19937 generator(seed);
    // The generator yields 0 to 2^32 - 1, so the percentage is scaled to 2^32: 25 gives
    // 1073741824. At 0 no draw is below the threshold, and at 100 every draw is.
    const double threshold = percent / 100.0 * 4294967296.0;
    std::size_t lost = 0;
    for (coded_frame& frame : frames) {
        // One draw per frame, whatever its kind, ties draw n to frame n. With the same seed, a
        // higher percentage therefore loses the same frames plus further ones.
        if (static_cast<double>(generator()) < threshold) {
            frame.kind = frame_kind::missing;
            frame.bytes = {};
            // A frame that was already missing is counted again when drawn.
            ++lost;
        }
    }
    return lost;
}

frame_counts count_frames(const std::vector<coded_frame>& frames) {
    frame_counts counts;
    for (const coded_frame& frame : frames) {
        switch (frame.kind) {
            case frame_kind::speech:
                ++counts.speech;
                break;
            case frame_kind::sid:
                ++counts.sid;
                break;
            case frame_kind::untransmitted:
                ++counts.untransmitted;
                break;
            case frame_kind::missing:
                ++counts.missing;
                break;
        }
    }
    return counts;
}

}  // namespace g729::tools
