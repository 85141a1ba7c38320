// The analysis of whole captures written byte by byte: placement of a stream whose timestamps are
// frozen, payload types named by the call's SDP or the option and the call's directions paired, and
// the audio as heard through the playout buffer against the audio as delivered.
#include "tools/analysis/call_analysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/capture_builder.h"

namespace {

using namespace capture_test;
using namespace g729::tools::analysis;

constexpr std::int64_t ms = 1000000;
constexpr std::int64_t start_ns = 1767225600LL * 1000000000LL;  // 2026-01-01 00:00:00 UTC

// The defaults describe one second of a stream: 50 packets 20 ms apart, each with two 10-byte
// frames.
struct stream_plan {
    udp_addresses addresses;
    std::uint8_t payload_type = 18;
    std::uint32_t ssrc = 0x11223344;
    int packets = 50;
    bool frozen = false;
    int late_packet = -1;  // this packet comes late_ms late
    double late_ms = 0.0;
    std::size_t payload_bytes = 20;
};

// Sequence numbers start at 1000 and timestamps advance by 160, which is 20 ms at 8 kHz. Records
// are appended in sending order, so after a late packet or a second stream the caller must sort
// them by time.
void add_stream(std::vector<record>& records, const stream_plan& plan)
{
    for (int n = 0; n < plan.packets; ++n) {
        rtp_fields fields;
        fields.sequence = static_cast<std::uint16_t>(1000 + n);
        fields.timestamp = plan.frozen ? 777u : 160u * static_cast<std::uint32_t>(n);
        fields.ssrc = plan.ssrc;
        fields.payload_type = plan.payload_type;
        bytes payload;
        for (std::size_t b = 0; b < plan.payload_bytes; b += 10) {
            // Gives neighbouring frames different bytes: packet 3 of a 20-byte stream carries tags
            // 6 and 7. The tag is one byte, so it wraps from packet 128 on.
            const bytes frame = speech_frame(static_cast<std::uint8_t>(n * 2 + b / 10));
            payload.insert(payload.end(), frame.begin(), frame.end());
        }
        // Lateness moves only the capture time; the sequence number and timestamp stay those of a
        // packet sent on schedule.
        const std::int64_t late = n == plan.late_packet ? static_cast<std::int64_t>(plan.late_ms * 1e6) : 0;
        records.push_back({start_ns + n * 20 * ms + late,
                           wrap_link(link_layer::ethernet, ip_udp(plan.addresses, rtp_packet(fields, payload)))});
    }
}

// The SDP names the address and port where its sender wants to receive, so it describes the stream
// flowing towards that sender. The media line offers type 96, so rtpmap must begin with 96 to
// apply to it. The fixed Call-ID puts all messages made here into one call.
void add_sip(std::vector<record>& records, std::int64_t time_ns, const std::string& first_line,
             const std::string& receiver_address, int receiver_port, const std::string& rtpmap)
{
    const std::string body = "v=0\r\nc=IN IP4 " + receiver_address + "\r\nm=audio " + std::to_string(receiver_port) +
                             " RTP/AVP 96\r\na=rtpmap:" + rtpmap + "\r\n";
    const std::string text = first_line + "\r\nCall-ID: call-7@example\r\nContent-Type: application/sdp\r\n\r\n" + body;
    udp_addresses signalling;
    signalling.source_port = signalling.destination_port = 5060;
    records.push_back({time_ns, wrap_link(link_layer::ethernet, ip_udp(signalling, bytes(text.begin(), text.end())))});
}

// The sort must be stable: streams made by add_stream share capture times, and records with equal
// times keep the order they were added in. Tests that pick streams by index rely on that.
void sort_by_time(std::vector<record>& records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const record& a, const record& b) { return a.time_ns < b.time_ns; });
}

// The bytes are kept beside the analysis because decode reads the packets from the file a second
// time.
struct analysed_capture {
    bytes file;
    capture_analysis analysis;
};

// The capture's bytes as a file, read as `g729 report` reads one.
struct memory_file {
    std::FILE* stream = nullptr;
    // fmemopen works directly on the vector's memory, so data must outlive this object and must
    // not be resized meanwhile.
    explicit memory_file(bytes& data) : stream(fmemopen(data.data(), data.size(), "rb")) {}
    ~memory_file()
    {
        if (stream != nullptr) std::fclose(stream);
    }
};

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves only this function, not the
// calling test. The link type 1 is Ethernet, matching the frames built above. A capture may be
// passed again, and its file is then rebuilt.
void analyse(const std::vector<record>& records, const analysis_settings& settings, analysed_capture& out)
{
    out.file = pcap_file(1, records);
    memory_file file(out.file);
    std::string error;
    ASSERT_TRUE(analyse_capture(file.stream, settings, out.analysis, error)) << error;
}

// Every G.729 stream decoded; the samples of stream s collected when asked for.
std::vector<stream_audio> decode(analysed_capture& capture, std::vector<std::int16_t>* heard = nullptr,
                                 std::vector<std::int16_t>* delivered = nullptr, std::size_t s = 0)
{
    // A null vector yields an empty sink; otherwise the sink appends each block and returns true.
    // The pointer is captured by value, so the sink stays usable after this lambda returns.
    auto into = [](std::vector<std::int16_t>* v) -> sample_sink {
        if (v == nullptr) return {};
        return [v](const std::int16_t* samples, std::size_t count) {
            v->insert(v->end(), samples, samples + count);
            return true;
        };
    };
    const auto sinks_of = [&](const analysed_stream& stream) {
        // Stream indexes count from 1 while s counts from 0.
        return stream.index == s + 1 ? stream_sinks{into(heard), into(delivered)} : stream_sinks{};
    };
    memory_file file(capture.file);
    std::vector<stream_audio> audio;
    std::string error;
    EXPECT_TRUE(decode_streams(file.stream, capture.analysis, sinks_of, audio, error)) << error;
    return audio;
}

TEST(CallAnalysis, FrozenTimestampsArePlacedBySequenceAndDecodeToTheirFullLength)
{
    stream_plan plan;
    plan.packets = 500;  // 10 s
    plan.frozen = true;
    std::vector<record> records;
    add_stream(records, plan);
    analysed_capture capture;
    analyse(records, {}, capture);
    ASSERT_EQ(1u, capture.analysis.streams.size());
    const analysed_stream& s = capture.analysis.streams[0];
    EXPECT_EQ(timestamp_fault::frozen, stream_timestamp_fault(s.analysis));
    EXPECT_TRUE(s.by_sequence);
    const stream_audio audio = decode(capture)[0];
    // 500 packets of two frames each.
    EXPECT_EQ(1000u, audio.frames);
    EXPECT_EQ(1000u, audio.delivered_counts.speech);
    EXPECT_EQ(0u, audio.heard.concealed);

    // Told to trust the timestamps, the stream collapses onto its first packet: what the option is for.
    analysis_settings by_timestamp;
    by_timestamp.placement = placement_choice::timestamp;
    analyse(records, by_timestamp, capture);
    EXPECT_FALSE(capture.analysis.streams[0].by_sequence);
    // All 500 packets carry timestamp 777, so they share one place and only two frames of time
    // remain.
    EXPECT_EQ(2u, decode(capture)[0].frames);
}

TEST(CallAnalysis, TheCallsSdpNamesDynamicTypesAndPairsItsDirections)
{
    udp_addresses a_to_b;
    a_to_b.source_port = 4000;
    a_to_b.destination_port = 5000;
    udp_addresses b_to_a = a_to_b;
    std::swap(b_to_a.source, b_to_a.destination);
    std::swap(b_to_a.source_port, b_to_a.destination_port);
    std::vector<record> records;
    // The offer says A receives on port 4000, which covers the stream from B; the answer says B
    // receives on port 5000, which covers the stream from A. Both messages are needed to name type
    // 96 in both directions.
    add_sip(records, start_ns - 500 * ms, "INVITE sip:bob@203.0.113.2 SIP/2.0", a_to_b.source, 4000, "96 G729/8000");
    add_sip(records, start_ns - 200 * ms, "SIP/2.0 200 OK", a_to_b.destination, 5000, "96 G729/8000");
    stream_plan forward;
    forward.addresses = a_to_b;
    forward.payload_type = 96;
    stream_plan back = forward;
    back.addresses = b_to_a;
    back.ssrc = 0x99;
    stream_plan other;  // a PCMU stream between other hosts
    other.addresses.source = "192.0.2.50";
    other.addresses.destination_port = 6000;
    other.payload_type = 0;
    other.ssrc = 0x55;
    // PCMU uses one byte per sample, so 160 bytes last the same 20 ms as the timestamp step of
    // 160.
    other.payload_bytes = 160;
    add_stream(records, forward);
    add_stream(records, other);
    add_stream(records, back);
    // All three streams start at the same instant, so the stable sort keeps them as forward,
    // other, back, the order the indexes below expect.
    sort_by_time(records);

    analysed_capture capture;
    analyse(records, {}, capture);
    ASSERT_EQ(3u, capture.analysis.streams.size());
    const analysed_stream& ab = capture.analysis.streams[0];
    const analysed_stream& pcmu = capture.analysis.streams[1];
    const analysed_stream& ba = capture.analysis.streams[2];
    for (const analysed_stream* s : {&ab, &ba}) {
        EXPECT_EQ("G729", s->payload_name);
        EXPECT_EQ(name_source::sdp, s->named_by);
        EXPECT_TRUE(s->g729);
    }
    EXPECT_EQ(ab.call, ba.call);
    EXPECT_FALSE(ab.second);
    EXPECT_TRUE(ba.second);
    // Call numbers count from 1, hence the subtraction.
    EXPECT_EQ("call-7@example", capture.analysis.calls[ab.call - 1].sip_call_id);

    EXPECT_EQ("PCMU", pcmu.payload_name);
    EXPECT_EQ(name_source::static_table, pcmu.named_by);
    EXPECT_FALSE(pcmu.g729);
    EXPECT_NE(ab.call, pcmu.call);
    EXPECT_EQ(timestamp_fault::none, stream_timestamp_fault(pcmu.analysis));  // 160 bytes, 160 units
    EXPECT_EQ(0u, decode(capture)[1].frames);                                 // another codec is not decoded as G.729

    // The option wins over the SDP.
    analysis_settings told;
    // Type 0 is statically PCMU, so only the option can turn this stream into G.729.
    told.g729_payload_type = 0;
    analyse(records, told, capture);
    EXPECT_EQ(name_source::option, capture.analysis.streams[1].named_by);
    EXPECT_TRUE(capture.analysis.streams[1].g729);
}

TEST(CallAnalysis, APacketAfterItsPlayoutTimeIsConcealedInTheHeardAudioOnly)
{
    stream_plan plan;
    // Packet 20 is due 400 ms into the stream but is captured at 500 ms, more than the 60 ms
    // buffer set below can absorb.
    plan.late_packet = 20;
    plan.late_ms = 100.0;
    std::vector<record> records;
    add_stream(records, plan);
    sort_by_time(records);
    analysis_settings settings;
    settings.playout.mode = playout_mode::fixed;
    settings.playout.initial_ms = 60.0;
    analysed_capture capture;
    analyse(records, settings, capture);
    const analysed_stream& s = capture.analysis.streams[0];
    EXPECT_EQ(1u, s.analysis.playout.late);
    EXPECT_EQ(0u, lost_packets(s.analysis));
    // One late packet out of 50 is 2 %, although none is missing from the capture.
    EXPECT_DOUBLE_EQ(2.0, effective_loss_percent(s.analysis));

    std::vector<std::int16_t> heard;
    std::vector<std::int16_t> delivered;
    const stream_audio audio = decode(capture, &heard, &delivered)[0];
    EXPECT_EQ(0u, audio.delivered_counts.missing);
    // The late packet holds two frames, missing only on the heard side.
    EXPECT_EQ(2u, audio.heard_counts.missing);
    EXPECT_EQ(2u, audio.heard.concealed);
    // Concealment fills the gap instead of shortening it, so both outputs can be compared sample
    // by sample.
    ASSERT_EQ(heard.size(), delivered.size());
    // Equal up to the late packet's frames (40 and 41), different from there.
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 40 * 80, delivered.begin()));
    // A frame is 80 samples, so this compares samples 3200 to 3359. Later samples are not checked,
    // since the decoder's state may carry the difference onward.
    EXPECT_FALSE(std::equal(heard.begin() + 40 * 80, heard.begin() + 42 * 80, delivered.begin() + 40 * 80));

    // The score counts the late packet as loss, with the buffer in the delay.
    const stream_score score = score_stream(capture.analysis, s);
    EXPECT_DOUBLE_EQ(2.0, score.inputs.ppl);
    // The last term is the fixed buffer's 60 ms.
    EXPECT_DOUBLE_EQ(20.0 + 5.0 + 60.0, score.inputs.delay_ms);
    EXPECT_EQ(2u, score.assumed.size());
}

// A sender report from A, and 150 ms later B's receiver report answering it after holding it 50 ms:
// a round trip of 100 ms from the capture point, so 50 ms one way in the score.
TEST(CallAnalysis, RtcpRoundTripsGiveTheNetworkDelay)
{
    // Appends a 32-bit word high byte first, the network order RTCP uses.
    auto word = [](bytes& out, std::uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    };
    const std::uint32_t ntp_seconds = 0xE5A1B2C3;
    const std::uint32_t ntp_fraction = 0x80000000;
    // Version 2 with no report blocks, type 200 for a sender report. The length field counts
    // 32-bit words less one: 6 stands for the seven words, 28 bytes, built here.
    bytes sr = {0x80, 200, 0, 6};
    word(sr, 0x11223344);  // sender: the stream's SSRC
    word(sr, ntp_seconds);
    word(sr, ntp_fraction);
    for (int i = 0; i < 3; ++i) word(sr, 0);
    // The low bits of 0x81 announce one report block, and 201 is a receiver report. Length 7
    // stands for eight words: the header, the reporter's SSRC and six words of the block.
    bytes rr = {0x81, 201, 0, 7};
    word(rr, 0xABCD);
    word(rr, 0x11223344);  // about the stream
    word(rr, 0);
    // Highest sequence number received: 1000 + 49, the last packet of the default stream.
    word(rr, 1049);
    word(rr, 0);
    // LSR is the middle 32 bits of the sender report's NTP time, here 0xB2C38000. It must match
    // that report for the round trip to be computed.
    word(rr, (ntp_seconds << 16) | (ntp_fraction >> 16));  // LSR
    word(rr, 3277);                                        // DLSR: 3277 / 65536 s = 50.0 ms
    udp_addresses a_to_b;
    udp_addresses b_to_a = a_to_b;
    std::swap(b_to_a.source, b_to_a.destination);
    // RTCP uses the port after the stream's RTP port: 4001 beside 4000 and 5001 beside 5000.
    a_to_b.source_port = b_to_a.destination_port = 4001;
    a_to_b.destination_port = b_to_a.source_port = 5001;
    std::vector<record> records;
    add_stream(records, {});
    records.push_back({start_ns + 100 * ms, wrap_link(link_layer::ethernet, ip_udp(a_to_b, sr))});
    records.push_back({start_ns + 250 * ms, wrap_link(link_layer::ethernet, ip_udp(b_to_a, rr))});
    sort_by_time(records);
    analysed_capture capture;
    analyse(records, {}, capture);
    ASSERT_EQ(1u, capture.analysis.rtcp.ms.mean.count);
    // 250 - 100 - 50 = 100 ms; the tolerance covers the rounding of DLSR, as 3277 / 65536 s is
    // 50.003 ms.
    EXPECT_NEAR(100.0, capture.analysis.rtcp.ms.mean.mean(), 0.01);
    const network_delay delay = network_delay_of(capture.analysis);
    EXPECT_STREQ("rtcp", delay.source);
    EXPECT_NEAR(50.0, delay.ms, 0.01);
    const stream_score score = score_stream(capture.analysis, capture.analysis.streams[0]);
    // The sum is the 85 ms of the late-packet test plus half the round trip.
    EXPECT_NEAR(20.0 + 5.0 + 60.0 + 50.0, score.inputs.delay_ms, 0.01);

    // --network-delay wins over RTCP.
    analysis_settings told;
    told.network_delay_ms = 10.0;
    analyse(records, told, capture);
    EXPECT_STREQ("option", network_delay_of(capture.analysis).source);
    EXPECT_DOUBLE_EQ(10.0, network_delay_of(capture.analysis).ms);
}

// Thousands of streams must not take a decoder and series each: past the bound their packets are counted.
TEST(CallAnalysis, StreamsBeyondTheBoundAreCountedNotAnalysed)
{
    std::vector<record> records;
    for (std::size_t n = 0; n < max_analysed_streams + 6; ++n) {
        stream_plan plan;
        // The streams share addresses and ports, so the SSRC alone tells them apart.
        plan.ssrc = static_cast<std::uint32_t>(1000 + n);
        plan.packets = 3;
        add_stream(records, plan);
    }
    // Interleaves the streams, so they are all active at once instead of following one another.
    sort_by_time(records);
    analysed_capture capture;
    analyse(records, {}, capture);
    EXPECT_EQ(max_analysed_streams, capture.analysis.streams.size());
    // Six streams too many, with three packets each: 18 packets counted.
    EXPECT_EQ(6u * 3u, capture.analysis.unanalysed_packets);
    // Decoding returns one entry for each analysed stream and none for the rest.
    EXPECT_EQ(max_analysed_streams, decode(capture).size());
}

}  // namespace
