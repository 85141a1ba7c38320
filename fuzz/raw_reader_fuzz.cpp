// Fuzz target for headerless input: the first two bytes choose a layout (rate, channels, encoding,
// byte order) as --rate, --channels, --encoding and --endian would; the rest is the samples. Any
// length must read to its end or report the partial sample frame left over.
#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/memory_file.h"
#include "tools/media/audio_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static constexpr int rates[] = {8000, 1000, 11025, 16000, 22050, 44100, 48000, 96000};
    static constexpr int encodings[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_24,
                                        SF_FORMAT_PCM_32, SF_FORMAT_FLOAT,  SF_FORMAT_DOUBLE, SF_FORMAT_ULAW,
                                        SF_FORMAT_ALAW,   SF_FORMAT_PCM_16, SF_FORMAT_FLOAT,  SF_FORMAT_DOUBLE,
                                        SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_ULAW,   SF_FORMAT_ALAW};
    g729::tools::reader_settings settings;
    settings.raw.rate = rates[data[0] & 7];
    settings.raw.channels = 1 + ((data[0] >> 3) & 7);
    settings.raw.encoding = encodings[data[1] & 15];
    settings.raw.endian = (data[1] & 16) != 0 ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
    g729_fuzz::memory_file file(data + 2, size - 2);
    g729::tools::audio_reader reader;
    std::string error;
    if (!g729::tools::open_audio_reader(reader, file.path, {g729::tools::file_format::raw, 0, 0}, settings, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::int16_t piece[512];
    for (;;) {
        std::size_t got = 0;
        if (!g729::tools::read_audio_samples(reader, piece, 512, got, error)) {
            if (error.empty()) std::abort();
            break;
        }
        if (got == 0) break;
    }
    g729::tools::close_audio_reader(reader);
    return 0;
}
