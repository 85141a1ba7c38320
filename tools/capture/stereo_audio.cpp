/*
 * Holds each side of a call in a temporary file while it is decoded, then reads both back in step
 * and interleaves them. A side is opened, appended to, written out and closed, in that order.
 */
#include "tools/capture/stereo_audio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace g729::tools::capture {

namespace {

constexpr std::size_t piece_frames = 4096;

// The side's sample at position n of the call: silence before its offset and after its end.
bool read_side_piece(call_side& side, std::size_t at, std::size_t count, std::vector<std::int16_t>& out,
                     std::string& error)
{
    out.assign(count, 0);
    // Positions count from the start of the call. For a side with offset 5000 and 10000 samples,
    // the piece of 4096 at 4096 covers 5000 to 8192: 3192 samples go in after 904 zeros.
    const std::size_t begin = std::max(at, side.offset);
    const std::size_t end = std::min(at + count, side.offset + side.samples);
    if (begin >= end) return true;
    const std::size_t n = end - begin;
    // No seek is needed: pieces come in rising order without gaps, so the file already stands at
    // the next sample.
    if (std::fread(out.data() + (begin - at), sizeof(std::int16_t), n, side.file) != n) {
        error = std::string("cannot read back a decoded side: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool open_call_side(call_side& side, std::string& error)
{
    side = call_side{};
    side.file = std::tmpfile();
    if (side.file == nullptr) {
        error = std::string("cannot make a temporary file for a decoded side: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool append_call_side(call_side& side, const std::int16_t* samples, std::size_t count, std::string& error)
{
    if (std::fwrite(samples, sizeof(std::int16_t), count, side.file) != count) {
        error = std::string("cannot hold a decoded side in a temporary file: ") + std::strerror(errno);
        return false;
    }
    side.samples += count;
    return true;
}

void close_call_side(call_side& side)
{
    if (side.file != nullptr) std::fclose(side.file);
    // The reset clears the handle, so a second close does nothing; the temporary file is deleted
    // once closed.
    side = call_side{};
}

bool write_call_sides(audio_writer& writer, call_side& left, call_side& right, std::string& error)
{
    for (call_side* side : {&left, &right}) {
        // A stream that was written must be flushed or repositioned before it is read, and reading
        // has to begin at the first sample.
        if (std::fflush(side->file) != 0 || std::fseek(side->file, 0, SEEK_SET) != 0) {
            error = std::string("cannot read back a decoded side: ") + std::strerror(errno);
            return false;
        }
    }
    // The offset counts toward the length: 16000 samples against 16000 that start 800 later make
    // 16800.
    const std::size_t length = std::max(left.offset + left.samples, right.offset + right.samples);
    std::vector<std::int16_t> a;
    std::vector<std::int16_t> b;
    std::vector<std::int16_t> interleaved;
    for (std::size_t at = 0; at < length; at += piece_frames) {
        const std::size_t count = std::min(piece_frames, length - at);
        if (!read_side_piece(left, at, count, a, error) || !read_side_piece(right, at, count, b, error)) return false;
        interleaved.resize(2 * count);
        for (std::size_t i = 0; i < count; ++i) {
            interleaved[2 * i] = a[i];
            interleaved[2 * i + 1] = b[i];
        }
        if (!write_audio_samples(writer, interleaved.data(), interleaved.size(), error)) return false;
    }
    return true;
}

}  // namespace g729::tools::capture
