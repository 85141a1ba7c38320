// The per-stream analysis fed packet by packet as a capture would: loss and its bursts, copies,
// reordering, timestamp faults, RFC 3550 jitter, the playout buffer's late packets, and the bounds
// that keep a day-long call's state small.
#include "tools/analysis/stream_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "tools/analysis/call_analysis.h"

namespace {

using namespace g729::tools::analysis;

constexpr std::int64_t ms = 1000000;

// Packet n of a 20 ms G.729 stream (two speech frames), arriving extra_ms after its even time.
observed_packet packet(std::uint16_t sequence, double extra_ms = 0.0, std::uint64_t number = 0)
{
    observed_packet p;
    p.number = number == 0 ? sequence + 1u : number;
    p.sequence = sequence;
    p.rtp_timestamp = 160u * sequence;
    p.capture_ns = static_cast<std::int64_t>(sequence) * 20 * ms + static_cast<std::int64_t>(extra_ms * 1e6);
    p.payload_bytes = 20;
    return p;
}

stream_settings fixed_buffer(double depth_ms)
{
    stream_settings settings;
    settings.playout.mode = playout_mode::fixed;
    settings.playout.initial_ms = depth_ms;
    return settings;
}

stream_analysis analyse(const std::vector<observed_packet>& packets, const stream_settings& settings = {})
{
    stream_analysis stream;
    start_stream_analysis(stream, settings);
    for (const observed_packet& p : packets) observe(stream, p);
    finish_stream_analysis(stream);
    return stream;
}

std::vector<observed_packet> stream_without(int count, const std::set<int>& lost)
{
    std::vector<observed_packet> packets;
    for (int n = 0; n < count; ++n) {
        if (lost.count(n) == 0) packets.push_back(packet(static_cast<std::uint16_t>(n)));
    }
    return packets;
}

std::vector<std::string> details_of(const stream_analysis& s, fault_kind kind)
{
    std::vector<std::string> out;
    for (const fault_event& e : s.events.list) {
        if (e.kind == kind) out.push_back(e.detail);
    }
    return out;
}

TEST(StreamAnalysis, LossIsCountedInBurstsWithTheirSequenceNumbers)
{
    const stream_analysis s = analyse(stream_without(50, {5, 10, 11, 12}));
    EXPECT_EQ(46u, s.packets);
    EXPECT_EQ(50u, expected_packets(s));
    EXPECT_EQ(4u, lost_packets(s));
    EXPECT_DOUBLE_EQ(8.0, loss_percent(s));
    EXPECT_EQ(2u, s.burst_count);
    EXPECT_EQ(3u, s.burst_longest);
    EXPECT_EQ(4u, s.burst_total);
    EXPECT_EQ(2u, s.sequence_errors);
    EXPECT_EQ((std::vector<std::string>{"1 packet (seq 5) lost", "3 packets (seq 10-12) lost"}),
              details_of(s, fault_kind::loss));
    // The loss is marked where the packet after it came.
    std::size_t lost_in_bins = 0;
    for (const timeline_bin& bin : s.timeline.bins) lost_in_bins += bin.lost;
    EXPECT_EQ(4u, lost_in_bins);
}

TEST(StreamAnalysis, CopiesAndReorderingAreNoLoss)
{
    std::vector<observed_packet> packets = {packet(0),       packet(1), packet(3, 1.0), packet(2, 25.0),
                                            packet(2, 26.0), packet(4), packet(5)};
    const stream_analysis s = analyse(packets);
    EXPECT_EQ(7u, s.packets);
    EXPECT_EQ(1u, s.duplicates);
    EXPECT_EQ(1u, s.reordered);
    EXPECT_EQ(0u, lost_packets(s));
    EXPECT_EQ(6u, expected_packets(s));
    EXPECT_EQ(0u, s.burst_count);
}

TEST(StreamAnalysis, SequenceNumbersWrapWithoutLoss)
{
    std::vector<observed_packet> packets;
    for (int n = 0; n < 20; ++n) {
        observed_packet p = packet(static_cast<std::uint16_t>(n));
        p.sequence = static_cast<std::uint16_t>(65530 + n);
        packets.push_back(p);
    }
    const stream_analysis s = analyse(packets);
    EXPECT_EQ(20u, expected_packets(s));
    EXPECT_EQ(0u, lost_packets(s));
    EXPECT_EQ(0u, s.sequence_errors);
    EXPECT_EQ(0u, s.reordered);
}

struct timestamp_case {
    const char* what;
    std::uint32_t (*timestamp_of)(int n);
    timestamp_fault fault;
    std::size_t count;
};

const timestamp_case timestamp_cases[] = {
    {"frozen, as a payloader without a timed source stamps them", [](int) { return 4242u; }, timestamp_fault::frozen,
     29},
    {"running backwards", [](int n) { return 100000u - 160u * static_cast<std::uint32_t>(n); },
     timestamp_fault::backwards, 29},
    {"stepping by one frame for two", [](int n) { return 80u * static_cast<std::uint32_t>(n); },
     timestamp_fault::irregular, 29},
    {"regular", [](int n) { return 160u * static_cast<std::uint32_t>(n); }, timestamp_fault::none, 0},
    {"regular across the 32-bit wrap", [](int n) { return 0xFFFFFF00u + 160u * static_cast<std::uint32_t>(n); },
     timestamp_fault::none, 0},
};

// The capture's stream tracker judges each timestamp; the analysis counts, lists and bins its verdicts.
TEST(StreamAnalysis, TimestampsThatContradictSequenceAndPayloadAreFaults)
{
    const std::vector<std::uint8_t> payload(20, 0x55);
    for (const timestamp_case& c : timestamp_cases) {
        SCOPED_TRACE(c.what);
        g729::tools::capture::stream_tracker tracker;
        g729::tools::capture::start_tracker(tracker, g729::tools::capture::payload_codec::g729);
        stream_analysis s;
        start_stream_analysis(s, {});
        for (int n = 0; n < 30; ++n) {
            g729::tools::capture::rtp_packet_view view;
            view.number = static_cast<std::uint64_t>(n) + 1;
            view.capture_ns = n * 20 * ms;
            view.sequence = static_cast<std::uint16_t>(n);
            view.timestamp = c.timestamp_of(n);
            view.payload = {payload.data(), payload.size()};
            const g729::tools::capture::stream_statistics before = tracker.stats;
            g729::tools::capture::track_packet(tracker, view);
            observe(s, observed_from(view, before, tracker.stats));
        }
        finish_stream_analysis(s);
        EXPECT_EQ(c.fault, stream_timestamp_fault(s));
        EXPECT_EQ(c.count, timestamp_fault_count(s));
        // A run of faults is listed once, at its first packet.
        EXPECT_EQ(c.count == 0 ? 0u : 1u, details_of(s, fault_kind::timestamp).size());
        std::size_t in_bins = 0;
        for (const timeline_bin& bin : s.timeline.bins) in_bins += bin.timestamp_faults;
        EXPECT_EQ(c.count, in_bins);
    }
}

TEST(StreamAnalysis, JitterFollowsRfc3550)
{
    // Packet 1 comes 30 ms late, the rest on time: D = 30 ms = 240 units, J = 240/16 = 15 units
    // = 1.875 ms; then D = -240 at packet 2: J = 15 + (240 - 15)/16 = 29.0625 units = 3.633 ms;
    // after that D = 0 and J decays by 15/16 a packet.
    std::vector<observed_packet> packets;
    for (int n = 0; n < 10; ++n) packets.push_back(packet(static_cast<std::uint16_t>(n), n == 1 ? 30.0 : 0.0));
    const stream_analysis s = analyse(packets);
    EXPECT_NEAR(29.0625 / 8.0, s.jitter_ms.max, 1e-9);
    EXPECT_NEAR(29.0625 * std::pow(15.0 / 16.0, 7.0), s.jitter_units, 1e-9);
    EXPECT_NEAR(50.0, s.delta_ms.max, 1e-9);
    EXPECT_NEAR(20.0, s.delta_ms.mean.mean(), 1e-9);
}

TEST(StreamAnalysis, PacketsAfterTheirPlayoutTimeAreLate)
{
    // Packet 10 comes 61 ms late, packet 20 exactly 60 ms late, packet 30 85 ms late.
    std::vector<observed_packet> packets;
    for (int n = 0; n < 40; ++n) {
        const double extra = n == 10 ? 61.0 : n == 20 ? 60.0 : n == 30 ? 85.0 : 0.0;
        packets.push_back(packet(static_cast<std::uint16_t>(n), extra));
    }
    const stream_analysis fixed60 = analyse(packets, fixed_buffer(60.0));
    EXPECT_EQ(2u, fixed60.playout.late);
    EXPECT_EQ(0u, lost_packets(fixed60));
    EXPECT_DOUBLE_EQ(5.0, effective_loss_percent(fixed60));
    EXPECT_EQ(2u, details_of(fixed60, fault_kind::late).size());
    EXPECT_DOUBLE_EQ(60.0, mean_depth_ms(fixed60.playout));
    const stream_analysis fixed100 = analyse(packets, fixed_buffer(100.0));
    EXPECT_EQ(0u, fixed100.playout.late);
}

TEST(StreamAnalysis, AnAdaptiveBufferGrowsAfterLatenessAndShrinksWhenCalm)
{
    // Talkspurts of 25 packets, each starting with a marker; in the second, packets come up to
    // 90 ms late. The buffer starts at 60 ms, so the second talkspurt has late packets; the third
    // starts deeper (spread 90 + 10 ms margin = 100 ms), and later calm ones step back down.
    std::vector<observed_packet> packets;
    for (int n = 0; n < 125; ++n) {
        observed_packet p = packet(static_cast<std::uint16_t>(n), n >= 30 && n < 50 && n % 2 == 0 ? 90.0 : 0.0);
        p.marker = n % 25 == 0;
        packets.push_back(p);
    }
    stream_analysis s;
    start_stream_analysis(s, {});
    std::vector<double> depth_at_start;
    for (const observed_packet& p : packets) {
        observe(s, p);
        if (p.marker) depth_at_start.push_back(s.playout.depth_ms);
    }
    finish_stream_analysis(s);
    EXPECT_EQ(5u, s.talkspurts);
    EXPECT_EQ((std::vector<double>{60.0, 40.0, 100.0, 80.0, 60.0}), depth_at_start);
    EXPECT_GT(s.playout.late, 0u);
    EXPECT_EQ(100.0, s.playout.depth_max_ms);
}

TEST(StreamAnalysis, BurstRatioOfOneRunOfLoss)
{
    // 90 good and 10 lost in one run: p = 1/90, q = 1/10, BurstR = 1 / (p + q) = 9.
    std::set<int> lost;
    for (int n = 40; n < 50; ++n) lost.insert(n);
    const stream_analysis s = analyse(stream_without(100, lost));
    EXPECT_NEAR(9.0, burst_ratio(s), 1e-9);
    // Lone losses far apart are random loss: BurstR 1.
    EXPECT_DOUBLE_EQ(1.0, burst_ratio(analyse(stream_without(100, {10, 30, 50, 70}))));
}

TEST(StreamAnalysis, SidAndTalkspurtsOfADtxStream)
{
    // Speech, a SID closing a packet, silence (timestamps jump), speech again without a marker.
    std::vector<observed_packet> packets = {packet(0), packet(1), packet(2)};
    packets[0].marker = true;
    packets[2].payload_bytes = 12;
    for (int n = 3; n < 6; ++n) {
        observed_packet p = packet(static_cast<std::uint16_t>(n), 500.0);
        p.rtp_timestamp += 4000;
        packets.push_back(p);
    }
    const stream_analysis s = analyse(packets, fixed_buffer(60.0));
    EXPECT_EQ(1u, s.markers);
    EXPECT_EQ(2u, s.talkspurts);
    EXPECT_EQ(1u, s.sid_frames);
    EXPECT_EQ(11u, s.speech_frames);
    EXPECT_EQ(timestamp_fault::none, stream_timestamp_fault(s));
    // Played from the new talkspurt's own arrival: not late for the silence before it.
    EXPECT_EQ(0u, s.playout.late);
}

TEST(StreamAnalysis, ADayOfPacketsKeepsItsSeriesAndListsBounded)
{
    // 24 hours at 50 packets a second, every 97th lost: the state is the same size as for a minute.
    stream_analysis s;
    start_stream_analysis(s, {});
    const std::size_t count = 24u * 3600u * 50u;
    std::size_t lost = 0;
    for (std::size_t n = 0; n < count; ++n) {
        if (n % 97 == 50) {
            ++lost;
            continue;
        }
        observed_packet p;
        p.number = n + 1;
        p.sequence = static_cast<std::uint16_t>(n);
        p.rtp_timestamp = static_cast<std::uint32_t>(160u * n);
        p.capture_ns = static_cast<std::int64_t>(n) * 20 * ms;
        p.payload_bytes = 20;
        observe(s, p);
    }
    finish_stream_analysis(s);
    EXPECT_LE(s.timeline.bins.size(), max_series_bins);
    EXPECT_GT(s.timeline.bins.size(), max_series_bins / 2);
    EXPECT_EQ(max_listed_events, s.events.list.size());
    EXPECT_EQ(lost, s.events.total);
    EXPECT_EQ(lost, lost_packets(s));
    EXPECT_EQ(lost, s.burst_count);
    EXPECT_EQ(sequence_window, s.window.size());
}

}  // namespace
