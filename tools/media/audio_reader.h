// Audio in, a piece at a time, as the 8 kHz mono 16-bit samples the codec takes: any container
// libsndfile reads (from a file or a pipe) or headerless samples of a given layout, mixed to mono
// and resampled on the way. Memory stays that of a few pieces, whatever the input's length or its
// header claims; the end is where the data ends, and a header that disagrees with it is a fault.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"

namespace g729::tools {

// How headerless samples are laid out; unset fields take the defaults of the codec's own raw files.
struct raw_layout {
    int rate = 0;      // Hz; 0: not given, 8000 assumed (and said)
    int channels = 0;  // 0: 1
    int encoding = 0;  // a libsndfile subtype (SF_FORMAT_PCM_16, SF_FORMAT_ULAW, ...); 0: the file type's
    int endian = 0;    // SF_ENDIAN_LITTLE or SF_ENDIAN_BIG; 0: little
};

struct reader_settings {
    raw_layout raw;
    bool ignore_length = false;  // a header whose length disagrees with the data is noted, not a fault
};

// Rates outside this range are refused: below it a few bytes would stand for hours of audio.
inline constexpr int reader_min_rate = 1000;
inline constexpr int reader_max_rate = 768000;

// The bytes libsndfile sees: a file read in place, or a pipe of which a bounded window is kept so
// that its header can be read twice.
struct byte_window {
    input_file in;
    std::vector<std::uint8_t> kept;  // bytes [base, base + kept.size()) of the stream
    long long base = 0;
    long long position = 0;
    bool at_end = false;
    // Reads that asked for bytes past the end of the input. libsndfile's block decoders (GSM 6.10,
    // the ADPCMs, G.72x) decode a block read short as a whole one and go on to the header's count,
    // which a stream's header gives as "unknown": the data ends where these begin.
    int reads_past_end = 0;
    bool opening = false;  // while libsndfile parses the header, a seek forgets a read past the end
    std::string error;
};

struct audio_reader {
    std::unique_ptr<byte_window> source;  // heap-held: libsndfile keeps its address
    SNDFILE* file = nullptr;
    SF_INFO info{};
    soxr_t resampler = nullptr;
    bool input_done = false;      // libsndfile has given its last frame
    bool ended = false;           // and the resampler its last sample
    long long frames_read = 0;    // sample frames at the input's rate
    std::size_t samples_out = 0;  // 8 kHz samples handed out
    std::size_t nonfinite = 0;    // NaN and infinite input samples replaced
    std::size_t clipped = 0;
    std::vector<double> interleaved;
    std::vector<double> mono;
    std::vector<double> resampled;
    std::vector<std::int16_t> pending;
    std::size_t pending_used = 0;
    std::vector<std::string> notes;  // conversions made, for the summary
    bool rate_assumed = false;
    bool stream_of_unknown_length = false;  // the header gives its data size as "unknown"
    // A block-coded input: read a frame at a time, up to this many reads past the data's end (0: no bound).
    int reads_past_end_allowed = 0;
    reader_settings settings;
};

// Opens path ("-" for standard input) as the given type. Errors do not name the file; callers do.
[[nodiscard]] bool open_audio_reader(audio_reader& reader, const std::string& path, const file_type& type,
                                     const reader_settings& settings, std::string& error);
// Up to capacity samples into out; got is 0 only at the end. A fault found on the way (a truncated
// container, a broken stream) returns false and says where the data ended.
[[nodiscard]] bool read_audio_samples(audio_reader& reader, std::int16_t* out, std::size_t capacity, std::size_t& got,
                                      std::string& error);
// 8 kHz samples the input should give by its header (for a progress display); 0 when unknown.
[[nodiscard]] std::size_t expected_samples(const audio_reader& reader);
// Every conversion made so far, in words: mixing, resampling, clipping, replaced samples, rates assumed.
[[nodiscard]] std::vector<std::string> reader_notes(const audio_reader& reader);
void close_audio_reader(audio_reader& reader);

}  // namespace g729::tools
