// The transcoder's only contact with the codec library: an encoder and a decoder a frame at a time,
// frame loss, and the whole-signal conveniences built on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "g729/g729.h"
#include "tools/media/coded_frame.h"

namespace g729::tools {

// The codec's states are a few kilobytes of history each: held on the heap, made once per stream.
struct frame_encoder {
    std::unique_ptr<g729_encoder, void (*)(g729_encoder*)> state{nullptr, g729_encoder_destroy};
};

struct frame_decoder {
    std::unique_ptr<g729_decoder, void (*)(g729_decoder*)> state{nullptr, g729_decoder_destroy};
};

void start_encoder(frame_encoder& encoder, bool dtx);
// Codes 80 samples.
[[nodiscard]] coded_frame encode_next(frame_encoder& encoder, const std::int16_t* samples);

void start_decoder(frame_decoder& decoder);
// 80 samples into out: speech and SID frames from their bytes, untransmitted and missing ones concealed.
void decode_next(frame_decoder& decoder, const coded_frame& frame, std::int16_t* out);

// Marks frames missing with probability percent/100, drawn from a generator seeded with seed, so that
// the same seed loses the same frames on every platform, in one run or piece by piece.
struct frame_loss {
    std::mt19937 generator;
    double threshold = 0.0;
};

void start_loss(frame_loss& loss, double percent, std::uint32_t seed);
// True when it marked the frame missing.
bool apply_loss(frame_loss& loss, coded_frame& frame);

// Called with the number of frames done so far, now and then, for a progress display.
using progress_callback = std::function<void(std::size_t frames_done)>;

// samples must hold whole 80-sample frames (see pad_to_frames).
[[nodiscard]] std::vector<coded_frame> encode_samples(const std::vector<std::int16_t>& samples, bool dtx,
                                                      const progress_callback& progress = {});

[[nodiscard]] std::vector<std::int16_t> decode_frames(const std::vector<coded_frame>& frames,
                                                      const progress_callback& progress = {});

// Returns how many frames it marked.
std::size_t lose_frames(std::vector<coded_frame>& frames, double percent, std::uint32_t seed);

struct frame_counts {
    std::size_t speech = 0;
    std::size_t sid = 0;
    std::size_t untransmitted = 0;
    std::size_t missing = 0;

    [[nodiscard]] std::size_t total() const
    {
        return speech + sid + untransmitted + missing;
    }
};

void count_frame(frame_counts& counts, const coded_frame& frame);
[[nodiscard]] frame_counts count_frames(const std::vector<coded_frame>& frames);

}  // namespace g729::tools
