// From a capture to the frames the decoder gets: loss, bursts, reordering, duplicates, both
// wraparounds, DTX silence, malformed payloads, timestamp jumps, SSRC changes; with the statistics
// that `streams` shows for the same packets.
#include "tools/capture/frame_placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "support/capture_builder.h"
#include "tools/capture/stream_statistics.h"

namespace {

using namespace capture_test;
using namespace g729::tools::capture;

struct sent {
    std::uint16_t sequence;
    std::uint32_t timestamp;
    std::string payload;   // "S<tag>" speech, "D<tag>" SID, "bad<n>" n bytes of no G.729 layout
    std::int64_t ms = -1;  // capture time; -1: the timestamp's own time
    std::uint32_t ssrc = 0x11223344;
};

bytes make_payload(const std::string& text)
{
    std::istringstream words(text);
    std::string word;
    bytes payload;
    while (words >> word) {
        const int n = std::stoi(word.substr(word[0] == 'b' ? 3 : 1));
        const bytes part = word[0] == 'S'   ? speech_frame(static_cast<std::uint8_t>(n))
                           : word[0] == 'D' ? sid_frame(static_cast<std::uint8_t>(n))
                                            : bytes(static_cast<std::size_t>(n), 0x55);
        payload.insert(payload.end(), part.begin(), part.end());
    }
    return payload;
}

bytes capture_of(const std::vector<sent>& packets)
{
    std::vector<record> records;
    for (const sent& p : packets) {
        rtp_fields fields;
        fields.sequence = p.sequence;
        fields.timestamp = p.timestamp;
        fields.ssrc = p.ssrc;
        const std::int64_t ms = p.ms >= 0 ? p.ms : static_cast<std::int64_t>(p.timestamp / 8);
        records.push_back({1700000000000000000 + ms * 1000000,
                           wrap_link(link_layer::ethernet, ip_udp({}, rtp_packet(fields, make_payload(p.payload))))});
    }
    return pcap_file(1, records);
}

struct scenario {
    const char* name;
    std::vector<sent> packets;
    const char* frames;
    std::size_t lost, duplicates, reordered, malformed;
};

// Cases print as their names in test listings.
void PrintTo(const scenario& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::uint32_t near_wrap = 0xFFFFFF60;  // two frames before the timestamp wraps

const scenario scenarios[] = {
    {"in_order", {{1, 0, "S1 S2"}, {2, 160, "S3 S4"}, {3, 320, "S5 S6"}}, "S1 S2 S3 S4 S5 S6", 0, 0, 0, 0},
    {"one_lost", {{1, 0, "S1 S2"}, {3, 320, "S5 S6"}}, "S1 S2 m m S5 S6", 1, 0, 0, 0},
    {"burst_lost", {{1, 0, "S1 S2"}, {5, 640, "S9 S10"}}, "S1 S2 m m m m m m S9 S10", 3, 0, 0, 0},
    {"reordered", {{1, 0, "S1 S2"}, {3, 320, "S5 S6"}, {2, 160, "S3 S4", 45}}, "S1 S2 S3 S4 S5 S6", 0, 0, 1, 0},
    {"duplicate",
     {{1, 0, "S1 S2"}, {2, 160, "S3 S4"}, {2, 160, "S3 S4", 25}, {3, 320, "S5 S6"}},
     "S1 S2 S3 S4 S5 S6",
     0,
     1,
     0,
     0},
    {"sequence_wraps",
     {{65534, 0, "S1"}, {65535, 80, "S2"}, {0, 160, "S3"}, {1, 240, "S4"}},
     "S1 S2 S3 S4",
     0,
     0,
     0,
     0},
    {"loss_across_sequence_wrap", {{65535, 0, "S1"}, {1, 160, "S3"}}, "S1 m S3", 1, 0, 0, 0},
    {"reordered_across_sequence_wrap",
     {{65534, 0, "S1"}, {0, 160, "S3"}, {65535, 80, "S2", 25}, {1, 240, "S4"}},
     "S1 S2 S3 S4",
     0,
     0,
     1,
     0},
    {"timestamp_wraps",
     {{7, near_wrap, "S1 S2", 0}, {8, 0, "S3 S4", 20}, {9, 160, "S5", 40}},
     "S1 S2 S3 S4 S5",
     0,
     0,
     0,
     0},
    {"both_wrap_with_loss", {{65535, near_wrap, "S1 S2", 0}, {1, 160, "S5 S6", 40}}, "S1 S2 m m S5 S6", 1, 0, 0, 0},
    // Silence after a SID: nothing is missing, the sender kept quiet.
    {"dtx_gap", {{1, 0, "S1 S2"}, {2, 160, "D3"}, {3, 480, "S7 S8"}}, "S1 S2 D3 u u u S7 S8", 0, 0, 0, 0},
    {"sid_after_speech_in_one_packet",
     {{1, 0, "S1 D2"}, {2, 400, "D6"}, {3, 480, "S7"}},
     "S1 D2 u u u D6 S7",
     0,
     0,
     0,
     0},
    // A packet lost during silence: its slots cannot be told from silence, so they are missing.
    {"loss_in_dtx_gap", {{1, 0, "S1 D2"}, {3, 480, "S7"}}, "S1 D2 m m m m S7", 1, 0, 0, 0},
    {"malformed_payload", {{1, 0, "S1 S2"}, {2, 160, "bad15"}, {3, 320, "S5 S6"}}, "S1 S2 m m S5 S6", 0, 0, 0, 1},
    {"sid_of_three_bytes", {{1, 0, "S1"}, {2, 80, "bad3"}, {3, 160, "S3"}}, "S1 m S3", 0, 0, 0, 1},
    {"empty_payload_carries_nothing", {{1, 0, "S1"}, {2, 80, ""}, {3, 160, "S3"}}, "S1 u S3", 0, 0, 0, 0},
    // 100 s of timestamp between neighbours: reported and closed up, not allocated.
    {"timestamp_jump", {{1, 0, "S1 S2"}, {2, 800000, "S3 S4", 20}}, "S1 S2 S3 S4", 0, 0, 0, 0},
    {"backward_timestamp_jump", {{1, 800000, "S1 S2", 0}, {2, 0, "S3 S4", 20}}, "S1 S2 S3 S4", 0, 0, 0, 0},
    // A timestamp off the 10 ms grid goes to the frame it starts in.
    {"timestamp_off_the_grid", {{1, 0, "S1"}, {2, 85, "S2"}, {3, 160, "S3"}}, "S1 S2 S3", 0, 0, 0, 0},
    // Two packets claiming the same time: the first in sequence keeps it.
    {"overlapping_timestamps", {{1, 0, "S1 S2"}, {2, 80, "S9 S3"}, {3, 240, "S4"}}, "S1 S2 m S4", 0, 0, 0, 0},
};

class Placement : public ::testing::TestWithParam<scenario> {};

TEST_P(Placement, GivesTheDecoderExactlyTheseFrames)
{
    const scenario& s = GetParam();
    const capture_contents contents = read_all(capture_of(s.packets));
    ASSERT_EQ(1u, contents.table.streams.size());
    const rtp_stream& stream = contents.table.streams[0];
    EXPECT_EQ(s.frames, describe_frames(place_frames(stream).frames));
    const stream_statistics stats = compute_statistics(stream);
    EXPECT_EQ(s.packets.size(), stats.packets);
    EXPECT_EQ(s.lost, stats.lost);
    EXPECT_EQ(s.duplicates, stats.duplicates);
    EXPECT_EQ(s.reordered, stats.reordered);
    EXPECT_EQ(s.malformed, stats.malformed);
}

INSTANTIATE_TEST_SUITE_P(Captures, Placement, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<scenario>& p) { return std::string(p.param.name); });

std::vector<stream_event> events_of(const std::vector<sent>& packets)
{
    const capture_contents contents = read_all(capture_of(packets));
    const rtp_stream& stream = contents.table.streams.at(0);
    return place_frames(stream).events;
}

TEST(PlacementEvents, NameThePacketsOfEachFault)
{
    // Packet numbers count every packet of the capture from 1.
    const std::vector<stream_event> events =
        events_of({{1, 0, "S1 S2"}, {4, 480, "S7 S8"}, {4, 480, "S7 S8", 61}, {5, 640, "bad7"}, {6, 1000000, "S9"}});
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(event_kind::lost, events[0].kind);
    EXPECT_EQ(1u, events[0].after);
    EXPECT_EQ(2u, events[0].packet);
    EXPECT_EQ(2, events[0].first_sequence);
    EXPECT_EQ(2u, events[0].count);
    EXPECT_EQ(4u, events[0].frames);
    EXPECT_EQ(event_kind::duplicate, events[1].kind);
    EXPECT_EQ(3u, events[1].packet);
    EXPECT_EQ(event_kind::malformed, events[2].kind);
    EXPECT_EQ(4u, events[2].packet);
    EXPECT_EQ(7u, events[2].count);
    EXPECT_EQ(event_kind::jump, events[3].kind);
    EXPECT_EQ(5u, events[3].packet);
    EXPECT_NEAR((1000000 - 640) / 8000.0, events[3].seconds, 1e-9);
}

TEST(PlacementEvents, JumpsDoNotGrowTheFrames)
{
    // Every step just past the bound, forwards and back: the frames stay the packets' own.
    std::vector<sent> packets;
    std::uint32_t timestamp = 0;
    for (std::uint16_t n = 0; n < 50; ++n) {
        packets.push_back({n, timestamp, "S1", n * 20});
        timestamp +=
            (n % 2 ? 1u : static_cast<std::uint32_t>(-1)) * static_cast<std::uint32_t>(max_timestamp_step + 80);
    }
    const capture_contents contents = read_all(capture_of(packets));
    const rtp_stream& stream = contents.table.streams.at(0);
    EXPECT_EQ(50u, place_frames(stream).frames.size());
}

TEST(PlacementEvents, StepsPastTheStreamLimitAreClosedUp)
{
    // Steps under the step bound, but together past a 10-frame stream: the rest is closed up.
    const capture_contents contents =
        read_all(capture_of({{1, 0, "S1"}, {2, 400, "S2"}, {3, 880, "S3"}, {4, 960, "S4"}}));
    const rtp_stream& stream = contents.table.streams.at(0);
    placement_limits limits;
    limits.max_frames = 10;
    const placed_stream placed = place_frames(stream, limits);
    EXPECT_EQ("S1 u u u u S2 S3 S4", describe_frames(placed.frames));
    ASSERT_EQ(1u, placed.events.size());
    EXPECT_EQ(event_kind::jump, placed.events[0].kind);
    EXPECT_EQ(3u, placed.events[0].packet);
}

TEST(PlacementEvents, ASilenceTheCaptureDoesNotHoldIsAJumpNotHoursOfFrames)
{
    // Steps of 59.9 s, each under the step bound, between packets captured 20 ms apart: no day of
    // synthesized silence, only the packets' own frames and a jump for each step.
    std::vector<sent> packets;
    for (std::uint16_t n = 0; n < 100; ++n) {
        packets.push_back({n, n * 479200u, "S1 D2", n * 20});
    }
    const capture_contents contents = read_all(capture_of(packets));
    const placed_stream placed = place_frames(contents.table.streams.at(0));
    EXPECT_EQ(200u, placed.frames.size());
    ASSERT_EQ(99u, placed.events.size());
    EXPECT_EQ(event_kind::jump, placed.events[0].kind);
    // The same silence, captured as long as it lasted, is believed.
    std::vector<sent> held;
    for (std::uint16_t n = 0; n < 3; ++n) held.push_back({n, n * 479200u, "S1 D2", n * 59900});
    const placed_stream believed = place_frames(read_all(capture_of(held)).table.streams.at(0));
    EXPECT_EQ(2u * 5990 + 2, believed.frames.size());
    EXPECT_TRUE(believed.events.empty());
}

TEST(PlacementEvents, APacketLaterThanTheReorderWindowIsDroppedNotMisplaced)
{
    std::vector<sent> packets = {{1, 0, "S1"}};
    for (std::uint16_t n = 3; n < 3 + reorder_window + 1; ++n) packets.push_back({n, 80u * (n - 1u), "S9"});
    packets.push_back({2, 80, "S2", 2000});
    const placed_stream placed = place_frames(read_all(capture_of(packets)).table.streams.at(0));
    EXPECT_EQ(3u + reorder_window, placed.frames.size());
    EXPECT_EQ(g729::tools::frame_kind::missing, placed.frames[1].kind);
    ASSERT_FALSE(placed.events.empty());
    EXPECT_EQ(event_kind::out_of_place, placed.events.back().kind);
}

struct timestamp_case {
    const char* name;
    std::vector<sent> packets;
    std::size_t frozen, backwards, short_steps;
    const char* by_sequence;  // the frames placed by sequence number and payload size
};

void PrintTo(const timestamp_case& c, std::ostream* out)
{
    *out << c.name;
}

const timestamp_case timestamp_cases[] = {
    {"frozen", {{1, 500, "S1 S2"}, {2, 500, "S3 S4"}, {3, 500, "S5 S6"}}, 2, 0, 0, "S1 S2 S3 S4 S5 S6"},
    {"backwards", {{1, 960, "S1 S2"}, {2, 800, "S3 S4"}, {3, 640, "S5 S6"}}, 0, 2, 0, "S1 S2 S3 S4 S5 S6"},
    {"short_steps", {{1, 0, "S1 S2"}, {2, 80, "S3 S4"}, {3, 160, "S5 S6"}}, 0, 0, 2, "S1 S2 S3 S4 S5 S6"},
    // A lost packet is sized like the one before it.
    {"frozen_with_loss", {{1, 7, "S1 S2"}, {2, 7, "S3 S4"}, {4, 7, "S7 S8"}}, 1, 0, 0, "S1 S2 S3 S4 m m S7 S8"},
    // Silence after a SID and a loss are no contradiction: the steps only grow.
    {"dtx_and_loss_hold", {{1, 0, "S1 D2"}, {2, 800, "S3 S4"}, {4, 1280, "S7"}}, 0, 0, 0, "S1 D2 S3 S4 m m S7"},
};

class Timestamps : public ::testing::TestWithParam<timestamp_case> {};

TEST_P(Timestamps, ThatContradictTheSequenceAreCountedAndPlacementBySequenceHolds)
{
    const timestamp_case& c = GetParam();
    const rtp_stream stream = read_all(capture_of(c.packets)).table.streams.at(0);
    const stream_statistics stats = compute_statistics(stream);
    EXPECT_EQ(c.frozen, stats.frozen);
    EXPECT_EQ(c.backwards, stats.backwards);
    EXPECT_EQ(c.short_steps, stats.short_steps);
    EXPECT_EQ(c.by_sequence, describe_frames(place_frames(stream, {}, placement_mode::sequence).frames));
}

INSTANTIATE_TEST_SUITE_P(Captures, Timestamps, ::testing::ValuesIn(timestamp_cases),
                         [](const ::testing::TestParamInfo<timestamp_case>& p) { return std::string(p.param.name); });

TEST(Timestamps, HoldForEveryWellFormedScenario)
{
    for (const scenario& s : scenarios) {
        const std::string name = s.name;
        if (name == "overlapping_timestamps" || name == "backward_timestamp_jump" || name == "timestamp_off_the_grid") {
            continue;  // their steps are shorter than the frames carried, or go back
        }
        const stream_statistics stats = compute_statistics(read_all(capture_of(s.packets)).table.streams.at(0));
        EXPECT_EQ(0u, timestamp_faults(stats)) << name;
    }
}

TEST(Streams, AnSsrcChangeStartsANewStream)
{
    const capture_contents contents = read_all(
        capture_of({{1, 0, "S1"}, {2, 80, "S2"}, {900, 5000, "S7", 20, 0xCAFE}, {901, 5080, "S8", 30, 0xCAFE}}));
    ASSERT_EQ(2u, contents.table.streams.size());
    EXPECT_EQ(0x11223344u, contents.table.streams[0].key.ssrc);
    EXPECT_EQ(0xCAFEu, contents.table.streams[1].key.ssrc);
    const rtp_stream& second = contents.table.streams[1];
    EXPECT_EQ("S7 S8", describe_frames(place_frames(second).frames));
    EXPECT_EQ(0u, compute_statistics(second).lost);
}

TEST(Streams, ThePortFilterKeepsEitherDirection)
{
    bytes file = capture_of({{1, 0, "S1"}});
    reader_options options;
    options.port = 5000;  // the destination port of the builder's flow
    EXPECT_EQ(1u, read_all(file, options).table.streams.size());
    options.port = 4000;  // its source port
    EXPECT_EQ(1u, read_all(file, options).table.streams.size());
    options.port = 4001;
    const capture_contents none = read_all(file, options);
    EXPECT_EQ(0u, none.table.streams.size());
    EXPECT_EQ(1u, none.counts.other_port);
}

// RFC 3550's estimator by hand: transit differences of 0, then +40 and -40 units (5 ms late, then
// on time again), each moving the estimate a sixteenth of the way.
TEST(Jitter, FollowsTheRfc3550Estimator)
{
    const capture_contents contents =
        read_all(capture_of({{1, 0, "S1 S2", 0}, {2, 160, "S3 S4", 20}, {3, 320, "S5 S6", 45}, {4, 480, "S7 S8", 60}}));
    const rtp_stream& stream = contents.table.streams.at(0);
    const double after_late = 40.0 / 16.0;
    const double expected = after_late + (40.0 - after_late) / 16.0;
    EXPECT_DOUBLE_EQ(expected, compute_statistics(stream).jitter);
}

TEST(Jitter, IsZeroForPacketsOnTimeAcrossDtxGaps)
{
    const capture_contents contents = read_all(capture_of({{1, 0, "S1 D2"}, {2, 4000, "S3"}, {3, 4080, "S4"}}));
    const rtp_stream& stream = contents.table.streams.at(0);
    EXPECT_DOUBLE_EQ(0.0, compute_statistics(stream).jitter);
}

TEST(Statistics, CountFramesAndCaptureTimes)
{
    const capture_contents contents =
        read_all(capture_of({{1, 0, "S1 S2", 5}, {2, 160, "S3 D4", 25}, {3, 320, "bad1", 44}}));
    const rtp_stream& stream = contents.table.streams.at(0);
    const stream_statistics stats = compute_statistics(stream);
    EXPECT_EQ(3u, stats.speech_frames);
    EXPECT_EQ(1u, stats.sid_frames);
    EXPECT_EQ(1u, stats.malformed);
    EXPECT_EQ(1700000000005000000, stats.first_ns);
    EXPECT_EQ(1700000000044000000, stats.last_ns);
}

}  // namespace
