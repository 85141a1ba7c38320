#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/test_support.h"
#include "support/whole_files.h"
#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"
#include "tools/media/whole_audio.h"

namespace {

using g729::tools::file_format;

using AudioFiles = g729_cli::ScratchDir;

TEST(FileTypes, NamesAndExtensionsMapToFormats)
{
    struct name_case {
        const char* name;
        bool known;
        file_format format;
    };
    const std::vector<name_case> cases = {
        {"wav", true, file_format::audio},  {"WAV", true, file_format::audio}, {"flac", true, file_format::audio},
        {"aiff", true, file_format::audio}, {"aif", true, file_format::audio}, {"raw", true, file_format::raw},
        {"sln", true, file_format::raw},    {"PCM", true, file_format::raw},   {"bit", true, file_format::bit},
        {"g729", true, file_format::g729},  {"xyz", false, file_format::raw},  {"", false, file_format::raw},
    };
    for (const name_case& c : cases) {
        const auto type = g729::tools::file_type_from_name(c.name);
        ASSERT_EQ(c.known, type.has_value()) << c.name;
        if (type) {
            EXPECT_EQ(c.format, type->format) << c.name;
        }
    }
    EXPECT_EQ("wav", g729::tools::extension_of("dir.d/a.b.wav"));
    EXPECT_EQ("", g729::tools::extension_of("dir.d/noext"));
    EXPECT_EQ("", g729::tools::extension_of(".hidden"));
}

TEST(RawSamples, LittleEndianBothWaysAndOddLengthIsAFault)
{
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
    const std::vector<std::uint8_t> bytes = g729::tools::format_raw_samples(samples);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12}), bytes);
    std::vector<std::int16_t> back;
    std::string error;
    ASSERT_TRUE(g729::tools::parse_raw_samples(bytes, back, error));
    EXPECT_EQ(samples, back);
    std::vector<std::uint8_t> odd = bytes;
    odd.push_back(7);
    EXPECT_FALSE(g729::tools::parse_raw_samples(odd, back, error));
    EXPECT_NE(std::string::npos, error.find("byte 12")) << error;
}

TEST(RawSamples, PaddingCompletesTheLastFrameOnly)
{
    struct pad_case {
        std::size_t length;
        int zeros;
    };
    for (const pad_case& c : std::vector<pad_case>{{0, 0}, {1, 79}, {79, 1}, {80, 0}, {81, 79}, {4001, 79}}) {
        std::vector<std::int16_t> samples(c.length, 5);
        EXPECT_EQ(c.zeros, g729::tools::pad_to_frames(samples)) << c.length;
        ASSERT_EQ(c.length + static_cast<std::size_t>(c.zeros), samples.size());
        for (std::size_t n = c.length; n < samples.size(); ++n) {
            EXPECT_EQ(0, samples[n]);
        }
    }
}

TEST_F(AudioFiles, AudioAt8kMonoKeepsEverySampleThroughWavAndFlac)
{
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    ASSERT_FALSE(speech.empty());
    for (const char* name : {"speech.wav", "speech.flac", "speech.raw"}) {
        const auto type = g729::tools::file_type_from_name(g729::tools::extension_of(name));
        ASSERT_TRUE(type);
        std::string error;
        ASSERT_TRUE(g729::tools::write_audio(path(name), *type, speech, error)) << error;
        std::vector<std::int16_t> back;
        std::vector<std::string> notes;
        ASSERT_TRUE(g729::tools::read_audio(path(name), *type, back, notes, error)) << error;
        EXPECT_EQ(speech, back) << name;
        EXPECT_TRUE(notes.empty()) << name;
    }
    // Written with the usual permissions and with no temporary file left behind.
    EXPECT_EQ(3u, entries().size());
}

TEST_F(AudioFiles, StereoAt44kIsMixedAndResampled)
{
    // A 440 Hz tone in the left channel only and silence in the right: the mono mix has half its amplitude.
    const int rate = 44100;
    const int frames = rate;  // one second
    std::vector<double> interleaved(2 * frames);
    for (int n = 0; n < frames; ++n) {
        interleaved[2 * n] = 0.5 * std::sin(2.0 * M_PI * 440.0 * n / rate);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path("tone.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(frames, sf_writef_double(file, interleaved.data(), frames));
    sf_close(file);

    std::vector<std::int16_t> samples;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(g729::tools::read_audio(path("tone.wav"), {file_format::audio, 0}, samples, notes, error)) << error;
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ("mixed 2 channels to mono", notes[0]);
    EXPECT_EQ("resampled 44100 Hz to 8000 Hz", notes[1]);
    ASSERT_NEAR(8000.0, static_cast<double>(samples.size()), 2.0);
    // Away from the edges the result is the tone at 8 kHz: 0.25 of full scale, 440 Hz, at some phase.
    double energy = 0.0;
    for (int n = 400; n < 7600; ++n) {
        energy += static_cast<double>(samples[n]) * samples[n];
    }
    double error_energy = energy;
    for (double phase = 0.0; phase < 2.0 * M_PI; phase += 0.005) {
        double e = 0.0;
        for (int n = 400; n < 7600; ++n) {
            const double expected = 0.25 * 32768.0 * std::sin(2.0 * M_PI * 440.0 * n / 8000.0 + phase);
            e += (samples[n] - expected) * (samples[n] - expected);
        }
        error_energy = std::min(error_energy, e);
    }
    EXPECT_LT(error_energy, energy * 1e-3);
}

TEST_F(AudioFiles, UnreadableOrUnknownInputNamesTheFile)
{
    {
        std::ofstream junk(path("junk.wav"));
        junk << "this is not audio";
    }
    struct input_case {
        std::string file;
        g729::tools::file_type type;
        const char* message_part;
    };
    const std::vector<input_case> cases = {
        {path("absent.wav"), {file_format::audio, 0}, "cannot read: No such file"},
        {path("absent.raw"), {file_format::raw, 0}, "cannot read: No such file"},
        {path("junk.wav"), {file_format::audio, 0}, "not a known audio"},
    };
    for (const input_case& c : cases) {
        std::vector<std::int16_t> samples;
        std::vector<std::string> notes;
        std::string error;
        EXPECT_FALSE(g729::tools::read_audio(c.file, c.type, samples, notes, error));
        EXPECT_EQ(0u, error.find(c.file)) << error;
        EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
    }
}

TEST_F(AudioFiles, AtomicWriteReplacesWholeOrNotAtAll)
{
    std::string error;
    ASSERT_TRUE(g729::tools::write_file_atomically(path("out.bin"), {1, 2, 3}, error)) << error;
    ASSERT_TRUE(g729::tools::write_file_atomically(path("out.bin"), {4, 5}, error)) << error;
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(g729::tools::read_file_bytes(path("out.bin"), data, error));
    EXPECT_EQ((std::vector<std::uint8_t>{4, 5}), data);
    EXPECT_EQ(1u, entries().size());

    EXPECT_FALSE(g729::tools::write_file_atomically(path("no/such/dir/out.bin"), {1}, error));
    EXPECT_EQ(0u, error.find(path("no/such/dir/out.bin"))) << error;
    // A directory in the way: the rename fails and the temporary file is removed.
    ASSERT_EQ(0, mkdir(path("taken").c_str(), 0700));
    EXPECT_FALSE(g729::tools::write_file_atomically(path("taken"), {1}, error));
    EXPECT_EQ(2u, entries().size());
    // Devices are written in place rather than replaced.
    EXPECT_TRUE(g729::tools::write_file_atomically("/dev/null", {1, 2}, error)) << error;
}

}  // namespace
