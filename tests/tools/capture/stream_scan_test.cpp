// The one pass over a capture: every RTP packet reaches its stream's state and then the observer,
// in capture order, with the state already holding it; what the pass counts equals what the kept
// streams give; memory is bounded by a number of streams, not of packets.
#include "tools/capture/stream_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "support/capture_builder.h"

namespace {

using namespace capture_test;
using namespace g729::tools::capture;

// The RTP timestamp follows from the sequence number at 160 samples a packet, two frames of 80, so
// a repeated sequence number gives a true copy that differs only in its capture time.
record packet_of(std::uint16_t sequence, std::uint32_t ssrc, std::int64_t ms, std::uint8_t payload_type = 18)
{
    rtp_fields fields;
    fields.sequence = sequence;
    fields.timestamp = 160u * sequence;
    fields.ssrc = ssrc;
    fields.payload_type = payload_type;
    return {
        1000000000 + ms * 1000000,
        wrap_link(link_layer::ethernet, ip_udp({}, rtp_packet(fields, concat({speech_frame(1), speech_frame(2)}))))};
}

bool scan_bytes(const bytes& file, capture_scan& scan, const packet_observer& observer)
{
    // fmemopen takes a non-const pointer, but a stream opened with "rb" is not written through, so
    // the cast leaves the caller's bytes as they were.
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    std::string error;
    const bool read = scan_capture(stream, {}, 18, scan, observer, error);
    std::fclose(stream);
    EXPECT_TRUE(read) << error;
    return read;
}

TEST(StreamScan, TheObserverSeesEveryPacketInCaptureOrderAfterItsStream)
{
    // Two streams interleaved, one packet of the second arriving late, one a copy.
    const bytes file = pcap_file(1, {packet_of(1, 0xA, 0), packet_of(7, 0xB, 5), packet_of(3, 0xA, 40),
                                     packet_of(2, 0xA, 45), packet_of(8, 0xB, 50), packet_of(8, 0xB, 51)});
    struct seen {
        std::size_t stream;
        std::uint64_t number;
        std::uint16_t sequence;
        std::size_t packets_so_far;
    };
    std::vector<seen> calls;
    capture_scan scan;
    ASSERT_TRUE(scan_bytes(file, scan, [&](stream_state& state, const rtp_packet_view& packet) {
        EXPECT_EQ(state.key.ssrc, packet.key.ssrc);
        EXPECT_EQ(20u, packet.payload.size);
        calls.push_back({state.index, packet.number, packet.sequence, state.tracker.stats.packets});
    }));
    ASSERT_EQ(6u, calls.size());
    // Stream indexes count from 1 here, while scan.streams below is indexed from 0.
    const std::vector<std::pair<std::size_t, std::uint16_t>> expected = {{1, 1}, {2, 7}, {1, 3},
                                                                         {1, 2}, {2, 8}, {2, 8}};
    // Copies count as packets: the last call finds 3 in the second stream, for sequence numbers 7,
    // 8 and 8 again.
    const std::vector<std::size_t> counts = {1, 1, 2, 3, 2, 3};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(expected[i].first, calls[i].stream) << i;
        EXPECT_EQ(expected[i].second, calls[i].sequence) << i;
        EXPECT_EQ(i + 1, calls[i].number) << i;
        EXPECT_EQ(counts[i], calls[i].packets_so_far) << i;
    }
    ASSERT_EQ(2u, scan.streams.size());
    // Sequence 2 arrives after 3 and closes the gap that 3 opened, so one packet is reordered and
    // none is lost.
    EXPECT_EQ(1u, scan.streams[0].tracker.stats.reordered);
    EXPECT_EQ(0u, scan.streams[0].tracker.stats.lost);
    EXPECT_EQ(1u, scan.streams[1].tracker.stats.duplicates);
    EXPECT_EQ(6u, scan.result.counts.rtp);
}

TEST(StreamScan, CountsWhatTheKeptStreamsGive)
{
    std::vector<record> records;
    for (std::uint16_t n = 0; n < 300; ++n) {
        if (n % 7 == 3) continue;  // lost
        // 65400 + n passes 65535 at n = 136, so the cast wraps the sequence number in mid-stream.
        // The n % 5 term delays packets by 0 to 12 ms, which gives the jitter something to
        // measure.
        records.push_back(packet_of(static_cast<std::uint16_t>(65400 + n), 0xC, n * 20 + (n % 5) * 3));
        if (n % 11 == 0) records.push_back(packet_of(static_cast<std::uint16_t>(65400 + n), 0xC, n * 20 + 1));
    }
    const bytes file = pcap_file(1, records);
    capture_scan scan;
    ASSERT_TRUE(scan_bytes(file, scan, {}));
    const stream_statistics kept = compute_statistics(read_all(file).table.streams.at(0));
    const stream_statistics& scanned = scan.streams.at(0).tracker.stats;
    EXPECT_EQ(kept.packets, scanned.packets);
    EXPECT_EQ(kept.lost, scanned.lost);
    EXPECT_EQ(kept.duplicates, scanned.duplicates);
    EXPECT_DOUBLE_EQ(kept.jitter, scanned.jitter);
    // n % 7 == 3 holds for 3, 10 and so on to 297, which is 42 + 1 = 43 packets, and leaves 257
    // distinct ones. Neither n = 0 nor n = 299 is dropped, so each gap has packets on both sides.
    EXPECT_EQ(300u - 300u / 7 - 1, scanned.packets - scanned.duplicates);
    EXPECT_EQ(300u / 7 + 1, scanned.lost);
}

TEST(StreamScan, StreamsBeyondTheBoundAreCountedNotFollowed)
{
    std::vector<record> records;
    // Each stream has a single packet and differs from the others in SSRC alone, so the 10 left
    // over are 10 packets as well as 10 streams.
    for (std::uint32_t s = 0; s < max_streams + 10; ++s) records.push_back(packet_of(1, s, 0));
    capture_scan scan;
    ASSERT_TRUE(scan_bytes(pcap_file(1, records), scan, {}));
    EXPECT_EQ(max_streams, scan.streams.size());
    EXPECT_EQ(10u, scan.beyond_streams);
}

}  // namespace
