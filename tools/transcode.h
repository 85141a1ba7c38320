// The transcoder's work on whole signals through the codec library: encode, lose frames, decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/bitstream_files.h"

namespace g729::tools {

// Called with the number of frames done so far, now and then, for a progress display.
using progress_callback = std::function<void(std::size_t frames_done)>;

// samples must hold whole 80-sample frames (see pad_to_frames).
[[nodiscard]] std::vector<coded_frame> encode_samples(const std::vector<std::int16_t>& samples, bool dtx,
                                                      const progress_callback& progress = {});

// Speech and SID frames are decoded from their bytes; untransmitted and missing frames are concealed.
[[nodiscard]] std::vector<std::int16_t> decode_frames(const std::vector<coded_frame>& frames,
                                                      const progress_callback& progress = {});

// Marks each frame missing with probability percent/100, drawn from a generator seeded with seed, so
// that the same seed loses the same frames on every platform. Returns how many frames it marked.
std::size_t lose_frames(std::vector<coded_frame>& frames, double percent, std::uint32_t seed);

struct frame_counts {
    std::size_t speech = 0;
    std::size_t sid = 0;
    std::size_t untransmitted = 0;
    std::size_t missing = 0;

    [[nodiscard]] std::size_t total() const { return speech + sid + untransmitted + missing; }
};

[[nodiscard]] frame_counts count_frames(const std::vector<coded_frame>& frames);

}  // namespace g729::tools
