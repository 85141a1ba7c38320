// The command line as getopt users write it: bundled short flags, short forms, rates in kHz, and
// numbers read as the help says (decimal or 0x hex, never octal, no hex floats or stray spaces); and
// the progress line a long run draws.
#include "tools/cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cli/summary.h"

namespace {

using g729::tools::options;
using g729::tools::parse_arguments;

options parsed(const std::vector<std::string>& args)
{
    options opts;
    const std::string error = parse_arguments(args, opts);
    EXPECT_EQ("", error) << args.back();
    return opts;
}

TEST(Arguments, ShortOptionsBundleAndTakeTheirValueFromTheRestOfTheWord)
{
    const options bundled = parsed({"encode", "-qo", "out", "-j4", "a.raw"});
    EXPECT_TRUE(bundled.quiet);
    EXPECT_EQ("out", bundled.output_dir);
    EXPECT_EQ(4, bundled.jobs);
    EXPECT_EQ(std::vector<std::string>{"a.raw"}, bundled.positional);

    const options glued = parsed({"encode", "-qodir", "a.raw"});
    EXPECT_EQ("dir", glued.output_dir);

    const options raw = parsed({"encode", "-r", "16k", "-c2", "a.raw", "b.g729"});
    EXPECT_EQ(16000, raw.rate);
    EXPECT_EQ(2, raw.channels);
    EXPECT_EQ(22050, parsed({"decode", "--out-rate=22.05k", "a", "b"}).out_rate);
    EXPECT_EQ(44100, parsed({"decode", "--out-rate", "44100", "a", "b"}).out_rate);

    // A value that looks like a bundle is still the value; after "--" every word is a file.
    EXPECT_EQ("-qx", parsed({"encode", "-o", "-qx", "a"}).output_dir);
    const options ended = parsed({"encode", "-q", "--", "-qo", "--dtx"});
    EXPECT_EQ((std::vector<std::string>{"-qo", "--dtx"}), ended.positional);
    EXPECT_FALSE(ended.dtx);
}

TEST(Arguments, NumbersAreReadAsTheHelpDescribesThem)
{
    EXPECT_EQ(777u, parsed({"encode", "--ssrc", "0777", "a", "b.pcap"}).capture.ssrc);
    EXPECT_EQ(0x1Fu, parsed({"encode", "--ssrc", "0x1F", "a", "b.pcap"}).capture.ssrc);
    EXPECT_DOUBLE_EQ(2.5, *parsed({"decode", "--loss", "2.5", "a", "b"}).loss);
    EXPECT_DOUBLE_EQ(1e3, parsed({"encode", "--start", "1e3", "a", "b.pcap"}).capture.start_seconds);
    EXPECT_DOUBLE_EQ(2147483647.5, parsed({"encode", "--start", "2147483647.5", "a", "b.pcap"}).capture.start_seconds);

    struct refused_case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<refused_case> cases = {
        {{"decode", "--loss", "0x1p3", "a", "b"}, "--loss takes"},
        {{"decode", "--loss", " 5", "a", "b"}, "--loss takes"},
        {{"decode", "--loss", "nan", "a", "b"}, "--loss takes"},
        {{"decode", "--loss", "5 ", "a", "b"}, "--loss takes"},
        {{"encode", "--start", "0x10", "a", "b.pcap"}, "--start takes"},
        {{"encode", "--start", " 10", "a", "b.pcap"}, "--start takes"},
        {{"encode", "--start", "inf", "a", "b.pcap"}, "--start takes"},
        // What a pcap record's seconds, read as signed by libpcap, hold and no more.
        {{"encode", "--start", "2147483648", "a", "b.pcap"}, "from 0 to 2147483647"},
        {{"encode", "--start", "4294967295", "a", "b.pcap"}, "from 0 to 2147483647"},
        {{"encode", "--ssrc", "0x", "a", "b.pcap"}, "--ssrc takes"},
        {{"encode", "--ssrc", " 7", "a", "b.pcap"}, "--ssrc takes"},
        {{"encode", "--ssrc", "0x100000000", "a", "b.pcap"}, "--ssrc takes"},
        {{"encode", "--port", "0x50", "a", "b"}, "--port takes"},
        {{"encode", "--rate", "16kk", "a", "b"}, "--rate takes"},
        {{"encode", "--rate", "8.0001k", "a", "b"}, "--rate takes"},
        {{"encode", "-r", "1e4", "a", "b"}, "-r takes"},
        {{"encode", "-dtx", "a", "b"}, "did you mean --dtx?"},
        {{"encode", "-qz", "a", "b"}, "unknown option -qz"},
    };
    for (const refused_case& c : cases) {
        options opts;
        const std::string error = parse_arguments(c.args, opts);
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.args[2] << ": " << error;
    }
}

}  // namespace

namespace {

TEST(ProgressLine, ShowsElapsedSpeedAndTimeLeftOnceTheyCanBeTold)
{
    using g729::tools::progress_line;
    // 60 s of 600 s of audio done in 2 s: 30x real time, 18 s left.
    const std::string line = progress_line("encode", 6000, 60000, 2.0);
    EXPECT_NE(std::string::npos, line.find(" 10%  1:00 of 10:00, 2 s elapsed, 30.0x, 18 s left")) << line;
    EXPECT_EQ(0u, line.find("encode [###...")) << line;
    // Too early to tell a speed; hours shown as such; never past the whole.
    EXPECT_EQ(std::string::npos, progress_line("decode", 10, 60000, 0.01).find("left"));
    EXPECT_NE(std::string::npos,
              progress_line("decode", 360000, 720000, 60.0).find("1:00:00 of 2:00:00, 1:00 elapsed"));
    EXPECT_NE(std::string::npos, progress_line("decode", 900, 800, 1.0).find("100%"));
}

}  // namespace
