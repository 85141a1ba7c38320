// g729dec against `g729 decode`: a DTX stream with SID frames, frames not sent and frames lost, packed into
// payloads as RTP packs them, decodes sample for sample as the tool decodes its .bit file, however the
// loss reaches the element (a timestamp gap, a GAP event, a discontinuity, a malformed buffer); the output
// runs on without a hole in its timestamps; a file's bytes decode as the tool decodes the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gst_test_support.h"

namespace g729_gst_test {
namespace {

constexpr const char* g729_caps = "audio/G729, rate=(int)8000, channels=(int)1";

// How a lost stretch reaches the decoder.
enum class loss_arrives { as_timestamp_gap, as_gap_event, as_discont_buffer, as_malformed_buffer };

const char* name_of(loss_arrives way)
{
    switch (way) {
        case loss_arrives::as_timestamp_gap:
            return "timestamp gap";
        case loss_arrives::as_gap_event:
            return "GAP event";
        case loss_arrives::as_discont_buffer:
            return "discont buffer after a timestamp gap";
        case loss_arrives::as_malformed_buffer:
            return "malformed buffer";
    }
    return "?";
}

// A payload as a packet carries it: its frames' bytes, the time of its first frame, and whether it is the
// first after a loss.
struct packet {
    GstClockTime pts;
    std::size_t frames;
    bytes data;
    bool after_loss;
};

// A sender's packets: up to per_packet frames, a SID closing its packet, a frame not sent or lost closing
// it too. The lost stretches are returned beside, as (first frame, frames).
std::vector<packet> packets_of(const std::vector<coded_frame>& frames, std::size_t per_packet,
                               std::vector<std::pair<std::size_t, std::size_t>>& lost)
{
    std::vector<packet> packets;
    packet current{0, 0, {}, false};
    bool loss_seen = false;
    auto close = [&] {
        if (current.frames > 0) packets.push_back(current);
        current = packet{0, 0, {}, false};
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const coded_frame& frame = frames[i];
        if (frame.type == coded_frame::lost || frame.type == coded_frame::not_sent) {
            close();
            if (frame.type == coded_frame::lost) {
                if (!lost.empty() && lost.back().first + lost.back().second == i) {
                    ++lost.back().second;
                } else {
                    lost.emplace_back(i, 1);
                }
                loss_seen = true;
            }
            continue;
        }
        if (current.frames == 0) {
            current.pts = i * frame_time;
            current.after_loss = loss_seen;
            loss_seen = false;
        }
        current.data.insert(current.data.end(), frame.data.begin(), frame.data.end());
        ++current.frames;
        if (current.frames == per_packet || frame.type == coded_frame::sid) close();
    }
    close();
    return packets;
}

GstBuffer* buffer_of(const bytes& data, GstClockTime pts, GstClockTime duration)
{
    GstBuffer* buffer = data.empty() ? gst_buffer_new() : gst_buffer_new_memdup(data.data(), data.size());
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    return buffer;
}

// Feeds the packets to g729dec, each loss arriving the given way, and returns what it output.
std::vector<timed_buffer> decode_in_harness(const std::vector<packet>& packets,
                                            const std::vector<std::pair<std::size_t, std::size_t>>& lost,
                                            loss_arrives way)
{
    GstHarness* harness = gst_harness_new("g729dec");
    gst_harness_set_src_caps_str(harness, g729_caps);
    std::size_t next_loss = 0;
    for (const packet& p : packets) {
        // The losses that happened before this packet, told now as the way has it.
        for (; next_loss < lost.size() && lost[next_loss].first * frame_time < p.pts; ++next_loss) {
            const GstClockTime start = lost[next_loss].first * frame_time;
            const GstClockTime duration = lost[next_loss].second * frame_time;
            if (way == loss_arrives::as_gap_event) {
                EXPECT_TRUE(gst_harness_push_event(harness, gst_event_new_gap(start, duration)));
            } else if (way == loss_arrives::as_malformed_buffer) {
                EXPECT_EQ(gst_harness_push(harness, buffer_of(bytes(7, 0x55), start, duration)), GST_FLOW_OK);
            }
        }
        GstBuffer* buffer = buffer_of(p.data, p.pts, p.frames * frame_time);
        if (way == loss_arrives::as_discont_buffer && p.after_loss) {
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        }
        EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_OK);
    }
    EXPECT_TRUE(gst_harness_push_event(harness, gst_event_new_eos()));
    std::vector<timed_buffer> out = pull_all(harness);
    gst_harness_teardown(harness);
    return out;
}

class Decoder : public ScratchTest {
protected:
    // A DTX encoding of speech, a pause and speech again, with single frames and bursts lost, never the
    // first or the last: the tool's .bit file of it, and the tool's decode.
    std::vector<coded_frame> lossy_stream(const std::string& decoded_name)
    {
        samples x = load_speech("hts1a.raw");
        x.insert(x.end(), 12000, 0);
        const samples again = load_speech("hts2a.raw");
        x.insert(x.end(), again.begin(), again.end());
        write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
        run_tool("encode --dtx '" + path("in.raw") + "' '" + path("dtx.bit") + "'");
        std::vector<coded_frame> frames = read_bit_file(path("dtx.bit"));
        for (std::size_t i = 5; i + 5 < frames.size(); ++i) {
            const bool single = i % 37 == 11;
            const bool burst = i % 211 >= 100 && i % 211 < 104;
            if (single || burst) frames[i] = coded_frame{coded_frame::lost, {}};
        }
        // A sender's stream ends with the last frame it sent; what the tool would fill after it no receiver knows.
        while (frames.back().type == coded_frame::not_sent) frames.pop_back();
        write_bit_file(path("lossy.bit"), frames);
        run_tool("decode '" + path("lossy.bit") + "' '" + path(decoded_name) + "'");
        return frames;
    }
};

TEST_F(Decoder, StreamWithSidAndLossEqualsToolSampleForSample)
{
    const std::vector<coded_frame> frames = lossy_stream("tool.raw");
    const bytes expected = read_file(path("tool.raw"));
    std::size_t counts[4] = {};
    for (const coded_frame& f : frames) ++counts[f.type];
    ASSERT_GT(counts[coded_frame::sid], 2u);
    ASSERT_GT(counts[coded_frame::not_sent], 50u);
    ASSERT_GT(counts[coded_frame::lost], 20u);

    for (std::size_t per_packet : {1u, 2u, 3u}) {
        std::vector<std::pair<std::size_t, std::size_t>> lost;
        const std::vector<packet> packets = packets_of(frames, per_packet, lost);
        for (loss_arrives way : {loss_arrives::as_timestamp_gap, loss_arrives::as_gap_event,
                                 loss_arrives::as_discont_buffer, loss_arrives::as_malformed_buffer}) {
            SCOPED_TRACE(std::string(name_of(way)) + ", frames per packet " + std::to_string(per_packet));
            const std::vector<timed_buffer> out = decode_in_harness(packets, lost, way);
            EXPECT_TRUE(same_bytes(joined(out), expected));
            // The audio runs on from 0 without a hole or an overlap: the filled time has its timestamps.
            GstClockTime expected_pts = 0;
            for (std::size_t k = 0; k < out.size(); ++k) {
                ASSERT_EQ(out[k].pts, expected_pts) << "output buffer " << k;
                ASSERT_EQ(out[k].duration, gst_util_uint64_scale(out[k].data.size() / 2, GST_SECOND, 8000));
                expected_pts += out[k].duration;
            }
        }
    }
}

// A bad buffer in a running pipeline is one warning each and its time concealed, never an error.
TEST_F(Decoder, MalformedBuffersWarnOnceEachAndDoNotStopThePipeline)
{
    const std::vector<coded_frame> frames = lossy_stream("tool.raw");
    std::vector<std::pair<std::size_t, std::size_t>> lost;
    const std::vector<packet> packets = packets_of(frames, 2, lost);
    // The element posts to a bus of the test's own, as it would to a pipeline's.
    GstHarness* harness = gst_harness_new("g729dec");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_set_src_caps_str(harness, g729_caps);
    std::size_t next_loss = 0;
    std::size_t malformed = 0;
    for (const packet& p : packets) {
        for (; next_loss < lost.size() && lost[next_loss].first * frame_time < p.pts; ++next_loss) {
            const bytes bad(++malformed % 2 == 0 ? 21 : 1, 0x33);
            ASSERT_EQ(gst_harness_push(harness, buffer_of(bad, lost[next_loss].first * frame_time,
                                                          lost[next_loss].second * frame_time)),
                      GST_FLOW_OK);
        }
        ASSERT_EQ(gst_harness_push(harness, buffer_of(p.data, p.pts, p.frames * frame_time)), GST_FLOW_OK);
    }
    std::size_t warnings = 0;
    std::size_t errors = 0;
    while (GstMessage* message = gst_bus_pop(bus)) {
        warnings += GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING;
        errors += GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        gst_message_unref(message);
    }
    EXPECT_EQ(warnings, malformed);
    EXPECT_EQ(errors, 0u);
    gst_element_set_bus(harness->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(harness);
}

// A flush (as a seek makes) starts the decoder afresh, and forgets where the stream was: the payloads that
// follow decode as a new stream does, without time filled from before the flush.
TEST_F(Decoder, FlushStartsTheStreamAfresh)
{
    const std::vector<coded_frame> frames = lossy_stream("tool.raw");
    std::vector<std::pair<std::size_t, std::size_t>> lost;
    const std::vector<packet> packets = packets_of(frames, 2, lost);
    GstHarness* harness = gst_harness_new("g729dec");
    gst_harness_set_src_caps_str(harness, g729_caps);
    // Some other stream first, ending seconds before the next one starts.
    const GstClockTime later = 5 * GST_SECOND;
    for (std::size_t k = 40; k < 60; ++k) {
        const packet& p = packets[k];
        ASSERT_EQ(gst_harness_push(harness, buffer_of(p.data, p.pts, p.frames * frame_time)), GST_FLOW_OK);
    }
    ASSERT_TRUE(restart_stream(harness));
    for (const packet& p : packets) {
        ASSERT_EQ(gst_harness_push(harness, buffer_of(p.data, later + p.pts, p.frames * frame_time)), GST_FLOW_OK);
    }
    ASSERT_TRUE(gst_harness_push_event(harness, gst_event_new_eos()));
    const bytes out = joined(pull_all(harness));
    gst_harness_teardown(harness);
    EXPECT_TRUE(same_bytes(out, read_file(path("tool.raw"))));
}

// A .g729 file read straight from filesrc, whatever the block size, ending in a SID: the tool's decode.
TEST_F(Decoder, FileBytesFromFilesrcEqualTheTool)
{
    const samples x = load_speech("hts1a.raw");
    write_file(path("in.raw"), x.data(), x.size() * sizeof x[0]);
    run_tool("encode '" + path("in.raw") + "' '" + path("speech.g729") + "'");
    run_tool("encode --dtx '" + path("in.raw") + "' '" + path("dtx.bit") + "'");
    bytes file = read_file(path("speech.g729"));
    for (const coded_frame& f : read_bit_file(path("dtx.bit"))) {
        if (f.type == coded_frame::sid) {
            file.insert(file.end(), f.data.begin(), f.data.end());
            break;
        }
    }
    write_file(path("with_sid.g729"), file.data(), file.size());
    run_tool("decode '" + path("with_sid.g729") + "' '" + path("tool.raw") + "'");
    const bytes expected = read_file(path("tool.raw"));
    ASSERT_EQ(expected.size(), (file.size() / 10 + 1) * 160);
    for (int blocksize : {10, 13, 800, 4096}) {
        SCOPED_TRACE(blocksize);
        const pipeline_run run =
            run_pipeline("filesrc location=" + path("with_sid.g729") + " blocksize=" + std::to_string(blocksize) +
                         " ! g729dec ! appsink name=sink sync=false");
        EXPECT_TRUE(run.reached_eos);
        EXPECT_TRUE(run.warnings.empty());
        EXPECT_TRUE(same_bytes(joined(run.buffers), expected));
    }
}

}  // namespace
}  // namespace g729_gst_test
