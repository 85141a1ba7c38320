// The transcoder on the inputs of the wider world, through the built program: pipes, headerless
// layouts, float and non-finite samples, cut-off and lying headers, coded files that are really
// audio, outputs that must not destroy inputs, batches, and memory that must not grow with the input.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/cli_fixture.h"
#include "tools/cli/arguments.h"

namespace {

using g729_cli::Cli;
using g729_cli::run_result;
using g729_cli::shell_quoted;

// A second-long deterministic signal at rate, channels interleaved: two tones and a little noise,
// loud enough to be coded as speech, different in each channel.
std::vector<std::int16_t> test_signal(int rate, int channels, double seconds = 1.0)
{
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    std::uint32_t noise = 12345;
    for (std::size_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(n) / rate;
            const double v = 6000.0 * std::sin(2.0 * M_PI * (300.0 + 50.0 * c) * t) +
                             3000.0 * std::sin(2.0 * M_PI * 1250.0 * t) + static_cast<double>(noise >> 22) - 512.0;
            samples[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(std::lround(v));
        }
    }
    return samples;
}

class Streaming : public Cli {
protected:
    // Writes interleaved 16-bit samples with libsndfile in the given format.
    void write_audio(const std::string& name, int format, int rate, int channels,
                     const std::vector<std::int16_t>& samples) const
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(nullptr, file) << name << ": " << sf_strerror(nullptr);
        const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
        const int subtype = format & SF_FORMAT_SUBMASK;
        if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
            // Scaled here, exactly, rather than by libsndfile's own integer-to-float rule.
            std::vector<double> values(samples.size());
            for (std::size_t n = 0; n < samples.size(); ++n) values[n] = samples[n] / 32768.0;
            ASSERT_EQ(frames, sf_writef_double(file, values.data(), frames));
        } else {
            ASSERT_EQ(frames, sf_writef_short(file, samples.data(), frames));
        }
        sf_close(file);
    }

    void write_floats(const std::string& name, int format, const std::vector<float>& samples) const
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = format;
        SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(nullptr, file) << name;
        ASSERT_EQ(static_cast<sf_count_t>(samples.size()),
                  sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())));
        sf_close(file);
    }

    std::vector<std::int16_t> read_samples(const std::string& name) const
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path(name).c_str(), SFM_READ, &info);
        std::vector<std::int16_t> samples;
        if (file == nullptr) {
            return samples;
        }
        std::int16_t piece[4096];
        sf_count_t got = 0;
        while ((got = sf_read_short(file, piece, 4096)) > 0) {
            samples.insert(samples.end(), piece, piece + got);
        }
        sf_close(file);
        return samples;
    }

    // Encodes input to output.g729 and returns the frames' bytes (empty on failure, with a test failure).
    std::vector<std::uint8_t> encoded(const std::vector<std::string>& extra, const std::string& input)
    {
        std::vector<std::string> args = {"encode", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(input);
        args.push_back("encoded.g729");
        const run_result result = run(args);
        EXPECT_EQ(0, result.status) << input << ": " << result.err;
        std::vector<std::uint8_t> bytes = read_bytes("encoded.g729");
        std::remove(path("encoded.g729").c_str());
        return bytes;
    }
};

TEST_F(Streaming, FloatAudioIsCodedLikeItsIntegerTwin)
{
    // Float samples of a 16-bit signal hold it exactly, so both files must give the same frames: the
    // fault was float read as shorts without scaling, coding silence.
    const int containers[] = {SF_FORMAT_WAV, SF_FORMAT_AU, SF_FORMAT_CAF};
    const int floats[] = {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE};
    const int rates[] = {8000, 16000, 44100};
    for (const int rate : rates) {
        const std::vector<std::int16_t> signal = test_signal(rate, 1);
        write_audio("int.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, signal);
        const std::vector<std::uint8_t> expected = encoded({}, "int.wav");
        ASSERT_FALSE(expected.empty());
        for (const int container : containers) {
            for (const int subtype : floats) {
                const std::string name = "float" + std::string(container == SF_FORMAT_WAV  ? ".wav"
                                                               : container == SF_FORMAT_AU ? ".au"
                                                                                           : ".caf");
                write_audio(name, container | subtype, rate, 1, signal);
                EXPECT_TRUE(expected == encoded({}, name)) << name << " at " << rate << " Hz, subtype " << subtype;
            }
        }
    }
}

TEST_F(Streaming, NonFiniteSamplesAreReplacedAndSaid)
{
    std::vector<float> with_holes(8000);
    const std::vector<std::int16_t> signal = test_signal(8000, 1);
    for (std::size_t n = 0; n < with_holes.size(); ++n) with_holes[n] = static_cast<float>(signal[n] / 32768.0);
    std::vector<float> replaced = with_holes;
    const float inf = std::numeric_limits<float>::infinity();
    with_holes[100] = std::numeric_limits<float>::quiet_NaN();
    replaced[100] = 0.0f;
    with_holes[2000] = inf;
    replaced[2000] = 1.0f;
    with_holes[4000] = -inf;
    replaced[4000] = -1.0f;
    write_floats("holes.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, with_holes);
    write_floats("replaced.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, replaced);
    const run_result result = run({"encode", "holes.wav", "holes.g729"});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("replaced 3 samples that were not numbers")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("clipped 1 samples")) << result.err;  // +1.0 is past 32767
    EXPECT_EQ(read_bytes("holes.g729"), encoded({}, "replaced.wav"));
    // Finite but enormous samples, through the resampler: its sums must not overflow into NaN.
    std::vector<float> huge(8000);
    for (std::size_t n = 0; n < huge.size(); ++n) huge[n] = (n % 3 == 0 ? 1 : -1) * 3e38f;
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path("huge.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(8000, sf_write_float(file, huge.data(), 8000));
    sf_close(file);
    const run_result loud = run({"encode", "huge.wav", "huge.g729"});
    EXPECT_EQ(0, loud.status) << loud.err;
    EXPECT_NE(std::string::npos, loud.err.find("clipped")) << loud.err;
}

TEST_F(Streaming, RawLayoutsAreCodedLikeTheSameAudioWithAHeader)
{
    struct layout_case {
        std::string name;               // the headerless file
        std::vector<std::string> args;  // what describes it
        int raw_format;                 // how it is written
        int wav_format;                 // the same audio with a header
        int rate;
        int channels;
    };
    const std::vector<layout_case> cases = {
        {"a.raw", {"--rate", "16000"}, SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1},
        {"b.raw", {"--channels", "2"}, SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2},
        {"c.raw", {"--encoding", "s24"}, SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 1},
        {"d.raw",
         {"--encoding", "float", "--rate", "44100", "--channels", "2"},
         SF_FORMAT_FLOAT,
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         44100,
         2},
        {"e.raw",
         {"--encoding=s16", "--endian", "big"},
         SF_FORMAT_PCM_16 | SF_ENDIAN_BIG,
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         8000,
         1},
        {"f.ul", {}, SF_FORMAT_ULAW, SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1},
        {"g.al", {}, SF_FORMAT_ALAW, SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1},
        {"h.raw",
         {"--encoding", "mu-law", "--rate", "16000"},
         SF_FORMAT_ULAW,
         SF_FORMAT_WAV | SF_FORMAT_ULAW,
         16000,
         1},
        {"i.alaw", {"--rate", "22050"}, SF_FORMAT_ALAW, SF_FORMAT_WAV | SF_FORMAT_ALAW, 22050, 1},
    };
    for (const layout_case& c : cases) {
        const std::vector<std::int16_t> signal = test_signal(c.rate, c.channels);
        write_audio(c.name, SF_FORMAT_RAW | c.raw_format, c.rate, c.channels, signal);
        write_audio("same.wav", c.wav_format, c.rate, c.channels, signal);
        const std::vector<std::uint8_t> expected = encoded({}, "same.wav");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, encoded(c.args, c.name)) << c.name;
    }
    // Without --rate the rate is assumed, and said.
    const run_result assumed = run({"encode", "f.ul", "f.g729"});
    EXPECT_EQ(0, assumed.status) << assumed.err;
    EXPECT_NE(std::string::npos, assumed.err.find("f.ul: headerless input taken as 8000 Hz")) << assumed.err;
}

TEST_F(Streaming, DecodedAudioTakesARateAndAnEncoding)
{
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "s.g729"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "s.g729", "s8k.wav"}).status);
    const run_result result =
        run({"decode", "-q", "--out-rate", "16000", "--out-encoding", "float", "s.g729", "s.wav"});
    ASSERT_EQ(0, result.status) << result.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(path("s.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file);
    sf_close(file);
    EXPECT_EQ(16000, info.samplerate);
    EXPECT_EQ(SF_FORMAT_FLOAT, info.format & SF_FORMAT_SUBMASK);
    EXPECT_NEAR(2.0 * static_cast<double>(read_samples("s8k.wav").size()), static_cast<double>(info.frames), 4.0);
    // mu-law out, headerless by its extension.
    ASSERT_EQ(0, run({"decode", "-q", "s.g729", "s.ul"}).status);
    EXPECT_EQ(read_samples("s8k.wav").size(), read_bytes("s.ul").size());
}

TEST_F(Streaming, PipesGiveWhatFilesGive)
{
    const std::vector<std::int16_t> signal = test_signal(16000, 2);
    write_audio("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 2, signal);
    write_audio("in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 16000, 2, signal);
    write_audio("in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 2, signal);
    const std::vector<std::uint8_t> expected = encoded({}, "in.wav");
    for (const char* name : {"in.wav", "in.au", "in.flac"}) {
        const run_result piped =
            shell(std::string("cat ") + name + " | $G729 encode -q - --out-format g729 - | cat >p.g729");
        EXPECT_EQ(0, piped.status) << name << ": " << piped.err;
        EXPECT_EQ(expected, read_bytes("p.g729")) << name;
    }
    const run_result raw = shell("cat short.raw | $G729 encode -q --in-format raw - p.bit");
    EXPECT_EQ(0, raw.status) << raw.err;
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "f.bit"}).status);
    EXPECT_EQ(read_bytes("f.bit"), read_bytes("p.bit"));
    // .bit in from a pipe, audio out to one: each format equal to the same run on files.
    ASSERT_EQ(0, run({"decode", "-q", "f.bit", "f.raw"}).status);
    for (const char* format : {"wav", "au", "raw"}) {
        const run_result out = shell(std::string("cat f.bit | $G729 decode -q --in-format bit - --out-format ") +
                                     format + " - | cat >p." + format);
        EXPECT_EQ(0, out.status) << format << ": " << out.err;
        const std::vector<std::uint8_t> raw_bytes = read_bytes("f.raw");
        if (std::string(format) == "raw") {
            EXPECT_EQ(raw_bytes, read_bytes("p.raw"));
        } else {
            const std::vector<std::int16_t> back = read_samples(std::string("p.") + format);
            EXPECT_EQ(g729::tools::format_raw_samples(back), raw_bytes) << format;
        }
    }
    // Headerless audio on a pipe cannot name itself: the error says what to add.
    const run_result headerless = shell("cat short.raw | $G729 encode - x.g729");
    EXPECT_EQ(1, headerless.status);
    EXPECT_NE(std::string::npos, headerless.err.find("standard input: not a known audio")) << headerless.err;
    EXPECT_NE(std::string::npos, headerless.err.find("needs --in-format raw")) << headerless.err;
    // Standard output unnamed is WAV for decode, said so, and nothing is ever written to a file called "-".
    const run_result unnamed = run({"decode", "f.bit", "-"});
    EXPECT_EQ(0, unnamed.status);
    EXPECT_NE(std::string::npos, unnamed.err.find("writing wav to standard output")) << unnamed.err;
    EXPECT_EQ("RIFF", unnamed.out.substr(0, 4));
    EXPECT_FALSE(exists("-"));
}

TEST_F(Streaming, CutOffAndLyingHeadersAreFaults)
{
    write_audio("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, test_signal(8000, 1));
    write_audio("whole.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1, test_signal(8000, 1));
    write_audio("whole.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, test_signal(8000, 1));
    const std::vector<std::uint8_t> wav = read_bytes("whole.wav");
    const std::vector<std::uint8_t> au = read_bytes("whole.au");
    const std::vector<std::uint8_t> aiff = read_bytes("whole.aiff");
    auto half = [](std::vector<std::uint8_t> d) {
        d.resize(d.size() / 2);
        return d;
    };
    // The size field that follows a chunk name, little- or big-endian.
    auto with_size = [](std::vector<std::uint8_t> d, const char* chunk, std::uint32_t size, bool big) {
        const auto at = std::search(d.begin(), d.end(), chunk, chunk + 4) - d.begin() + 4;
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(size >> (8 * (big ? 3 - i : i)));
        return d;
    };
    auto au_size = [](std::vector<std::uint8_t> d, std::uint32_t size) {
        for (int i = 0; i < 4; ++i) d[8 + i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
        return d;
    };
    struct header_case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool ignore_reads_it;  // --ignore-length accepts it
        std::string message_part;
    };
    const std::vector<header_case> cases = {
        {"cut.wav", half(wav), true, "the header's length disagrees with the file (data : 16000 (should be"},
        {"cut.au", half(au), true, "(Data Size   : 16000 (should be"},
        {"cut.aiff", half(aiff), true, "(SSND : 16008 (should be"},
        {"long.wav", with_size(wav, "data", 40000, false), true, "(data : 40000 (should be 16000)"},
        {"zero.wav", with_size(wav, "data", 0, false), false, "the header announces no audio, yet"},
        {"zero.au", au_size(au, 0), false, "the header announces no audio, yet 16000 bytes follow"},
        {"zero.aiff", with_size(aiff, "SSND", 0, true), true, "(SSND : 0 (should be 16008)"},
    };
    for (const header_case& c : cases) {
        write_bytes(c.name, c.bytes);
        const run_result strict = run({"encode", "-q", c.name, "out.g729"});
        EXPECT_EQ(1, strict.status) << c.name << ": " << strict.err;
        EXPECT_NE(std::string::npos, strict.err.find(c.name + ": ")) << strict.err;
        EXPECT_NE(std::string::npos, strict.err.find(c.message_part)) << c.name << ": " << strict.err;
        EXPECT_FALSE(exists("out.g729")) << c.name;
        const run_result lenient = run({"encode", "--ignore-length", c.name, "out.g729"});
        EXPECT_EQ(c.ignore_reads_it ? 0 : 1, lenient.status) << c.name << ": " << lenient.err;
        std::remove(path("out.g729").c_str());
    }
    // On a pipe the header's count is all there is to check against.
    const run_result piped = shell("cat cut.wav | $G729 encode -q - out.g729");
    EXPECT_EQ(1, piped.status) << piped.err;
    EXPECT_NE(std::string::npos,
              piped.err.find("truncated: the header announces 8000 sample frames, the data ended after"))
        << piped.err;
    EXPECT_FALSE(exists("out.g729"));
}

TEST_F(Streaming, StreamsOfUnknownLengthAndMp3AreReadWhole)
{
    const std::vector<std::int16_t> signal = test_signal(22050, 1, 3.0);
    write_audio("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, signal);
    const std::vector<std::uint8_t> expected = encoded({}, "whole.wav");
    std::vector<std::uint8_t> wav = read_bytes("whole.wav");
    // The sizes a writer to a pipe leaves: "unknown".
    for (int i = 4; i < 8; ++i) wav[i] = 0xFF;
    const std::string chunk = "data";
    const auto data = std::search(wav.begin(), wav.end(), chunk.begin(), chunk.end()) - wav.begin();
    for (int i = 4; i < 8; ++i) wav[data + i] = 0xFF;
    write_bytes("stream.wav", wav);
    EXPECT_EQ(expected, encoded({}, "stream.wav"));
    const run_result piped = shell("cat stream.wav | $G729 encode -q - piped.g729");
    EXPECT_EQ(0, piped.status) << piped.err;
    EXPECT_EQ(expected, read_bytes("piped.g729"));

    write_audio("speech.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, signal);
    const run_result mp3 = run({"encode", "speech.mp3", "mp3.g729"});
    ASSERT_EQ(0, mp3.status) << mp3.err;
    // Three seconds, give or take the MP3 coder's padding.
    const double frames = static_cast<double>(read_bytes("mp3.g729").size()) / 10.0;
    EXPECT_NEAR(300.0, frames, 10.0);
}

// The sizes a writer to a pipe leaves in a WAV header: RIFF and data both "unknown".
std::vector<std::uint8_t> as_streamed_wav(std::vector<std::uint8_t> wav)
{
    for (int i = 4; i < 8; ++i) wav[i] = 0xFF;
    const std::string chunk = "data";
    const auto data = std::search(wav.begin(), wav.end(), chunk.begin(), chunk.end()) - wav.begin();
    for (int i = 4; i < 8; ++i) wav[data + i] = 0xFF;
    return wav;
}

TEST_F(Streaming, BlockCodedWavsFromPipesEndWhereTheirDataEnds)
{
    // libsndfile decodes these a block at a time up to the header's count, a short read as a whole
    // block: a streamed header never ended from a pipe, and a cut one was filled up to its count.
    struct coded_case {
        const char* name;
        int subtype;
        bool pipe_reads_streamed;  // IMA ADPCM needs the data's length: refused from a pipe, not guessed
    };
    const std::vector<coded_case> cases = {
        {"gsm", SF_FORMAT_GSM610, true},
        {"msadpcm", SF_FORMAT_MS_ADPCM, true},
        {"g721", SF_FORMAT_G721_32, true},
        {"ima", SF_FORMAT_IMA_ADPCM, false},
    };
    for (const coded_case& c : cases) {
        const std::string name = c.name;
        write_audio(name + ".wav", SF_FORMAT_WAV | c.subtype, 8000, 1, test_signal(8000, 1, 2.0));
        const std::vector<std::uint8_t> whole = read_bytes(name + ".wav");
        const std::vector<std::uint8_t> expected = encoded({}, name + ".wav");
        write_bytes(name + "-stream.wav", as_streamed_wav(whole));
        EXPECT_EQ(expected, encoded({}, name + "-stream.wav")) << name;
        // A bound of time and size, so that a reader that never ends fails here rather than hangs.
        const run_result streamed = shell("cat " + name + "-stream.wav | timeout 10 $G729 encode -q - p.g729");
        if (c.pipe_reads_streamed) {
            EXPECT_EQ(0, streamed.status) << name << ": " << streamed.err;
            EXPECT_EQ(expected, read_bytes("p.g729")) << name;
        } else {
            EXPECT_EQ(1, streamed.status) << name;
            EXPECT_NE(std::string::npos, streamed.err.find("cannot be read from a pipe: give it as a file"))
                << streamed.err;
            EXPECT_EQ(std::string::npos, streamed.err.find("--in-format raw")) << streamed.err;
        }
        std::remove(path("p.g729").c_str());

        std::vector<std::uint8_t> cut = whole;
        cut.resize(cut.size() / 2);
        write_bytes(name + "-cut.wav", cut);
        EXPECT_EQ(1, run({"encode", "-q", name + "-cut.wav", "f.g729"}).status) << name;
        const run_result piped = shell("cat " + name + "-cut.wav | timeout 10 $G729 encode -q - p.g729");
        EXPECT_EQ(1, piped.status) << name << ": " << piped.err;
        EXPECT_NE(std::string::npos, piped.err.find("truncated: the header announces 16")) << piped.err;
        EXPECT_FALSE(exists("p.g729")) << name;
    }
}

TEST_F(Streaming, DamagedInputsGiveTheSameFramesFromAFileAndAPipe)
{
    // Of the fuzz corpus: a G.721 WAV whose header promises ten times its bytes (the block past the
    // end made up by neither path), and a damaged MP3 whose decoder, let seek, scanned it otherwise
    // than the stream it is on a pipe (42 frames against 72).
    for (const char* name : {"mpeg_expands_tenfold.mp2", "mp3_frames_depend_on_seeking.mp3"}) {
        const std::string corpus = std::string(G729_FUZZ_CORPUS_DIR) + "/audio_reader_fuzz/" + name;
        const run_result file = run({"encode", "-q", corpus, "f.g729"});
        ASSERT_EQ(0, file.status) << name << ": " << file.err;
        const run_result piped = shell("cat " + shell_quoted(corpus) + " | timeout 10 $G729 encode -q - p.g729");
        ASSERT_EQ(0, piped.status) << name << ": " << piped.err;
        EXPECT_FALSE(read_bytes("f.g729").empty()) << name;
        EXPECT_EQ(read_bytes("f.g729"), read_bytes("p.g729")) << name;
    }
    // The head of an MP3 and then zeros: refused alike, in words for what it is (libsndfile's own are
    // for a missing file, "possibly a pipe?").
    write_audio("whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1, test_signal(8000, 1, 0.5));
    std::vector<std::uint8_t> zeros = read_bytes("whole.mp3");
    zeros.resize(200);
    zeros.resize(8200, 0);
    write_bytes("zeros.mp3", zeros);
    for (const std::string& line :
         {std::string("$G729 encode zeros.mp3 z.g729"), std::string("cat zeros.mp3 | $G729 encode - z.g729")}) {
        const run_result result = shell(line);
        EXPECT_EQ(1, result.status) << line;
        EXPECT_NE(std::string::npos, result.err.find("an MPEG stream of which no frame could be decoded"))
            << line << ": " << result.err;
    }
}

TEST_F(Streaming, ContainersCutShortAreFaultsWhereTheLibrarySaysNothing)
{
    const std::vector<std::int16_t> signal = test_signal(8000, 1, 10.0);
    write_audio("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, signal);
    write_audio("whole.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, signal);
    std::vector<std::uint8_t> ogg = read_bytes("whole.ogg");
    ogg.resize(ogg.size() / 2);
    write_bytes("cut.ogg", ogg);
    // The sound data's offset (after the SSND chunk's name and size) set past the end of the file.
    std::vector<std::uint8_t> aiff = read_bytes("whole.aiff");
    const std::string ssnd = "SSND";
    const auto at = std::search(aiff.begin(), aiff.end(), ssnd.begin(), ssnd.end()) - aiff.begin() + 8;
    const std::uint32_t offset = static_cast<std::uint32_t>(aiff.size()) * 2;
    for (int i = 0; i < 4; ++i) aiff[at + i] = static_cast<std::uint8_t>(offset >> (8 * (3 - i)));
    write_bytes("offset.aiff", aiff);
    // A FLAC whose length is "unknown" (0) and whose metadata swallows its frames: a block after the
    // 34-byte STREAMINFO made the last, padding to the end of the file. libFLAC decodes nothing, and
    // says nothing.
    write_audio("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, signal);
    std::vector<std::uint8_t> flac = read_bytes("whole.flac");
    ASSERT_GT(flac.size(), 4096u);
    flac[4] = 0x00;  // STREAMINFO, not the last block
    // The 36-bit total sample count: the low 4 bits of byte 21, and bytes 22 to 25.
    flac[21] = static_cast<std::uint8_t>(flac[21] & 0xF0);
    for (int i = 22; i < 26; ++i) flac[i] = 0;
    const std::size_t swallowed = flac.size() - 46;
    flac[42] = 0x81;  // the last block, padding
    for (int i = 0; i < 3; ++i) flac[43 + i] = static_cast<std::uint8_t>(swallowed >> (8 * (2 - i)));
    write_bytes("swallowed.flac", flac);
    struct cut_case {
        const char* name;
        const char* message_part;
    };
    for (const cut_case& c : std::vector<cut_case>{{"cut.ogg", "End-Of-Stream"},
                                                   {"offset.aiff", "'COMM' chunk"},
                                                   {"swallowed.flac", "no audio could be decoded from its"}}) {
        const std::string name = c.name;
        const run_result file = run({"encode", "-q", name, "f.g729"});
        EXPECT_EQ(1, file.status) << name << ": " << file.err;
        EXPECT_NE(std::string::npos, file.err.find(c.message_part)) << file.err;
        EXPECT_FALSE(exists("f.g729")) << name;
        EXPECT_EQ(0, run({"encode", "-q", "--ignore-length", name, "f.g729"}).status) << name;
        std::remove(path("f.g729").c_str());
    }
    const run_result piped = shell("cat cut.ogg | $G729 encode -q - p.g729");
    EXPECT_EQ(1, piped.status) << piped.err;
    EXPECT_NE(std::string::npos, piped.err.find("End-Of-Stream")) << piped.err;
    EXPECT_EQ(0, run({"encode", "-q", "whole.ogg", "f.g729"}).status);
}

TEST_F(Streaming, CodedInputsThatLookLikeAudioAreRefused)
{
    write_audio("real.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, test_signal(8000, 1));
    write_audio("real.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, test_signal(8000, 1));
    write_audio("real.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, test_signal(8000, 1));
    write_audio("real.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1, test_signal(8000, 1));
    auto headed = [](const char* magic) {
        std::vector<std::uint8_t> d(200, 0x11);
        std::memcpy(d.data(), magic, std::strlen(magic));
        return d;
    };
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames, two of them.
    std::vector<std::uint8_t> frames(900, 0x00);
    for (std::size_t at : {std::size_t{0}, std::size_t{417}}) {
        frames[at] = 0xFF;
        frames[at + 1] = 0xFB;
        frames[at + 2] = 0x90;
        frames[at + 3] = 0x00;
    }
    struct coded_case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string kind;
    };
    const std::vector<coded_case> cases = {
        {"a.g729", read_bytes("real.wav"), "a RIFF (WAV) file"},
        {"b.bit", read_bytes("real.flac"), "a FLAC file"},
        {"c.g729", read_bytes("real.aiff"), "an AIFF file"},
        {"d.g729", headed("OggS"), "an Ogg file"},
        {"e.g729", headed("ID3\x03"), "an MP3 file"},
        {"f.g729", frames, "an MP3 stream"},
    };
    for (const coded_case& c : cases) {
        write_bytes(c.name, c.bytes);
        const run_result result = run({"decode", c.name, "out.wav"});
        EXPECT_EQ(1, result.status) << c.name;
        EXPECT_NE(std::string::npos,
                  result.err.find(c.name + ": this is " + c.kind + ", not coded frames (use 'g729 encode'"))
            << result.err;
        EXPECT_FALSE(exists("out.wav"));
    }
    // One frame sync alone is a coincidence a .g729 file may hold: it decodes.
    std::vector<std::uint8_t> lone(100, 0x00);
    lone[0] = 0xFF;
    lone[1] = 0xFB;
    lone[2] = 0x90;
    write_bytes("lone.g729", lone);
    EXPECT_EQ(0, run({"decode", "-q", "lone.g729", "out.wav"}).status);
}

TEST_F(Streaming, AnOutputThatIsTheInputIsRefused)
{
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "x.g729"}).status);
    const std::vector<std::uint8_t> raw = read_bytes("short.raw");
    const std::vector<std::uint8_t> coded = read_bytes("x.g729");
    ASSERT_EQ(0, link(path("short.raw").c_str(), path("hard.raw").c_str()));
    ASSERT_EQ(0, symlink("x.g729", path("soft.g729").c_str()));
    const std::vector<std::vector<std::string>> cases = {
        {"roundtrip", "short.raw", "short.raw"},
        {"roundtrip", "short.raw", "./short.raw"},
        {"roundtrip", "short.raw", "hard.raw"},
        {"decode", "--out-format", "raw", "x.g729", "x.g729"},
        {"decode", "--out-format", "raw", "x.g729", "soft.g729"},
        {"encode", "--in-format", "raw", "x.g729", "soft.g729"},
    };
    for (const auto& args : cases) {
        const run_result result = run(args);
        EXPECT_EQ(1, result.status) << args.back();
        EXPECT_NE(std::string::npos, result.err.find("is the input itself")) << result.err;
    }
    EXPECT_EQ(raw, read_bytes("short.raw"));
    EXPECT_EQ(coded, read_bytes("x.g729"));

    // The capture paths, and the input named through standard input's own descriptor.
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "call.pcap"}).status);
    const std::vector<std::uint8_t> capture = read_bytes("call.pcap");
    ASSERT_EQ(0, symlink("call.pcap", path("call.wav").c_str()));
    ASSERT_EQ(0, symlink("short.raw", path("raw.pcap").c_str()));
    const std::vector<std::string> lines = {
        "$G729 decode call.pcap call.wav",
        "$G729 encode short.raw raw.pcap",
        "$G729 encode --in-format raw - /proc/self/fd/0 --out-format g729 < short.raw",
        "$G729 encode --in-format raw - /dev/stdin --out-format g729 < short.raw",
        "$G729 encode --in-format raw short.raw - --out-format g729 >> short.raw",
    };
    for (const std::string& line : lines) {
        const run_result result = shell(line);
        EXPECT_EQ(1, result.status) << line;
        EXPECT_NE(std::string::npos, result.err.find("is the input itself")) << line << ": " << result.err;
    }
    EXPECT_EQ(raw, read_bytes("short.raw"));
    EXPECT_EQ(capture, read_bytes("call.pcap"));
}

TEST_F(Streaming, StandardOutputByAnyNameIsWrittenInPlace)
{
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "x.g729"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "--out-format", "raw", "x.g729", "once.raw"}).status);
    const std::string once = read("once.raw");
    ASSERT_FALSE(once.empty());
    for (const std::string name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        // Appended to, as the shell's >> asks, not renamed over.
        write_bytes("log.raw", {'l', 'o', 'g'});
        const run_result appended =
            shell("$G729 decode -q --out-format raw x.g729 " + name + " >> log.raw && ls -a | grep -c g729-");
        EXPECT_EQ("0\n", appended.out) << name << ": " << appended.err;
        EXPECT_EQ("log" + once, read("log.raw")) << name;
        // Into a pipe: the link's target ("pipe:[N]") is no path to open.
        const run_result piped = shell("$G729 decode -q --out-format raw x.g729 " + name + " | cat > piped.raw");
        EXPECT_EQ(0, piped.status) << name << ": " << piped.err;
        EXPECT_EQ(once, read("piped.raw")) << name;
        // Without --out-format it is standard output as "-" is, with the same default format.
        const run_result named = shell("$G729 decode -q x.g729 " + name + " > named.wav");
        EXPECT_EQ(0, named.status) << name << ": " << named.err;
        EXPECT_EQ(0u, read("named.wav").rfind("RIFF", 0)) << name;
    }
}

TEST_F(Streaming, LongNamesAndSymbolicLinksAreWrittenAsNamed)
{
    const std::string longest = std::string(250, 'n') + ".g729";  // 255 bytes, the most a name can be
    const run_result result = run({"encode", "-q", "short.raw", longest});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_TRUE(exists(longest));
    // A link as the output: the file it names gets the data, and the link stays a link.
    ASSERT_EQ(0, mkdir(path("real").c_str(), 0755));
    ASSERT_EQ(0, symlink("real/target.g729", path("link.g729").c_str()));
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "link.g729"}).status);
    struct stat info {};
    ASSERT_EQ(0, lstat(path("link.g729").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_bytes(longest), read_bytes("real/target.g729"));
}

TEST_F(Streaming, AnInterruptedRunLeavesNothingBehind)
{
    // (A shell's background job ignores SIGINT, as it should; timeout passes the signal on and ends a
    // run that did not die of it.)
    for (const char* signal_name : {"TERM", "HUP"}) {
        // The shell feeds a fifo and holds it open, so the run is still writing its temporary file when
        // the signal comes.
        const run_result result =
            shell(std::string("mkfifo feed && { timeout 10 $G729 encode -q --in-format raw feed out.bit & } && "
                              "p=$! && exec 3>feed && cat short.raw >&3 && sleep 0.3 && kill -") +
                  signal_name + " $p; wait $p; s=$?; exec 3>&-; rm feed; exit $s");
        EXPECT_NE(0, result.status) << signal_name;
        EXPECT_FALSE(exists("out.bit")) << signal_name;
        EXPECT_EQ(1u, entry_count()) << signal_name << ": a temporary file was left";  // short.raw alone
    }
}

TEST_F(Streaming, ABatchOfMoreJobsThanEverStoppedBySigtermLeavesNothing)
{
    // 300 jobs at once, each with its temporary open and waiting on a fifo the shell holds open (read
    // and write, so that neither side blocks on opening), then SIGTERM.
    const run_result result = shell(
        "mkdir out && files=() && for i in $(seq 1 300); do mkfifo f$i.raw && exec {fd}<>f$i.raw && "
        "files+=(f$i.raw); done && { $G729 encode -q --in-format raw --jobs 300 -o out \"${files[@]}\" & } && "
        "p=$! && for t in $(seq 1 200); do [ $(ls -A out | wc -l) -ge 300 ] && break; sleep 0.05; done && "
        "echo $(ls -A out | wc -l) && kill -TERM $p; wait $p; echo $? $(ls -A out | wc -l)");
    EXPECT_EQ("300\n143 0\n", result.out) << result.err;
}

TEST_F(Streaming, WriteErrorsAreFaults)
{
    const std::vector<std::string> lines = {
        "$G729 --help >/dev/full",
        "$G729 -V >/dev/full",
        "$G729 version >/dev/full",
        "$G729 encode --out-format g729 short.raw /dev/full",
        "$G729 decode --out-format raw f.g729 - >/dev/full",
    };
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "f.g729"}).status);
    for (const std::string& line : lines) {
        const run_result result = shell(line);
        EXPECT_EQ(1, result.status) << line;
        EXPECT_NE(std::string::npos, result.err.find("No space left on device")) << line << ": " << result.err;
    }
}

TEST_F(Streaming, ABatchEqualsSingleRunsAndGoesOnPastAFailure)
{
    write_audio("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 2, test_signal(16000, 2));
    write_audio("b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, test_signal(44100, 1));
    write_bytes("bad.wav", std::vector<std::uint8_t>(100, 0x42));
    ASSERT_EQ(0, mkdir(path("out").c_str(), 0755));
    const run_result batch = run({"encode", "-o", "out", "--jobs", "3", "a.wav", "bad.wav", "b.flac", "short.raw"});
    EXPECT_EQ(1, batch.status) << batch.err;
    EXPECT_NE(std::string::npos, batch.err.find("FAILED bad.wav: not a known audio")) << batch.err;
    EXPECT_NE(std::string::npos, batch.err.find("4 files, 3 done, 1 failed")) << batch.err;
    EXPECT_FALSE(exists("out/bad.g729"));
    for (const char* input : {"a.wav", "b.flac", "short.raw"}) {
        std::string base = input;
        base.resize(base.rfind('.'));
        EXPECT_NE(std::string::npos, batch.err.find(std::string(input) + " -> out/" + base + ".g729")) << batch.err;
        EXPECT_EQ(encoded({}, input), read_bytes("out/" + base + ".g729")) << input;
    }
}

TEST_F(Streaming, MemoryStaysFlatHoweverLongTheInput)
{
#ifdef G729_SANITIZE
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' shadow memory";
#else
    // Ten minutes of 44.1 kHz stereo: 106 MB, read under an address space of 64 MB.
    const int rate = 44100;
    const std::vector<std::int16_t> second = test_signal(rate, 2);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path("long.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    for (int s = 0; s < 600; ++s) {
        ASSERT_EQ(rate, sf_writef_short(file, second.data(), rate));
    }
    sf_close(file);
    struct stat size {};
    ASSERT_EQ(0, stat(path("long.wav").c_str(), &size));
    ASSERT_GT(size.st_size, 100 * 1000 * 1000);
    const run_result result = shell(
        "ulimit -v 65536 && $G729 encode -q long.wav long.g729 && "
        "cat long.wav | $G729 encode -q - piped.g729");
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ(60000u * 10u, read_bytes("long.g729").size());
    EXPECT_EQ(read_bytes("long.g729"), read_bytes("piped.g729"));
    // An endless input (zeros are valid frames of either coded format, and valid audio) streams on in
    // the same memory until stopped (timeout's 124), rather than growing until the allocator gives up.
    struct endless_case {
        std::string line;
        int status;
    };
    const std::vector<endless_case> cases = {
        {"$G729 decode -q --in-format bit /dev/zero --out-format raw /dev/null", 124},
        {"$G729 decode -q --in-format g729 /dev/zero --out-format raw /dev/null", 124},
        {"$G729 encode -q --in-format raw /dev/zero --out-format g729 /dev/null", 124},
        {"$G729 encode -q --in-format raw --rate 44100 --channels 2 - --out-format g729 /dev/null </dev/zero", 124},
        // Through the module's translators too, which once took the whole input first.
        {"$G729 decode -q --via-module --in-format g729 /dev/zero --out-format raw /dev/null", 124},
        {"$G729 encode -q --via-module --in-format raw /dev/zero --out-format g729 /dev/null", 124},
        {"$G729 roundtrip -q --via-module --in-format raw /dev/zero --out-format raw /dev/null", 124},
    };
    for (const endless_case& c : cases) {
        const run_result endless = shell("ulimit -v 65536 && timeout 1 bash -c " + shell_quoted(c.line));
        EXPECT_EQ(c.status, endless.status) << c.line << ": " << endless.err;
    }
#endif
}

TEST_F(Streaming, HeadersCannotBuyMemoryOrCrashTheReader)
{
    // The fuzz corpus of the audio reader holds the hostile headers found so far (a FLAC announcing
    // 2^36 samples, a WAV of 1 Hz or 1000 channels, sizes past the end, NaN-making floats): through
    // the program each is read or refused with exit 0 or 1, never an abort, within a small address
    // space (where the sanitizers allow one).
#ifdef G729_SANITIZE
    const std::string limit = "true";
#else
    const std::string limit = "ulimit -v 65536";
#endif
    const std::string corpus = std::string(G729_FUZZ_CORPUS_DIR) + "/audio_reader_fuzz";
    DIR* dir = opendir(corpus.c_str());
    ASSERT_NE(nullptr, dir) << corpus;
    std::size_t files = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name[0] == '.') continue;
        ++files;
        const run_result result =
            shell(limit + " && $G729 encode -q " + shell_quoted(corpus + "/" + name) + " --out-format g729 out.g729");
        EXPECT_TRUE(result.status == 0 || result.status == 1) << name << ": " << result.status << " " << result.err;
        EXPECT_EQ(std::string::npos, result.err.find("terminate")) << name << ": " << result.err;
    }
    closedir(dir);
    EXPECT_GT(files, 10u);
}

TEST_F(Streaming, VersionAndSuggestions)
{
    const run_result version = run({"-V"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.out.find("g729 ")) << version.out;
    EXPECT_NE(std::string::npos, version.out.find("libsndfile")) << version.out;
    EXPECT_NE(std::string::npos, version.out.find("libsoxr")) << version.out;
    // The codec library's own version as linked, and the spectrum library's (captures are read by the
    // tool's own reader: no capture library to name).
    EXPECT_NE(std::string::npos, version.out.find(std::string("libg729 ") + g729_version_string())) << version.out;
    EXPECT_EQ(std::string::npos, version.out.find("libpcap")) << version.out;
    EXPECT_NE(std::string::npos, version.out.find("fftw-3")) << version.out;
    EXPECT_EQ(version.out, run({"--version"}).out);
    struct slip_case {
        std::vector<std::string> args;
        std::string suggestion;
    };
    const std::vector<slip_case> cases = {
        {{"encdoe"}, "(did you mean encode?)"},
        {{"roundtirp"}, "(did you mean roundtrip?)"},
        {{"encode", "--dxt", "a", "b"}, "(did you mean --dtx?)"},
        {{"decode", "--out-rat", "16000", "a", "b"}, "(did you mean --out-rate?)"},
        {{"encode", "--ignore-lenght", "a", "b"}, "(did you mean --ignore-length?)"},
        {{"zzzzzz"}, ""},
    };
    for (const slip_case& c : cases) {
        const run_result result = run(c.args);
        EXPECT_EQ(2, result.status);
        if (c.suggestion.empty()) {
            EXPECT_EQ(std::string::npos, result.err.find("did you mean")) << result.err;
        } else {
            EXPECT_NE(std::string::npos, result.err.find(c.suggestion)) << result.err;
        }
    }
}

TEST_F(Streaming, EveryOptionIsDocumentedEverywhere)
{
    // The help, the manual page and the completion are written by hand: each must know every word.
    const std::string help = run({"--help"}).out;
    const std::string manual = g729_cli::slurp(std::string(G729_DOC_DIR) + "/g729.1");
    const std::string completion = g729_cli::slurp(std::string(G729_DOC_DIR) + "/g729.bash-completion");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    // The manual page writes a dash as \-.
    auto roff = [](const std::string& word) {
        std::string out;
        for (char c : word) out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    std::vector<std::string> words = g729::tools::option_names();
    const std::vector<std::string>& commands = g729::tools::command_names();
    words.insert(words.end(), commands.begin(), commands.end());
    for (const std::string& word : words) {
        EXPECT_NE(std::string::npos, help.find(word)) << word << " is not in --help";
        EXPECT_NE(std::string::npos, manual.find(roff(word))) << word << " is not in the manual page";
        EXPECT_NE(std::string::npos, completion.find(word)) << word << " is not in the completion";
    }
    for (const std::string& encoding : g729::tools::encoding_names()) {
        EXPECT_NE(std::string::npos, completion.find(encoding)) << encoding;
    }
}

}  // namespace

namespace {

using g729_cli::run_result;
using g729_cli::shell_quoted;

// Words the completion offers for a command line typed so far (bash's own helpers stubbed, as the
// bash-completion package may be missing).
class Completion : public g729_cli::Cli {
public:
    std::string offered(const std::string& line) const
    {
        const std::string script =
            "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; cur=${COMP_WORDS[COMP_CWORD]};"
            " prev=${COMP_WORDS[COMP_CWORD-1]}; }\n"
            "_filedir() { COMPREPLY=(FILES); }\n"
            "source " +
            shell_quoted(std::string(G729_DOC_DIR) + "/g729.bash-completion") +
            "\n"
            "read -ra COMP_WORDS <<< " +
            shell_quoted(line) + "\n" + (line.back() == ' ' ? "COMP_WORDS+=('')\n" : "") +
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _g729; echo \"${COMPREPLY[*]}\"";
        const run_result result = shell(script);
        EXPECT_EQ(0, result.status) << result.err;
        std::string out = result.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    std::sort(words.begin(), words.end());
    return words;
}

TEST_F(Completion, EachCommandIsOfferedItsOwnOptionsAndTheConsoleItsWords)
{
    using g729::tools::tool_command;
    struct command_case {
        const char* word;
        tool_command command;
    };
    for (const command_case& c : std::vector<command_case>{{"encode", tool_command::encode},
                                                           {"decode", tool_command::decode},
                                                           {"roundtrip", tool_command::roundtrip},
                                                           {"version", tool_command::version},
                                                           {"module", tool_command::module},
                                                           {"streams", tool_command::streams}}) {
        std::vector<std::string> expected = g729::tools::option_names_for(c.command);
        std::sort(expected.begin(), expected.end());
        const std::vector<std::string> got = words_of(offered(std::string("g729 ") + c.word + " -q -"));
        EXPECT_EQ(expected, got) << c.word;
    }
    EXPECT_EQ("encode", offered("g729 en"));
    EXPECT_EQ("FILES", offered("g729 encode -q in.wav "));
    EXPECT_EQ("mp3", offered("g729 encode --in-format mp"));
    // The module's console command, typed at the shell or after module.
    EXPECT_EQ("version", offered("g729 show v"));
    EXPECT_EQ("version", offered("g729 module show v"));
    EXPECT_EQ("version", offered("g729 module g729 show "));
}

}  // namespace
