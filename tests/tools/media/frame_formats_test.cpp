/*
 * Checks the two file layouts for coded frames against bytes built by hand. The .bit layout has a
 * sync word, a size word and one 16-bit word per bit, so it can express every frame kind, and a
 * reader can step over a damaged frame. The .g729 layout is bare payload of 10 bytes per speech
 * frame with at most one 2-byte SID at the end, so the length alone decides how it is cut and some
 * frame sequences cannot be written. Helpers here build frames, words and bits without calling the
 * code under test, so an error shared by writer and reader would still show.
 */
#include "tools/media/frame_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/frame_streams.h"

namespace {

using g729::tools::coded_frame;
using g729::tools::frame_kind;

// Bytes not given keep the value a new coded_frame has, so a SID of two bytes compares equal only
// if the reader leaves the rest alone as well. The list must not be longer than the frame's array.
coded_frame make_frame(frame_kind kind, std::vector<std::uint8_t> bytes = {})
{
    coded_frame frame;
    frame.kind = kind;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        frame.bytes[i] = bytes[i];
    }
    return frame;
}

const std::vector<std::uint8_t> speech_bytes = {0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e};

// The low byte goes first, so 0x6B21 is stored as 21 6B.
void append_word(std::vector<std::uint8_t>& data, std::uint16_t word)
{
    data.push_back(static_cast<std::uint8_t>(word & 0xFF));
    data.push_back(static_cast<std::uint8_t>(word >> 8));
}

// A .bit frame written word by word, so the reader is checked against the layout and not against the writer.
std::vector<std::uint8_t> bit_frame(std::uint16_t sync, const std::vector<int>& bits)
{
    // The size word counts bits and not bytes. A frame takes 4 + 2 * bits bytes: 164 for 80 bits,
    // 34 for 15 and 4 for none.
    std::vector<std::uint8_t> data;
    append_word(data, sync);
    append_word(data, static_cast<std::uint16_t>(bits.size()));
    for (int bit : bits) {
        append_word(data, bit ? 0x0081 : 0x007F);
    }
    return data;
}

// Takes the highest bit of each byte first: 0x8A gives 1 0 0 0 1 0 1 0. A count of 15 leaves out
// the lowest bit of the second byte.
std::vector<int> bits_of(const std::vector<std::uint8_t>& bytes, int count)
{
    std::vector<int> bits;
    for (int i = 0; i < count; ++i) {
        bits.push_back((bytes[i / 8] >> (7 - i % 8)) & 1);
    }
    return bits;
}

void expect_same(const std::vector<coded_frame>& expected, const std::vector<coded_frame>& actual)
{
    // A fatal check leaves only this helper and not the calling test, but it keeps the loop from
    // running past the shorter list.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(expected[n].kind, actual[n].kind) << "frame " << n;
        EXPECT_EQ(expected[n].bytes, actual[n].bytes) << "frame " << n;
    }
}

TEST(BitStream, WritesTheSerialLayoutMostSignificantBitFirst)
{
    const std::vector<std::uint8_t> data =
        g729::tools::format_bit_stream({make_frame(frame_kind::speech, speech_bytes)});
    EXPECT_EQ(bit_frame(0x6B21, bits_of(speech_bytes, 80)), data);
    ASSERT_EQ(164u, data.size());
    // 0x8f: stream bits 0..7 are 1 0 0 0 1 1 1 1.
    EXPECT_EQ(0x81, data[4]);
    // Bit n starts at byte 4 + 2n, so bit 1 is at byte 6 and bit 4 at byte 12. The low byte alone
    // tells 0x0081 from 0x007F.
    EXPECT_EQ(0x7F, data[6]);
    EXPECT_EQ(0x81, data[12]);
}

TEST(BitStream, EveryFrameKindSurvivesWriteAndRead)
{
    // The last bit of the SID's second byte must be 0, because only 15 bits travel and a 1 there
    // could not come back.
    const std::vector<coded_frame> frames = {make_frame(frame_kind::speech, speech_bytes),
                                             make_frame(frame_kind::sid, {0xA5, 0x5A & 0xFE}),
                                             make_frame(frame_kind::untransmitted), make_frame(frame_kind::missing),
                                             make_frame(frame_kind::speech, std::vector<std::uint8_t>(10, 0xFF))};
    const std::vector<std::uint8_t> data = g729::tools::format_bit_stream(frames);
    // SID frames go out with 15 bits, untransmitted ones with none, lost ones flagged by the sync word.
    EXPECT_EQ(164u + 34u + 4u + 164u + 164u, data.size());
    // The SID starts at byte 164 and its size word two bytes later.
    EXPECT_EQ(15, data[164 + 2]);
    // The untransmitted frame starts at 198 and takes 4 bytes, so the missing one starts at 202.
    // 0x20 is the low byte of the sync word 0x6B20, where a good frame has 0x21.
    EXPECT_EQ(0x20, data[164 + 34 + 4]);
    std::vector<coded_frame> read;
    std::string error;
    ASSERT_TRUE(g729::tools::parse_bit_stream(data, read, error)) << error;
    expect_same(frames, read);
}

TEST(BitStream, SixteenBitSidIgnoresTheFillBit)
{
    // The sixteenth bit of 8A 42 is 0, so a reader that kept the set fill bit would return 8A 43
    // and fail the comparison.
    std::vector<int> bits = bits_of({0x8A, 0x42}, 15);
    bits.push_back(1);  // the fill bit set, which a reader must not carry into the frame
    std::vector<coded_frame> frames;
    std::string error;
    ASSERT_TRUE(g729::tools::parse_bit_stream(bit_frame(0x6B21, bits), frames, error)) << error;
    expect_same({make_frame(frame_kind::sid, {0x8A, 0x42})}, frames);
}

TEST(BitStream, DamagedFramesBecomeMissingAndReadingGoesOn)
{
    struct damage_case {
        const char* name;
        std::vector<std::uint8_t> frame;
        frame_kind expected;
    };
    std::vector<int> bad_word_bits = bits_of(speech_bytes, 80);
    std::vector<std::uint8_t> bad_word = bit_frame(0x6B21, bad_word_bits);
    // The header takes 4 bytes and each bit 2, so bit 37 is at bytes 78 and 79.
    bad_word[4 + 2 * 37] = 0x00;  // bit 37 written as 0x0000, neither bit value
    bad_word[4 + 2 * 37 + 1] = 0x00;
    // The size word is valid in every row, which is what lets the reader find the next frame. With
    // size 0 the sync word alone decides between untransmitted and missing.
    const std::vector<damage_case> cases = {
        {"bad frame sync 0x6B20", bit_frame(0x6B20, bits_of(speech_bytes, 80)), frame_kind::missing},
        {"other sync value", bit_frame(0x1234, bits_of(speech_bytes, 80)), frame_kind::missing},
        {"bad sync on a SID", bit_frame(0x6B20, bits_of({0x8A, 0x42}, 15)), frame_kind::missing},
        {"bit word of another value", bad_word, frame_kind::missing},
        {"size 0 with good sync", bit_frame(0x6B21, {}), frame_kind::untransmitted},
        {"size 0 with bad sync", bit_frame(0x6B20, {}), frame_kind::missing},
    };
    for (const damage_case& c : cases) {
        // A good frame after the damaged one shows that the reader stayed in step.
        std::vector<std::uint8_t> data = c.frame;
        const std::vector<std::uint8_t> good = bit_frame(0x6B21, bits_of(speech_bytes, 80));
        data.insert(data.end(), good.begin(), good.end());
        std::vector<coded_frame> frames;
        std::string error;
        ASSERT_TRUE(g729::tools::parse_bit_stream(data, frames, error)) << c.name << ": " << error;
        ASSERT_EQ(2u, frames.size()) << c.name;
        EXPECT_EQ(c.expected, frames[0].kind) << c.name;
        // A missing frame must not offer the damaged bits as payload.
        EXPECT_EQ(0, g729::tools::payload_length(frames[0])) << c.name;
        expect_same({make_frame(frame_kind::speech, speech_bytes)}, {frames[1]});
    }
}

TEST(BitStream, TruncatedOrCorruptFilesNameTheFrameAndOffset)
{
    const std::vector<std::uint8_t> good = bit_frame(0x6B21, bits_of(speech_bytes, 80));
    struct fault_case {
        const char* name;
        std::vector<std::uint8_t> tail;  // after one good frame of 164 bytes
        const char* message_part;
    };
    // Dropping one byte leaves the 4-byte header and 159 of the 160 bytes it announces.
    std::vector<std::uint8_t> short_bits(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> bad_size = good;
    // The low byte of the size goes from 80 to 81, a count that fits no frame kind.
    bad_size[2] = 81;
    std::vector<std::uint8_t> huge_size = good;
    // Setting the high byte over a low byte of 0x50 gives 0xFF50, or 65360. The size must be
    // refused for its value, not treated as a file that is merely too short.
    huge_size[3] = 0xFF;
    const std::vector<fault_case> cases = {
        {"lone byte", {0x21}, "frame 1 at byte 164: truncated frame header (1 of 4"},
        {"header cut", {0x21, 0x6B, 0x50}, "frame 1 at byte 164: truncated frame header (3 of 4"},
        {"bits cut", short_bits, "frame 1 at byte 164: truncated, 159 of 160 bytes"},
        {"size 81", bad_size, "frame 1 at byte 164: corrupt size word 81"},
        {"size 0xFF50", huge_size, "frame 1 at byte 164: corrupt size word 65360"},
    };
    for (const fault_case& c : cases) {
        std::vector<std::uint8_t> data = good;
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        std::vector<coded_frame> frames;
        std::string error;
        EXPECT_FALSE(g729::tools::parse_bit_stream(data, frames, error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.message_part)) << c.name << ": " << error;
        // The good frame read before the fault stays in the list even though the call fails.
        EXPECT_EQ(1u, frames.size()) << c.name;
    }
}

TEST(G729Stream, CutsLikeOnePayload)
{
    struct cut_case {
        std::size_t length;
        std::size_t speech;
        std::size_t sid;
    };
    // Tens of bytes are speech and a remainder of 2 is the SID: 22 gives two speech frames and one
    // SID. An empty file is valid and has no frames.
    for (const cut_case& c :
         std::vector<cut_case>{{0, 0, 0}, {10, 1, 0}, {20, 2, 0}, {2, 0, 1}, {12, 1, 1}, {22, 2, 1}}) {
        std::vector<std::uint8_t> data(c.length);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // All values differ for up to 22 bytes, so a swapped or shifted byte shows. At odd
            // positions they are even, which keeps the unused last bit of the SID at 0.
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        std::vector<coded_frame> frames;
        std::string error;
        ASSERT_TRUE(g729::tools::parse_g729_stream(data, frames, error)) << c.length << ": " << error;
        ASSERT_EQ(c.speech + c.sid, frames.size()) << c.length;
        std::vector<std::uint8_t> again;
        ASSERT_TRUE(g729::tools::format_g729_stream(frames, again, error)) << error;
        // The layout has no headers, so writing the frames back must give the same bytes.
        EXPECT_EQ(data, again) << c.length;
        if (c.sid > 0) {
            EXPECT_EQ(frame_kind::sid, frames.back().kind);
        }
    }
}

TEST(G729Stream, RemaindersOtherThanASidAreFaultsAtTheirOffset)
{
    struct fault_case {
        std::size_t length;
        const char* message_part;
    };
    // The offset is where the remainder starts, not the end of the file: 33 bytes are three speech
    // frames, and the 3 left over begin at byte 30 as frame 3.
    const std::vector<fault_case> cases = {
        {1, "frame 0 at byte 0: truncated or corrupt, 1 bytes left"},
        {4, "frame 0 at byte 0: truncated or corrupt, 4 bytes left"},  // two SID frames
        {9, "frame 0 at byte 0: truncated or corrupt, 9 bytes left"},
        {11, "frame 1 at byte 10: truncated or corrupt, 1 bytes left"},
        {14, "frame 1 at byte 10: truncated or corrupt, 4 bytes left"},
        {33, "frame 3 at byte 30: truncated or corrupt, 3 bytes left"},
    };
    for (const fault_case& c : cases) {
        std::vector<coded_frame> frames;
        std::string error;
        EXPECT_FALSE(g729::tools::parse_g729_stream(std::vector<std::uint8_t>(c.length, 0x55), frames, error));
        EXPECT_NE(std::string::npos, error.find(c.message_part)) << c.length << ": " << error;
    }
}

TEST(G729Stream, RefusesFramesItCannotHold)
{
    const coded_frame speech = make_frame(frame_kind::speech, speech_bytes);
    const coded_frame sid = make_frame(frame_kind::sid, {0x80, 0x00});
    struct refusal_case {
        std::vector<coded_frame> frames;
        const char* message_part;
    };
    // With no header, a frame without data would leave no trace, and a reader would take later
    // frames as earlier in time. A SID before speech would shift the cut: its 2 bytes and the
    // first 8 of the next frame would read as speech.
    const std::vector<refusal_case> cases = {
        {{speech, make_frame(frame_kind::untransmitted), speech}, "frame 1 carries no data"},
        {{speech, make_frame(frame_kind::missing)}, "frame 1 carries no data"},
        {{sid, speech}, "frame 0 is a SID frame before the end"},
    };
    for (const refusal_case& c : cases) {
        std::vector<std::uint8_t> data;
        std::string error;
        EXPECT_FALSE(g729::tools::format_g729_stream(c.frames, data, error));
        // The message gives the index of the first frame that does not fit, counted from 0.
        EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
    }
}

}  // namespace
