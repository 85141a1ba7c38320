// Shared by the plugin's tests: the g729 tool run as an outside program in a scratch directory, its .bit
// frames read back, speech files, and GStreamer's harness and pipelines set up on the build's plugin.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace g729_gst_test {

using bytes = std::vector<std::uint8_t>;
using samples = std::vector<std::int16_t>;

// One frame of a .bit file: what the encoder sent for 10 ms, or that it was lost.
struct coded_frame {
    enum kind { speech, sid, not_sent, lost } type;
    bytes data;  // 10 bytes for speech, 2 for a SID, none otherwise
};

// The frames of a .bit file (a bad sync word is a lost frame, as the tool reads it).
std::vector<coded_frame> read_bit_file(const std::string& path);
// The .bit file the tool reads as these frames.
void write_bit_file(const std::string& path, const std::vector<coded_frame>& frames);

bytes read_file(const std::string& path);
void write_file(const std::string& path, const void* data, std::size_t size);
samples to_samples(const bytes& data);
// The first `count` samples of a speech file of the corpus (all of it for a count of 0).
samples load_speech(const std::string& name, std::size_t count = 0);

// Runs `build/bin/g729 ARGUMENTS` quietly; fails the test on a non-zero exit.
void run_tool(const std::string& arguments);

// A directory of the test's own, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const
    {
        return dir_ + "/" + name;
    }

private:
    std::string dir_;
};

// A buffer that left an element, with its times.
struct timed_buffer {
    GstClockTime pts;
    GstClockTime duration;
    bool discont;
    bytes data;
};

// What a pipeline did: the buffers its appsink named "sink" received, and its bus messages.
struct pipeline_run {
    std::vector<timed_buffer> buffers;
    bool reached_eos = false;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Runs a pipeline description to its end (or fails the test after timeout_seconds).
pipeline_run run_pipeline(const std::string& description, double timeout_seconds = 60);

bytes joined(const std::vector<timed_buffer>& buffers);

// A buffer's times, discontinuity and bytes, copied out of it.
timed_buffer copy_of(GstBuffer* buffer);
// Every buffer the harness has output so far, taken from it.
std::vector<timed_buffer> pull_all(GstHarness* harness);
// A flush and a new time segment, as a seek or a restarted stream brings them, and what came out before
// it dropped; false if the element refused an event.
bool restart_stream(GstHarness* harness);

// Equal byte strings, or where they part (a million bytes printed help nobody).
::testing::AssertionResult same_bytes(const bytes& actual, const bytes& expected);

constexpr GstClockTime frame_time = 10 * GST_MSECOND;

}  // namespace g729_gst_test
