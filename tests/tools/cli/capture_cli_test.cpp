// The capture commands of the built g729 as a user meets them: streams as text and JSON, decode of a
// capture against decode of the same frames from a file, the choice of streams, stereo calls, and
// the refusals.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/capture_builder.h"
#include "support/cli_fixture.h"
#include "support/test_support.h"

namespace {

using namespace capture_test;
using g729_cli::run_result;
using g729_cli::shell_quoted;

// Gives each test a speech.raw to encode and a way to write a capture of two interleaved streams.
// The tests then run the built program on such files and judge it by its exit status, its text and
// the files it leaves.
class CaptureCli : public g729_cli::Cli {
protected:
    void SetUp() override
    {
        g729_cli::Cli::SetUp();
        std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
        // 16000 samples are 200 frames of 80, or 2 s at 8000 Hz. A shorter recording would be
        // padded with zeros to the same length.
        speech.resize(16000);
        write_bytes("speech.raw", g729::tools::format_raw_samples(speech));
    }

    // Two streams in one capture; to_each_other makes the second the reverse direction of the first.
    void write_two_streams(const std::string& name, bool to_each_other, std::int64_t second_start_ns = 1050000000) const
    {
        // Swapping both addresses and ports makes the second flow the exact reverse of the first,
        // which is what lets the two pass for one call. In the other case just the source address
        // changes, so the streams share a destination but are not each other's answer.
        udp_addresses forward;
        udp_addresses back = forward;
        if (to_each_other) {
            std::swap(back.source, back.destination);
            std::swap(back.source_port, back.destination_port);
        } else {
            back.source = "198.51.100.7";
        }
        std::vector<record> records;
        // Records alternate between the streams whatever their times: with the default start, the
        // second stream's first packet at 1050 ms is written before the first stream's second at
        // 1020 ms. 50 packets of two frames make 1 s of audio a side.
        for (std::uint16_t n = 0; n < 50; ++n) {
            rtp_fields a;
            a.sequence = n;
            a.timestamp = 160u * n;
            // This sum is done in int. At n = 49 it reaches 1980000000, which a 32-bit int holds,
            // but n = 58 would pass 2147483647, so a longer stream needs a 64-bit operand here, as
            // stamped_packet has.
            records.push_back({1000000000 + n * 20000000,
                               wrap_link(link_layer::ethernet,
                                         ip_udp(forward, rtp_packet(a, concat({speech_frame(1), speech_frame(2)}))))});
            // The second stream shares the sequence numbers but has its own SSRC and timestamp
            // origin. The RTP timestamps of the two sides therefore cannot be compared, and the
            // capture times are what relates them.
            rtp_fields b = a;
            b.ssrc = 0x55667788;
            b.timestamp = 99999u + 160u * n;
            // The other side starts 50 ms later.
            records.push_back({second_start_ns + n * 20000000,
                               wrap_link(link_layer::ethernet,
                                         ip_udp(back, rtp_packet(b, concat({speech_frame(3), speech_frame(4)}))))});
        }
        write_bytes(name, pcap_file(1, records));
    }
};

TEST_F(CaptureCli, DecodeOfACaptureEqualsDecodeOfItsFrames)
{
    for (const bool dtx : {false, true}) {
        // 30 ms is three frames a packet, and 200 frames do not divide by three, so the run also
        // covers a last packet that is not full.
        std::vector<std::string> encode = {"encode", "speech.raw", "call.pcap", "--ptime", "30"};
        std::vector<std::string> encode_bit = {"encode", "speech.raw", "call.bit"};
        if (dtx) {
            encode.push_back("--dtx");
            encode_bit.push_back("--dtx");
        }
        ASSERT_EQ(0, run(encode).status);
        ASSERT_EQ(0, run(encode_bit).status);
        ASSERT_EQ(0, run({"decode", "call.pcap", "from_capture.raw"}).status);
        ASSERT_EQ(0, run({"decode", "call.bit", "from_file.raw"}).status);
        const std::string capture = read("from_capture.raw");
        const std::string file = read("from_file.raw");
        // A capture cannot show the silence after its last packet: a DTX decode may end sooner.
        ASSERT_FALSE(capture.empty());
        ASSERT_LE(capture.size(), file.size());
        if (!dtx) {
            EXPECT_EQ(file.size(), capture.size());
        }
        // Compares the capture's output with the beginning of the file's output. The checks above
        // are needed first: an empty capture output would match any file, and without DTX a short
        // one would pass as a prefix.
        EXPECT_TRUE(file.compare(0, capture.size(), capture) == 0) << "dtx " << dtx;
    }
}

TEST_F(CaptureCli, StreamsShowsWhatEncodeWrote)
{
    // Mixed address families are refused.
    EXPECT_EQ(2, run({"encode", "--src", "192.0.2.10:7078", "--dst", "[::1]:9", "speech.raw", "x.pcap"}).status);
    EXPECT_FALSE(exists("x.pcap"));
    // Each value here differs from what the checks could find by default, and the half second in
    // --start shows that the fraction survives. Payload type 101 is not G.729's static number 18,
    // so the later commands must be told of it.
    ASSERT_EQ(0, run({"encode", "--dtx", "--ssrc", "0xDEADBEEF", "--payload-type", "101", "--src", "192.0.2.10:7078",
                      "--dst", "192.0.2.20:9000", "--start", "1700000000.5", "speech.raw", "call.pcap"})
                     .status);
    const run_result text = run({"streams", "--payload-type", "101", "call.pcap"});
    ASSERT_EQ(0, text.status) << text.err;
    EXPECT_NE(std::string::npos, text.out.find("0xDEADBEEF"));
    EXPECT_NE(std::string::npos, text.out.find("192.0.2.10:7078"));
    EXPECT_NE(std::string::npos, text.out.find("192.0.2.20:9000"));
    EXPECT_NE(std::string::npos, text.out.find("2023-11-14 22:13:20.500000"));
    const run_result json = run({"streams", "--json", "--payload-type", "101", "call.pcap"});
    ASSERT_EQ(0, json.status);
    // 3735928559 is 0xDEADBEEF in decimal, since JSON has no hex numbers. "lost" must be 0
    // although the stream was encoded with DTX: its pauses are not losses.
    for (const char* field : {"\"ssrc\": 3735928559", "\"payload_type\": 101", "\"g729\": true", "\"lost\": 0",
                              "\"first_time\": 1700000000.500000000", "\"source\": \"192.0.2.10:7078\""}) {
        EXPECT_NE(std::string::npos, json.out.find(field)) << field << "\n" << json.out;
    }
    // Valid JSON, as a script's parser reads it, when there is a Python to ask.
    if (std::system("test -x /usr/bin/python3") == 0) {
        // The program's output goes through a file, so the shell command needs to quote a path and
        // not the JSON itself.
        write_bytes("streams.json", bytes(json.out.begin(), json.out.end()));
        EXPECT_EQ(0, std::system(("/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' " +
                                  shell_quoted(path("streams.json")))
                                     .c_str()));
    }
    // Under the default payload type the same stream is listed but not taken as G.729.
    EXPECT_NE(std::string::npos, run({"streams", "--json", "call.pcap"}).out.find("\"g729\": false"));
    // The stream is found but not taken as G.729 under the default payload type, so decode fails
    // with 1 and names the option that would choose the stream. Giving the payload type, as in the
    // last check, is the other way out.
    const run_result refused = run({"decode", "call.pcap", "out.wav"});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("--stream 1")) << refused.err;
    EXPECT_EQ(0, run({"decode", "--payload-type", "101", "call.pcap", "out.wav"}).status);
}

TEST_F(CaptureCli, LossInTheCaptureIsToldWithPacketNumbers)
{
    // The seed makes the same packets go missing on each run, so the checks below do not depend on
    // chance.
    ASSERT_EQ(0, run({"encode", "--loss", "20", "--seed", "3", "speech.raw", "lossy.pcap"}).status);
    const run_result streams = run({"streams", "--json", "lossy.pcap"});
    // The comma ends the number, so the text matches a count of exactly 0 and nothing else.
    EXPECT_EQ(std::string::npos, streams.out.find("\"lost\": 0,")) << streams.out;
    const run_result decoded = run({"decode", "lossy.pcap", "lossy.wav"});
    ASSERT_EQ(0, decoded.status) << decoded.err;
    EXPECT_NE(std::string::npos, decoded.err.find("between packets")) << decoded.err;
    EXPECT_NE(std::string::npos, decoded.err.find("frames concealed")) << decoded.err;
    // Quiet mode must drop both the loss report and the concealment report, not just the progress,
    // while the decode still succeeds in writing its output.
    EXPECT_EQ(0, run({"decode", "--quiet", "lossy.pcap", "quiet.wav"}).err.size());
}

TEST_F(CaptureCli, ChoosesAmongStreams)
{
    // With false the streams are not two sides of one call, so decode cannot merge them into
    // stereo and has to ask which one is meant.
    write_two_streams("two.pcap", false);
    const run_result refused = run({"decode", "two.pcap", "out.raw"});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("--stream 1")) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("--stream 2")) << refused.err;
    EXPECT_FALSE(exists("out.raw"));
    // Neither choice matches: there are two streams, and no SSRC is 1. Both are well-formed
    // options, so the failure is 1, found by reading the capture, and not the 2 of a bad command
    // line.
    EXPECT_EQ(1, run({"decode", "--stream", "3", "two.pcap", "out.raw"}).status);
    EXPECT_EQ(1, run({"decode", "--ssrc", "1", "two.pcap", "out.raw"}).status);
    ASSERT_EQ(0, run({"decode", "--stream", "2", "two.pcap", "second.raw"}).status);
    ASSERT_EQ(0, run({"decode", "--ssrc", "0x55667788", "two.pcap", "by_ssrc.raw"}).status);
    EXPECT_EQ(read("second.raw"), read("by_ssrc.raw"));
    // 50 packets of two frames are 100 frames, each 80 samples of 2 bytes, which gives 16000
    // bytes.
    EXPECT_EQ(100u * 80 * 2, read("second.raw").size());
    ASSERT_EQ(0, run({"decode", "--port", "4000", "--stream", "1", "two.pcap", "first.raw"}).status);
}

TEST_F(CaptureCli, BothDirectionsOfACallMakeAStereoFileAlignedOnCaptureTime)
{
    write_two_streams("call.pcap", true);
    // Decoding each side alone gives the reference for the channels of the stereo file. The stream
    // that starts first is expected on the left.
    ASSERT_EQ(0, run({"decode", "--stream", "1", "call.pcap", "left.raw"}).status);
    ASSERT_EQ(0, run({"decode", "--stream", "2", "call.pcap", "right.raw"}).status);
    const run_result stereo = run({"decode", "call.pcap", "call.raw"});
    ASSERT_EQ(0, stereo.status) << stereo.err;
    auto samples = [](const std::string& text) {
        std::vector<std::int16_t> s(text.size() / 2);
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The bytes are joined low byte first. Going through uint8_t keeps a byte of 0x80 or
            // more from being sign-extended, which would overwrite the high byte with ones.
            s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(text[2 * i]) |
                                             (static_cast<std::uint8_t>(text[2 * i + 1]) << 8));
        }
        return s;
    };
    const auto left = samples(read("left.raw"));
    const auto right = samples(read("right.raw"));
    const auto both = samples(read("call.raw"));
    constexpr std::size_t offset = 400;  // 50 ms at 8000 Hz
    // Both sides last 8000 samples, and the right one starts 400 later, so the file runs to 8400
    // samples a channel, 16800 in all. Its length is set by the side that ends last.
    ASSERT_EQ(2 * (right.size() + offset), both.size());
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], both[2 * i]) << i;
    // Until the right side's first packet, its channel is silence; the loop after this one expects
    // its samples shifted by the same 400.
    for (std::size_t i = 0; i < offset; ++i) ASSERT_EQ(0, both[2 * i + 1]) << i;
    for (std::size_t i = 0; i < right.size(); ++i) ASSERT_EQ(right[i], both[2 * (offset + i) + 1]) << i;
    // A WAV of the same call says two channels.
    ASSERT_EQ(0, run({"decode", "call.pcap", "call.wav"}).status);
    const std::string wav = read("call.wav");
    ASSERT_GT(wav.size(), 24u);
    // Bytes 22 and 23 of a WAV header hold the channel count, low byte first. The size check above
    // keeps this index inside the string.
    EXPECT_EQ(2, wav[22]);
}

TEST_F(CaptureCli, DirectionsThatStartFarApartAreNoStereoCall)
{
    // The second stream starts at 62 s against 1 s for the first. The LL suffix is needed because
    // 61 * 1000000000 does not fit a 32-bit int.
    write_two_streams("apart.pcap", true, 1000000000 + 61 * 1000000000LL);
    const run_result refused = run({"decode", "apart.pcap", "call.wav"});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("61 s apart")) << refused.err;
    EXPECT_FALSE(exists("call.wav"));
}

TEST_F(CaptureCli, ACaptureIsKnownByItsFirstBytesWhateverItsName)
{
    ASSERT_EQ(0, run({"encode", "speech.raw", "call.pcap"}).status);
    // The file is renamed after encoding because encode goes by the output's name to write a
    // capture. With .dump the reading commands have just the content to go by.
    ASSERT_EQ(0, std::rename(path("call.pcap").c_str(), path("call.dump").c_str()));
    EXPECT_EQ(0, run({"decode", "call.dump", "out.wav"}).status);
    EXPECT_EQ(0, run({"streams", "call.dump"}).status);
}

TEST_F(CaptureCli, LookingForACaptureTakesNothingFromAPipe)
{
    ASSERT_EQ(0, run({"encode", "-q", "speech.raw", "call.g729"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "call.g729", "from_file.raw"}).status);
    // The writer runs in the background because opening a fifo blocks until the other end is open.
    // timeout ends a decode that would wait forever, and s keeps its exit status, which rm would
    // otherwise replace. A pipe cannot be rewound, so any bytes dropped while looking for a
    // capture would show up in the output below.
    const run_result piped = shell(
        "mkfifo feed.g729 && { cat call.g729 > feed.g729 & } && timeout 20 $G729 decode -q feed.g729 from_pipe.raw; "
        "s=$?; rm -f feed.g729; exit $s");
    ASSERT_EQ(0, piped.status) << piped.err;
    EXPECT_EQ(read("from_file.raw"), read("from_pipe.raw"));
}

TEST_F(CaptureCli, RefusesWhatItCannotDo)
{
    write_bytes("empty.pcap", {});
    write_bytes("text.pcap", {'h', 'e', 'l', 'l', 'o', '\n'});
    ASSERT_EQ(0, run({"encode", "speech.raw", "call.pcap"}).status);
    struct refusal {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 is for a command line that cannot be right and 1 for a file that cannot be read or
    // used. This test makes no call.bit, yet encoding from it expects 2 where missing.raw expects
    // 1, so the kind of input is judged before the file is opened.
    const std::vector<refusal> refusals = {
        {{"streams"}, 2},
        {{"streams", "a.pcap", "b.pcap"}, 2},
        {{"streams", "--frobnicate", "call.pcap"}, 2},
        {{"streams", "missing.pcap"}, 1},
        {{"streams", "empty.pcap"}, 1},
        {{"streams", "text.pcap"}, 1},
        {{"decode", "text.pcap", "out.wav"}, 1},
        {{"decode", "call.pcap", "out.bit"}, 2},
        {{"decode", "--dtx", "call.pcap", "out.wav"}, 2},
        {{"decode", "--via-module", "call.pcap", "out.wav"}, 2},
        {{"decode", "--stream", "0", "call.pcap", "out.wav"}, 2},
        {{"decode", "--ssrc", "0x100000000", "call.pcap", "out.wav"}, 2},
        {{"encode", "--ptime", "25", "speech.raw", "x.pcap"}, 2},
        {{"encode", "speech.raw", "x.pcapng"}, 2},
        {{"encode", "--ptime", "0", "speech.raw", "x.pcap"}, 2},
        {{"encode", "--payload-type", "128", "speech.raw", "x.pcap"}, 2},
        {{"encode", "--src", "192.0.2.1", "speech.raw", "x.pcap"}, 2},
        {{"encode", "--loss", "101", "speech.raw", "x.pcap"}, 2},
        {{"encode", "--start", "-1", "speech.raw", "x.pcap"}, 2},
        {{"encode", "--stream", "1", "speech.raw", "x.pcap"}, 2},
        {{"encode", "call.bit", "x.pcap"}, 2},
        {{"encode", "missing.raw", "x.pcap"}, 1},
    };
    for (const refusal& r : refusals) {
        std::string line;
        for (const auto& a : r.args) line += a + " ";
        const run_result result = run(r.args);
        EXPECT_EQ(r.status, result.status) << line << result.err;
        // Position 0 means the message opens with the program's name, with no progress line or
        // warning before it.
        EXPECT_EQ(0u, result.err.find("g729: ")) << line << result.err;
        // Checked after each command, so a stray output is reported with the line that left it and
        // cannot be blamed on a later one.
        EXPECT_FALSE(exists("out.wav") || exists("out.bit") || exists("x.pcap") || exists("x.pcapng")) << line;
    }
    const run_result help = run({"streams", "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("--payload-type"));
    // The rest of the tool still has its own help and commands.
    EXPECT_NE(std::string::npos, run({"--help"}).out.find("streams --help"));
}

TEST_F(CaptureCli, AnOptionThatDoesNotApplyIsRefusedAlikeWhateverTheUse)
{
    ASSERT_EQ(0, run({"encode", "speech.raw", "call.pcap"}).status);
    ASSERT_EQ(0, run({"encode", "speech.raw", "call.bit"}).status);
    struct misplaced {
        std::vector<std::string> args;
        std::string message;  // the start of the refusal
    };
    // The semicolon closes the name of the use, so "decode;" cannot be satisfied by "decode of a
    // capture;". The same command thus answers differently by the kind of file it is given. A
    // short option is reported under its long name: -o comes back as --output-dir.
    const std::vector<misplaced> cases = {
        {{"decode", "--ptime", "30", "call.bit", "out.wav"}, "--ptime does not apply to decode;"},
        {{"decode", "--stream", "1", "call.bit", "out.wav"}, "--stream does not apply to decode;"},
        {{"encode", "--src", "192.0.2.9:1", "speech.raw", "out.bit"}, "--src does not apply to encode;"},
        {{"roundtrip", "--json", "speech.raw", "out.wav"}, "--json does not apply to roundtrip;"},
        {{"decode", "--via-module", "call.pcap", "out.wav"}, "--via-module does not apply to decode of a capture;"},
        {{"decode", "--out-rate", "16000", "call.pcap", "out.wav"},
         "--out-rate does not apply to decode of a capture;"},
        {{"decode", "--dtx", "call.pcap", "out.wav"}, "--dtx does not apply to decode of a capture;"},
        {{"encode", "--module", "x.so", "speech.raw", "out.pcap"}, "--module does not apply to encode to a capture;"},
        {{"encode", "--rate", "16000", "speech.raw", "out.pcap"}, "--rate does not apply to encode to a capture;"},
        {{"encode", "--port", "9", "speech.raw", "out.pcap"}, "--port does not apply to encode to a capture;"},
        {{"streams", "--stream", "1", "call.pcap"}, "--stream does not apply to streams;"},
        {{"streams", "-o", ".", "call.pcap"}, "--output-dir does not apply to streams;"},
        {{"version", "--dtx"}, "--dtx does not apply to version;"},
        // Where an option belongs is part of the refusal.
        {{"decode", "--ssrc", "7", "call.bit", "out.wav"},
         "--ssrc does not apply to decode; it belongs to decode of a capture and encode to a capture"},
    };
    for (const misplaced& c : cases) {
        const run_result result = run(c.args);
        EXPECT_EQ(2, result.status) << c.message << "\n" << result.err;
        // The refusal must be the first thing on the error stream; find returning 0 checks the
        // start, while anything may follow the expected text.
        EXPECT_EQ(0u, result.err.find("g729: " + c.message)) << result.err;
        EXPECT_FALSE(exists("out.wav") || exists("out.bit") || exists("out.pcap")) << c.message;
    }
}

TEST_F(CaptureCli, BatchesRefuseCapturesAndSlipsAreNamed)
{
    ASSERT_EQ(0, run({"encode", "speech.raw", "call.pcap"}).status);
    ASSERT_EQ(0, std::system(("mkdir " + shell_quoted(path("batch"))).c_str()));
    struct refusal {
        std::vector<std::string> args;
        std::string message_part;
    };
    // The first two commands ask for a batch by way of -o, once with a capture as input and once
    // as output format. The rest are misspelt options and one misspelt command, each of which must
    // bring up the nearest real name.
    const std::vector<refusal> cases = {
        {{"decode", "-o", "batch", "call.pcap"}, "takes no packet captures"},
        {{"encode", "-o", "batch", "--out-format", "pcap", "speech.raw"}, "takes no packet captures"},
        {{"streams", "--jsno", "call.pcap"}, "(did you mean --json?)"},
        {{"decode", "--ssrx", "1", "call.pcap", "out.wav"}, "(did you mean --ssrc?)"},
        {{"encode", "--ptmie", "20", "speech.raw", "out.pcap"}, "(did you mean --ptime?)"},
        {{"streams", "--payload-tpye", "18", "call.pcap"}, "(did you mean --payload-type?)"},
        {{"streems", "call.pcap"}, "(did you mean streams?)"},
    };
    for (const refusal& c : cases) {
        const run_result result = run(c.args);
        EXPECT_EQ(2, result.status) << c.message_part << "\n" << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.message_part)) << result.err;
    }
    // rmdir fails on a directory that is not empty, so its success proves that the refused batches
    // wrote nothing into it.
    EXPECT_EQ(0, std::system(("rmdir " + shell_quoted(path("batch"))).c_str())) << "a batch left files";
    // One help, whichever command asks for it.
    EXPECT_EQ(run({"--help"}).out, run({"streams", "--help"}).out);
    EXPECT_EQ(run({"--help"}).out, run({"encode", "--help"}).out);
}

// Packet n of a stream of two frames a packet, its timestamp as given.
record stamped_packet(std::uint16_t n, std::uint32_t timestamp, std::uint8_t payload_type = 18,
                      const bytes& payload = {}, const udp_addresses& flow = {})
{
    rtp_fields fields;
    fields.sequence = n;
    fields.timestamp = timestamp;
    fields.payload_type = payload_type;
    // The packet number is widened before it is multiplied: at n = 99 the sum is 2980000000 ns,
    // beyond a 32-bit int. An empty payload stands for the usual two speech frames, so this helper
    // cannot build a packet with no payload.
    return {1000000000 + std::int64_t{n} * 20000000,
            wrap_link(link_layer::ethernet,
                      ip_udp(flow, rtp_packet(fields, payload.empty() ? concat({speech_frame(1), speech_frame(2)})
                                                                      : payload)))};
}

TEST_F(CaptureCli, ACaptureCorruptMidwayIsAnErrorUnlessAskedToKeepThePart)
{
    std::vector<record> records;
    for (std::uint16_t n = 0; n < 100; ++n) records.push_back(stamped_packet(n, 160u * n));
    bytes file = pcap_file(1, records, 1000);
    // Packet 21 claims more captured bytes than the snap length.
    const std::size_t at = 24 + 20 * (16 + records[0].frame.size()) + 8;
    // The offset skips the 24-byte file header and 20 whole records, each a 16-byte header and its
    // frame, then 8 bytes of time in the next header, and so lands on the captured length. It
    // relies on all frames being the same size. 0x40 in the second byte makes the length at least
    // 16384, far over the snap length of 1000.
    file[at + 1] = 0x40;
    write_bytes("corrupt.pcap", file);
    // The -q run is there because quiet mode may silence reports but not the error.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"streams", "corrupt.pcap"},
                                                 {"decode", "corrupt.pcap", "out.raw"},
                                                 {"decode", "-q", "corrupt.pcap", "out.raw"}}) {
        const run_result refused = run(args);
        EXPECT_EQ(1, refused.status) << args[0] << refused.err;
        EXPECT_NE(std::string::npos, refused.err.find("in packet 21")) << refused.err;
        EXPECT_NE(std::string::npos, refused.err.find("the 20 packets before it were read")) << refused.err;
        EXPECT_FALSE(exists("out.raw"));
    }
    const run_result kept = run({"decode", "--keep-partial", "corrupt.pcap", "out.raw"});
    ASSERT_EQ(0, kept.status) << kept.err;
    EXPECT_NE(std::string::npos, kept.err.find("in packet 21")) << kept.err;
    // The 20 packets before the damage give 40 frames, which is 6400 bytes; nothing is made up for
    // the packets after it.
    EXPECT_EQ(20u * 2 * 80 * 2, read("out.raw").size());
    EXPECT_EQ(0, run({"streams", "--keep-partial", "corrupt.pcap"}).status);
}

TEST_F(CaptureCli, CapturesComeFromPipesFifosAndStandardInput)
{
    ASSERT_EQ(0, run({"encode", "-q", "speech.raw", "call.pcap"}).status);
    ASSERT_EQ(0, run({"decode", "-q", "call.pcap", "from_file.raw"}).status);
    // This listing is compared with those read from pipes, which have other names or none, so the
    // match holds as long as the listing does not mention its input.
    const std::string listed = run({"streams", "call.pcap"}).out;
    // A file named "-" is not what "-" reads.
    write_bytes("-", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'p', 't', 'u', 'r', 'e'});
    const std::vector<std::string> lines = {
        "cat call.pcap | $G729 streams -",
        "$G729 streams /dev/stdin < call.pcap",
        "mkfifo feed.pcap && { cat call.pcap > feed.pcap & } && timeout 20 $G729 streams feed.pcap; s=$?; rm -f "
        "feed.pcap; exit $s",
    };
    for (const std::string& line : lines) {
        const run_result piped = shell(line);
        EXPECT_EQ(0, piped.status) << line << piped.err;
        EXPECT_EQ(listed, piped.out) << line;
    }
    // Standard input has no name to tell its kind, so this decode is given the format; the fifo is
    // decoded without it.
    for (const std::string& line :
         {std::string("cat call.pcap | $G729 decode -q --in-format pcap - from_pipe.raw"),
          std::string("mkfifo feed.pcap && { cat call.pcap > feed.pcap & } && timeout 20 $G729 decode -q feed.pcap "
                      "from_pipe.raw; s=$?; rm -f feed.pcap; exit $s")}) {
        const run_result piped = shell(line);
        ASSERT_EQ(0, piped.status) << line << piped.err;
        EXPECT_EQ(read("from_file.raw"), read("from_pipe.raw")) << line;
    }
}

TEST_F(CaptureCli, FrozenTimestampsArePlacedBySequenceAndSaid)
{
    // The way a payloader without a clock stamps: every packet alike.
    std::vector<record> records;
    for (std::uint16_t n = 0; n < 100; ++n) records.push_back(stamped_packet(n, 4242));
    write_bytes("frozen.pcap", pcap_file(1, records));
    const run_result streams = run({"streams", "frozen.pcap"});
    ASSERT_EQ(0, streams.status) << streams.err;
    EXPECT_NE(std::string::npos, streams.out.find("contradict")) << streams.out;
    // The first packet has nothing to repeat, so 100 packets alike make 99 frozen ones.
    EXPECT_NE(std::string::npos, streams.out.find("99 frozen")) << streams.out;
    EXPECT_NE(std::string::npos, run({"streams", "--json", "frozen.pcap"}).out.find("\"placement\": \"sequence\""));
    const run_result decoded = run({"decode", "frozen.pcap", "frozen.raw"});
    ASSERT_EQ(0, decoded.status) << decoded.err;
    // Placed by sequence number, all 100 packets keep their own two frames: 200 frames, or 32000
    // bytes.
    EXPECT_EQ(100u * 2 * 80 * 2, read("frozen.raw").size());
    EXPECT_NE(std::string::npos, decoded.err.find("placed by sequence number")) << decoded.err;
    // Asked for, the timestamps are followed all the same.
    ASSERT_EQ(0, run({"decode", "-q", "--placement", "timestamp", "frozen.pcap", "by_time.raw"}).status);
    // By timestamp all the packets claim the same place, so the output is as long as one packet,
    // two frames or 320 bytes.
    EXPECT_EQ(2u * 80 * 2, read("by_time.raw").size());
    EXPECT_EQ(2, run({"decode", "--placement", "arrival", "frozen.pcap", "x.raw"}).status);
}

TEST_F(CaptureCli, OtherCodecsAreNamedNotCountedAndNotDecodedAsG729)
{
    std::vector<record> records;
    udp_addresses other;
    other.source_port = 4100;
    for (std::uint16_t n = 0; n < 50; ++n) {
        // This packet is written first, which makes PCMU stream 1 and G.729 stream 2. Its 160
        // bytes would divide evenly into 16 G.729 frames of 10 bytes, so the size alone cannot
        // rule it out and the 0 speech frames expected below must come from the payload type.
        records.push_back(stamped_packet(n, 160u * n, 0, bytes(160, 0xFF), other));
        records.push_back(stamped_packet(n, 160u * n));
    }
    write_bytes("mixed.pcap", pcap_file(1, records));
    const run_result streams = run({"streams", "mixed.pcap"});
    ASSERT_EQ(0, streams.status) << streams.err;
    EXPECT_NE(std::string::npos, streams.out.find("PCMU")) << streams.out;
    EXPECT_NE(std::string::npos, streams.out.find("*G729")) << streams.out;
    const run_result json = run({"streams", "--json", "mixed.pcap"});
    EXPECT_NE(std::string::npos, json.out.find("\"payload_name\": \"PCMU\", \"g729\": false, \"packets\": 50, "
                                               "\"speech_frames\": 0"))
        << json.out;
    const run_result refused = run({"decode", "--stream", "1", "mixed.pcap", "out.raw"});
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("(PCMU), not G.729")) << refused.err;
    EXPECT_FALSE(exists("out.raw"));
    // Without a choice, the only G.729 stream is decoded.
    ASSERT_EQ(0, run({"decode", "-q", "mixed.pcap", "out.raw"}).status);
    // 50 packets of two frames give 16000 bytes, so the PCMU packets have added nothing to the
    // output.
    EXPECT_EQ(50u * 2 * 80 * 2, read("out.raw").size());
}

}  // namespace
