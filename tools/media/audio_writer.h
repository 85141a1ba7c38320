// Decoded audio out, a piece at a time: 8 kHz mono 16-bit samples written as any container
// libsndfile writes, or headerless, at 8 kHz or resampled to another rate, in a chosen encoding.
// To a pipe, a WAV file goes out with the "length unknown" sizes that readers of streams expect.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"

namespace g729::tools {

struct writer_settings {
    int rate = 0;      // Hz; 0: 8000
    int encoding = 0;  // a libsndfile subtype; 0: the type's own (16-bit, or what the container stores)
    int channels = 1;  // 2: samples are given interleaved (not resampled)
};

struct audio_writer {
    output_file out;
    SNDFILE* file = nullptr;
    soxr_t resampler = nullptr;
    int rate = sample_rate;
    std::vector<double> in;
    std::vector<double> resampled;
};

[[nodiscard]] bool open_audio_writer(audio_writer& writer, const std::string& path, const file_type& type,
                                     const writer_settings& settings, std::string& error);
[[nodiscard]] bool write_audio_samples(audio_writer& writer, const std::int16_t* samples, std::size_t count,
                                       std::string& error);
// Writes the resampler's tail, finishes the container and makes the output final; on failure nothing
// is left under the output name.
[[nodiscard]] bool finish_audio_writer(audio_writer& writer, std::string& error);
void abandon_audio_writer(audio_writer& writer);

}  // namespace g729::tools
