#include "tools/media/audio_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace g729::tools {

namespace {

// Sample frames read from libsndfile at a time, and the most 8 kHz samples one read may give.
constexpr std::size_t read_frames = 4096;
constexpr std::size_t max_channels = 1024;
// A pipe's window: when it holds more than this, all but the last window_keep bytes are dropped.
constexpr std::size_t window_limit = 1 << 20;
constexpr std::size_t window_keep = 1 << 16;
// Headers that announce this many bytes of audio or more are the "length unknown" of a writer that
// streamed: 0x7FFFF000 and 0xFFFFFFFF are the usual ones.
constexpr long long unknown_length_bytes = 0x7FFF0000LL;
// A header that announces no audio at all, with at least this much behind it, has lost its length.
constexpr long long unexplained_bytes = 512;
// A container that gave no audio at all out of this many bytes was broken, not empty: a valid empty
// one is a header of a few hundred bytes.
constexpr long long undecoded_bytes = 4096;

// --- libsndfile's view of the input: the file itself, or a window over a pipe.

sf_count_t window_length(void* user)
{
    const auto* w = static_cast<byte_window*>(user);
    return w->in.seekable ? w->in.size : std::numeric_limits<sf_count_t>::max();
}

sf_count_t window_seek(sf_count_t offset, int whence, void* user)
{
    auto* w = static_cast<byte_window*>(user);
    long long target = -1;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        target = w->position + offset;
    } else if (whence == SEEK_END && w->in.seekable) {
        target = w->in.size + offset;
    }
    if (target < 0 || (!w->in.seekable && target < w->base)) {
        return -1;
    }
    if (w->opening) {
        w->reads_past_end = 0;
    }
    w->position = target;
    return target;
}

// Reads the pipe until the window reaches end or the pipe ends.
void fill_window(byte_window& w, long long end)
{
    std::uint8_t buffer[65536];
    while (!w.at_end && w.base + static_cast<long long>(w.kept.size()) < end) {
        std::size_t got = 0;
        if (!read_input(w.in, buffer, sizeof(buffer), got, w.error)) {
            w.at_end = true;
            break;
        }
        if (got == 0) {
            w.at_end = true;
            break;
        }
        w.kept.insert(w.kept.end(), buffer, buffer + got);
    }
}

sf_count_t window_read(void* data, sf_count_t count, void* user)
{
    auto* w = static_cast<byte_window*>(user);
    auto* out = static_cast<std::uint8_t*>(data);
    if (count <= 0) {
        return 0;
    }
    if (w->in.seekable) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t got = pread(w->in.fd, out + done, static_cast<std::size_t>(count - done), w->position);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got < 0) {
                    w->error = std::string("cannot read: ") + std::strerror(errno);
                }
                break;
            }
            done += got;
            w->position += got;
        }
        if (done < count) {
            ++w->reads_past_end;
        }
        return done;
    }
    // A parser looking far past the data (for chunks after it, as the WAV reader does) finds nothing
    // there rather than having the whole pipe read into the window.
    if (w->position > w->base + static_cast<long long>(w->kept.size()) + static_cast<long long>(window_limit)) {
        return 0;
    }
    fill_window(*w, w->position + count);
    const long long kept_end = w->base + static_cast<long long>(w->kept.size());
    const long long available = std::max(0LL, std::min<long long>(count, kept_end - w->position));
    if (available < count) {
        ++w->reads_past_end;
    }
    if (available > 0) {
        std::memcpy(out, w->kept.data() + (w->position - w->base), static_cast<std::size_t>(available));
        w->position += available;
    }
    if (w->kept.size() > window_limit && w->position - w->base > static_cast<long long>(window_keep)) {
        const auto drop = static_cast<std::size_t>(w->position - w->base) - window_keep;
        w->kept.erase(w->kept.begin(), w->kept.begin() + static_cast<std::ptrdiff_t>(drop));
        w->base += static_cast<long long>(drop);
    }
    return available;
}

sf_count_t window_write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t window_tell(void* user)
{
    return static_cast<byte_window*>(user)->position;
}

// Bytes the input holds after the point libsndfile has read to, reading a pipe to its end.
long long bytes_after_position(byte_window& w)
{
    if (w.in.seekable) {
        return std::max(0LL, w.in.size - w.position);
    }
    fill_window(w, w.position);
    long long count = std::max(0LL, w.base + static_cast<long long>(w.kept.size()) - w.position);
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    std::string ignored;
    while (read_input(w.in, buffer, sizeof(buffer), got, ignored) && got > 0) {
        count += static_cast<long long>(got);
    }
    return count;
}

// --- samples

int bytes_per_sample(int subtype)
{
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;  // compressed: no fixed size
    }
}

bool length_unknown(const SF_INFO& info)
{
    const int width = bytes_per_sample(info.format & SF_FORMAT_SUBMASK);
    if (info.frames <= 0) {
        return false;
    }
    if (width == 0) {
        return info.frames >= std::numeric_limits<sf_count_t>::max() / 4;
    }
    return info.frames >= unknown_length_bytes / (width * info.channels);
}

// Subtypes that libsndfile decodes a block at a time, to a count taken from the header's data size:
// a block read short (past the end of a pipe, or of a file cut or streamed) is decoded as if it were
// whole, and a stream's "unknown" size never ends. The reads past the end that still give samples:
// 1, the read of a block that came back short; 0 for the rest, which end where the data ends.
int reads_past_end_with_samples(const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_GSM610:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_DWVW_12:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_DWVW_N:
            return 1;
        default:
            return 0;
    }
}

// Compressed streams whose header count is an estimate, not a promise.
bool count_is_estimate(const SF_INFO& info)
{
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

std::int16_t to_sample(double value, std::size_t& clipped)
{
    const double scaled = std::nearbyint(value * 32768.0);
    if (std::isnan(scaled)) {
        return 0;  // unreachable after replace_nonfinite and its bound; a cast of NaN is undefined
    }
    if (scaled > 32767.0) {
        ++clipped;
        return 32767;
    }
    if (scaled < -32768.0) {
        ++clipped;
        return -32768;
    }
    return static_cast<std::int16_t>(scaled);
}

// Far above any real audio, far below where the mixer's sums or the resampler's filter would
// overflow to infinity: float samples beyond it are held to it (and clipped later like any other).
constexpr double sample_bound = 1e6;

// A NaN is silence and an infinity full scale, before anything mixes or filters them.
void replace_nonfinite(std::vector<double>& values, std::size_t count, std::size_t& replaced)
{
    for (std::size_t n = 0; n < count; ++n) {
        const double v = values[n];
        if (!std::isfinite(v)) {
            values[n] = std::isnan(v) ? 0.0 : (v > 0.0 ? 1.0 : -1.0);
            ++replaced;
        } else if (std::fabs(v) > sample_bound) {
            values[n] = v > 0.0 ? sample_bound : -sample_bound;
        }
    }
}

// libsndfile's header log: of the file open, or (with no file) of the open that failed last.
std::string header_log(SNDFILE* file)
{
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()) - 1);
    return std::string(log.data());
}

// The log's lines, leading spaces dropped, that begin with one of the given words.
std::vector<std::string> log_lines_starting(const std::string& text, std::initializer_list<const char*> words)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::size_t first = text.find_first_not_of(' ', start);
        start = end + 1;
        if (first == std::string::npos || first >= end) {
            continue;
        }
        const std::string line = text.substr(first, end - first);
        for (const char* word : words) {
            if (line.rfind(word, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

long long number_after_colon(const std::string& line)
{
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? 0 : std::atoll(line.c_str() + colon + 1);
}

// The data chunk's size, as the log shows it, is one of the "length unknown" values of a streamed file.
bool declares_unknown_length(const std::string& log)
{
    for (const std::string& line : log_lines_starting(log, {"data ", "Data Size", "SSND "})) {
        if (number_after_colon(line) >= unknown_length_bytes) {
            return true;
        }
    }
    return false;
}

// The lines of libsndfile's header log where the data chunk's size disagrees with the file:
// "data : 16000 (should be 7956)", "Data Size : 16000 (should be 7976)", "SSND : 0 (should be 16008)".
std::string length_disagreement(const std::string& log)
{
    for (const std::string& line : log_lines_starting(log, {"data ", "Data Size", "SSND "})) {
        // A size of "unknown" is a stream's, to be read to its end, not a disagreement.
        if (line.find("(should be") != std::string::npos && number_after_colon(line) < unknown_length_bytes) {
            return line;
        }
    }
    // An AIFF whose sound data starts past its end (an SSND offset too large) says so only here.
    for (const std::string& line : log_lines_starting(log, {"*** Frame count read from 'COMM' chunk"})) {
        return line.substr(4) + " calculated from the 'SSND' chunk";
    }
    return "";
}

// The log's word that an Ogg stream ended without its last page: it was cut.
std::string end_of_stream_missing(const std::string& log)
{
    for (const std::string& line : log_lines_starting(log, {"Ogg :"})) {
        if (line.find("without an End-Of-Stream") != std::string::npos) {
            return line;
        }
    }
    return "";
}

bool fail_with(audio_reader& reader, std::string& error, const std::string& message)
{
    error = message;
    reader.ended = true;
    return false;
}

// Whatever the data's end shows about the header: a count it did not reach, a size past the end.
bool check_end(audio_reader& reader, std::string& error)
{
    const SF_INFO& info = reader.info;
    const bool raw = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
    const std::string where = "the data ended after " + std::to_string(reader.frames_read) + " sample frames";
    if (raw) {
        const long long frame_bytes = bytes_per_sample(info.format & SF_FORMAT_SUBMASK) * info.channels;
        const long long total = reader.source->position + bytes_after_position(*reader.source);
        const long long whole = reader.frames_read * frame_bytes;
        if (frame_bytes > 0 && total > whole) {
            return fail_with(reader, error,
                             "byte " + std::to_string(whole) + ": a partial sample frame at the end (" +
                                 std::to_string(total - whole) + " of " + std::to_string(frame_bytes) + " bytes)");
        }
        return true;
    }
    std::string message;
    const bool unknown = reader.stream_of_unknown_length || length_unknown(info);
    if (!unknown && !count_is_estimate(info) && reader.frames_read < info.frames) {
        message = "truncated: the header announces " + std::to_string(info.frames) + " sample frames, " + where;
    } else if (const std::string line = end_of_stream_missing(header_log(reader.file)); !line.empty()) {
        message = "truncated: " + where + " (" + line + ")";
    } else if (reader.frames_read == 0) {
        // The library said nothing (a FLAC whose metadata swallowed its frames, say): weigh the bytes.
        const long long total = reader.source->in.seekable
                                    ? reader.source->in.size
                                    : reader.source->position + bytes_after_position(*reader.source);
        if (total >= undecoded_bytes) {
            message = "no audio could be decoded from its " + std::to_string(total) + " bytes";
        }
    }
    if (message.empty()) {
        return true;
    }
    if (!reader.settings.ignore_length) {
        return fail_with(reader, error, message + " (--ignore-length accepts what is there)");
    }
    reader.notes.push_back(message);
    return true;
}

bool convert_piece(audio_reader& reader, std::size_t frames, std::string& error)
{
    const int channels = reader.info.channels;
    const std::size_t values = frames * static_cast<std::size_t>(channels);
    replace_nonfinite(reader.interleaved, values, reader.nonfinite);
    reader.mono.resize(frames);
    if (channels == 1) {
        std::copy(reader.interleaved.begin(), reader.interleaved.begin() + static_cast<std::ptrdiff_t>(frames),
                  reader.mono.begin());
    } else {
        for (std::size_t n = 0; n < frames; ++n) {
            double sum = 0.0;
            for (int c = 0; c < channels; ++c) {
                sum += reader.interleaved[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
            }
            reader.mono[n] = sum / channels;
        }
    }
    const double* from = reader.mono.data();
    std::size_t count = frames;
    if (reader.resampler != nullptr) {
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t failure = soxr_process(reader.resampler, reader.mono.data(), frames, &used,
                                                  reader.resampled.data(), reader.resampled.size(), &made);
        if (failure != nullptr) {
            return fail_with(reader, error, std::string("cannot resample: ") + failure);
        }
        from = reader.resampled.data();
        count = made;
    }
    reader.pending.resize(count);
    reader.pending_used = 0;
    for (std::size_t n = 0; n < count; ++n) {
        reader.pending[n] = to_sample(from[n], reader.clipped);
    }
    return true;
}

bool finish_resampler(audio_reader& reader, std::string& error)
{
    std::size_t made = 0;
    const soxr_error_t failure =
        soxr_process(reader.resampler, nullptr, 0, nullptr, reader.resampled.data(), reader.resampled.size(), &made);
    if (failure != nullptr) {
        return fail_with(reader, error, std::string("cannot resample: ") + failure);
    }
    reader.pending.resize(made);
    reader.pending_used = 0;
    for (std::size_t n = 0; n < made; ++n) {
        reader.pending[n] = to_sample(reader.resampled[n], reader.clipped);
    }
    if (made == 0) {
        reader.ended = true;
    }
    return true;
}

// A frame at a time, so that the frame whose block was read past the data's end, and all after it,
// are known for what they are: samples libsndfile made up, not read. (Only the block-coded inputs
// pay the calls: a tenth of the time of a GSM 6.10 encode.)
sf_count_t read_frames_within_data(audio_reader& reader, std::size_t frames)
{
    const std::size_t channels = static_cast<std::size_t>(reader.info.channels);
    std::size_t done = 0;
    const int limit = reader.reads_past_end_allowed;
    while (done < frames && reader.source->reads_past_end < limit) {
        const sf_count_t got = sf_readf_double(reader.file, reader.interleaved.data() + done * channels, 1);
        if (got <= 0 || reader.source->reads_past_end >= limit) {
            break;
        }
        ++done;
    }
    return static_cast<sf_count_t>(done);
}

// Refills pending with the next piece: a read, or the resampler's tail once the data has ended.
bool refill(audio_reader& reader, std::string& error)
{
    if (reader.input_done) {
        if (reader.resampler == nullptr) {
            reader.ended = true;
            return true;
        }
        return finish_resampler(reader, error);
    }
    const std::size_t frames = reader.interleaved.size() / static_cast<std::size_t>(reader.info.channels);
    const sf_count_t got = reader.reads_past_end_allowed > 0 ? read_frames_within_data(reader, frames)
                                                             : sf_readf_double(reader.file, reader.interleaved.data(),
                                                                               static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(reader.file) != SF_ERR_NO_ERROR) {
        return fail_with(reader, error,
                         std::string("corrupt audio after ") + std::to_string(reader.frames_read) +
                             " sample frames: " + sf_strerror(reader.file));
    }
    if (!reader.source->error.empty()) {
        return fail_with(reader, error, reader.source->error);
    }
    if (got == 0) {
        reader.input_done = true;
        if (!check_end(reader, error)) {
            return false;
        }
        reader.pending.clear();
        reader.pending_used = 0;
        return true;
    }
    reader.frames_read += got;
    return convert_piece(reader, static_cast<std::size_t>(got), error);
}

// Why libsndfile could not open the input. Some decoders (IMA ADPCM in WAV) need the data's length
// and overflow on a stream's "unknown" one; from a pipe, that is said as such.
std::string open_failure(const byte_window& source)
{
    const std::string why = sf_strerror(nullptr);
    const std::string log = header_log(nullptr);
    if (!source.in.seekable && declares_unknown_length(log)) {
        std::string format = "this encoding";
        if (const auto lines = log_lines_starting(log, {"Format "}); !lines.empty()) {
            const std::size_t arrow = lines[0].find("=> ");
            if (arrow != std::string::npos) {
                format = lines[0].substr(arrow + 3);
            }
        }
        return format + " of unknown length (a streamed file) cannot be read from a pipe: give it as a file (" + why +
               ")";
    }
    // The MPEG reader's own failure is worded for a file that is missing ("possibly a pipe?").
    if (log.find("MPEG") != std::string::npos) {
        return "an MPEG stream of which no frame could be decoded";
    }
    return "not a known audio or bitstream format (" + why + ")";
}

void open_sndfile(audio_reader& reader)
{
    SF_VIRTUAL_IO io{window_length, window_seek, window_read, window_write, window_tell};
    reader.source->opening = true;
    reader.file = sf_open_virtual(&io, SFM_READ, &reader.info, reader.source.get());
    reader.source->opening = false;
}

}  // namespace

bool open_audio_reader(audio_reader& reader, const std::string& path, const file_type& type,
                       const reader_settings& settings, std::string& error)
{
    close_audio_reader(reader);
    reader.settings = settings;
    reader.source = std::make_unique<byte_window>();
    if (!open_input(reader.source->in, path, error)) {
        return false;
    }
    reader.info = SF_INFO{};
    if (type.format == file_format::raw) {
        const raw_layout& raw = settings.raw;
        const int encoding = raw.encoding != 0 ? raw.encoding : (type.encoding != 0 ? type.encoding : SF_FORMAT_PCM_16);
        reader.info.format = SF_FORMAT_RAW | encoding | (raw.endian != 0 ? raw.endian : SF_ENDIAN_LITTLE);
        reader.info.samplerate = raw.rate != 0 ? raw.rate : sample_rate;
        reader.info.channels = raw.channels != 0 ? raw.channels : 1;
        reader.rate_assumed = raw.rate == 0;
    }
    const SF_INFO asked = reader.info;
    open_sndfile(reader);
    // The MPEG decoder reads a seekable input otherwise than a stream (tags at the end, frame lengths
    // looked ahead, the whole scanned for its length), and on a damaged file the two disagree: a
    // file is read as the stream it would be on a pipe, so that both give the same audio.
    const bool mpeg = reader.file != nullptr ? (reader.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG
                                             : header_log(nullptr).find("MPEG") != std::string::npos;
    if (mpeg && reader.source->in.seekable && lseek(reader.source->in.fd, 0, SEEK_SET) == 0) {
        if (reader.file != nullptr) {
            sf_close(reader.file);
        }
        const input_file in = reader.source->in;
        *reader.source = byte_window{};
        reader.source->in = in;
        reader.source->in.seekable = false;
        reader.info = asked;
        open_sndfile(reader);
    }
    if (reader.file == nullptr) {
        error = reader.source->error.empty() ? open_failure(*reader.source) : reader.source->error;
        close_audio_reader(reader);
        return false;
    }
    if (reader.info.channels < 1 || static_cast<std::size_t>(reader.info.channels) > max_channels) {
        error = "audio with " + std::to_string(reader.info.channels) + " channels (1 to " +
                std::to_string(max_channels) + " can be read)";
        close_audio_reader(reader);
        return false;
    }
    if (reader.info.samplerate < reader_min_rate || reader.info.samplerate > reader_max_rate) {
        error = "a sample rate of " + std::to_string(reader.info.samplerate) + " Hz (" +
                std::to_string(reader_min_rate) + " to " + std::to_string(reader_max_rate) + " Hz can be read)";
        close_audio_reader(reader);
        return false;
    }
    const bool raw = (reader.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
    reader.reads_past_end_allowed = reads_past_end_with_samples(reader.info);
    if (!raw) {
        const std::string log = header_log(reader.file);
        reader.stream_of_unknown_length = declares_unknown_length(log);
        if (const std::string line = length_disagreement(log); !line.empty()) {
            const std::string message = "the header's length disagrees with the file (" + line + ")";
            if (!settings.ignore_length) {
                error = message + "; --ignore-length reads what is there";
                close_audio_reader(reader);
                return false;
            }
            reader.notes.push_back(message + ": read what is there");
        }
        if (reader.info.frames == 0) {
            const long long rest = bytes_after_position(*reader.source);
            if (rest >= unexplained_bytes) {
                error = "the header announces no audio, yet " + std::to_string(rest) +
                        " bytes follow it (a header whose length was never filled in)";
                close_audio_reader(reader);
                return false;
            }
        }
    }
    const std::size_t channels = static_cast<std::size_t>(reader.info.channels);
    // At low input rates one frame in makes several out: read fewer frames so that a piece stays small.
    const std::size_t frames = std::max<std::size_t>(
        1, std::min<std::size_t>(read_frames, read_frames * static_cast<std::size_t>(reader.info.samplerate) /
                                                  static_cast<std::size_t>(sample_rate)));
    reader.interleaved.assign(frames * channels, 0.0);
    if (reader.info.samplerate != sample_rate) {
        const soxr_io_spec_t io_spec = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failure = nullptr;
        reader.resampler = soxr_create(reader.info.samplerate, sample_rate, 1, &failure, &io_spec, &quality, nullptr);
        if (reader.resampler == nullptr || failure != nullptr) {
            error = std::string("cannot resample: ") + (failure != nullptr ? failure : "no resampler");
            close_audio_reader(reader);
            return false;
        }
        // Room for one piece's output and the filter's tail at the end.
        reader.resampled.assign(read_frames * 2 + 4096, 0.0);
    }
    if (reader.info.channels != 1) {
        reader.notes.push_back("mixed " + std::to_string(reader.info.channels) + " channels to mono");
    }
    if (reader.info.samplerate != sample_rate) {
        reader.notes.push_back("resampled " + std::to_string(reader.info.samplerate) + " Hz to 8000 Hz");
    }
    if (raw && reader.rate_assumed) {
        reader.notes.push_back("headerless input taken as 8000 Hz (--rate gives another)");
    }
    return true;
}

bool read_audio_samples(audio_reader& reader, std::int16_t* out, std::size_t capacity, std::size_t& got,
                        std::string& error)
{
    got = 0;
    while (got < capacity) {
        if (reader.pending_used < reader.pending.size()) {
            const std::size_t take = std::min(capacity - got, reader.pending.size() - reader.pending_used);
            std::copy_n(reader.pending.data() + reader.pending_used, take, out + got);
            reader.pending_used += take;
            got += take;
            continue;
        }
        if (reader.ended) {
            break;
        }
        if (reader.file == nullptr) {
            break;
        }
        if (!refill(reader, error)) {
            return false;
        }
    }
    reader.samples_out += got;
    return true;
}

std::size_t expected_samples(const audio_reader& reader)
{
    if (reader.file == nullptr || reader.info.frames <= 0 || length_unknown(reader.info)) {
        return 0;
    }
    return static_cast<std::size_t>(static_cast<double>(reader.info.frames) * sample_rate / reader.info.samplerate);
}

std::vector<std::string> reader_notes(const audio_reader& reader)
{
    std::vector<std::string> notes = reader.notes;
    if (reader.nonfinite > 0) {
        notes.push_back("replaced " + std::to_string(reader.nonfinite) +
                        " samples that were not numbers (NaN as silence, infinities as full scale)");
    }
    if (reader.clipped > 0) {
        notes.push_back("clipped " + std::to_string(reader.clipped) + " samples after conversion");
    }
    return notes;
}

void close_audio_reader(audio_reader& reader)
{
    if (reader.file != nullptr) {
        sf_close(reader.file);
    }
    if (reader.resampler != nullptr) {
        soxr_delete(reader.resampler);
    }
    if (reader.source) {
        close_input(reader.source->in);
    }
    reader = audio_reader{};
}

}  // namespace g729::tools
