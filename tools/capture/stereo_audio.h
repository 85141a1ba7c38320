// The two directions of a call as one stereo file, left the first stream and right the second, each
// side decoded first into an unnamed temporary file so that neither is ever held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/media/audio_writer.h"

namespace g729::tools::capture {

struct call_side {
    std::FILE* file = nullptr;  // its 8000 Hz samples, machine order; owned
    std::size_t samples = 0;
    std::size_t offset = 0;  // samples of silence before it (its start against the earlier side)
};

[[nodiscard]] bool open_call_side(call_side& side, std::string& error);
[[nodiscard]] bool append_call_side(call_side& side, const std::int16_t* samples, std::size_t count,
                                    std::string& error);
void close_call_side(call_side& side);

// Writes both sides interleaved through writer (opened for two channels), a piece at a time; the
// shorter side is filled with silence.
[[nodiscard]] bool write_call_sides(audio_writer& writer, call_side& left, call_side& right, std::string& error);

}  // namespace g729::tools::capture
