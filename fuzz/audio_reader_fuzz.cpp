// Fuzz target for the transcoder's audio reader: any bytes, through libsndfile's container parsers,
// the mixer and the resampler, must read to an end or fail with a message, within bounded memory
// (run with -malloc_limit_mb), whatever a header claims about the length, rate or channels.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/memory_file.h"
#include "tools/media/audio_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g729_fuzz::memory_file file(data, size);
    for (const bool ignore_length : {false, true}) {
        g729::tools::audio_reader reader;
        g729::tools::reader_settings settings;
        settings.ignore_length = ignore_length;
        std::string error;
        if (!g729::tools::open_audio_reader(reader, file.path, {g729::tools::file_format::audio, 0, 0}, settings,
                                            error)) {
            if (error.empty()) std::abort();
            continue;
        }
        std::int16_t piece[1000];
        // Compressed audio may stand for far more samples than it has bytes (a FLAC block of one
        // constant value, a low-rate MP3), so the length is not bounded here, only the time spent on
        // it; memory is what -malloc_limit_mb bounds.
        constexpr std::size_t enough = 4'000'000;
        std::size_t total = 0;
        while (total < enough) {
            std::size_t got = 0;
            if (!g729::tools::read_audio_samples(reader, piece, 1000, got, error)) {
                if (error.empty()) std::abort();
                break;
            }
            if (got == 0) break;
            total += got;
        }
        g729::tools::close_audio_reader(reader);
    }
    return 0;
}
