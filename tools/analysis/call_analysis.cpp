/*
 * Analyses a packet capture in two readings. The first, analyse_capture, sorts RTP packets into
 * streams, names their codecs with the help of the SDP gathered so far, follows loss and playout,
 * and then groups the streams into calls. The second, decode_streams, decodes the G.729 streams
 * twice: once with what the network delivered and once with late packets concealed. It relies on
 * the settings, stream order and origin time that the first left in the capture, so the first has
 * to succeed beforehand. Scoring needs only the first reading's results.
 */
#include "tools/analysis/call_analysis.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "tools/capture/frame_placement.h"
#include "tools/capture/g729_payload.h"
#include "tools/capture/payload_types.h"
#include "tools/capture/stream_scan.h"

namespace g729::tools::analysis {

namespace {

// G.729's algorithmic delay beyond the packet's own frames: the encoder's 5 ms look-ahead.
constexpr double look_ahead_ms = 5.0;

// The first source that knows the payload type wins: the option, then the SDP of the receiving
// address, then the static table. When none does, the name and its source are left as they were.
void name_stream(analysed_stream& s, const sdp_directory& sdp, const analysis_settings& settings)
{
    const int type = s.key.payload_type;
    if (settings.g729_payload_type && *settings.g729_payload_type == type) {
        s.payload_name = "G729";
        s.named_by = name_source::option;
    } else if (const auto media = sdp.by_receiver.find(s.key.destination);
               media != sdp.by_receiver.end() && media->second.names.count(type) != 0) {
        s.payload_name = media->second.names.at(type);
        s.named_by = name_source::sdp;
    } else if (const char* name = capture::static_payload_type(s.key.payload_type).name) {
        s.payload_name = name;
        s.named_by = name_source::static_table;
    }
    s.g729 = s.payload_name == "G729";
}

capture::payload_codec codec_of_name(const std::string& name)
{
    if (name == "G729") return capture::payload_codec::g729;
    if (name == "PCMU") return capture::payload_codec::pcmu;
    if (name == "PCMA") return capture::payload_codec::pcma;
    if (name == "G722") return capture::payload_codec::g722;
    if (name == "GSM") return capture::payload_codec::gsm;
    return capture::payload_codec::other;
}

double packet_ms_of(const analysed_stream& s, const capture::rtp_packet_view& packet)
{
    const std::size_t bytes = packet.cut ? packet.claimed : packet.payload.size;
    if (s.g729) {
        const capture::payload_layout layout = capture::layout_of_payload(bytes);
        return layout.valid && layout.speech > 0 ? 10.0 * static_cast<double>(layout.speech) : 0.0;
    }
    const std::int64_t units = capture::payload_units(codec_of_name(s.payload_name), bytes);
    // Units count at 8 per millisecond, so 160 of them are 20 ms. Zero means that this packet
    // gives no duration, and analyse_capture then asks the stream's next one.
    return units > 0 ? static_cast<double>(units) / 8.0 : 0.0;
}

void group_calls(capture_analysis& capture, const sdp_directory& sdp)
{
    std::map<std::string, std::size_t> call_by_sip;
    auto new_call = [&](const std::string& sip_id) {
        analysed_call call;
        // Ids start at 1, as a stream's call of 0 means not yet grouped. The lambda returns the
        // index instead, which stays good when the vector grows.
        call.id = capture.calls.size() + 1;
        call.sip_call_id = sip_id;
        capture.calls.push_back(call);
        return capture.calls.size() - 1;
    };
    auto join = [&](std::size_t call, std::size_t s) {
        capture.streams[s].call = capture.calls[call].id;
        // Read before the push below: the stream that finds the list empty is the call's first,
        // and later ones are marked second.
        capture.streams[s].second = !capture.calls[call].streams.empty();
        capture.calls[call].streams.push_back(s);
    };
    // By the SIP dialog that set up either end's receiving address.
    for (std::size_t s = 0; s < capture.streams.size(); ++s) {
        const capture::stream_key& key = capture.streams[s].key;
        auto found = sdp.call_of_receiver.find(key.destination);
        if (found == sdp.call_of_receiver.end()) found = sdp.call_of_receiver.find(key.source);
        if (found == sdp.call_of_receiver.end()) continue;
        auto call = call_by_sip.find(found->second);
        if (call == call_by_sip.end()) call = call_by_sip.emplace(found->second, new_call(found->second)).first;
        join(call->second, s);
    }
    // Else by addresses and ports swapped: the two directions of one call.
    for (std::size_t s = 0; s < capture.streams.size(); ++s) {
        if (capture.streams[s].call != 0) continue;
        // A stream without a partner still gets a call of its own. Earlier streams are all grouped
        // by now, so the search starts at s + 1; it stops at the first match, so a call made here
        // holds at most two streams.
        const std::size_t call = new_call("");
        join(call, s);
        for (std::size_t other = s + 1; other < capture.streams.size(); ++other) {
            if (capture.streams[other].call == 0 &&
                capture::is_reverse_direction(capture.streams[s].key, capture.streams[other].key)) {
                join(call, other);
                break;
            }
        }
    }
}

stream_settings settings_for(const capture_analysis& capture, const analysed_stream& s)
{
    stream_settings settings;
    settings.origin_ns = capture.origin_ns;
    settings.codec = codec_of_name(s.payload_name);
    settings.playout = capture.settings.playout;
    return settings;
}

// One G.729 stream in the second pass: the analysis again (for each packet's playout verdict), and
// a placer and a decoder for each of the two ways of hearing it.
struct stream_decode {
    // Both pointers are borrowed: they point into the caller's vectors, which must not be resized
    // while decoding runs.
    const analysed_stream* stream = nullptr;
    stream_audio* audio = nullptr;
    stream_sinks sinks;
    capture::stream_tracker tracker;
    stream_analysis replay;
    capture::frame_placer delivered_placer;
    capture::frame_placer heard_placer;
    // One decoder for each version, because a G.729 decoder carries state from frame to frame and
    // the two inputs differ from the first late packet on.
    frame_decoder delivered_decoder;
    frame_decoder heard_decoder;
    std::array<std::int16_t, frame_length> samples{};
    bool refused = false;
};

void take_delivered(stream_decode& d, const coded_frame& frame)
{
    // After a sink has returned false nothing more is decoded or counted for this stream, in
    // either version; decode_streams reports the failure at the end.
    if (d.refused) return;
    count_frame(d.audio->delivered_counts, frame);
    ++d.audio->frames;
    decode_next(d.delivered_decoder, frame, d.samples.data());
    if (d.sinks.delivered && !d.sinks.delivered(d.samples.data(), d.samples.size())) d.refused = true;
}

void take_heard(stream_decode& d, const coded_frame& frame)
{
    if (d.refused) return;
    count_frame(d.audio->heard_counts, frame);
    decode_next(d.heard_decoder, frame, d.samples.data());
    add_frame(d.audio->heard, frame.kind, d.samples.data());
    // The sample buffer is shared by both versions and overwritten by the next frame, so a sink
    // has to use the samples before it returns.
    if (d.sinks.heard && !d.sinks.heard(d.samples.data(), d.samples.size())) d.refused = true;
}

void decode_packet(stream_decode& d, const capture::rtp_packet_view& packet)
{
    // A copy, since track_packet changes the statistics and observed_from needs them from both
    // sides of that step.
    const capture::stream_statistics before = d.tracker.stats;
    capture::track_packet(d.tracker, packet);
    const std::uint64_t late_before = d.replay.playout.late;
    observe(d.replay, observed_from(packet, before, d.tracker.stats));
    // The replay repeats the first reading's playout decisions; a rise in its late counter is how
    // this packet's own verdict shows.
    const bool late = d.replay.playout.late > late_before;

    capture::place_packet(d.delivered_placer, packet, [&](const coded_frame& f) { take_delivered(d, f); });
    // A late packet reaches the phone's buffer after its time: its frames are concealed, in place.
    capture::rtp_packet_view heard = packet;
    if (late) {
        // The claimed length with no bytes behind it still tells the placer how much the packet
        // covered: a whole 20-byte payload becomes claimed 20 and size 0.
        heard.claimed = packet.cut ? packet.claimed : packet.payload.size;
        heard.cut = true;
        heard.payload = {packet.payload.data, 0};
    }
    capture::place_packet(d.heard_placer, heard, [&](const coded_frame& f) { take_heard(d, f); });
}

}  // namespace

bool analyse_capture(std::FILE* stream, const analysis_settings& settings, capture_analysis& capture,
                     std::string& error)
{
    capture = capture_analysis{};
    capture.settings = settings;
    sdp_directory sdp;
    // The callbacks go into a copy. One of them refers to the local sdp, so capture.settings,
    // whose reader options decode_streams uses later, must not contain it.
    capture::reader_options reader = settings.reader;
    reader.other_udp = [&sdp](const capture::udp_datagram& udp, std::uint64_t) {
        sip_message message;
        if (parse_sip_sdp(udp.payload.data, udp.payload.size, message)) add_message(sdp, message);
    };
    reader.rtcp = [&capture](const capture::udp_datagram& udp, std::int64_t capture_ns) {
        take_rtcp(capture.rtcp, udp.payload.data, udp.payload.size, capture_ns);
    };
    std::map<capture::stream_key, std::size_t> index;
    const capture::packet_sink sink = [&](const capture::rtp_packet_view& packet) {
        // Set before the stream is created, because settings_for copies the origin into the
        // stream's analysis settings.
        if (capture.streams.empty()) capture.origin_ns = packet.capture_ns;
        if (index.count(packet.key) == 0 && capture.streams.size() >= max_analysed_streams) {
            ++capture.unanalysed_packets;
            return;
        }
        auto [it, fresh] = index.emplace(packet.key, capture.streams.size());
        if (fresh) {
            // Named as the stream begins: the call's SIP comes before its media.
            analysed_stream& s = capture.streams.emplace_back();
            s.index = capture.streams.size();
            s.key = packet.key;
            name_stream(s, sdp, settings);
            capture::start_tracker(s.tracker, codec_of_name(s.payload_name));
            start_stream_analysis(s.analysis, settings_for(capture, s));
        }
        // Looked up through the index for every packet, because emplace_back can move the streams
        // and leave older references dangling.
        analysed_stream& s = capture.streams[it->second];
        const capture::stream_statistics before = s.tracker.stats;
        capture::track_packet(s.tracker, packet);
        observe(s.analysis, observed_from(packet, before, s.tracker.stats));
        if (s.packet_ms == 0.0) s.packet_ms = packet_ms_of(s, packet);
    };
    if (!capture::read_capture_packets(stream, reader, sink, capture.result, error)) return false;
    for (analysed_stream& s : capture.streams) {
        finish_stream_analysis(s.analysis);
        if (s.packet_ms == 0.0) s.packet_ms = 20.0;
        // Automatic placement follows the timestamps unless the stream shows at least one
        // timestamp fault; then the whole stream is placed by sequence number.
        s.by_sequence = settings.placement == placement_choice::sequence ||
                        (settings.placement == placement_choice::automatic && timestamp_fault_count(s.analysis) > 0);
    }
    group_calls(capture, sdp);
    return true;
}

bool decode_streams(std::FILE* stream, const capture_analysis& capture,
                    const std::function<stream_sinks(const analysed_stream&)>& sinks_of,
                    std::vector<stream_audio>& audio, std::string& error)
{
    // One entry for each stream, at the same position; those not decoded keep an empty summary.
    // The size is fixed here because the decodes point into the vector.
    audio.assign(capture.streams.size(), stream_audio{});
    std::vector<std::unique_ptr<stream_decode>> decodes;
    std::map<capture::stream_key, stream_decode*> by_key;
    for (std::size_t i = 0; i < capture.streams.size(); ++i) {
        const analysed_stream& s = capture.streams[i];
        start_audio_summary(audio[i].heard);
        if (!s.g729 || s.analysis.packets == 0) continue;
        // Held by pointer so that its address, stored in by_key, survives the vector growing.
        auto d = std::make_unique<stream_decode>();
        d->stream = &s;
        d->audio = &audio[i];
        d->sinks = sinks_of ? sinks_of(s) : stream_sinks{};
        capture::start_tracker(d->tracker, capture::payload_codec::g729);
        start_stream_analysis(d->replay, s.analysis.settings);
        const capture::placement_mode mode =
            s.by_sequence ? capture::placement_mode::sequence : capture::placement_mode::timestamp;
        capture::start_placer(d->delivered_placer, mode);
        capture::start_placer(d->heard_placer, mode);
        start_decoder(d->delivered_decoder);
        start_decoder(d->heard_decoder);
        by_key[s.key] = d.get();
        decodes.push_back(std::move(d));
    }
    capture::capture_result result;
    const capture::packet_sink sink = [&](const capture::rtp_packet_view& packet) {
        const auto it = by_key.find(packet.key);
        if (it != by_key.end()) decode_packet(*it->second, packet);
    };
    if (!capture::read_capture_packets(stream, capture.settings.reader, sink, result, error)) return false;
    for (const auto& d : decodes) {
        // The placers may emit further frames here, and a sink can refuse those too, so the flag
        // is checked only afterwards.
        capture::finish_placer(d->delivered_placer, [&](const coded_frame& f) { take_delivered(*d, f); });
        capture::finish_placer(d->heard_placer, [&](const coded_frame& f) { take_heard(*d, f); });
        d->audio->t0 = static_cast<double>(d->delivered_placer.start_ns - capture.origin_ns) / 1e9;
        if (d->refused) {
            error = "the decoded audio could not be written";
            return false;
        }
    }
    return true;
}

network_delay network_delay_of(const capture_analysis& capture)
{
    // Tests for presence, not value, so a given delay of 0 still wins over RTCP. Without the
    // option, a mean round trip of 80 ms gives 40 ms one way.
    if (capture.settings.network_delay_ms) return {*capture.settings.network_delay_ms, "option"};
    if (capture.rtcp.ms.mean.count > 0) return {capture.rtcp.ms.mean.mean() / 2.0, "rtcp"};
    return {};
}

double stream_seconds(const analysed_stream& stream)
{
    const stream_analysis& a = stream.analysis;
    // The packet length is added because the span between arrivals leaves out the last packet's
    // audio: 50 packets 20 ms apart span 980 ms but hold 1 s.
    return static_cast<double>(a.last_ns - a.first_ns) / 1e9 + stream.packet_ms / 1000.0;
}

stream_score score_stream(const capture_analysis& capture, const analysed_stream& stream)
{
    stream_score score;
    score.inputs.ppl = effective_loss_percent(stream.analysis);
    score.inputs.burst_r = burst_ratio(stream.analysis);
    const network_delay network = network_delay_of(capture);
    // With 20 ms packets, 40 ms of mean buffer depth and 40 ms of network, the sum is 20 + 5 + 40
    // + 40 = 105 ms.
    score.inputs.delay_ms = stream.packet_ms + look_ahead_ms + mean_depth_ms(stream.analysis.playout) + network.ms;
    if (std::string(network.source) == "assumed") {
        score.assumed.emplace_back("network delay 0 ms (no RTCP, no --network-delay)");
    } else if (std::string(network.source) == "rtcp") {
        char text[128];
        std::snprintf(text, sizeof text, "network delay %.1f ms one way: half the mean RTCP round trip (%zu reports)",
                      network.ms, capture.rtcp.ms.mean.count);
        score.assumed.emplace_back(text);
    }
    score.assumed.emplace_back("G.107 default terminals, room noise and echo losses");
    score.model = rate_call(score.inputs);
    return score;
}

}  // namespace g729::tools::analysis
