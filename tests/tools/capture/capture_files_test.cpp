// The capture files around the packets: pcapng of several sections (of both byte orders) and
// interfaces (of several link types) read whole, and files that turn corrupt midway stopped at the
// fault with the packets before it kept and the place said.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "support/capture_builder.h"
#include "tools/capture/capture_reader.h"
#include "tools/capture/frame_placement.h"

namespace {

using namespace capture_test;
using namespace g729::tools::capture;

// Packet n (from 0) of one stream: two speech frames tagged 2n+1 and 2n+2, 20 ms apart.
record packet(int n, link_layer link = link_layer::ethernet)
{
    rtp_fields fields;
    fields.sequence = static_cast<std::uint16_t>(1 + n);
    // Two 10 ms frames of 80 samples each make 160 timestamp units a packet.
    fields.timestamp = 160u * static_cast<std::uint32_t>(n);
    const bytes payload = concat(
        {speech_frame(static_cast<std::uint8_t>(1 + 2 * n)), speech_frame(static_cast<std::uint8_t>(2 + 2 * n))});
    // Capture times start at 1 s, so packet 3 is at 1060000000 ns. The sum is int arithmetic,
    // which with a 32-bit int holds up to n = 57.
    return {1000000000 + n * 20000000, wrap_link(link, ip_udp({}, rtp_packet(fields, payload)))};
}

std::string frames_of(const capture_contents& contents)
{
    // A wrong stream count comes back as text, so the caller's comparison fails with the count
    // shown, and streams[0] is only touched when it exists.
    if (contents.table.streams.size() != 1) return "streams: " + std::to_string(contents.table.streams.size());
    return describe_frames(place_frames(contents.table.streams[0]).frames);
}

constexpr const char* six_packets = "S1 S2 S3 S4 S5 S6 S7 S8 S9 S10 S11 S12";
constexpr const char* three_packets = "S1 S2 S3 S4 S5 S6";

TEST(Pcapng, InterfacesOfOtherLinkTypesAreRead)
{
    // Interfaces are numbered by their order in the section: Ethernet is 0 and the cooked one is
    // 1.
    bytes file = concat({pcapng_section(), pcapng_interface(linktype_of(link_layer::ethernet)),
                         pcapng_interface(linktype_of(link_layer::sll))});
    for (int n = 0; n < 6; ++n) {
        // Odd packets go to interface 1 in its own framing, so the link type must be looked up for
        // each packet and not once for the file.
        const bool cooked = n % 2 != 0;
        file =
            concat({file, pcapng_packet(cooked ? 1 : 0, packet(n, cooked ? link_layer::sll : link_layer::ethernet))});
    }
    const capture_contents contents = read_all(file);
    EXPECT_EQ(six_packets, frames_of(contents));
    EXPECT_TRUE(contents.stopped.empty()) << contents.stopped;
}

TEST(Pcapng, ASectionOfTheOtherByteOrderIsRead)
{
    bytes file = concat({pcapng_section(false), pcapng_interface(1, false)});
    for (int n = 0; n < 3; ++n) file = concat({file, pcapng_packet(0, packet(n), false)});
    // Interface numbers start again in each section, so the new one needs its own interface block
    // before its packets can refer to 0.
    file = concat({file, pcapng_section(true), pcapng_interface(1, true)});
    for (int n = 3; n < 6; ++n) file = concat({file, pcapng_packet(0, packet(n), true)});
    const capture_contents contents = read_all(file);
    EXPECT_EQ(six_packets, frames_of(contents));
    EXPECT_TRUE(contents.stopped.empty()) << contents.stopped;
}

TEST(Pcapng, AnInterfaceOfAnUnknownLinkTypeIsCountedNotRefused)
{
    bytes file = concat({pcapng_section(), pcapng_interface(1), pcapng_interface(147)});
    for (int n = 0; n < 6; ++n) file = concat({file, pcapng_packet(0, packet(n))});
    // The extra packet would repeat packet 0 if it were read; it must only raise the not_ip count.
    file = concat({file, pcapng_packet(1, packet(0))});
    const capture_contents contents = read_all(file);
    EXPECT_EQ(six_packets, frames_of(contents));
    EXPECT_EQ(1u, contents.counts.not_ip);
}

struct corruption {
    const char* name;
    // Three good packets, the fault, then three more that must not be read.
    std::function<bytes()> make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type.
void PrintTo(const corruption& c, std::ostream* out)
{
    *out << c.name;
}

// The packets after the fault are intact, so a reader that skipped the fault and went on would
// return more than three_packets.
bytes pcapng_around(const bytes& fault)
{
    bytes file = concat({pcapng_section(), pcapng_interface(1)});
    for (int n = 0; n < 3; ++n) file = concat({file, pcapng_packet(0, packet(n))});
    file = concat({file, fault});
    for (int n = 3; n < 6; ++n) file = concat({file, pcapng_packet(0, packet(n))});
    return file;
}

// An enhanced packet block whose total length (both copies, or only the closing one) is replaced.
bytes with_length(std::uint32_t length, bool opening_too)
{
    bytes block = pcapng_packet(0, packet(3));
    auto put = [&](std::size_t at) {
        for (int b = 0; b < 4; ++b)
            block[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(length >> (8 * b));
    };
    // In a pcapng block the opening length follows the 4-byte type, and its copy fills the last 4
    // bytes.
    if (opening_too) put(4);
    put(block.size() - 4);
    return block;
}

const corruption corruptions[] = {
    {"caplen_beyond_snaplen",
     [] {
         std::vector<record> records;
         for (int n = 0; n < 6; ++n) records.push_back(packet(n));
         bytes file = pcap_file(1, records, 200);
         // The fourth record's captured length, at 24 + 3 records in, claims more than the snap length.
         const std::size_t at = 24 + 3 * (16 + records[0].frame.size()) + 8;
         // Low byte first, 01 01 reads as 257, above the snap length of 200. The offset skips the
         // 24-byte file header, three records with their 16-byte headers, and the two time fields;
         // it relies on all frames being equally long.
         file[at] = 0x01;
         file[at + 1] = 0x01;
         return file;
     }},
    {"block_length_13", [] { return pcapng_around(with_length(13, true)); }},
    {"block_length_huge", [] { return pcapng_around(with_length(0xFFFFFFF0, true)); }},
    {"trailer_mismatch", [] { return pcapng_around(with_length(36, false)); }},
    {"bad_interface_id",
     [] {
         bytes block = pcapng_packet(0, packet(3));
         // The interface number follows the type and length. Only interface 0 is declared, so 7
         // refers to nothing.
         block[8] = 7;
         return pcapng_around(block);
     }},
    {"ends_inside_a_record",
     [] {
         bytes file = pcapng_around({});
         const bytes last = pcapng_packet(0, packet(3));
         // With no fault inserted the file holds six equal blocks. Dropping three and keeping 10
         // bytes ends it inside the fourth.
         file.resize(file.size() - 3 * last.size() + 10);
         return file;
     }},
};

class Corrupt : public ::testing::TestWithParam<corruption> {};

TEST_P(Corrupt, StopsAtTheFaultSayingWhereAndKeepsWhatCameBefore)
{
    capture_contents contents;
    std::string error;
    // A corrupt middle is no failed read: the call returns true and the fault is told in
    // contents.stopped, not in error.
    ASSERT_TRUE(read_capture(GetParam().make(), {}, contents, error)) << error;
    EXPECT_EQ(three_packets, frames_of(contents));
    EXPECT_NE(std::string::npos, contents.stopped.find("at byte ")) << contents.stopped;
    // Packets are counted from 1 here, so the fault after three good ones is in packet 4.
    EXPECT_NE(std::string::npos, contents.stopped.find("in packet 4")) << contents.stopped;
    EXPECT_NE(std::string::npos, contents.stopped.find("the 3 packets before it were read")) << contents.stopped;
}

// Test names may hold only letters, digits and underscores and must be unique, which binds the
// names in the table.
INSTANTIATE_TEST_SUITE_P(Captures, Corrupt, ::testing::ValuesIn(corruptions),
                         [](const ::testing::TestParamInfo<corruption>& p) { return std::string(p.param.name); });

}  // namespace
