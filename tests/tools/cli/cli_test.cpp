// The g729 program as a user or a script meets it: exit codes, messages, files left behind, and the
// module path against the library path.
#include "support/cli_fixture.h"
#include "support/frame_streams.h"

namespace {

using g729_cli::Cli;
using g729_cli::run_result;
using g729_cli::shell_quoted;
using g729_cli::slurp;

// Runs bad command lines one after another in the same directory. Each must exit with 2, print a
// message that starts with the program's name and points to --help, and leave the directory as it
// was. Status 2 is kept for command lines; a fault in an input or output met while running exits
// with 1, as the next test checks.
TEST_F(Cli, UsageErrorsExitWithTwoAndWriteNothing)
{
    // Neither x.bit nor any other coded input exists here, so the decode cases also fix the order
    // of checks: a bad option must be reported before the input is opened. A missing input by
    // itself would give 1. Add a case here only if the command line alone is enough to refuse it.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"transcode", "short.raw", "x.bit"},
        {"encode", "short.raw"},
        {"encode", "--frobnicate", "short.raw", "x.bit"},
        {"encode", "--loss", "5", "short.raw", "x.bit"},
        {"encode", "--dtx", "short.raw", "x.g729"},
        {"encode", "--dtx", "--via-module", "short.raw", "x.bit"},
        {"encode", "short.raw", "x.unknownext"},
        {"encode", "short.raw", "x.wav"},
        {"decode", "--loss", "150", "x.bit", "y.wav"},
        {"decode", "--loss", "ten", "x.bit", "y.wav"},
        {"decode", "--loss", "5", "--via-module", "x.bit", "y.wav"},
        {"decode", "--seed", "-3", "x.bit", "y.wav"},
        {"decode", "--dtx", "x.bit", "y.wav"},
        {"decode", "short.raw", "y.wav"},
        {"roundtrip", "--via-module", "--dtx", "short.raw", "y.wav"},
        {"roundtrip", "short.raw", "y.bit"},
        {"roundtrip", "--in-format", "mp9", "short.raw", "y.wav"},
        {"encode", "--jobs", "2", "short.raw", "x.bit"},
        {"encode", "-o", ".", "short.raw", "other/short.raw"},
        {"encode", "-o", "."},
        {"encode", "--rate", "7", "short.raw", "x.bit"},
        {"encode", "--encoding", "s12", "short.raw", "x.bit"},
        {"decode", "--rate", "16000", "x.bit", "y.wav"},
        {"encode", "--out-rate", "16000", "short.raw", "x.bit"},
        {"decode", "x.bit", "-", "--out-format", "mp9"},
        {"encode", "short.raw", "."},
        {"version", "extra"},
    };
    for (const auto& args : cases) {
        const run_result result = run(args);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(2, result.status) << line << result.err;
        // Position 0, not merely found: the prefix has to open the message.
        EXPECT_EQ(0u, result.err.find("g729: ")) << line << result.err;
        EXPECT_NE(std::string::npos, result.err.find("--help")) << line;
    }
    // Counted once after all the cases: the single entry is the fixture's short.raw, so an output
    // or temporary file left by any case above raises the count.
    EXPECT_EQ(1u, entry_count());
}

// Each case pairs a command line with the part of the message that must name the file and, where
// there is one, the frame or byte. Frames and bytes are counted from 0.
TEST_F(Cli, InputFaultsExitWithOneNamingFileAndOffset)
{
    std::vector<std::uint8_t> bit = g729::tools::format_bit_stream(std::vector<g729::tools::coded_frame>(3));
    // A frame takes 164 bytes in this format, so three make 492 and the cut leaves 482. Frames 0
    // and 1 are whole; frame 2 starts at 2 * 164 = 328 and has 154 of its 164 bytes, hence the
    // offset expected below.
    bit.resize(bit.size() - 10);
    write_bytes("cut.bit", bit);
    // Frames of 10 bytes: 23 bytes hold two, and frame 2 starts at byte 20 with 3 left.
    write_bytes("cut.g729", std::vector<std::uint8_t>(23, 0x11));
    // One whole 16-bit sample in bytes 0 and 1, then a single byte at offset 2, which is 1 of the
    // 2 it needs.
    write_bytes("odd.raw", {1, 2, 3});
    write_bytes("noise.wav", std::vector<std::uint8_t>(100, 0x42));
    // message_part is looked for as a substring, so a case can stop where the wording that follows
    // does not matter.
    struct fault_case {
        std::vector<std::string> args;
        std::string message_part;
    };
    const std::vector<fault_case> cases = {
        {{"decode", "cut.bit", "out.wav"}, "cut.bit: frame 2 at byte 328: truncated"},
        {{"decode", "cut.g729", "out.wav"}, "cut.g729: frame 2 at byte 20: truncated or corrupt, 3 bytes left"},
        {{"decode", "absent.bit", "out.wav"}, "absent.bit: cannot read: No such file or directory"},
        {{"encode", "odd.raw", "out.bit"}, "odd.raw: byte 2: a partial sample frame at the end (1 of 2 bytes)"},
        {{"encode", "noise.wav", "out.bit"}, "noise.wav: not a known audio"},
        {{"encode", "--in-format", "wav", "short.raw", "out.bit"}, "short.raw: not a known audio"},
        {{"roundtrip", "absent.raw", "out.wav"}, "absent.raw: cannot read"},
        {{"encode", "short.raw", "no/dir/out.bit"}, "no/dir/out.bit: cannot write"},
        {{"version", "--module", "absent.so"}, "absent.so: cannot open module"},
    };
    for (const fault_case& c : cases) {
        // --quiet keeps notes out of the way; errors still show.
        std::vector<std::string> args = c.args;
        // Goes right after the command word. Further along it could land between an option and its
        // value, as in --in-format wav.
        args.insert(args.begin() + 1, "--quiet");
        const run_result result = run(args);
        EXPECT_EQ(1, result.status) << c.message_part << "\n" << result.err;
        EXPECT_NE(std::string::npos, result.err.find("g729: ")) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.message_part)) << result.err;
        // One line only.
        EXPECT_EQ(result.err.size() - 1, result.err.find('\n')) << result.err;
        EXPECT_FALSE(exists("out.wav"));
        EXPECT_FALSE(exists("out.bit"));
    }
    // Four files written above plus short.raw.
    EXPECT_EQ(5u, entry_count());  // the inputs, and no temporary file
}

// The input is good for one frame and then fails, so the run has something to decode before it
// finds the fault. The old out.wav must survive that, byte for byte.
TEST_F(Cli, AFailedRunLeavesAnExistingOutputAlone)
{
    write_bytes("out.wav", {'o', 'l', 'd'});
    // 15 bytes: one whole 10-byte frame, then 5 bytes of a second.
    write_bytes("cut.g729", std::vector<std::uint8_t>(15, 0x11));
    EXPECT_EQ(1, run({"decode", "cut.g729", "out.wav"}).status);
    // The extra parentheses keep the preprocessor from splitting the braced list into separate
    // macro arguments at its commas.
    EXPECT_EQ((std::vector<std::uint8_t>{'o', 'l', 'd'}), read_bytes("out.wav"));
    // short.raw, out.wav and cut.g729; a temporary file left by the failed run would be a fourth.
    EXPECT_EQ(3u, entry_count());
}

// Follows one file through every path and compares bytes between them: encode to both coded forms,
// decode each, then the round trip in memory. Later steps read files that earlier ones wrote, so
// the steps whose output is needed use ASSERT and stop the test on failure.
TEST_F(Cli, EncodeDecodeAndRoundTripAShortFile)
{
    const run_result encoded = run({"encode", "short.raw", "short.bit"});
    ASSERT_EQ(0, encoded.status) << encoded.err;
    // With frames of 80 samples, 101 frames hold 8080; less the 43 of padding, short.raw has 8037
    // samples.
    EXPECT_NE(std::string::npos, encoded.err.find("short.raw: padded the last frame with 43 zero samples"));
    EXPECT_NE(std::string::npos, encoded.err.find("frames   101: speech 101, SID 0, untransmitted 0, missing 0"))
        << encoded.err;
    EXPECT_NE(std::string::npos, encoded.err.find("8.00 kbit/s"));
    EXPECT_NE(std::string::npos, encoded.err.find("faster than real time"));
    // The same 101 frames cost 164 bytes each as .bit and 10 each as .g729, which gives the 1010
    // below. Ten bytes every 10 ms are the 8.00 kbit/s of the summary.
    EXPECT_EQ(101u * 164u, read_bytes("short.bit").size());

    ASSERT_EQ(0, run({"encode", "--quiet", "short.raw", "short.g729"}).status);
    EXPECT_EQ(1010u, read_bytes("short.g729").size());

    // The two coded forms decode to the same audio, whichever container it goes to.
    const run_result decoded = run({"decode", "short.bit", "from_bit.raw"});
    ASSERT_EQ(0, decoded.status) << decoded.err;
    ASSERT_EQ(0, run({"decode", "-q", "short.g729", "from_g729.raw"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "short.g729", "from_g729.wav"}).status);
    // 80 samples of 2 bytes per frame. The padding is not trimmed: 8037 samples went in and 8080
    // come out.
    EXPECT_EQ(101u * 160u, read_bytes("from_bit.raw").size());
    EXPECT_EQ(read_bytes("from_bit.raw"), read_bytes("from_g729.raw"));
    std::vector<std::int16_t> from_wav;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(
        g729::tools::read_audio(path("from_g729.wav"), {g729::tools::file_format::audio, 0}, from_wav, notes, error));
    // The WAV's samples are turned back into raw bytes, so the comparison covers the audio and not
    // the header.
    EXPECT_EQ(read_bytes("from_bit.raw"), g729::tools::format_raw_samples(from_wav));

    // The round trip in memory gives the same audio and measures it.
    const run_result round = run({"roundtrip", "short.raw", "round.raw"});
    ASSERT_EQ(0, round.status) << round.err;
    EXPECT_EQ(read_bytes("from_bit.raw"), read_bytes("round.raw"));
    EXPECT_NE(std::string::npos, round.err.find("segmental SNR")) << round.err;
    // 40 samples are 5 ms at 8 kHz, the look-ahead of the codec, by which the decoded audio trails
    // the input.
    EXPECT_NE(std::string::npos, round.err.find("40 samples late")) << round.err;
    // Every stage that costs CPU, the measure included, is shown and goes into the total.
    for (const char* stage : {"\n  files ", "\n  encode ", "\n  decode ", "\n  measure ", "\n  total "}) {
        // The newline and two spaces in each search string tie the word to the start of a summary
        // line, so "encode" elsewhere in the text does not count.
        EXPECT_NE(std::string::npos, round.err.find(stage)) << stage << round.err;
    }

    // --quiet silences notes and summary.
    const run_result quiet = run({"roundtrip", "--quiet", "short.raw", "quiet.raw"});
    EXPECT_EQ(0, quiet.status);
    EXPECT_EQ("", quiet.err);
    EXPECT_EQ("", quiet.out);
}

TEST_F(Cli, RoundTripWithoutArgumentsWritesTheDefaultOutput)
{
    const run_result result = run({"roundtrip"});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("out/roundtrip.wav")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("hts1a.raw")) << result.err;
    std::vector<std::int16_t> decoded;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(
        g729::tools::read_audio(path("out/roundtrip.wav"), {g729::tools::file_format::audio, 0}, decoded, notes, error))
        << error;
    // A round trip keeps its padding, as short.raw shows above, so equal sizes rely on this
    // recording being a whole number of 80-sample frames. A replacement of another length would
    // fail here.
    EXPECT_EQ(g729_test::load_speech("hts1a.raw").size(), decoded.size());
    EXPECT_TRUE(notes.empty());
}

TEST_F(Cli, LossAndDtxShowInTheSummaryAndTheStream)
{
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "short.bit"}).status);
    const run_result lossy = run({"decode", "--loss", "20", "--seed", "3", "short.bit", "lossy.raw"});
    ASSERT_EQ(0, lossy.status) << lossy.err;
    EXPECT_NE(std::string::npos, lossy.err.find("lost by --loss")) << lossy.err;
    ASSERT_EQ(0, run({"decode", "-q", "--loss", "20", "--seed", "3", "short.bit", "again.raw"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "short.bit", "clean.raw"}).status);
    // The same seed must lose the same frames. The comparison with clean.raw then shows that the
    // loss changed the audio; without it, an ignored --loss would pass.
    EXPECT_EQ(read_bytes("lossy.raw"), read_bytes("again.raw"));
    EXPECT_NE(read_bytes("lossy.raw"), read_bytes("clean.raw"));

    // Speech then silence with DTX: the .bit file carries SID and untransmitted frames.
    std::vector<std::int16_t> samples = g729_test::load_speech("hts1a.raw");
    // 16000 zeros are two seconds, or 200 frames, long enough for the encoder to stop sending
    // speech frames. The output is a .bit file because --dtx with .g729 is a usage error.
    samples.insert(samples.end(), 16000, 0);
    write_bytes("gap.raw", g729::tools::format_raw_samples(samples));
    const run_result dtx = run({"encode", "--dtx", "gap.raw", "gap.bit"});
    ASSERT_EQ(0, dtx.status) << dtx.err;
    std::vector<g729::tools::coded_frame> frames;
    std::string error;
    ASSERT_TRUE(g729::tools::parse_bit_stream(read_bytes("gap.bit"), frames, error)) << error;
    std::size_t sid = 0;
    for (const auto& f : frames) sid += f.kind == g729::tools::frame_kind::sid;
    // Needed before the next check: with no SID frames at all, the summary's "SID 0" would agree
    // with the count and prove nothing.
    EXPECT_GT(sid, 0u);
    // The commas on both sides make the number exact, so a count of 1 cannot match inside 12.
    EXPECT_NE(std::string::npos, dtx.err.find(", SID " + std::to_string(sid) + ",")) << dtx.err;
    const run_result back = run({"decode", "gap.bit", "gap_out.wav"});
    EXPECT_EQ(0, back.status) << back.err;
}

// The library's output is the reference and the module must match it byte for byte, for encoding,
// decoding, SID frames, the round trip and empty input.
TEST_F(Cli, ModuleGivesTheLibrarysBytes)
{
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "library.g729"}).status);
    const run_result module = run({"encode", "--via-module", "short.raw", "module.g729"});
    ASSERT_EQ(0, module.status) << module.err;
    // Shows that the module really did the work. Otherwise the comparison below could be the
    // library against itself.
    EXPECT_NE(std::string::npos, module.err.find("encode (module)")) << module.err;
    EXPECT_EQ(read_bytes("library.g729"), read_bytes("module.g729"));

    ASSERT_EQ(0, run({"decode", "-q", "library.g729", "library.raw"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "--via-module", "library.g729", "module.raw"}).status);
    EXPECT_EQ(read_bytes("library.raw"), read_bytes("module.raw"));

    // SID frames go through g729tolin too; frames it cannot be told of are refused by number.
    std::vector<std::int16_t> samples = g729_test::load_speech("hts1a.raw");
    samples.insert(samples.end(), 16000, 0);
    write_bytes("gap.raw", g729::tools::format_raw_samples(samples));
    ASSERT_EQ(0, run({"encode", "-q", "--dtx", "gap.raw", "gap.bit"}).status);
    std::vector<g729::tools::coded_frame> frames;
    std::string error;
    ASSERT_TRUE(g729::tools::parse_bit_stream(read_bytes("gap.bit"), frames, error));
    std::vector<g729::tools::coded_frame> sent;
    for (const auto& f : frames) {
        // Drops the untransmitted frames, which have no payload, and keeps speech and SID frames
        // in order. What remains can be decoded both ways.
        if (g729::tools::payload_length(f) > 0) sent.push_back(f);
    }
    write_bytes("sent.bit", g729::tools::format_bit_stream(sent));
    ASSERT_EQ(0, run({"decode", "-q", "sent.bit", "sent_library.raw"}).status);
    const run_result sid = run({"decode", "-q", "--via-module", "sent.bit", "sent_module.raw"});
    ASSERT_EQ(0, sid.status) << sid.err;
    EXPECT_EQ(read_bytes("sent_library.raw"), read_bytes("sent_module.raw"));
    // gap.bit still holds its untransmitted frames, so the module path has to refuse it. The
    // search below stops before the frame number, since that depends on where the encoder fell
    // silent.
    const run_result refused = run({"decode", "--via-module", "gap.bit", "gap.raw"});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("gap.bit: frame ")) << refused.err;

    const run_result round = run({"roundtrip", "--via-module", "short.raw", "round_module.raw"});
    ASSERT_EQ(0, round.status) << round.err;
    EXPECT_EQ(read_bytes("library.raw"), read_bytes("round_module.raw"));

    // Nothing in, nothing out, and no copy from a null buffer on the way (the sanitizer build sees it).
    write_bytes("empty.raw", {});
    const run_result empty_encode = run({"encode", "-q", "--via-module", "empty.raw", "empty.g729"});
    EXPECT_EQ(0, empty_encode.status) << empty_encode.err;
    // Checked apart from the content: empty input still has to produce a file, and that file has
    // to be empty.
    EXPECT_TRUE(exists("empty.g729"));
    EXPECT_TRUE(read("empty.g729").empty());
    const run_result empty_decode = run({"decode", "-q", "--via-module", "empty.g729", "empty_out.raw"});
    EXPECT_EQ(0, empty_decode.status) << empty_decode.err;
    EXPECT_TRUE(exists("empty_out.raw"));
    EXPECT_TRUE(read("empty_out.raw").empty());
}

TEST_F(Cli, VersionPrintsTheConsoleLine)
{
    const run_result result = run({"version"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("Tarvik G.729A Module Version 22.0_3.1.10 (optimized for x86_64\n", result.out);
    EXPECT_EQ("", result.err);
    // The module can also be named on the command line instead of through the environment.
    const run_result named = run({"version", "--module", G729_MODULE_FILE}, "G729_MODULE=/nonexistent.so");
    EXPECT_EQ(0, named.status) << named.err;
    EXPECT_EQ(result.out, named.out);
}

TEST_F(Cli, StandardOutputAndDirectoriesNeedNoMoreThanTheyMust)
{
    // To a pipe without --out-format: .g729 for encode (.bit with --dtx), WAV for decode, said on stderr.
    ASSERT_EQ(0, run({"encode", "-q", "short.raw", "file.g729"}).status);
    const run_result encoded = shell("$G729 encode short.raw - > piped.g729");
    EXPECT_EQ(0, encoded.status) << encoded.err;
    EXPECT_EQ(0u, encoded.err.find("g729: writing g729 to standard output")) << encoded.err;
    EXPECT_EQ(read("file.g729"), read("piped.g729"));
    // Without --dtx the default on a pipe is .g729, which cannot carry untransmitted frames, so
    // --dtx has to switch it to .bit. 0x21 is the low byte of 0x6B21, the sync word that starts
    // each frame, stored low byte first.
    ASSERT_EQ(0, shell("$G729 encode -q --dtx short.raw - > piped.bit").status);
    EXPECT_EQ(0x21, read_bytes("piped.bit").at(0));
    const run_result decoded = shell("$G729 decode -q file.g729 - > piped.wav");
    EXPECT_EQ(0, decoded.status) << decoded.err;
    EXPECT_EQ("", decoded.err);
    EXPECT_EQ("RIFF", read("piped.wav").substr(0, 4));

    // Standard streams that are closed are faults with their reason, and no file opened takes their place.
    const run_result no_stdout = shell("$G729 encode -q short.raw - >&-");
    EXPECT_EQ(1, no_stdout.status);
    EXPECT_NE(std::string::npos, no_stdout.err.find("standard output: cannot write: Bad file descriptor"))
        << no_stdout.err;
    // The same for descriptor 0, where the output could end up being read as input. --in-format
    // raw is given so that the failure is about reading and not about an unknown format.
    const run_result no_stdin = shell("$G729 encode -q --in-format raw - from_closed.g729 <&-");
    EXPECT_EQ(1, no_stdin.status);
    EXPECT_NE(std::string::npos, no_stdin.err.find("standard input: cannot read: Bad file descriptor")) << no_stdin.err;
    EXPECT_FALSE(exists("from_closed.g729"));

    // A directory as OUTPUT is named as such before anything is read.
    ASSERT_EQ(0, std::system(("mkdir " + shell_quoted(path("made"))).c_str()));
    // missing.raw does not exist, yet the message is about OUTPUT and the status is 2, which
    // proves the order of the checks.
    const run_result into_dir = run({"encode", "missing.raw", "made"});
    EXPECT_EQ(2, into_dir.status);
    EXPECT_EQ(0u, into_dir.err.find("g729: OUTPUT made is a directory")) << into_dir.err;

    // A batch makes its missing DIR, parents too, but not over a file.
    const run_result batch = run({"encode", "-qo", "new/deeper", "short.raw"});
    EXPECT_EQ(0, batch.status) << batch.err;
    EXPECT_EQ(read("file.g729"), read("new/deeper/short.g729"));
    const run_result over_file = run({"encode", "-q", "-o", "short.raw", "short.raw"});
    EXPECT_EQ(1, over_file.status);
    EXPECT_NE(std::string::npos, over_file.err.find("short.raw exists and is not a directory")) << over_file.err;
}

TEST_F(Cli, ModuleCommandShowsWhatTheServerWouldSee)
{
    const run_result report = run({"module"});
    EXPECT_EQ(0, report.status) << report.err;
    // Loading at one end and unregistering at the other: the report has to span the module's whole
    // life.
    for (const char* part : {"Loading codec_trelwa", "Registered translator lintog729", "translators:\n  g729tolin\n",
                             "console commands:\n  g729 show version", "Unregistered console command"}) {
        EXPECT_NE(std::string::npos, report.out.find(part)) << part << "\n" << report.out;
    }
    // A console line, with or without the module's leading word, writes what the server's console would.
    const std::string version = run({"version"}).out;
    // Spelling out the type of the first element is what lets the compiler deduce a type for the
    // whole list; the second can then be plain braces.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"module", "show", "version"}, {"module", "g729", "show", "version"}}) {
        const run_result shown = run(line);
        EXPECT_EQ(0, shown.status) << shown.err;
        EXPECT_EQ(version, shown.out);
        // The module's log goes to standard error, which keeps standard output identical to that
        // of the version command.
        EXPECT_NE(std::string::npos, shown.err.find("module log: [notice] load_module:")) << shown.err;
        EXPECT_EQ(std::string::npos, shown.err.find("[debug]")) << shown.err;
    }
    // The line is typed without the leading word, and the message quotes it with the word added.
    const run_result unknown = run({"module", "-q", "show", "nothing"});
    EXPECT_EQ(1, unknown.status);
    EXPECT_NE(std::string::npos, unknown.err.find("no console command takes 'g729 show nothing'")) << unknown.err;
    EXPECT_NE(std::string::npos, unknown.err.find("\n  g729 show version")) << unknown.err;
    const run_result missing = run({"module", "--module", "/nonexistent.so"});
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("/nonexistent.so: cannot open module")) << missing.err;
    EXPECT_EQ(2, run({"module", "--dtx"}).status);

    // The console command typed at the shell points to where it runs.
    const run_result at_shell = run({"show", "version"});
    EXPECT_EQ(2, at_shell.status);
    EXPECT_NE(std::string::npos, at_shell.err.find("run it with 'g729 module show version'")) << at_shell.err;
    EXPECT_NE(std::string::npos, at_shell.err.find("'g729 version'")) << at_shell.err;
}

TEST_F(Cli, EveryAudioFormatLibsndfileWritesReadsBack)
{
    // Three seconds: a Vorbis stream of one audio page is a case of its own for the reader.
    const std::string second = read("short.raw");
    write_bytes("three.raw", std::vector<std::uint8_t>(second.begin(), second.end()));
    // Three copies of 8037 samples make 24111, which are padded to 302 frames, so s.g729 has 3020
    // bytes.
    ASSERT_EQ(0, shell("cat short.raw short.raw >> three.raw").status);
    ASSERT_EQ(0, run({"encode", "-q", "three.raw", "s.g729"}).status);
    // Files of every kind, and to a pipe those whose writer never goes back; each reads back whole
    // (the lossy ones are not the same samples, but as many frames).
    struct format_case {
        std::string format;
        bool to_pipe;
    };
    const std::vector<format_case> cases = {{"mp3", false},  {"opus", true}, {"ogg", true},
                                            {"flac", false}, {"wav", true},  {"au", true}};
    for (const format_case& c : cases) {
        const std::string file = "out." + c.format;
        const run_result written = run({"decode", "-q", "s.g729", file});
        ASSERT_EQ(0, written.status) << c.format << ": " << written.err;
        const run_result back = run({"encode", "-q", file, "back.g729"});
        EXPECT_EQ(0, back.status) << c.format << ": " << back.err;
        // Compares frame counts, not contents. Decoding gives 302 * 80 = 24160 samples; a reader
        // may return up to 79 fewer and still fill 302 frames after padding, but one more sample
        // would make 303.
        EXPECT_EQ(read("s.g729").size(), read("back.g729").size()) << c.format;
        const run_result piped =
            shell("$G729 decode -q s.g729 --out-format " + c.format + " - | cat > piped." + c.format);
        if (c.to_pipe) {
            EXPECT_EQ(0, piped.status) << c.format << ": " << piped.err;
            const run_result piped_back = shell("cat piped." + c.format + " | $G729 encode -q - piped.g729");
            EXPECT_EQ(0, piped_back.status) << c.format << ": " << piped_back.err;
            EXPECT_EQ(read("s.g729").size(), read("piped.g729").size()) << c.format;
        } else {
            // The message is checked and not the status, because a shell pipeline by default
            // reports that of its last command, here cat.
            EXPECT_NE(std::string::npos, piped.err.find("cannot be written to a pipe")) << c.format << piped.err;
        }
    }
    // An MP3 named as such whatever its name.
    ASSERT_EQ(0, std::rename(path("out.mp3").c_str(), path("mp3.data").c_str()));
    const run_result named = run({"encode", "-q", "--in-format", "mp3", "mp3.data", "named.g729"});
    EXPECT_EQ(0, named.status) << named.err;
    EXPECT_EQ(read("s.g729").size(), read("named.g729").size());
}

TEST_F(Cli, HelpDocumentsTheCommands)
{
    const run_result result = run({"--help"});
    EXPECT_EQ(0, result.status);
    // Help that was asked for goes to standard output with status 0, unlike the usage errors,
    // which go to standard error with 2.
    for (const char* word :
         {"encode", "decode", "roundtrip", "version", "--dtx", "--loss", "--via-module", ".bit", ".g729", "0x6B21"}) {
        EXPECT_NE(std::string::npos, result.out.find(word)) << word;
    }
}

}  // namespace
