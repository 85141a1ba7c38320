// Under RTP: every link layer, IPv4 and IPv6, fragments, the RTP header's optional parts, and the
// capture files themselves (pcap of either byte order and resolution, pcapng, truncated, cut short
// by the snap length, not a capture at all).
#include "tools/capture/packet_layers.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/capture_builder.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/rtp_header.h"

namespace {

using namespace capture_test;
using namespace g729::tools::capture;

// Two packets of two speech frames each, seq 1 and 2, 20 ms apart.
std::vector<bytes> two_packets(const rtp_fields& base = {})
{
    // The base's sequence and timestamp are overwritten in both packets; its other fields, such as
    // CSRCs, extension and padding, pass through, which the RTP header cases rely on.
    std::vector<bytes> out;
    for (std::uint16_t n = 0; n < 2; ++n) {
        rtp_fields fields = base;
        fields.sequence = static_cast<std::uint16_t>(1 + n);
        fields.timestamp = 160u * n;
        // Tags run on across the packets: n = 0 gives 1 and 2, n = 1 gives 3 and 4, so a lost or
        // swapped packet shows in the described text.
        out.push_back(rtp_packet(fields, concat({speech_frame(static_cast<std::uint8_t>(1 + 2 * n)),
                                                 speech_frame(static_cast<std::uint8_t>(2 + 2 * n))})));
    }
    return out;
}

// Capture times step by 20 ms, the pace of the 160 timestamp units between the packets of
// two_packets at 8000 units a second.
std::vector<record> records_of(const std::vector<bytes>& frames)
{
    std::vector<record> records;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        records.push_back({1000000000 + static_cast<std::int64_t>(i) * 20000000, frames[i]});
    }
    return records;
}

std::string frames_of_only_stream(const capture_contents& contents)
{
    // Any other number of streams comes back as text, so a failed comparison shows the count, and
    // a case can expect it, as a_piece_missing does.
    if (contents.table.streams.size() != 1) return "streams: " + std::to_string(contents.table.streams.size());
    const rtp_stream& stream = contents.table.streams[0];
    return describe_frames(place_frames(stream).frames);
}

struct link_case {
    const char* name;
    link_layer kind;
    udp_addresses addresses;
    int ipv6_extension_headers;
};

// Cases print as their names in test listings.
void PrintTo(const link_case& c, std::ostream* out)
{
    *out << c.name;
}

// The link test expects ports 4000 and 5000 in every case, so the builder's default flow has to
// use them just as v6 does.
const udp_addresses v4{};
const udp_addresses v6{"2001:db8::1", "2001:db8::2", 4000, 5000};

const link_case link_cases[] = {
    {"ethernet_ipv4", link_layer::ethernet, v4, 0},
    {"ethernet_ipv6", link_layer::ethernet, v6, 0},
    {"ipv6_with_extension_headers", link_layer::ethernet, v6, 2},
    {"vlan", link_layer::vlan, v4, 0},
    {"qinq", link_layer::qinq, v4, 0},
    {"qinq_ipv6", link_layer::qinq, v6, 1},
    {"linux_cooked", link_layer::sll, v4, 0},
    {"linux_cooked_v2", link_layer::sll2, v6, 0},
    {"bsd_null", link_layer::null_little, v4, 0},
    {"bsd_null_ipv6", link_layer::null_little, v6, 0},
    {"bsd_loop", link_layer::loop_big, v6, 0},
    {"raw_ip", link_layer::raw, v4, 0},
};

class Links : public ::testing::TestWithParam<link_case> {};

// Packets are built from the inside out: RTP, then UDP and IP, then the link header. The file's
// link type comes from the same kind, so that the two agree.
TEST_P(Links, CarryTheSameStream)
{
    const link_case& c = GetParam();
    std::vector<bytes> frames;
    for (const bytes& rtp : two_packets()) {
        frames.push_back(wrap_link(c.kind, ip_udp(c.addresses, rtp, c.ipv6_extension_headers)));
    }
    const capture_contents contents = read_all(pcap_file(linktype_of(c.kind), records_of(frames)));
    EXPECT_EQ("S1 S2 S3 S4", frames_of_only_stream(contents));
    // Stops the test before streams[0] is indexed; the text comparison above records a failure but
    // lets the test go on.
    ASSERT_EQ(1u, contents.table.streams.size());
    const stream_key& key = contents.table.streams[0].key;
    EXPECT_EQ(c.addresses.source, format_address(key.source.address));
    EXPECT_EQ(c.addresses.destination, format_address(key.destination.address));
    EXPECT_EQ(4000, key.source.port);
    EXPECT_EQ(5000, key.destination.port);
}

// GoogleTest makes each test's name from the case name, so names must be unique within a table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Captures, Links, ::testing::ValuesIn(link_cases),
                         [](const ::testing::TestParamInfo<link_case>& p) { return std::string(p.param.name); });

// A container format, as a function that turns the same records into a file. The table's lambdas
// capture nothing, which lets them convert to this plain function pointer.
struct file_case {
    const char* name;
    bytes (*make)(const std::vector<record>&);
};

// Cases print as their names in test listings.
void PrintTo(const file_case& c, std::ostream* out)
{
    *out << c.name;
}

// After the records come the snap length, the byte order and the time resolution. 65535 is far
// above the 74 bytes of each frame here, so nothing is cut short.
const file_case file_cases[] = {
    {"pcap_little_endian_microseconds", [](const std::vector<record>& r) { return pcap_file(1, r); }},
    {"pcap_big_endian", [](const std::vector<record>& r) { return pcap_file(1, r, 65535, true); }},
    {"pcap_nanoseconds", [](const std::vector<record>& r) { return pcap_file(1, r, 65535, false, true); }},
    {"pcapng", [](const std::vector<record>& r) { return pcapng_file(1, r); }},
};

class Files : public ::testing::TestWithParam<file_case> {};

TEST_P(Files, HoldTheSameStreamAndTimes)
{
    std::vector<bytes> frames;
    for (const bytes& rtp : two_packets()) frames.push_back(wrap_link(link_layer::ethernet, ip_udp({}, rtp)));
    std::vector<record> records = records_of(frames);
    records[1].time_ns += 123000;  // whole microseconds, so that every resolution keeps them
    const bytes file = GetParam().make(records);
    EXPECT_TRUE(looks_like_capture(file));
    const capture_contents contents = read_all(file);
    EXPECT_EQ("S1 S2 S3 S4", frames_of_only_stream(contents));
    ASSERT_EQ(1u, contents.table.streams.size());
    // Times must match exactly, not within a tolerance: the second is 1.020123 s, which
    // microsecond files hold without rounding.
    EXPECT_EQ(records[0].time_ns, contents.table.streams[0].packets[0].capture_ns);
    EXPECT_EQ(records[1].time_ns, contents.table.streams[0].packets[1].capture_ns);
    EXPECT_TRUE(contents.stopped.empty());
}

INSTANTIATE_TEST_SUITE_P(Captures, Files, ::testing::ValuesIn(file_cases),
                         [](const ::testing::TestParamInfo<file_case>& p) { return std::string(p.param.name); });

TEST(CaptureFiles, ATruncatedCaptureKeepsThePacketsBeforeTheCut)
{
    std::vector<bytes> frames;
    for (const bytes& rtp : two_packets()) frames.push_back(wrap_link(link_layer::ethernet, ip_udp({}, rtp)));
    bytes file = pcap_file(1, records_of(frames));
    // The five bytes come off the second record's 74 bytes of data, so its header promises more
    // than the file holds, while the first record stays whole.
    file.resize(file.size() - 5);
    const capture_contents contents = read_all(file);
    EXPECT_EQ("S1 S2", frames_of_only_stream(contents));
    EXPECT_NE(std::string::npos, contents.stopped.find("packet 2")) << contents.stopped;
}

TEST(CaptureFiles, ASnapLengthShorterThanAPacketConcealsItsFrames)
{
    // Packet 1 has four frames (94 bytes on the wire), packet 2 one (64 bytes): a snap length of 80
    // cuts only the first, whose four frames the decoder must conceal.
    rtp_fields first;
    first.sequence = 1;
    rtp_fields second;
    second.sequence = 2;
    // The four frames of the first packet take 4 x 80 = 320 units, so this leaves exactly four
    // slots for it.
    second.timestamp = 320;
    const std::vector<bytes> frames = {
        wrap_link(link_layer::ethernet, ip_udp({}, rtp_packet(first, concat({speech_frame(1), speech_frame(2),
                                                                             speech_frame(3), speech_frame(4)})))),
        wrap_link(link_layer::ethernet, ip_udp({}, rtp_packet(second, speech_frame(5)))),
    };
    // The cut leaves 80 - 54 = 26 bytes of payload, two whole frames and 6 bytes over, yet none of
    // it is used: all four frames come out missing.
    const capture_contents contents = read_all(pcap_file(1, records_of(frames), 80));
    EXPECT_EQ("m m m m S5", frames_of_only_stream(contents));
    EXPECT_EQ(1u, contents.counts.cut);
}

TEST(CaptureFiles, AreRefusedWhenTheyAreNone)
{
    capture_contents contents;
    std::string error;
    const bytes text = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_FALSE(looks_like_capture(text));
    EXPECT_FALSE(read_capture(text, {}, contents, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(read_capture({}, {}, contents, error));
    // A link type the reader does not know (802.11) is refused by name, not read as noise.
    EXPECT_FALSE(read_capture(pcap_file(105, {}), {}, contents, error));
    // This capture has no records, so the refusal must come from the file header alone, and the
    // message has to carry the link type's number.
    EXPECT_NE(std::string::npos, error.find("105")) << error;
}

// The expected text may be a frame list or a stream count, as frames_of_only_stream returns
// either. Reassembled counts datagrams, but abandoned counts fragments: pieces 0, 1 and 3 leave 3
// behind, not 1.
struct fragment_case {
    const char* name;
    std::vector<int> order;  // which fragments, in which order; -1 drops the rest
    const char* frames;
    std::size_t reassembled;
    std::size_t abandoned;
};

// Cases print as their names in test listings.
void PrintTo(const fragment_case& c, std::ostream* out)
{
    *out << c.name;
}

// Piece 3 is the last one and fixes the datagram's total length, so the reversed case learns the
// length first and sees the UDP header last. A repeated piece must neither spoil the data nor
// complete the datagram early.
const fragment_case fragment_cases[] = {
    {"in_order", {0, 1, 2, 3}, "S1 S2 S3", 1, 0},
    {"reversed", {3, 2, 1, 0}, "S1 S2 S3", 1, 0},
    {"a_piece_twice", {0, 1, 1, 2, 3}, "S1 S2 S3", 1, 0},
    {"a_piece_missing", {0, 1, 3}, "streams: 0", 0, 3},
};

class Fragments : public ::testing::TestWithParam<fragment_case> {};

TEST_P(Fragments, AreReassembledOrCounted)
{
    const fragment_case& c = GetParam();
    rtp_fields fields;
    fields.sequence = 1;
    // 8 UDP + 12 RTP + 30 payload = 50 bytes in pieces of 16.
    const std::vector<bytes> pieces =
        ipv4_udp_fragments({}, rtp_packet(fields, concat({speech_frame(1), speech_frame(2), speech_frame(3)})), 16, 77);
    // The pieces hold 16 + 16 + 16 + 2 bytes. The orders index up to 3, so the test stops here if
    // the builder cuts differently.
    ASSERT_EQ(4u, pieces.size());
    std::vector<bytes> frames;
    for (const int i : c.order) frames.push_back(wrap_link(link_layer::ethernet, pieces[static_cast<std::size_t>(i)]));
    const capture_contents contents = read_all(pcap_file(1, records_of(frames)));
    EXPECT_EQ(c.frames, frames_of_only_stream(contents));
    EXPECT_EQ(c.reassembled, contents.counts.reassembled);
    EXPECT_EQ(c.abandoned, contents.counts.unreassembled);
    // Repeats count too: a_piece_twice has 5 fragments for one datagram.
    EXPECT_EQ(c.order.size(), contents.counts.fragments);
}

INSTANTIATE_TEST_SUITE_P(Captures, Fragments, ::testing::ValuesIn(fragment_cases),
                         [](const ::testing::TestParamInfo<fragment_case>& p) { return std::string(p.param.name); });

// A plain test can share the name Fragments, because the parameterized ones register under
// Captures/Fragments.
TEST(Fragments, OfIpv6AreCountedNotReassembled)
{
    bytes packet = ip_udp(v6, two_packets()[0]);
    // Put a fragment header (offset 0, more fragments) between the fixed header and UDP.
    packet[6] = 44;
    // Next header 17 (UDP), a reserved byte, offset 0 with the more-fragments bit set, then
    // identification 9.
    const bytes fragment_header = {17, 0, 0x00, 0x01, 0, 0, 0, 9};
    packet.insert(packet.begin() + 40, fragment_header.begin(), fragment_header.end());
    // Byte 5 is the low byte of the payload length: 8 UDP + 12 RTP + 20 payload = 40 becomes 48
    // for the 8 inserted bytes, with no carry into byte 4.
    packet[5] = static_cast<std::uint8_t>(packet[5] + 8);
    const capture_contents contents = read_all(pcap_file(101, records_of({packet})));
    EXPECT_EQ(0u, contents.table.streams.size());
    EXPECT_EQ(1u, contents.counts.ipv6_fragments);
}

struct rtp_case {
    const char* name;
    rtp_fields fields;
};

// Cases print as their names in test listings.
void PrintTo(const rtp_case& c, std::ostream* out)
{
    *out << c.name;
}

// For the extension, -1 words means none at all, while 0 means an extension header with an empty
// body.
rtp_fields with(int csrc, int extension_words, int padding)
{
    rtp_fields f;
    f.csrc_count = csrc;
    f.extension_words = extension_words;
    f.padding = padding;
    return f;
}

// In all_of_them, 12 + 2 x 4 CSRC + 4 + 1 x 4 extension = 28 bytes precede the payload and 3
// follow it. RTP keeps the padding count in the last byte and includes that byte, so in
// padding_of_one the count is the only padding.
const rtp_case rtp_cases[] = {
    {"plain", with(0, -1, 0)},          {"csrc_list", with(3, -1, 0)},  {"fifteen_csrcs", with(15, -1, 0)},
    {"empty_extension", with(0, 0, 0)}, {"extension", with(0, 2, 0)},   {"padding", with(0, -1, 4)},
    {"padding_of_one", with(0, -1, 1)}, {"all_of_them", with(2, 1, 3)},
};

class RtpHeaders : public ::testing::TestWithParam<rtp_case> {};

TEST_P(RtpHeaders, LeaveJustThePayload)
{
    std::vector<bytes> frames;
    for (const bytes& rtp : two_packets(GetParam().fields))
        frames.push_back(wrap_link(link_layer::ethernet, ip_udp({}, rtp)));
    EXPECT_EQ("S1 S2 S3 S4", frames_of_only_stream(read_all(pcap_file(1, records_of(frames)))));
}

INSTANTIATE_TEST_SUITE_P(Captures, RtpHeaders, ::testing::ValuesIn(rtp_cases),
                         [](const ::testing::TestParamInfo<rtp_case>& p) { return std::string(p.param.name); });

struct not_rtp_case {
    const char* name;
    bytes payload;
    rtp_result result;
};

// Cases print as their names in test listings.
void PrintTo(const not_rtp_case& c, std::ostream* out)
{
    *out << c.name;
}

// Each malformed case breaks one rule. 11 bytes is one short of the fixed header; 15 CSRCs need 12
// + 60 = 72 bytes where there are 22; the extension claims 9 words with nothing after its header;
// a padding count of 40 exceeds the 5 bytes after the fixed header. A count of 0 is invalid
// because it must include itself.
const not_rtp_case not_rtp_cases[] = {
    {"too_short", bytes(11, 0x80), rtp_result::not_rtp},
    {"version_1", concat({bytes{0x40, 18}, bytes(20, 0)}), rtp_result::not_rtp},
    {"rtcp_sender_report", concat({bytes{0x80, 200, 0, 6}, bytes(24, 0)}), rtp_result::rtcp},
    {"rtcp_receiver_report", concat({bytes{0x81, 201, 0, 7}, bytes(28, 0)}), rtp_result::rtcp},
    {"csrcs_past_the_end", concat({bytes{0x8F, 18}, bytes(20, 0)}), rtp_result::not_rtp},
    {"extension_past_the_end", concat({bytes{0x90, 18}, bytes(10, 0), bytes{0xBE, 0xDE, 0, 9}}), rtp_result::not_rtp},
    {"padding_count_zero", concat({bytes{0xA0, 18}, bytes(20, 0)}), rtp_result::not_rtp},
    {"padding_past_the_header", concat({bytes{0xA0, 18}, bytes(14, 0), bytes{40}}), rtp_result::not_rtp},
};

class NotRtp : public ::testing::TestWithParam<not_rtp_case> {};

TEST_P(NotRtp, IsToldApart)
{
    const not_rtp_case& c = GetParam();
    rtp_header header;
    // The parser is tried alone first, then through a whole capture, where the same verdict must
    // raise just one of the two counters.
    EXPECT_EQ(c.result, parse_rtp({c.payload.data(), c.payload.size()}, false, header));
    const capture_contents contents =
        read_all(pcap_file(1, records_of({wrap_link(link_layer::ethernet, ip_udp({}, c.payload))})));
    EXPECT_EQ(0u, contents.table.streams.size());
    EXPECT_EQ(c.result == rtp_result::rtcp ? 1u : 0u, contents.counts.rtcp);
    EXPECT_EQ(c.result == rtp_result::not_rtp ? 1u : 0u, contents.counts.not_rtp);
}

INSTANTIATE_TEST_SUITE_P(Captures, NotRtp, ::testing::ValuesIn(not_rtp_cases),
                         [](const ::testing::TestParamInfo<not_rtp_case>& p) { return std::string(p.param.name); });

TEST(Layers, SkipWhatIsNoUdpAndCountIt)
{
    const bytes rtp = two_packets()[0];
    bytes tcp = ip_udp({}, rtp);
    // Byte 9 of the IPv4 header is the protocol; 6 is TCP.
    tcp[9] = 6;
    bytes arp = wrap_link(link_layer::ethernet, ip_udp({}, rtp));
    // Bytes 12 and 13 of the Ethernet header are the EtherType; 0x0806 is ARP.
    arp[12] = 0x08;
    arp[13] = 0x06;
    bytes cut_ip = ip_udp({}, rtp);
    // One byte short of the 20-byte IPv4 header.
    cut_ip.resize(19);
    bytes udp_longer_than_ip = ip_udp({}, rtp);
    // Byte 25 is the low byte of the UDP length, after 20 bytes of IP header: 40 becomes 44, while
    // the IP packet still holds only 40.
    udp_longer_than_ip[25] = static_cast<std::uint8_t>(udp_longer_than_ip[25] + 4);
    const capture_contents contents = read_all(
        pcap_file(1, records_of({wrap_link(link_layer::ethernet, tcp), arp, wrap_link(link_layer::ethernet, cut_ip),
                                 wrap_link(link_layer::ethernet, udp_longer_than_ip)})));
    // The four packets fail for different reasons, so each must land in a counter of its own.
    EXPECT_EQ(4u, contents.counts.packets);
    EXPECT_EQ(1u, contents.counts.not_udp);
    EXPECT_EQ(1u, contents.counts.not_ip);
    EXPECT_EQ(1u, contents.counts.truncated);
    EXPECT_EQ(1u, contents.counts.malformed);
    EXPECT_EQ(0u, contents.table.streams.size());
}

TEST(Layers, EthernetPaddingIsNotPayload)
{
    // A short frame padded to Ethernet's minimum: the IP length ends the datagram.
    rtp_fields fields;
    fields.sequence = 1;
    bytes frame = wrap_link(link_layer::ethernet, ip_udp({}, rtp_packet(fields, sid_frame(9))));
    // The frame has 14 + 20 + 8 + 12 + 2 = 56 bytes, so 4 zeros are added. Read as payload, they
    // would make 6 bytes of the SID's 2.
    frame.resize(60, 0);
    EXPECT_EQ("D9", frames_of_only_stream(read_all(pcap_file(1, records_of({frame})))));
}

struct endpoint_case {
    const char* text;
    bool valid;
};

// A port is required and ends at 65535, host names are refused, and IPv6 needs brackets, since
// without them the port could be read as one more group of the address.
const endpoint_case endpoint_cases[] = {
    {"192.0.2.1:5004", true}, {"[2001:db8::7]:65535", true}, {"192.0.2.1", false},        {"192.0.2.1:65536", false},
    {"192.0.2.1:", false},    {"host:5004", false},          {"2001:db8::7:5004", false}, {"[2001:db8::7]5004", false},
};

TEST(Endpoints, ParseAndFormatTheSameText)
{
    for (const endpoint_case& c : endpoint_cases) {
        endpoint point;
        EXPECT_EQ(c.valid, parse_endpoint(c.text, point)) << c.text;
        if (c.valid) {
            // Valid texts must come back unchanged, so a new valid case has to be written in the
            // form format_endpoint gives.
            EXPECT_EQ(c.text, format_endpoint(point));
        }
    }
}

}  // namespace
