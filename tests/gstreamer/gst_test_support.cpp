/*
 * Turns .bit files, raw speech and GStreamer output into plain vectors that tests can compare.
 * Files pass through read_file and write_file as whole byte strings, and the .bit functions
 * convert those to and from frames of little-endian 16-bit words. Pipelines and harnesses both
 * hand their buffers to copy_of, so results stay valid after the GStreamer objects are released.
 * Failures are reported through GoogleTest from inside the helpers, and a helper that returns a
 * value still returns one then, so callers may go on with empty or partial data.
 */
#include "gst_test_support.h"

#include <gst/app/gstappsink.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace g729_gst_test {

namespace {

// The reader takes any sync word other than good_sync as a lost frame; bad_sync is just the value
// the writer puts there.
constexpr std::uint16_t good_sync = 0x6B21;
constexpr std::uint16_t bad_sync = 0x6B20;
constexpr std::uint16_t bit_zero = 0x007F;
constexpr std::uint16_t bit_one = 0x0081;

// The index counts words, not bytes, and the caller must make sure both bytes exist. The low byte
// comes first: 0x21 0x6B reads as 0x6B21.
std::uint16_t word_at(const bytes& file, std::size_t index)
{
    return static_cast<std::uint16_t>(file[2 * index] | file[2 * index + 1] << 8);
}

void put_word(bytes& file, std::uint16_t word)
{
    file.push_back(static_cast<std::uint8_t>(word & 0xff));
    file.push_back(static_cast<std::uint8_t>(word >> 8));
}

// Takes every sample the appsink holds now.
void pull_samples(GstElement* sink, std::vector<timed_buffer>& buffers)
{
    if (sink == nullptr) return;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
        buffers.push_back(copy_of(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
}

}  // namespace

std::vector<coded_frame> read_bit_file(const std::string& path)
{
    const bytes file = read_file(path);
    std::vector<coded_frame> frames;
    std::size_t word = 0;
    // Both header words must be present for another frame. A speech frame takes 2 + 80 words, 164
    // bytes, so after one such frame word is 82 and a 164-byte file ends the loop, as 168 would be
    // needed.
    while (2 * (word + 2) <= file.size()) {
        const std::uint16_t sync = word_at(file, word);
        const std::size_t size = word_at(file, word + 1);
        word += 2;
        // This type stays for a good sync word with a size not handled below, such as the 0 that
        // write_bit_file puts for a frame without data.
        coded_frame frame{coded_frame::not_sent, {}};
        if (sync != good_sync) {
            frame.type = coded_frame::lost;
        } else if (size == 80 || size == 15 || size == 16) {
            frame.type = size == 80 ? coded_frame::speech : coded_frame::sid;
            // A SID of 15 or 16 bits fills two bytes; with 15 the lowest bit of the second byte
            // stays 0.
            frame.data.assign(size == 80 ? 10 : 2, 0);
            // Bits are packed from the top of each byte down: bit 9 sets 0x80 >> 1 = 0x40 in
            // data[1]. A word other than bit_one counts as a zero bit.
            for (std::size_t bit = 0; bit < size; ++bit) {
                if (word_at(file, word + bit) == bit_one)
                    frame.data[bit / 8] |= static_cast<std::uint8_t>(0x80 >> bit % 8);
            }
        }
        // Lost frames skip their payload too, which keeps the next header aligned.
        word += size;
        frames.push_back(frame);
    }
    return frames;
}

void write_bit_file(const std::string& path, const std::vector<coded_frame>& frames)
{
    bytes file;
    for (const coded_frame& frame : frames) {
        put_word(file, frame.type == coded_frame::lost ? bad_sync : good_sync);
        // The size comes from the data, not from the type: 10 bytes give 80 bits, 2 give 16, and a
        // frame not sent gives a good sync word with size 0. A SID read with 15 bits is therefore
        // written back with 16. Data in a lost frame is ignored.
        const std::size_t bits = frame.type == coded_frame::lost ? 0 : frame.data.size() * 8;
        put_word(file, static_cast<std::uint16_t>(bits));
        for (std::size_t bit = 0; bit < bits; ++bit) {
            put_word(file, (frame.data[bit / 8] & (0x80 >> bit % 8)) != 0 ? bit_one : bit_zero);
        }
    }
    write_file(path, file.data(), file.size());
}

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A non-fatal check, so a file that cannot be opened fails the test and yields an empty
    // vector.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Joins little-endian byte pairs into signed samples: 0xFE 0xFF becomes -2. An odd last byte is
// dropped by the division.
samples to_samples(const bytes& data)
{
    samples out(data.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    return out;
}

samples load_speech(const std::string& name, std::size_t count)
{
    samples speech = to_samples(read_file(std::string(G729_SPEECH_DIR) + "/" + name));
    EXPECT_FALSE(speech.empty()) << name;
    // A count beyond the file's length leaves the speech shorter than asked, without padding.
    if (count != 0 && count < speech.size()) speech.resize(count);
    return speech;
}

// The arguments reach the shell unquoted, so callers must quote paths that need it. The fatal
// check returns from this function alone; the calling test runs on unless it checks for failure.
void run_tool(const std::string& arguments)
{
    const std::string command = std::string("'") + G729_TOOL + "' " + arguments + " --quiet";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void ScratchTest::SetUp()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char name[] = "/tmp/g729-gst-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
}

void ScratchTest::TearDown()
{
    std::system(("rm -rf '" + dir_ + "'").c_str());
}

pipeline_run run_pipeline(const std::string& description, double timeout_seconds)
{
    pipeline_run run;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch may set an error and still return a pipeline, so both are released here.
    if (error != nullptr) {
        ADD_FAILURE() << description << ": " << error->message;
        g_clear_error(&error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return run;
    }
    // Null when no element has that name; pull_samples then does nothing and run.buffers stays
    // empty.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const GstClockTime deadline = gst_util_get_timestamp() + static_cast<GstClockTime>(timeout_seconds * GST_SECOND);
    bool ended = false;
    while (!ended && gst_util_get_timestamp() < deadline) {
        // Emptying the appsink on each round keeps one with a limited queue from blocking the
        // stream.
        pull_samples(sink, run.buffers);
        // The short wait lets the loop return to the samples and the deadline. Messages of other
        // types are discarded by this call.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 5 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (message == nullptr) continue;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            run.reached_eos = true;
            pull_samples(sink, run.buffers);  // the samples queued before the end of the stream
            ended = true;
        } else {
            GError* parsed = nullptr;
            gchar* debug = nullptr;
            const bool is_error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            if (is_error) {
                gst_message_parse_error(message, &parsed, &debug);
            } else {
                gst_message_parse_warning(message, &parsed, &debug);
            }
            (is_error ? run.errors : run.warnings).push_back(parsed->message);
            g_clear_error(&parsed);
            g_free(debug);
            // A warning is recorded and the run goes on; an error ends it.
            ended = is_error;
        }
        gst_message_unref(message);
    }
    // An error message also counts as an end, so callers must look at errors and reached_eos
    // themselves. Being non-fatal, this check lets the cleanup below run after a timeout.
    EXPECT_TRUE(ended) << "no end within " << timeout_seconds << " s: " << description;
    // Elements must be back in the NULL state before their last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    if (sink != nullptr) gst_object_unref(sink);
    gst_object_unref(pipeline);
    return run;
}

bytes joined(const std::vector<timed_buffer>& buffers)
{
    bytes all;
    for (const timed_buffer& buffer : buffers) all.insert(all.end(), buffer.data.begin(), buffer.data.end());
    return all;
}

::testing::AssertionResult same_bytes(const bytes& actual, const bytes& expected)
{
    const std::size_t common = std::min(actual.size(), expected.size());
    std::size_t first = 0;
    while (first < common && actual[first] == expected[first]) ++first;
    // When one string is a prefix of the other, first stops at the shorter length and the sizes
    // tell them apart. For a difference at byte 325 the message below names sample 162 and frame
    // 2, at 2 bytes a sample and 80 samples a frame.
    if (first == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << " expected; the first difference at byte " << first << " (sample "
                                         << first / 2 << ", frame " << first / 160 << ")";
}

// The caller keeps its reference to the buffer. Times the buffer lacks come out as
// GST_CLOCK_TIME_NONE.
timed_buffer copy_of(GstBuffer* buffer)
{
    timed_buffer out{GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer),
                     GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), bytes(gst_buffer_get_size(buffer))};
    gst_buffer_extract(buffer, 0, out.data.data(), out.data.size());
    return out;
}

std::vector<timed_buffer> pull_all(GstHarness* harness)
{
    std::vector<timed_buffer> out;
    while (GstBuffer* buffer = gst_harness_try_pull(harness)) {
        // Pulling hands over a reference, so each buffer is released once copied.
        out.push_back(copy_of(buffer));
        gst_buffer_unref(buffer);
    }
    return out;
}

bool restart_stream(GstHarness* harness)
{
    if (!gst_harness_push_event(harness, gst_event_new_flush_start())) return false;
    // TRUE resets the running time. The flush also discards the old segment, so a new one,
    // starting at 0, has to follow before more data is pushed.
    if (!gst_harness_push_event(harness, gst_event_new_flush_stop(TRUE))) return false;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    if (!gst_harness_push_event(harness, gst_event_new_segment(&segment))) return false;
    while (GstBuffer* buffer = gst_harness_try_pull(harness)) gst_buffer_unref(buffer);
    return true;
}

}  // namespace g729_gst_test
