/*
 * Reads and writes streams of coded frames through buffers, on top of the byte input and output
 * functions. On the way in, open_frame_reader fills the buffer and refuses data that looks like
 * ordinary audio, then each read_frame tops the buffer up and parses one frame from its unread
 * part. On the way out, write_frame gathers frames and flushes them in batches. Outside the bit
 * format a SID frame is held back until it is known whether another frame follows, so a writer
 * must end with finish_frame_writer, or with abandon_frame_writer when the output is to be
 * dropped.
 */
#include "tools/media/frame_files.h"

#include <algorithm>
#include <cstring>

namespace g729::tools {

namespace {

// Written out once this much is gathered.
constexpr std::size_t write_batch = 65536;
constexpr std::size_t read_batch = 65536;

bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic)
{
    const std::size_t length = std::strlen(magic);
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// Bytes of the MPEG audio frame whose 4-byte header is at data, or 0 when it is not a valid header.
std::size_t mpeg_frame_bytes(const std::uint8_t* data)
{
    if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const int version = (data[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const int layer = (data[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const int bitrate_index = data[2] >> 4;
    const int rate_index = (data[2] >> 2) & 3;
    // Besides reserved values, this refuses what the tables cannot answer: layer 0 would index row
    // -1, bitrate index 15 and rate index 3 lie past the ends, and bitrate index 0 names no rate
    // to compute a length from.
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) {
        return 0;
    }
    static constexpr int bitrates_v1[3][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    };
    static constexpr int bitrates_v2[3][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    };
    static constexpr int rates_v1[3] = {44100, 48000, 32000};
    const int divisor = version == 3 ? 1 : (version == 2 ? 2 : 4);
    const int rate = rates_v1[rate_index] / divisor;
    const int bitrate = 1000 * (version == 3 ? bitrates_v1 : bitrates_v2)[layer - 1][bitrate_index];
    const int padding = (data[2] >> 1) & 1;
    if (layer == 3) {
        return static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
    }
    // Layer III below version 1 has half the samples per frame, hence 72. Version 1 layer III at
    // 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, 418 with padding.
    const int per_frame = layer == 1 && version != 3 ? 72 : 144;
    return static_cast<std::size_t>(per_frame * bitrate / rate + padding);
}

// Keeps at least want bytes unread in the buffer, or all that is left before the end.
bool fill(frame_reader& reader, std::size_t want, std::string& error)
{
    // Consumed bytes are dropped only when the unread part runs short, so the remainder is not
    // moved for every frame. Pointers into the buffer do not survive a call to this function.
    if (reader.used > 0 && reader.buffer.size() - reader.used < want) {
        reader.buffer.erase(reader.buffer.begin(), reader.buffer.begin() + static_cast<std::ptrdiff_t>(reader.used));
        reader.used = 0;
    }
    std::uint8_t chunk[read_batch];
    // A pipe may deliver less than asked for, so reading goes on until enough is there or a read
    // returns nothing. The end is remembered, and the input is not read again after it.
    while (!reader.at_end && reader.buffer.size() - reader.used < want) {
        std::size_t got = 0;
        if (!read_input(reader.in, chunk, sizeof(chunk), got, error)) {
            return false;
        }
        if (got == 0) {
            reader.at_end = true;
        }
        reader.buffer.insert(reader.buffer.end(), chunk, chunk + got);
    }
    return true;
}

bool flush_buffer(frame_writer& writer, std::string& error)
{
    const bool ok = write_output(writer.out, writer.buffer.data(), writer.buffer.size(), error);
    // The buffer is emptied even when the write failed, so a failed batch is not tried again.
    writer.buffer.clear();
    return ok;
}

}  // namespace

std::string audio_signature(const std::uint8_t* data, std::size_t size)
{
    static constexpr struct {
        const char* magic;
        const char* name;
    } containers[] = {
        {"RIFF", "a RIFF (WAV) file"}, {"RF64", "an RF64 (WAV) file"}, {"FORM", "an AIFF file"},
        {"OggS", "an Ogg file"},       {"fLaC", "a FLAC file"},        {"ID3", "an MP3 file"},
        {".snd", "an AU file"},        {"caff", "a CAF file"},
    };
    for (const auto& c : containers) {
        if (starts_with(data, size, c.magic)) {
            return c.name;
        }
    }
    // An MPEG audio frame header, and a second one where the first frame ends.
    if (size >= 4) {
        const std::size_t first = mpeg_frame_bytes(data);
        // One header pattern can turn up by chance in coded frames, so a second must start exactly
        // where the first frame ends. With a first frame of 417 bytes that takes at least 421
        // bytes of data.
        if (first > 0 && size >= first + 4 && mpeg_frame_bytes(data + first) > 0) {
            return "an MP3 stream";
        }
    }
    return "";
}

bool open_frame_reader(frame_reader& reader, const std::string& path, file_format format, std::string& error)
{
    // Closing also resets every field, so the format has to be set after it.
    close_frame_reader(reader);
    reader.format = format;
    if (!open_input(reader.in, path, error)) {
        return false;
    }
    // Enough for two MPEG frames of the highest rate, which a signature needs.
    constexpr std::size_t peek = 4096;
    if (!fill(reader, peek, error)) {
        close_frame_reader(reader);
        return false;
    }
    // The bytes looked at stay in the buffer with used still 0, so read_frame starts from them and
    // nothing has to be seeked back, which a pipe could not do. An empty input matches no
    // signature and opens normally.
    const std::string looks_like = audio_signature(reader.buffer.data(), reader.buffer.size());
    if (!looks_like.empty()) {
        error = "this is " + looks_like + ", not coded frames (use 'g729 encode' to code audio)";
        close_frame_reader(reader);
        return false;
    }
    return true;
}

bool read_frame(frame_reader& reader, coded_frame& frame, bool& got, std::string& error)
{
    got = false;
    // Near the end fewer bytes than this may remain; the parser is told how many through left.
    if (!fill(reader, max_stored_frame_bytes, error)) {
        return false;
    }
    const std::size_t left = reader.buffer.size() - reader.used;
    // The end of the input is a success with got false; a false return means a read or parse
    // error.
    if (left == 0) {
        return true;
    }
    std::size_t used = 0;
    const std::uint8_t* data = reader.buffer.data() + reader.used;
    const bool ok = reader.format == file_format::bit
                        ? parse_bit_frame(data, left, reader.frames, reader.offset, frame, used, error)
                        : parse_g729_frame(data, left, reader.frames, reader.offset, frame, used, error);
    if (!ok) {
        return false;
    }
    // used is a position in the buffer and goes back to 0 when fill compacts it, while offset
    // keeps counting from the start of the input. Neither moves when parsing fails.
    reader.used += used;
    reader.offset += used;
    ++reader.frames;
    got = true;
    return true;
}

void close_frame_reader(frame_reader& reader)
{
    close_input(reader.in);
    reader = frame_reader{};
}

bool open_frame_writer(frame_writer& writer, const std::string& path, file_format format, std::string& error)
{
    writer = frame_writer{};
    writer.format = format;
    return open_output(writer.out, path, error);
}

bool write_frame(frame_writer& writer, const coded_frame& frame, std::string& error)
{
    if (writer.format == file_format::bit) {
        append_bit_frame(frame, writer.buffer);
    } else {
        if (writer.holding_sid) {
            // Another frame follows the held SID, which therefore is not the last.
            if (!append_g729_frame(writer.held, writer.frames - 1, false, writer.buffer, error)) {
                return false;
            }
        }
        writer.holding_sid = frame.kind == frame_kind::sid;
        if (writer.holding_sid) {
            writer.held = frame;
        } else if (!append_g729_frame(frame, writer.frames, false, writer.buffer, error)) {
            return false;
        }
    }
    ++writer.frames;
    // Below the batch size success means only that the frame was accepted; a write error can
    // surface in a later call or in finish_frame_writer.
    return writer.buffer.size() < write_batch || flush_buffer(writer, error);
}

bool finish_frame_writer(frame_writer& writer, std::string& error)
{
    bool ok = true;
    // No frame came after the held SID, so it is appended as the last one. This must precede the
    // flush, or the frame would be missing from the output.
    if (writer.holding_sid) {
        ok = append_g729_frame(writer.held, writer.frames - 1, true, writer.buffer, error);
        writer.holding_sid = false;
    }
    ok = ok && flush_buffer(writer, error);
    if (!ok) {
        // A failure up to here gives the output up instead of committing it, so a partial file
        // does not replace an existing one that was being written through a temporary.
        abandon_output(writer.out);
        return false;
    }
    return commit_output(writer.out, error);
}

void abandon_frame_writer(frame_writer& writer)
{
    // Frames still in the buffer and a held SID are not written; they stay in the writer until
    // open_frame_writer resets it.
    abandon_output(writer.out);
}

}  // namespace g729::tools
