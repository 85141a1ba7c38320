// Fuzz target for the transcoder's audio reader: any bytes, through libsndfile's container parsers,
// the mixer and the resampler, must read to an end or fail with a message, within bounded memory
// (run with -malloc_limit_mb), whatever a header claims about the length, rate or channels.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/memory_file.h"
#include "tools/audio_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
        // A header cannot make a small input long: the resampler at most multiplies it by 8.
        const std::size_t bound = 8 * (size + 64) + 16384;
        std::size_t total = 0;
        for (;;) {
            std::size_t got = 0;
            if (!g729::tools::read_audio_samples(reader, piece, 1000, got, error)) {
                if (error.empty()) std::abort();
                break;
            }
            if (got == 0) break;
            total += got;
            if (total > bound) std::abort();
        }
        g729::tools::close_audio_reader(reader);
    }
    return 0;
}
