#include "tools/coding/library_coding.h"

#include <new>

#include "tools/media/coded_frame.h"

namespace g729::tools {

namespace {

// Often enough for a smooth bar, rarely enough to cost nothing: every 100 frames (1 s of audio).
constexpr std::size_t progress_interval = 100;

void report(const progress_callback& progress, std::size_t done, bool last)
{
    if (progress && (last || done % progress_interval == 0)) {
        progress(done);
    }
}

frame_kind kind_of_length(int length)
{
    switch (length) {
        case G729_SPEECH_FRAME_BYTES:
            return frame_kind::speech;
        case G729_SID_FRAME_BYTES:
            return frame_kind::sid;
        default:
            return frame_kind::untransmitted;
    }
}

}  // namespace

// The codec's calls fail only on arguments this file never passes, or when create finds no memory.
void start_encoder(frame_encoder& encoder, bool dtx)
{
    encoder.state.reset(g729_encoder_create(dtx ? G729_DTX : 0u, nullptr));
    if (!encoder.state) throw std::bad_alloc();
}

coded_frame encode_next(frame_encoder& encoder, const std::int16_t* samples)
{
    coded_frame frame;
    const int length = g729_encode(encoder.state.get(), samples, frame.bytes.data(), G729_MAX_FRAME_BYTES);
    frame.kind = kind_of_length(length);
    return frame;
}

void start_decoder(frame_decoder& decoder)
{
    decoder.state.reset(g729_decoder_create(0u, nullptr));
    if (!decoder.state) throw std::bad_alloc();
}

void decode_next(frame_decoder& decoder, const coded_frame& frame, std::int16_t* out)
{
    const int length = payload_length(frame);
    if (length == 0 || g729_decode(decoder.state.get(), frame.bytes.data(), length, out) != G729_FRAME_SAMPLES) {
        (void)g729_decode_missing(decoder.state.get(), out);
    }
}

void start_loss(frame_loss& loss, double percent, std::uint32_t seed)
{
    // mt19937's raw output is fixed by the C++ standard; the library's distributions are not.
    loss.generator.seed(seed);
    loss.threshold = percent / 100.0 * 4294967296.0;
}

bool apply_loss(frame_loss& loss, coded_frame& frame)
{
    if (static_cast<double>(loss.generator()) < loss.threshold) {
        frame.kind = frame_kind::missing;
        frame.bytes = {};
        return true;
    }
    return false;
}

std::vector<coded_frame> encode_samples(const std::vector<std::int16_t>& samples, bool dtx,
                                        const progress_callback& progress)
{
    frame_encoder encoder;
    start_encoder(encoder, dtx);
    const std::size_t count = samples.size() / frame_length;
    std::vector<coded_frame> frames(count);
    for (std::size_t n = 0; n < count; ++n) {
        frames[n] = encode_next(encoder, samples.data() + n * frame_length);
        report(progress, n + 1, n + 1 == count);
    }
    return frames;
}

std::vector<std::int16_t> decode_frames(const std::vector<coded_frame>& frames, const progress_callback& progress)
{
    frame_decoder decoder;
    start_decoder(decoder);
    std::vector<std::int16_t> samples(frames.size() * frame_length);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        decode_next(decoder, frames[n], samples.data() + n * frame_length);
        report(progress, n + 1, n + 1 == frames.size());
    }
    return samples;
}

std::size_t lose_frames(std::vector<coded_frame>& frames, double percent, std::uint32_t seed)
{
    frame_loss loss;
    start_loss(loss, percent, seed);
    std::size_t lost = 0;
    for (coded_frame& frame : frames) {
        lost += apply_loss(loss, frame) ? 1 : 0;
    }
    return lost;
}

void count_frame(frame_counts& counts, const coded_frame& frame)
{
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

frame_counts count_frames(const std::vector<coded_frame>& frames)
{
    frame_counts counts;
    for (const coded_frame& frame : frames) {
        count_frame(counts, frame);
    }
    return counts;
}

}  // namespace g729::tools
