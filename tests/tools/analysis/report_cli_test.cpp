// `g729 report` of the built program as a user meets it: the page with its audio embedded or beside
// it, --json, and the refusals that leave nothing behind.
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/test_support.h"

namespace {

using g729_cli::run_result;

// Drives the built program from outside: every test has write_call encode real speech into a
// capture, runs report on it or on a damaged or missing one, then checks exit status, error text
// and the files in the working directory. A status of 0 means a report was made, 1 that an input
// or output failed, and 2 that the command line was refused. Failed runs are checked through the
// absence of their output names, so those names must not exist before the run.
class ReportCli : public g729_cli::Cli {
protected:
    // seconds of real speech (repeated as needed) encoded with DTX into call.pcap, 2 % of packets lost.
    void write_call(const std::string& name, int seconds, const std::string& loss = "2") const
    {
        // The loop below ends only if this holds at least one sample, since it grows the call by
        // whole copies of it.
        const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
        std::vector<std::int16_t> call;
        while (call.size() < static_cast<std::size_t>(seconds) * 8000u) {
            call.insert(call.end(), speech.begin(), speech.end());
        }
        // Whole copies overshoot, so the call is trimmed to the exact length: 5 s at 8000 samples
        // a second is 40000 samples.
        call.resize(static_cast<std::size_t>(seconds) * 8000u);
        write_bytes("call.raw", g729::tools::format_raw_samples(call));
        // A failed ASSERT here returns from this helper only. It marks the test as failed, but the
        // calling test goes on with its next line.
        ASSERT_EQ(0, run({"encode", "-q", "--dtx", "--loss", loss, "call.raw", name}).status);
    }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(ReportCli, AShortCallIsOnePageWithItsAudioInside)
{
    write_call("call.pcap", 5);
    const run_result r = run({"report", "call.pcap", "call.html", "--json", "call.json"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, "stream 1 (G729, A->B)")) << r.err;
    EXPECT_TRUE(contains(r.err, "MOS")) << r.err;
    const std::string page = read("call.html");
    const std::string json = read("call.json");
    EXPECT_TRUE(contains(page, "<script type=\"application/json\" id=\"report-data\">"));
    EXPECT_TRUE(contains(json, "\"format\": \"g729-call-report\""));
    // A data URI in this field means the audio is embedded; the long call below has a file name in
    // the same field.
    EXPECT_TRUE(contains(json, "\"heard\": \"data:audio/wav;base64,UklGR"));
    EXPECT_TRUE(contains(json, "\"delivered\": \"data:audio/wav;base64,UklGR"));
    EXPECT_TRUE(contains(json, "\"network_delay_source\": \"assumed\""));
    // Nothing fetched from anywhere.
    EXPECT_FALSE(contains(page, "http://"));
    EXPECT_FALSE(contains(page, "https://"));
    // No audio files beside the page.
    for (const std::string& name : entries()) EXPECT_FALSE(contains(name, ".wav")) << name;
}

TEST_F(ReportCli, ALongCallsAudioGoesBesideThePage)
{
    // 61 s must lie above the length at which audio moves out of the page, and the 5 s of the test
    // before must lie below it.
    write_call("long.pcap", 61);
    const run_result r = run(
        {"report", "--jitter-buffer", "40ms", "--network-delay", "30", "long.pcap", "out.html", "--json", "d.json"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string json = read("d.json");
    // The audio names come from the page's name: out.html with its extension dropped, then the
    // stream number and the kind of audio.
    EXPECT_TRUE(contains(json, "\"heard\": \"out.s1.heard.wav\"")) << json.substr(0, 2000);
    EXPECT_TRUE(contains(json, "\"delivered\": \"out.s1.delivered.wav\""));
    EXPECT_TRUE(contains(json, "\"mode\": \"fixed\", \"initial_ms\": 40, \"min_ms\": null"));
    EXPECT_TRUE(contains(json, "\"network_delay_ms\": 30, \"network_delay_source\": \"option\""));
    // 61 s of 8 kHz 16-bit mono and a 44-byte header each.
    for (const char* name : {"out.s1.heard.wav", "out.s1.delivered.wav"}) {
        // The expected size is 61 * 16000 + 44 = 976044 bytes, and the tolerance of 16000 bytes is
        // one second of audio.
        EXPECT_NEAR(61.0 * 16000.0 + 44.0, static_cast<double>(read(name).size()), 16000.0) << name;
    }
}

TEST_F(ReportCli, AFailureLeavesNothingBehind)
{
    // The call has to be a long one: a short call keeps its audio in the page, and there would be
    // no audio files to take away again.
    write_call("long.pcap", 61);
    // The document cannot be written: the audio files already made go again, and no page is made.
    run_result r = run({"report", "long.pcap", "out.html", "--json", "no/such/dir/d.json"});
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(exists("out.html"));
    EXPECT_FALSE(exists("out.s1.heard.wav"));
    EXPECT_FALSE(exists("out.s1.delivered.wav"));

    r = run({"report", "missing.pcap", "out.html"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(contains(r.err, "missing.pcap")) << r.err;
    // A pcap file header of 24 bytes with no record after it: a well-formed capture that simply
    // holds no stream.
    write_bytes("empty.pcap",
                {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0});
    r = run({"report", "empty.pcap", "out.html"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(contains(r.err, "no RTP stream")) << r.err;
    // All three failing runs name out.html, so this one check covers them together.
    EXPECT_FALSE(exists("out.html"));
}

TEST_F(ReportCli, ACaptureCutShortIsRefusedOrReportedWithItsFault)
{
    write_call("call.pcap", 2);
    std::string bytes = read("call.pcap");
    bytes.resize(bytes.size() - 7);  // the last record cut inside its data
    write_bytes("cut.pcap", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    run_result r = run({"report", "cut.pcap", "cut.html"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(contains(r.err, "--keep-partial")) << r.err;
    // This has to be checked before the next run, which writes the same name successfully.
    EXPECT_FALSE(exists("cut.html"));
    r = run({"report", "--keep-partial", "cut.pcap", "cut.html", "--json", "cut.json"});
    ASSERT_EQ(0, r.status) << r.err;
    // The fault belongs to the capture as a whole, so its stream, time and packet are null.
    EXPECT_TRUE(contains(read("cut.json"),
                         "{\"stream\": null, \"t\": null, \"packet\": null, \"kind\": \"malformed\", "
                         "\"detail\": \"the capture is corrupt"))
        << read("cut.json").substr(0, 400);
}

TEST_F(ReportCli, UsageErrorsSayWhatTheOptionsTake)
{
    write_call("call.pcap", 2);
    // Each row pairs a command line with a fragment its error must contain. In the fifth row
    // --json takes the first call.pcap as its value, which leaves one positional argument where
    // two are needed. The decode row gives a depth in an accepted form, so it is the command that
    // is refused and not the value.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"report", "call.pcap"}, "report takes CAPTURE OUT.html"},
        {{"report", "--jitter-buffer", "deep", "call.pcap", "o.html"}, "--jitter-buffer takes a depth"},
        {{"report", "--network-delay", "-5", "call.pcap", "o.html"}, "--network-delay takes one-way milliseconds"},
        {{"report", "--placement", "arrival", "call.pcap", "o.html"}, "--placement takes timestamp or sequence"},
        {{"report", "--json", "call.pcap", "call.pcap"}, "report takes CAPTURE OUT.html"},
        {{"report", "--ptime", "20", "call.pcap", "o.html"}, "--ptime does not apply to report"},
        {{"decode", "--jitter-buffer", "60ms", "call.pcap", "o.wav"}, "--jitter-buffer does not apply"},
        {{"report", "call.pcap", "call.pcap"}, "would overwrite its capture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const run_result r = run(c.args);
        EXPECT_EQ(2, r.status);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
    EXPECT_FALSE(exists("o.html"));
    EXPECT_FALSE(exists("o.wav"));
}

}  // namespace
