// g729enc against `g729 encode` of the same samples: the frames byte for byte, without and with DTX, and
// with DTX the timestamps too (a frame's buffer starts where its samples started; silence sends nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gst_test_support.h"

namespace g729_gst_test {
namespace {

constexpr const char* raw_caps =
    "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, "
    "layout=(string)interleaved";

// Speech, a pause of digital silence and quiet noise, speech again, ending in a partial frame.
samples talk_with_pause()
{
    samples x = load_speech("hts1a.raw");
    x.insert(x.end(), 4000, 0);
    std::uint32_t seed = 11;
    for (int n = 0; n < 8000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        x.push_back(static_cast<std::int16_t>(static_cast<int>(seed >> 28) - 8));
    }
    const samples again = load_speech("hts2a.raw", 16037);
    x.insert(x.end(), again.begin(), again.end());
    return x;
}

// Pushes samples through the harness in pieces of uneven sizes, timed from 0, then ends the stream.
std::vector<timed_buffer> encode_in_harness(GstHarness* harness, const samples& x)
{
    gst_harness_set_src_caps_str(harness, raw_caps);
    const std::size_t pieces[] = {333, 80, 1, 79, 160, 1024};
    std::size_t start = 0;
    for (std::size_t k = 0; start < x.size(); ++k) {
        const std::size_t count = std::min(pieces[k % 6], x.size() - start);
        GstBuffer* buffer = gst_buffer_new_memdup(&x[start], count * sizeof(std::int16_t));
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(start, GST_SECOND, 8000);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, 8000);
        EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_OK);
        start += count;
    }
    EXPECT_TRUE(gst_harness_push_event(harness, gst_event_new_eos()));
    return pull_all(harness);
}

class Encoder : public ScratchTest {};

// From a file through rawaudioparse, as a user's pipeline reads one: the tool's .g729 byte for byte, a
// 10-byte buffer every 10 ms, the last partial frame padded as the tool pads it.
TEST_F(Encoder, FileThroughPipelineEqualsToolByteForByte)
{
    struct input {
        const char* speech;
        std::size_t samples;
    };
    for (const input& in : {input{"hts1a.raw", 0}, input{"kristoff.raw", 20011}}) {
        SCOPED_TRACE(in.speech);
        const samples x = load_speech(in.speech, in.samples);
        write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
        run_tool("encode '" + path("in.raw") + "' '" + path("tool.g729") + "'");
        const pipeline_run run = run_pipeline("filesrc location=" + path("in.raw") +
                                              " ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 "
                                              "num-channels=1 ! g729enc ! appsink name=sink sync=false");
        ASSERT_TRUE(run.reached_eos);
        EXPECT_TRUE(run.errors.empty());
        EXPECT_TRUE(same_bytes(joined(run.buffers), read_file(path("tool.g729"))));
        ASSERT_EQ(run.buffers.size(), (x.size() + 79) / 80);
        for (std::size_t i = 0; i < run.buffers.size(); ++i) {
            ASSERT_EQ(run.buffers[i].data.size(), 10u) << i;
            ASSERT_EQ(run.buffers[i].pts, i * frame_time) << i;
        }
    }
}

// With dtx the buffers are the tool's speech and SID frames, each at its frame's time, and nothing where
// the tool's frames were not sent: a payloader's RTP timestamps then step over the silence.
TEST_F(Encoder, DtxFramesAndTheirTimesEqualTheTool)
{
    const samples x = talk_with_pause();
    write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
    run_tool("encode --dtx '" + path("in.raw") + "' '" + path("tool.bit") + "'");
    const std::vector<coded_frame> expected = read_bit_file(path("tool.bit"));

    GstHarness* harness = gst_harness_new_parse("g729enc dtx=true");
    const std::vector<timed_buffer> out = encode_in_harness(harness, x);
    gst_harness_teardown(harness);

    std::size_t sent = 0;
    std::size_t sids = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const coded_frame& frame = expected[i];
        ASSERT_NE(frame.type, coded_frame::lost);
        if (frame.type == coded_frame::not_sent) continue;
        ++sent;
        sids += frame.type == coded_frame::sid;
        ASSERT_LT(next, out.size()) << "frame " << i << " missing";
        EXPECT_EQ(out[next].pts, i * frame_time) << "frame " << i;
        // The last frame, padded, lasts as long as the samples it was made of.
        const std::size_t samples_in_frame = std::min<std::size_t>(80, x.size() - i * 80);
        EXPECT_EQ(out[next].duration, gst_util_uint64_scale(samples_in_frame, GST_SECOND, 8000)) << "frame " << i;
        EXPECT_EQ(out[next].data, frame.data) << "frame " << i;
        // A run after silence not sent, and a SID, start with a discontinuity, which rtpg729pay needs to
        // stamp the packets that follow with their own time (see the RTP test below).
        if (i > 0) {
            const bool starts_run = expected[i - 1].type == coded_frame::not_sent || frame.type == coded_frame::sid;
            EXPECT_EQ(out[next].discont, starts_run) << "frame " << i;
        }
        ++next;
    }
    EXPECT_EQ(out.size(), sent);
    EXPECT_GT(sids, 2u) << "the input should hold SID frames";
    EXPECT_GT(expected.size() - sent, 50u) << "the input should hold frames not sent";
}

// The harness's pieces of odd sizes give the same frames as the file: the element keeps no sample of its
// own and the base class cuts the frames; dtx off sends every frame.
TEST_F(Encoder, UnevenBuffersGiveEveryFrame)
{
    const samples x = talk_with_pause();
    write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
    run_tool("encode '" + path("in.raw") + "' '" + path("tool.g729") + "'");
    GstHarness* harness = gst_harness_new("g729enc");
    const std::vector<timed_buffer> out = encode_in_harness(harness, x);
    gst_harness_teardown(harness);
    EXPECT_TRUE(same_bytes(joined(out), read_file(path("tool.g729"))));
    EXPECT_EQ(out.size(), (x.size() + 79) / 80);
}

// A flush (as a seek makes) starts the codec afresh: what follows codes as a new stream does.
TEST_F(Encoder, FlushStartsTheStreamAfresh)
{
    const samples x = talk_with_pause();
    write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
    run_tool("encode --dtx '" + path("in.raw") + "' '" + path("tool.bit") + "'");
    bytes expected;
    for (const coded_frame& frame : read_bit_file(path("tool.bit"))) {
        expected.insert(expected.end(), frame.data.begin(), frame.data.end());
    }

    GstHarness* harness = gst_harness_new_parse("g729enc dtx=true");
    gst_harness_set_src_caps_str(harness, raw_caps);
    const samples head = load_speech("hts2a.raw", 8000);
    ASSERT_EQ(gst_harness_push(harness, gst_buffer_new_memdup(head.data(), head.size() * 2)), GST_FLOW_OK);
    ASSERT_TRUE(restart_stream(harness));
    const std::vector<timed_buffer> out = encode_in_harness(harness, x);
    gst_harness_teardown(harness);
    EXPECT_TRUE(same_bytes(joined(out), expected));
}

// Through GStreamer's own payloader, whatever the packet time, each RTP packet's timestamp is its first
// frame's time: the packet holds the tool's frames from there on, speech, SID and silence alike.
TEST_F(Encoder, RtpTimestampsThroughRtpg729payAreTheFramesTimes)
{
    const samples x = talk_with_pause();
    write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
    run_tool("encode --dtx '" + path("in.raw") + "' '" + path("tool.bit") + "'");
    const std::vector<coded_frame> expected = read_bit_file(path("tool.bit"));
    for (int ptime_ms : {10, 20, 30, 40}) {
        SCOPED_TRACE("ptime " + std::to_string(ptime_ms) + " ms");
        const std::string ptime = std::to_string(ptime_ms * GST_MSECOND);
        const pipeline_run run =
            run_pipeline("filesrc location=" + path("in.raw") +
                         " ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 num-channels=1 ! g729enc "
                         "dtx=true ! rtpg729pay timestamp-offset=0 min-ptime=" +
                         ptime + " max-ptime=" + ptime + " ! appsink name=sink sync=false");
        ASSERT_TRUE(run.reached_eos);
        std::size_t frames_seen = 0;
        for (const timed_buffer& packet : run.buffers) {
            ASSERT_GT(packet.data.size(), 12u);
            const std::uint32_t rtp_time = static_cast<std::uint32_t>(packet.data[4]) << 24 | packet.data[5] << 16 |
                                           packet.data[6] << 8 | packet.data[7];
            std::size_t frame = rtp_time / 80;
            for (std::size_t at = 12; at < packet.data.size(); ++frame) {
                ASSERT_LT(frame, expected.size());
                ASSERT_NE(expected[frame].type, coded_frame::not_sent) << "a packet stamped " << rtp_time;
                const bytes& data = expected[frame].data;
                ASSERT_LE(at + data.size(), packet.data.size()) << "a packet stamped " << rtp_time;
                ASSERT_TRUE(std::equal(data.begin(), data.end(), packet.data.begin() + static_cast<std::ptrdiff_t>(at)))
                    << "frame " << frame << " in the packet stamped " << rtp_time;
                at += data.size();
                ++frames_seen;
            }
        }
        // rtpg729pay sends no last packet short of its packet time at the end of the stream.
        std::size_t sent = 0;
        for (const coded_frame& f : expected) sent += f.type != coded_frame::not_sent;
        EXPECT_LE(frames_seen, sent);
        EXPECT_LT(sent - frames_seen, static_cast<std::size_t>(ptime_ms / 10));
    }
}

// Behind a live source the element adds the one frame it holds, for the pipelines that add up latencies.
TEST(EncoderLatency, IsOneFrame)
{
    GstHarness* harness = gst_harness_new("g729enc");
    gst_harness_set_live(harness, TRUE);
    gst_harness_set_upstream_latency(harness, 20 * GST_MSECOND);
    gst_harness_set_src_caps_str(harness, raw_caps);
    const samples frame(80, 0);
    ASSERT_EQ(gst_harness_push(harness, gst_buffer_new_memdup(frame.data(), 160)), GST_FLOW_OK);
    GstQuery* query = gst_query_new_latency();
    ASSERT_TRUE(gst_pad_peer_query(harness->sinkpad, query));
    gboolean live = FALSE;
    GstClockTime min_latency = 0;
    GstClockTime max_latency = 0;
    gst_query_parse_latency(query, &live, &min_latency, &max_latency);
    EXPECT_TRUE(live);
    EXPECT_EQ(min_latency, 20 * GST_MSECOND + frame_time);
    gst_query_unref(query);
    gst_harness_teardown(harness);
}

}  // namespace
}  // namespace g729_gst_test
