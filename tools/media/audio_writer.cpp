/*
 * Turns 16-bit samples into an audio file or stream through libsndfile, with soxr in between when
 * the output rate is not the codec's own. Opening settles container, encoding and rate, opens the
 * output, and then attaches libsndfile to its descriptor. Writing cuts the samples into pieces
 * that go either straight to libsndfile or, as doubles, through the resampler, whose state carries
 * over from piece to piece. A writer is opened, written to as often as needed, then either
 * finished, which drains the resampler and commits the output, or abandoned, which discards it.
 */
#include "tools/media/audio_writer.h"

#include <algorithm>
#include <cstring>

namespace g729::tools {

namespace {

constexpr std::size_t unknown_size = 0xFFFFFFFFu;

// Appends the low bytes of value, lowest first, and drops the rest: 8000 (0x1F40) in 2 bytes gives
// 0x40, 0x1F.
void put_le(std::vector<std::uint8_t>& data, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A canonical WAV header with both sizes "unknown", for a stream whose end is not known when it starts.
bool wav_stream_header(int rate, int channels, int encoding, std::vector<std::uint8_t>& header)
{
    // The starting values describe 16-bit integer PCM, so that case below changes nothing. Tag 3
    // is floating point, 6 A-law and 7 mu-law.
    int tag = 1;
    int bits = 16;
    switch (encoding) {
        case SF_FORMAT_PCM_U8:
            bits = 8;
            break;
        case SF_FORMAT_PCM_16:
            break;
        case SF_FORMAT_PCM_24:
            bits = 24;
            break;
        case SF_FORMAT_PCM_32:
            bits = 32;
            break;
        case SF_FORMAT_FLOAT:
            tag = 3;
            bits = 32;
            break;
        case SF_FORMAT_DOUBLE:
            tag = 3;
            bits = 64;
            break;
        case SF_FORMAT_ALAW:
            tag = 6;
            bits = 8;
            break;
        case SF_FORMAT_ULAW:
            tag = 7;
            bits = 8;
            break;
        default:
            // Refused before header is touched; the caller then reports that the container cannot
            // go to a pipe.
            return false;
    }
    // Bytes in one sample frame over all channels: 16-bit stereo gives 4, and at 8000 Hz a byte
    // rate of 32000.
    const std::uint32_t block = static_cast<std::uint32_t>(bits / 8 * channels);
    header.clear();
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    put_le(header, unknown_size, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Length of the six format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put_le(header, 16, 4);
    put_le(header, static_cast<std::uint32_t>(tag), 2);
    put_le(header, static_cast<std::uint32_t>(channels), 2);
    put_le(header, static_cast<std::uint32_t>(rate), 4);
    put_le(header, static_cast<std::uint32_t>(rate) * block, 4);
    put_le(header, block, 2);
    put_le(header, static_cast<std::uint32_t>(bits), 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put_le(header, unknown_size, 4);
    return true;
}

// Containers that libsndfile can write front to back without going back to fix a header (its FLAC
// writer goes back for the stream info, and on a pipe its output is broken).
bool streams_to_pipe(int major)
{
    return major == SF_FORMAT_AU || major == SF_FORMAT_RAW;
}

bool write_doubles(audio_writer& writer, const double* values, std::size_t count, std::string& error)
{
    const auto n = static_cast<sf_count_t>(count);
    // A short count is a failure; a count of 0 passes, as when the resampler has nothing to give
    // yet.
    if (sf_write_double(writer.file, values, n) != n) {
        error = std::string("cannot write: ") + sf_strerror(writer.file);
        return false;
    }
    return true;
}

}  // namespace

bool open_audio_writer(audio_writer& writer, const std::string& path, const file_type& type,
                       const writer_settings& settings, std::string& error)
{
    // Overwrites the old state without closing anything, so a writer still in use must be finished
    // or abandoned first.
    writer = audio_writer{};
    int major = type.format == file_format::raw ? SF_FORMAT_RAW
                                                : (type.sndfile_major != 0 ? type.sndfile_major : SF_FORMAT_WAV);
    // The caller's choice wins, then the file type's, then the container's default.
    const int encoding =
        settings.encoding != 0 ? settings.encoding : (type.encoding != 0 ? type.encoding : default_encoding_for(major));
    writer.rate = settings.rate != 0 ? settings.rate : sample_rate;
    SF_INFO info{};
    info.samplerate = writer.rate;
    info.channels = settings.channels;
    // The resampler is created for a single channel, so interleaved pairs cannot pass through it.
    if (settings.channels != 1 && writer.rate != sample_rate) {
        error = "only mono audio is resampled";
        return false;
    }
    // Headerless data cannot state its byte order, so it is fixed here; other containers keep
    // their own default.
    info.format = major | encoding | (major == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : 0);
    // Checked before the output is opened, so a refused combination creates or truncates nothing.
    if (sf_format_check(&info) == 0) {
        error = "this container cannot hold that encoding at " + std::to_string(writer.rate) + " Hz";
        return false;
    }
    if (!open_output(writer.out, path, error)) {
        return false;
    }
    if (writer.out.is_pipe && !streams_to_pipe(major)) {
        std::vector<std::uint8_t> header;
        if (major != SF_FORMAT_WAV || !wav_stream_header(writer.rate, settings.channels, encoding, header)) {
            error = "this container cannot be written to a pipe or device (wav, au and raw can)";
            abandon_output(writer.out);
            return false;
        }
        if (!write_output(writer.out, header.data(), header.size(), error)) {
            abandon_output(writer.out);
            return false;
        }
        // The samples follow the header as they would in the file; WAV's multi-byte samples are little-endian.
        major = SF_FORMAT_RAW;
        info.format = SF_FORMAT_RAW | encoding | SF_ENDIAN_LITTLE;
    }
    // SF_FALSE leaves the descriptor open after sf_close: writer.out owns it, and commit_output
    // still has to sync and close it.
    writer.file = sf_open_fd(writer.out.fd, SFM_WRITE, &info, SF_FALSE);
    if (writer.file == nullptr) {
        // There is no handle to ask after a failed open, so the null one gives the reason.
        error = std::string("cannot write: ") + sf_strerror(nullptr);
        abandon_output(writer.out);
        return false;
    }
    // Resampling can overshoot full scale: clip rather than let an integer sample wrap.
    sf_command(writer.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (writer.rate != sample_rate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failure = nullptr;
        writer.resampler = soxr_create(sample_rate, writer.rate, 1, &failure, &io, &quality, nullptr);
        if (writer.resampler == nullptr || failure != nullptr) {
            error = std::string("cannot resample: ") + (failure != nullptr ? failure : "no resampler");
            abandon_audio_writer(writer);
            return false;
        }
    }
    return true;
}

namespace {

// Samples handed to libsndfile (and the resampler) at a time: libvorbis's encoder takes its working
// memory from the stack in proportion to one call, and minutes of audio in one call overflow it.
constexpr std::size_t write_piece = 8192;

bool write_audio_piece(audio_writer& writer, const std::int16_t* samples, std::size_t count, std::string& error)
{
    if (writer.resampler == nullptr) {
        const auto n = static_cast<sf_count_t>(count);
        if (sf_write_short(writer.file, samples, n) != n) {
            error = std::string("cannot write: ") + sf_strerror(writer.file);
            return false;
        }
        return true;
    }
    writer.in.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Scales to the -1 to 1 range libsndfile expects of doubles: -32768 becomes -1.0, 16384
        // becomes 0.5.
        writer.in[n] = samples[n] / 32768.0;
    }
    const double ratio = static_cast<double>(writer.rate) / sample_rate;
    // Room for the piece at the new rate plus slack, since the resampler holds samples back and
    // may release them in a later call. 8192 samples going from 8 to 48 kHz get 49152 + 1024
    // places.
    writer.resampled.resize(static_cast<std::size_t>(static_cast<double>(count) * ratio) + 1024);
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t failure = soxr_process(writer.resampler, writer.in.data(), count, &used, writer.resampled.data(),
                                              writer.resampled.size(), &made);
    if (failure != nullptr) {
        error = std::string("cannot resample: ") + failure;
        return false;
    }
    return write_doubles(writer, writer.resampled.data(), made, error);
}

}  // namespace

// Feeds the samples on in pieces: 20000 go as 8192, 8192 and 3616. For stereo, count covers both
// channels together, and the even piece size keeps each left and right pair in one call.
bool write_audio_samples(audio_writer& writer, const std::int16_t* samples, std::size_t count, std::string& error)
{
    for (std::size_t done = 0; done < count; done += write_piece) {
        if (!write_audio_piece(writer, samples + done, std::min(write_piece, count - done), error)) {
            return false;
        }
    }
    return true;
}

bool finish_audio_writer(audio_writer& writer, std::string& error)
{
    bool ok = true;
    if (writer.resampler != nullptr) {
        writer.resampled.resize(8192);
        for (;;) {
            std::size_t made = 0;
            // Null input tells soxr that no more is coming; it is called until it yields nothing,
            // as the tail may exceed one buffer.
            const soxr_error_t failure = soxr_process(writer.resampler, nullptr, 0, nullptr, writer.resampled.data(),
                                                      writer.resampled.size(), &made);
            if (failure != nullptr) {
                error = std::string("cannot resample: ") + failure;
                ok = false;
                break;
            }
            if (made == 0) {
                break;
            }
            if (!write_doubles(writer, writer.resampled.data(), made, error)) {
                ok = false;
                break;
            }
        }
        // Reached after a failure too, so the resampler and the file are released either way.
        soxr_delete(writer.resampler);
        writer.resampler = nullptr;
    }
    if (writer.file != nullptr) {
        // sf_close comes first in the test so that it runs even after an earlier error, whose
        // message is then kept. It must precede the commit, because it may still write to the
        // descriptor.
        if (sf_close(writer.file) != 0 && ok) {
            ok = false;
            error = "cannot write: libsndfile could not finish the file";
        }
        writer.file = nullptr;
    }
    if (!ok) {
        abandon_output(writer.out);
        return false;
    }
    return commit_output(writer.out, error);
}

// Also works on a partly opened or already finished writer, since each resource is tested before
// release. libsndfile is closed before the descriptor under it, and its result is ignored because
// the output is being discarded.
void abandon_audio_writer(audio_writer& writer)
{
    if (writer.resampler != nullptr) {
        soxr_delete(writer.resampler);
    }
    if (writer.file != nullptr) {
        sf_close(writer.file);
    }
    abandon_output(writer.out);
    writer = audio_writer{};
}

}  // namespace g729::tools
