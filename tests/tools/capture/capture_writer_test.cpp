// Writing captures: frames into RTP packets (ptime, SID placement, DTX gaps, marker bits, loss) and
// packets into pcap (headers and checksums), read back by the tool's own reader.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/capture_builder.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/pcap_writer.h"
#include "tools/capture/rtp_packetizer.h"

namespace {

using namespace capture_test;
using namespace g729::tools;
using namespace g729::tools::capture;

// "S<tag>" and "D<tag>" as describe_frames writes them, "u" untransmitted.
std::vector<coded_frame> frames_of(const std::string& text)
{
    // Words must be separated by single spaces: an empty word would reach substr(1) and throw.
    std::vector<coded_frame> frames;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // Stepping past the space also ends the loop: in "S1 S2" the last word ends at 5, at
        // becomes 6, and that is beyond the size.
        at = end + 1;
        coded_frame frame;
        if (word[0] == 'u') {
            frame.kind = frame_kind::untransmitted;
        } else {
            const auto tag = static_cast<std::uint8_t>(std::stoi(word.substr(1)));
            const bytes data = word[0] == 'S' ? speech_frame(tag) : sid_frame(tag);
            frame.kind = word[0] == 'S' ? frame_kind::speech : frame_kind::sid;
            // A SID fills only the front of the array, so kind is what tells how many bytes count.
            std::copy(data.begin(), data.end(), frame.bytes.begin());
        }
        frames.push_back(frame);
    }
    return frames;
}

// Expected packets are written as index, colon, frames and an optional M: "7:S5 S6 M" starts at
// frame 7, carries two speech frames and has the marker set. Untransmitted frames count in the
// index although no packet carries them.
struct packing_case {
    const char* name;
    const char* frames;
    int ptime_ms;
    // Per packet: its first frame's index, its payload in frames, and its marker bit.
    std::vector<std::string> packets;
};

// Cases print as their names in test listings.
void PrintTo(const packing_case& c, std::ostream* out)
{
    *out << c.name;
}

const packing_case packing_cases[] = {
    {"speech_20ms", "S1 S2 S3 S4 S5", 20, {"0:S1 S2", "2:S3 S4", "4:S5"}},
    {"speech_10ms", "S1 S2 S3", 10, {"0:S1", "1:S2", "2:S3"}},
    {"speech_30ms", "S1 S2 S3 S4", 30, {"0:S1 S2 S3", "3:S4"}},
    // A SID closes its packet; the silence after it sends nothing; the next talkspurt is marked.
    {"dtx", "S1 S2 S3 D4 u u u S5 S6", 20, {"0:S1 S2", "2:S3 D4", "7:S5 S6 M"}},
    {"sid_alone", "S1 S2 D3 u u D4 u S5", 20, {"0:S1 S2", "2:D3", "5:D4", "7:S5 M"}},
    {"sid_that_would_not_fit", "S1 S2 D3", 20, {"0:S1 S2", "2:D3"}},
    {"silence_first", "u u D1 u S2 S3", 20, {"2:D1", "4:S2 S3 M"}},
};

class Packing : public ::testing::TestWithParam<packing_case> {};

TEST_P(Packing, PutsFramesInPacketsAsASenderDoes)
{
    const packing_case& c = GetParam();
    packetizer_options options;
    options.ptime_ms = c.ptime_ms;
    options.start_ns = 5000000000;
    options.first_sequence = 65535;  // the second packet wraps
    // One frame of 80 units brings this to exactly 0, so a second packet starting at frame 2
    // already has the wrapped timestamp 80.
    options.first_timestamp = 0xFFFFFFB0;
    const packetized out = packetize(frames_of(c.frames), options);
    // This must stop the test on a mismatch, because the loop indexes the expected packets by the
    // position of the actual ones.
    ASSERT_EQ(c.packets.size(), out.packets.size());
    for (std::size_t i = 0; i < out.packets.size(); ++i) {
        const rtp_packet_out& p = out.packets[i];
        const std::string& want = c.packets[i];
        const std::size_t colon = want.find(':');
        const int first = std::stoi(want.substr(0, colon));
        std::string body = want.substr(colon + 1);
        // The size is tested first so that the subtraction cannot go below zero for a short body.
        const bool marker = body.size() > 2 && body.compare(body.size() - 2, 2, " M") == 0;
        if (marker) body.resize(body.size() - 2);
        // The first packet is marked as the start of the first talkspurt when it is speech.
        const bool first_speech = i == 0 && body[0] == 'S';
        EXPECT_EQ(marker || first_speech, p.marker) << "packet " << i;
        EXPECT_EQ(static_cast<std::uint16_t>(65535 + i), p.sequence);
        // The timestamp follows the frame index and not the packet count, so silence moves it on:
        // frame 7 is 560 units after the start.
        EXPECT_EQ(0xFFFFFFB0u + 80u * static_cast<std::uint32_t>(first), p.timestamp);
        // Capture time advances by 10 ms a frame, so a packet starting at frame 7 is sent at 5.07
        // s.
        EXPECT_EQ(5000000000 + first * 10000000, p.capture_ns);
        std::vector<coded_frame> payload_frames;
        EXPECT_EQ(body,
                  [&] {
                      // The payload cut back into frames as RFC 3551 lays them out.
                      std::vector<coded_frame> frames;
                      std::size_t at = 0;
                      // The offset moves only when 10 bytes remain, so it never passes the size
                      // and the unsigned subtraction cannot wrap.
                      while (p.payload.size() - at >= 10) {
                          coded_frame f;
                          f.kind = frame_kind::speech;
                          std::copy_n(p.payload.begin() + static_cast<std::ptrdiff_t>(at), 10, f.bytes.begin());
                          frames.push_back(f);
                          at += 10;
                      }
                      // Two bytes left over are a SID, which can only come last: a 12-byte payload
                      // is one speech frame and one SID.
                      if (p.payload.size() - at == 2) {
                          coded_frame f;
                          f.kind = frame_kind::sid;
                          std::copy_n(p.payload.begin() + static_cast<std::ptrdiff_t>(at), 2, f.bytes.begin());
                          frames.push_back(f);
                      }
                      return describe_frames(frames);
                  }())
            << "packet " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, Packing, ::testing::ValuesIn(packing_cases),
                         [](const ::testing::TestParamInfo<packing_case>& p) { return std::string(p.param.name); });

TEST(Packing, LossLeavesSequenceNumbersUnused)
{
    std::vector<coded_frame> frames = frames_of("S1 S2 S3 S4 S5 S6 S7 S8 S9 S10");
    // The ten frames are filled up with copies of the first to 400 speech frames, which at two a
    // packet makes 200 packets and no silence.
    frames.resize(400, frames[0]);
    packetizer_options options;
    options.loss_percent = 30.0;
    options.seed = 7;
    const packetized out = packetize(frames, options);
    EXPECT_EQ(200u, out.sent);
    // sent counts dropped packets as well, so the two lists together must account for all of them.
    EXPECT_EQ(out.sent, out.packets.size() + out.lost.size());
    // About 60 of 200 are expected at 30 %, and the bounds are wide because the drops are drawn at
    // random.
    EXPECT_GT(out.lost.size(), 30u);
    EXPECT_LT(out.lost.size(), 90u);
    // The same seed drops the same packets.
    EXPECT_EQ(out.lost, packetize(frames, options).lost);
    std::size_t l = 0;
    // Walks the numbers 1 to 200 with one cursor in each list: a number is either the next lost
    // one or that of the next packet. This needs lost in ascending order.
    for (std::uint16_t seq = 1, k = 0; seq <= 200; ++seq) {
        if (l < out.lost.size() && out.lost[l] == seq) {
            ++l;
        } else {
            EXPECT_EQ(seq, out.packets[k++].sequence);
        }
    }
}

TEST(PcapWriter, WritesWhatTheReaderGivesBack)
{
    const std::string text = "S1 S2 S3 D4 u u u S5 S6 S7 D8 u D9 S10";
    packetizer_options options;
    options.ptime_ms = 20;
    // The time is a whole number of microseconds, so the exact comparison below holds even where a
    // capture stores no finer time.
    options.start_ns = 1700000000123456000;
    options.first_sequence = 65534;
    // Sequence and timestamp both wrap at the third packet, which starts at S5, frame 7: the
    // sequence runs 65534, 65535, 0 and the timestamp is 560 units on, past the 256 left before
    // the wrap.
    options.first_timestamp = 0xFFFFFF00;
    const packetized out = packetize(frames_of(text), options);
    for (const bool v6 : {false, true}) {
        udp_flow flow;
        ASSERT_TRUE(parse_endpoint(v6 ? "[2001:db8::1]:16384" : "192.0.2.1:16384", flow.source));
        ASSERT_TRUE(parse_endpoint(v6 ? "[2001:db8::2]:16386" : "192.0.2.2:16386", flow.destination));
        const capture_contents contents = read_all(format_pcap(out.packets, flow, 18, options.ssrc));
        ASSERT_EQ(1u, contents.table.streams.size());
        const rtp_stream& stream = contents.table.streams[0];
        EXPECT_EQ(flow.source, stream.key.source);
        EXPECT_EQ(flow.destination, stream.key.destination);
        EXPECT_EQ(options.ssrc, stream.key.ssrc);
        EXPECT_EQ(18, stream.key.payload_type);
        EXPECT_EQ(options.start_ns, stream.packets.front().capture_ns);
        const placed_stream placed = place_frames(stream);
        // The text includes the untransmitted frames, which are in no packet: the reader has to
        // rebuild them from the timestamp gaps.
        EXPECT_EQ(text, describe_frames(placed.frames));
        // Gaps left by silence must not be taken for loss, across the wrap as well.
        EXPECT_TRUE(placed.events.empty());
    }
}

// Internet checksums of what the writer sends, summed as a receiver checks them: the IPv4 header
// and the UDP datagram with its pseudo-header each sum to 0xFFFF.
TEST(PcapWriter, ChecksumsAddUp)
{
    // Adds big-endian 16-bit words and folds the carries back in, so 0x1FFFE becomes 0xFFFF. The
    // start value lets the pseudo-header's sum run on into the datagram's.
    auto sum = [](const std::uint8_t* data, std::size_t size, std::uint32_t start) {
        std::uint32_t s = start;
        for (std::size_t i = 0; i + 1 < size; i += 2) s += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
        // An odd last byte counts as the high half of a word padded with zero.
        if (size % 2) s += static_cast<std::uint32_t>(data[size - 1] << 8);
        while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
        return s;
    };
    udp_flow flow;
    ASSERT_TRUE(parse_endpoint("192.0.2.1:16384", flow.source));
    ASSERT_TRUE(parse_endpoint("198.51.100.9:5004", flow.destination));
    // 0 tests an empty datagram, and 1 and 13 test the padding of an odd length.
    for (std::size_t length : {0u, 1u, 2u, 10u, 13u, 160u}) {
        const bytes payload(length, static_cast<std::uint8_t>(0xF0 + length));
        const bytes frame = format_udp_frame(flow, payload, 0x1234);
        const std::uint8_t* ip = frame.data() + 14;
        EXPECT_EQ(0xFFFFu, sum(ip, 20, 0)) << length;
        // 34 is the 14-byte Ethernet header plus a 20-byte IPv4 header without options.
        const std::size_t udp_length = frame.size() - 34;
        std::uint32_t pseudo = 0;
        // The pseudo-header is the two addresses at offset 12, protocol 17 for UDP, and the
        // length, which is counted once more inside the UDP header.
        pseudo = sum(ip + 12, 8, 0) + 17 + static_cast<std::uint32_t>(udp_length);
        EXPECT_EQ(0xFFFFu, sum(ip + 20, udp_length, pseudo)) << length;
    }
}

}  // namespace
