/*
 * Checks the conversion between codec parameters and packed frame bytes in both directions, for
 * speech and SID frames. A table of bit ranges, kept apart from the packing code, says where each
 * slot belongs, and the helpers turn plain arrays of slot values into parameter structs and back.
 * Known frames, single bits and random values are run through packing and unpacking and compared
 * with that table. The rest covers parity, stale or oversized input, and frame types that carry no
 * data, which must write nothing and unpack as erased.
 */
#include "codec/common/bitstream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace g729 {
namespace {

using frame_bytes = std::array<std::uint8_t, speech_frame_bytes>;
using slot_values = std::array<int, param_slot_count>;

// Stream bit range of each speech slot, first and last bit inclusive.
struct slot_range {
    // Bits are numbered in transmission order: bit 0 is the top bit of byte 0, and a slot's first
    // bit is its most significant.
    int first;
    int last;
};
// The ranges follow each other without gaps or overlap and cover bits 0 to 79, the ten bytes of a
// speech frame. Both the single-bit test and the slot widths depend on this.
constexpr slot_range speech_layout[param_slot_count] = {
    {0, 7}, {8, 17}, {18, 25}, {26, 26}, {27, 39}, {40, 43}, {44, 50}, {51, 55}, {56, 68}, {69, 72}, {73, 79},
};

int width_of(int slot)
{
    // Both ends are inclusive, hence the + 1: {8, 17} is 10 bits wide and {26, 26} is 1.
    return speech_layout[slot].last - speech_layout[slot].first + 1;
}

// Copies the slots into a std::array so that one EXPECT_EQ compares them all and prints both sides
// on failure.
slot_values slots_of(const received_params& received)
{
    slot_values values{};
    for (int i = 0; i < param_slot_count; ++i) {
        values[i] = received.params.slots[i];
    }
    return values;
}

codec_params speech_params(const slot_values& slots)
{
    codec_params params{};
    params.frame_type = frame_speech;
    for (int i = 0; i < param_slot_count; ++i) {
        params.slots[i] = slots[i];
    }
    return params;
}

// Six most significant bits of an 8-bit code with an even count of ones give parity 1.
int reference_parity(int p1)
{
    // Counts bits 2 to 7 one at a time. For 245, binary 11110101, the upper six bits hold five
    // ones, so the parity is 0.
    int ones = 0;
    for (int bit = 2; bit < 8; ++bit) {
        ones += (p1 >> bit) & 1;
    }
    return ones % 2 == 0 ? 1 : 0;
}

struct speech_case {
    const char* name;
    frame_bytes bytes;
    slot_values slots;  // p0 as received: unpacking checks nothing
};

class SpeechFrameTest : public ::testing::TestWithParam<speech_case> {};

TEST_P(SpeechFrameTest, UnpacksToKnownSlots)
{
    const speech_case& c = GetParam();
    const received_params received = unpack_frame(c.bytes.data(), frame_speech);
    EXPECT_FALSE(received.erased);
    EXPECT_EQ(received.params.frame_type, frame_speech);
    EXPECT_EQ(slots_of(received), c.slots);
}

// The all_zero row holds a parity bit that does not match: a lag code of 0 has no ones, so its
// parity would be 1. It must still unpack without being marked erased, since checking parity is a
// separate step.
INSTANTIATE_TEST_SUITE_P(KnownFrames, SpeechFrameTest,
                         ::testing::Values(speech_case{"sample",
                                                       {0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e},
                                                       {143, 405, 245, 0, 3646, 0, 87, 18, 5982, 2, 94}},
                                           speech_case{"all_zero", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                           speech_case{"all_ones",
                                                       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                                                       {255, 1023, 255, 1, 8191, 15, 127, 31, 8191, 15, 127}}),
                         [](const ::testing::TestParamInfo<speech_case>& tested) {
                             // The returned name becomes part of the test's name, where gtest
                             // accepts only letters, digits and underscores, and names must be
                             // unique within the suite.
                             return std::string(tested.param.name);
                         });

TEST(Bitstream, SampleFramePacksBackToItsBytes)
{
    // Fields straddle bytes: 0x65 followed by the top two bits of 0x7d, binary 01100101 01, is
    // 405, and the remaining 111101 with the top 01 of 0x4e is 245.
    const frame_bytes expected = {0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e};
    const codec_params params = speech_params({143, 405, 245, pitch_parity(245), 3646, 0, 87, 18, 5982, 2, 94});
    EXPECT_EQ(pitch_parity(245), 0);
    frame_bytes bytes{};
    ASSERT_EQ(pack_frame(params, bytes.data()), speech_frame_bytes);
    EXPECT_EQ(bytes, expected);
}

// Every single stream bit must land in exactly one slot, at the bit its position implies.
TEST(Bitstream, EachStreamBitMapsToItsSlotBit)
{
    for (int bit = 0; bit < 80; ++bit) {
        SCOPED_TRACE(bit);
        frame_bytes bytes{};
        // Bits count from the top of each byte, so bit 26 is 0x80 >> 2 = 0x20 in byte 3.
        bytes[bit / 8] = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        slot_values expected{};
        for (int slot = 0; slot < param_slot_count; ++slot) {
            if (bit >= speech_layout[slot].first && bit <= speech_layout[slot].last) {
                // The distance from the slot's last bit gives the weight. Stream bit 8 opens the
                // slot {8, 17} and is worth 1 << 9 = 512.
                expected[slot] = 1 << (speech_layout[slot].last - bit);
            }
        }
        EXPECT_EQ(slots_of(unpack_frame(bytes.data(), frame_speech)), expected);

        codec_params params = speech_params(expected);
        // The packer must send this slot as given and not work out the parity itself: for bit 0
        // the lag code is 0, whose parity is 1, yet the expected bytes hold a clear parity bit.
        params.slots[slot_p0] = bit == speech_layout[slot_p0].first ? 1 : 0;
        frame_bytes packed{};
        ASSERT_EQ(pack_frame(params, packed.data()), speech_frame_bytes);
        EXPECT_EQ(packed, bytes);
    }
}

TEST(Bitstream, RandomSpeechParamsRoundTrip)
{
    std::mt19937 rng(729);
    for (int trial = 0; trial < 2000; ++trial) {
        slot_values slots{};
        for (int slot = 0; slot < param_slot_count; ++slot) {
            // Keeps each value within its slot's width, 0 to 8191 for 13 bits, since a wider one
            // would be cut when packed and could not come back equal. The parity slot is random
            // too, so it need not match the lag code.
            slots[slot] = static_cast<int>(rng() & ((1u << width_of(slot)) - 1u));
        }
        frame_bytes bytes{};
        ASSERT_EQ(pack_frame(speech_params(slots), bytes.data()), speech_frame_bytes);
        const received_params received = unpack_frame(bytes.data(), frame_speech);
        ASSERT_EQ(slots_of(received), slots) << "trial " << trial;
    }
}

// A reused output buffer: no stale bit may survive into the packed frame.
TEST(Bitstream, PackingSpeechOverwritesStaleBytes)
{
    std::mt19937 rng(81);
    for (int trial = 0; trial < 200; ++trial) {
        slot_values slots{};
        for (int slot = 0; slot < param_slot_count; ++slot) {
            slots[slot] = static_cast<int>(rng() & ((1u << width_of(slot)) - 1u));
        }
        frame_bytes clean{};
        frame_bytes stale;
        // With all bits set beforehand, a packer that merely ORs its fields in would leave ones
        // where the clean buffer has zeros.
        stale.fill(0xff);
        ASSERT_EQ(pack_frame(speech_params(slots), clean.data()), speech_frame_bytes);
        ASSERT_EQ(pack_frame(speech_params(slots), stale.data()), speech_frame_bytes);
        ASSERT_EQ(stale, clean) << "trial " << trial;
    }
}

TEST(Bitstream, PackingMasksSlotsToTheirWidths)
{
    std::mt19937 rng(80);
    for (int trial = 0; trial < 200; ++trial) {
        slot_values wide{};
        slot_values masked{};
        for (int slot = 0; slot < param_slot_count; ++slot) {
            // The mask clears the sign bit, so the values are non-negative ints with many bits
            // above any slot's width. Without masking in the packer those would spill into
            // neighbouring slots.
            wide[slot] = static_cast<int>(rng() & 0x7fffffffu);
            masked[slot] = wide[slot] & ((1 << width_of(slot)) - 1);
        }
        frame_bytes from_wide{};
        frame_bytes from_masked{};
        ASSERT_EQ(pack_frame(speech_params(wide), from_wide.data()), speech_frame_bytes);
        ASSERT_EQ(pack_frame(speech_params(masked), from_masked.data()), speech_frame_bytes);
        ASSERT_EQ(from_wide, from_masked) << "trial " << trial;
    }
}

TEST(Bitstream, ParityOverEveryLagCode)
{
    for (int p1 = 0; p1 < 256; ++p1) {
        SCOPED_TRACE(p1);
        const int parity = reference_parity(p1);
        EXPECT_EQ(pitch_parity(p1), parity);
        // The check returns an error flag, not a success flag: 0 when the received bit matches and
        // 1 when it differs.
        EXPECT_EQ(check_pitch_parity(p1, parity), 0);
        EXPECT_EQ(check_pitch_parity(p1, 1 - parity), 1);
        // The two lowest bits are not covered.
        EXPECT_EQ(pitch_parity(p1 ^ 3), parity);
    }
}

struct sid_case {
    const char* name;
    // From the top bit down the word holds 1, 5, 4 and 5 bits for the four slots and one fill bit.
    // 0xd662 splits into 1, 10101, 1001, 10001 and 0, which gives 1, 21, 9 and 17.
    std::uint16_t word;
    std::array<int, 4> slots;  // predictor, stage 1, stage 2, energy
};

class SidFrameTest : public ::testing::TestWithParam<sid_case> {};

TEST_P(SidFrameTest, UnpacksWord)
{
    const sid_case& c = GetParam();
    // The word travels high byte first.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(c.word >> 8), static_cast<std::uint8_t>(c.word & 0xff)};
    const received_params received = unpack_frame(bytes, frame_sid);
    EXPECT_FALSE(received.erased);
    EXPECT_EQ(received.params.frame_type, frame_sid);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(received.params.slots[slot], c.slots[slot]) << "slot " << slot;
    }
}

TEST_P(SidFrameTest, PacksSlotsWithClearFillBit)
{
    const sid_case& c = GetParam();
    codec_params params{};
    params.frame_type = frame_sid;
    for (int slot = 0; slot < 4; ++slot) {
        params.slots[slot] = c.slots[slot];
    }
    // The buffer is as large as a speech frame though a SID frame takes two bytes, so a write past
    // the end lands in the marker bytes and shows up.
    std::uint8_t bytes[speech_frame_bytes] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
    ASSERT_EQ(pack_frame(params, bytes), sid_frame_bytes);
    // The fill bit is ignored on reading and written as 0, so a word with it set does not come
    // back unchanged: 0xffff is packed as 0xfffe.
    const std::uint16_t clear_fill = static_cast<std::uint16_t>(c.word & 0xfffe);
    EXPECT_EQ(bytes[0], clear_fill >> 8);
    EXPECT_EQ(bytes[1], clear_fill & 0xff);
    EXPECT_EQ(bytes[2], 0xaa) << "wrote past the SID frame";
}

// Each word goes through both tests of the suite, unpacking and packing. The low_bit rows set the
// last bit of one field, which would move to its neighbour if a boundary were off by one.
INSTANTIATE_TEST_SUITE_P(
    Words, SidFrameTest,
    ::testing::Values(sid_case{"predictor_only", 0x8000, {1, 0, 0, 0}},
                      sid_case{"fill_bit_ignored", 0x0001, {0, 0, 0, 0}}, sid_case{"all_ones", 0xffff, {1, 31, 15, 31}},
                      // 1, 21, 9, 17: every field with an asymmetric pattern
                      sid_case{"mixed", 0xd662, {1, 21, 9, 17}}, sid_case{"stage1_low_bit", 0x0400, {0, 1, 0, 0}},
                      sid_case{"stage2_low_bit", 0x0040, {0, 0, 1, 0}},
                      sid_case{"energy_low_bit", 0x0002, {0, 0, 0, 1}}),
    [](const ::testing::TestParamInfo<sid_case>& tested) { return std::string(tested.param.name); });

TEST(Bitstream, PackingOtherFrameTypesWritesNothing)
{
    // Besides the untransmitted type, 3 and -1 stand for values that name no known frame. The
    // packer must return 0 for them and leave the output untouched.
    for (const int type : {int{frame_untransmitted}, 3, -1}) {
        SCOPED_TRACE(type);
        codec_params params{};
        params.frame_type = static_cast<frame_type>(type);
        params.slots[0] = 0xff;
        std::uint8_t bytes[speech_frame_bytes] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        EXPECT_EQ(pack_frame(params, bytes), 0);
        for (const std::uint8_t b : bytes) {
            EXPECT_EQ(b, 0x5a);
        }
    }
}

TEST(Bitstream, UnpackingMissingOrUnknownTypeMarksErasure)
{
    const std::uint8_t bytes[speech_frame_bytes] = {};
    for (const int type : {int{frame_untransmitted}, 7, -3}) {
        SCOPED_TRACE(type);
        const received_params received = unpack_frame(bytes, type);
        EXPECT_TRUE(received.erased);
        // The unknown type is not passed on: the result carries frame_untransmitted, so later code
        // sees one of the known values.
        EXPECT_EQ(received.params.frame_type, frame_untransmitted);
    }
}

// A missing frame carries no bytes at all; nothing may be read.
TEST(Bitstream, UnpackingMissingFrameReadsNoBytes)
{
    const received_params received = unpack_frame(nullptr, frame_untransmitted);
    EXPECT_TRUE(received.erased);
}

}  // namespace
}  // namespace g729
