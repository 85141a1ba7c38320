// The two on-the-wire frame kinds: the 80-bit speech frame and the 15-bit SID frame.
#pragma once

#include <cstdint>

#include "codec/common/codec_params.h"

namespace g729 {

// Writes 10 bytes for a speech frame, 2 for a SID frame and nothing for any other type;
// returns the number of bytes written.
[[nodiscard]] int pack_frame(const codec_params& params, std::uint8_t* bytes);

// frame_type 1 reads 10 bytes, 2 reads 2 bytes; 0 (or any other value) marks a missing frame and
// reads nothing.
[[nodiscard]] received_params unpack_frame(const std::uint8_t* bytes, int frame_type);

[[nodiscard]] int pitch_parity(int p1);
[[nodiscard]] int check_pitch_parity(int p1, int p0);

}  // namespace g729
