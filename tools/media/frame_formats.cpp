/*
 * Converts single coded frames to and from two stored layouts, working on bytes in memory and not
 * on files. The parsers check that enough bytes are present before reading them, fill a frame and
 * report in used how far the caller must advance. The .bit layout spends a 16-bit word on each
 * bit, behind a sync and a size word, so it can also express frames without data. The .g729 layout
 * is bare payload, so a frame's type follows from how many bytes are left.
 */
#include "tools/media/frame_formats.h"

#include <cstddef>

namespace g729::tools {

namespace {

std::uint16_t read_word(const std::uint8_t* data, std::size_t offset)
{
    // Low byte first, whatever the byte order of the machine. The caller must have checked that
    // offset + 1 is inside the data.
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

void append_word(std::vector<std::uint8_t>& data, std::uint16_t word)
{
    data.push_back(static_cast<std::uint8_t>(word & 0xFF));
    data.push_back(static_cast<std::uint8_t>(word >> 8));
}

// Stream bit i of a frame is bit 7 - (i mod 8) of byte i div 8, for speech and SID frames alike.
int stream_bit(const coded_frame& frame, int i)
{
    // Bit 10, for example, is in byte 1 at shift 5.
    return (frame.bytes[i / 8] >> (7 - i % 8)) & 1;
}

void set_stream_bit(coded_frame& frame, int i)
{
    // Only sets bits and never clears them, so the frame's bytes must be zero beforehand.
    frame.bytes[i / 8] = static_cast<std::uint8_t>(frame.bytes[i / 8] | (1 << (7 - i % 8)));
}

std::string at(std::size_t frame_index, std::size_t offset)
{
    return "frame " + std::to_string(frame_index) + " at byte " + std::to_string(offset);
}

// Runs before the size is used as a word count, so a corrupt header cannot ask for more than 80
// words.
bool is_known_size(int size)
{
    return size == 0 || size == bit_sid_size || size == bit_sid_size_with_fill || size == bit_speech_size;
}

// The words of one frame's bits into a frame; a word that is neither bit value damages the frame.
coded_frame decode_bit_frame(const std::uint8_t* bits, std::uint16_t sync, int size)
{
    coded_frame frame;
    // Any sync word other than the good one counts as a lost frame, not just bit_sync_bad. Size 0
    // takes the same path because it has no bits to keep.
    bool damaged = sync != bit_sync_good || size == 0;
    // The fill bit of a 16-bit SID is not part of the frame.
    const int used_bits = size == bit_sid_size_with_fill ? bit_sid_size : size;
    // The loop covers the fill word too: its value is dropped, but an invalid word there still
    // damages the frame.
    for (int i = 0; i < size; ++i) {
        const std::uint16_t word = read_word(bits, 2 * static_cast<std::size_t>(i));
        if (word == bit_one) {
            if (i < used_bits) {
                set_stream_bit(frame, i);
            }
        } else if (word != bit_zero) {
            damaged = true;
        }
    }
    if (damaged) {
        // An empty frame with a good sync was deliberately not sent; everything else that ends up
        // here was lost. The bits gathered so far are wiped so that no half-read payload survives.
        frame.kind = (sync == bit_sync_good && size == 0) ? frame_kind::untransmitted : frame_kind::missing;
        frame.bytes = {};
    } else {
        frame.kind = size == bit_speech_size ? frame_kind::speech : frame_kind::sid;
    }
    return frame;
}

}  // namespace

bool parse_bit_frame(const std::uint8_t* data, std::size_t left, std::size_t index, std::size_t offset,
                     coded_frame& frame, std::size_t& used, std::string& error)
{
    if (left < 4) {
        error = at(index, offset) + ": truncated frame header (" + std::to_string(left) + " of 4 bytes)";
        return false;
    }
    const std::uint16_t sync = read_word(data, 0);
    const int size = read_word(data, 2);
    if (!is_known_size(size)) {
        error = at(index, offset) + ": corrupt size word " + std::to_string(size) + " (expected 0, 15, 16 or 80)";
        return false;
    }
    const std::size_t bit_bytes = 2 * static_cast<std::size_t>(size);
    // Cannot wrap, since left is at least 4 here. With 100 bytes left, a speech frame fails as 96
    // of 160.
    if (left - 4 < bit_bytes) {
        error = at(index, offset) + ": truncated, " + std::to_string(left - 4) + " of " + std::to_string(bit_bytes) +
                " bytes of bits present";
        return false;
    }
    frame = decode_bit_frame(data + 4, sync, size);
    // 164 bytes for speech, 34 or 36 for SID, 4 for an empty frame.
    used = 4 + bit_bytes;
    return true;
}

void append_bit_frame(const coded_frame& frame, std::vector<std::uint8_t>& data)
{
    int size = 0;
    std::uint16_t sync = bit_sync_good;
    switch (frame.kind) {
        case frame_kind::speech:
            size = bit_speech_size;
            break;
        case frame_kind::sid:
            size = bit_sid_size;
            break;
        case frame_kind::untransmitted:
            size = 0;
            break;
        case frame_kind::missing:
            // A lost frame keeps its slot in the stream, flagged by the sync word, with zero bits.
            sync = bit_sync_bad;
            size = bit_speech_size;
            break;
    }
    append_word(data, sync);
    append_word(data, static_cast<std::uint16_t>(size));
    for (int i = 0; i < size; ++i) {
        // The bytes of a missing frame are not consulted; its 80 zero words only fill the slot,
        // and the bad sync makes it parse as missing again.
        const bool one = frame.kind != frame_kind::missing && stream_bit(frame, i) != 0;
        append_word(data, one ? bit_one : bit_zero);
    }
}

bool parse_g729_frame(const std::uint8_t* data, std::size_t left, std::size_t index, std::size_t offset,
                      coded_frame& frame, std::size_t& used, std::string& error)
{
    frame = coded_frame{};
    // With 12 bytes left this takes 10 as speech, and the next call sees 2 and takes a SID. Zero
    // bytes left is an error, so the caller must detect the end of the stream itself.
    if (left >= 10) {
        frame.kind = frame_kind::speech;
        used = 10;
    } else if (left == 2) {
        frame.kind = frame_kind::sid;
        used = 2;
    } else {
        error = at(index, offset) + ": truncated or corrupt, " + std::to_string(left) +
                " bytes left (a frame is 10 bytes, or 2 for a final SID)";
        return false;
    }
    for (std::size_t i = 0; i < used; ++i) {
        frame.bytes[i] = data[i];
    }
    return true;
}

bool append_g729_frame(const coded_frame& frame, std::size_t index, bool last, std::vector<std::uint8_t>& data,
                       std::string& error)
{
    // With no header to mark a gap, a skipped frame would silently move all later audio forward.
    if (frame.kind == frame_kind::untransmitted || frame.kind == frame_kind::missing) {
        error = "frame " + std::to_string(index) + " carries no data, which a .g729 file cannot hold";
        return false;
    }
    // In mid-file, the 2 bytes would be read as the start of a 10-byte speech frame.
    if (frame.kind == frame_kind::sid && !last) {
        error = "frame " + std::to_string(index) + " is a SID frame before the end, which a .g729 file cannot hold";
        return false;
    }
    data.insert(data.end(), frame.bytes.begin(), frame.bytes.begin() + payload_length(frame));
    return true;
}

}  // namespace g729::tools
