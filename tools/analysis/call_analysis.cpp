#include "tools/analysis/call_analysis.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "tools/analysis/payload_names.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/g729_payload.h"
#include "tools/capture/stream_statistics.h"
#include "tools/coding/library_coding.h"

namespace g729::tools::analysis {

namespace {

// G.729's algorithmic delay beyond the packet's own frames: the encoder's 5 ms look-ahead.
constexpr double look_ahead_ms = 5.0;

observed_packet observed(const capture::rtp_packet_record& record)
{
    observed_packet packet;
    packet.number = record.number;
    packet.capture_ns = record.capture_ns;
    packet.sequence = record.sequence;
    packet.timestamp = record.timestamp;
    packet.marker = record.marker;
    packet.cut = record.cut;
    packet.payload_bytes = record.cut ? record.claimed : record.payload.size();
    return packet;
}

void name_stream(analysed_stream& s, const sdp_directory& sdp, const analysis_settings& settings)
{
    const int type = s.stream->key.payload_type;
    if (settings.g729_payload_type && *settings.g729_payload_type == type) {
        s.payload_name = "G729";
        s.named_by = name_source::option;
    } else if (const auto media = sdp.by_receiver.find(s.stream->key.destination);
               media != sdp.by_receiver.end() && media->second.names.count(type) != 0) {
        s.payload_name = media->second.names.at(type);
        s.named_by = name_source::sdp;
    } else if (const char* name = static_payload_name(type)) {
        s.payload_name = name;
        s.named_by = name_source::static_table;
    }
    s.g729 = s.payload_name == "G729";
}

payload_family family_of(const std::string& name)
{
    if (name == "G729") return payload_family::g729;
    if (name == "PCMU" || name == "PCMA" || name == "G722") return payload_family::sample;
    return payload_family::unknown;
}

double typical_packet_ms(const analysed_stream& s)
{
    for (const capture::rtp_packet_record& packet : s.stream->packets) {
        const std::size_t bytes = packet.cut ? packet.claimed : packet.payload.size();
        if (s.analysis.settings.family == payload_family::g729) {
            const capture::payload_layout layout = capture::layout_of_payload(bytes);
            if (layout.valid && layout.speech > 0) return 10.0 * static_cast<double>(layout.speech);
        } else if (s.analysis.settings.family == payload_family::sample && bytes > 0) {
            return static_cast<double>(bytes) / 8.0;
        }
    }
    return 20.0;
}

std::int64_t origin_of(const capture::capture_contents& contents)
{
    std::uint64_t first_number = 0;
    std::int64_t origin = 0;
    for (const capture::rtp_stream& stream : contents.table.streams) {
        if (stream.packets.empty()) continue;
        const capture::rtp_packet_record& first = stream.packets.front();
        if (first_number == 0 || first.number < first_number) {
            first_number = first.number;
            origin = first.capture_ns;
        }
    }
    return origin;
}

void group_calls(capture_analysis& capture, const sdp_directory& sdp)
{
    std::map<std::string, std::size_t> call_by_sip;
    auto new_call = [&](const std::string& sip_id) {
        analysed_call call;
        call.id = capture.calls.size() + 1;
        call.sip_call_id = sip_id;
        capture.calls.push_back(call);
        return capture.calls.size() - 1;
    };
    auto join = [&](std::size_t call, std::size_t s) {
        capture.streams[s].call = capture.calls[call].id;
        capture.streams[s].second = !capture.calls[call].streams.empty();
        capture.calls[call].streams.push_back(s);
    };
    // By the SIP dialog that set up either end's receiving address.
    for (std::size_t s = 0; s < capture.streams.size(); ++s) {
        const capture::stream_key& key = capture.streams[s].stream->key;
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
        const std::size_t call = new_call("");
        join(call, s);
        for (std::size_t other = s + 1; other < capture.streams.size(); ++other) {
            if (capture.streams[other].call == 0 &&
                capture::is_reverse_direction(*capture.streams[s].stream, *capture.streams[other].stream)) {
                join(call, other);
                break;
            }
        }
    }
}

std::int64_t units_of(const capture::rtp_packet_record& packet)
{
    const std::size_t bytes = packet.cut ? packet.claimed : packet.payload.size();
    const capture::payload_layout layout = capture::layout_of_payload(bytes);
    const std::size_t frames = layout.valid ? layout.speech + (layout.sid ? 1 : 0) : bytes / 10;
    return static_cast<std::int64_t>(std::max<std::size_t>(frames, 1)) * capture::samples_per_frame;
}

// Timestamps rewritten from sequence numbers and payload sizes: each packet follows the one before
// it in sequence by that one's frames, a lost number by as many again.
void retime_by_sequence(capture::rtp_stream& stream)
{
    const capture::packet_order order = capture::order_packets(stream);
    std::int64_t position = 0;
    for (std::size_t k = 0; k < order.in_sequence.size(); ++k) {
        const std::size_t i = order.in_sequence[k];
        if (k > 0) {
            const std::size_t before = order.in_sequence[k - 1];
            position += (order.extended[i] - order.extended[before]) * units_of(stream.packets[before]);
        }
        stream.packets[i].timestamp = static_cast<std::uint32_t>(position);
    }
    std::map<std::int64_t, std::uint32_t> placed_at;
    for (const std::size_t i : order.in_sequence) placed_at[order.extended[i]] = stream.packets[i].timestamp;
    for (const std::size_t i : order.duplicates) stream.packets[i].timestamp = placed_at[order.extended[i]];
}

capture::placed_stream place(const capture::rtp_stream& stream)
{
    return capture::place_frames(stream, capture::order_packets(stream));
}

}  // namespace

capture_analysis analyse_capture(const capture::capture_contents& contents, const sdp_directory& sdp,
                                 const analysis_settings& settings)
{
    capture_analysis capture;
    capture.settings = settings;
    capture.origin_ns = origin_of(contents);
    capture.streams.resize(contents.table.streams.size());
    for (std::size_t i = 0; i < contents.table.streams.size(); ++i) {
        analysed_stream& s = capture.streams[i];
        s.index = i + 1;
        s.stream = &contents.table.streams[i];
        name_stream(s, sdp, settings);
        stream_settings stream_settings;
        stream_settings.origin_ns = capture.origin_ns;
        stream_settings.family = family_of(s.payload_name);
        stream_settings.playout = settings.playout;
        start_stream_analysis(s.analysis, stream_settings);
        for (const capture::rtp_packet_record& packet : s.stream->packets) observe(s.analysis, observed(packet));
        finish_stream_analysis(s.analysis);
        s.packet_ms = typical_packet_ms(s);
        s.by_sequence = settings.placement == placement_choice::sequence ||
                        (settings.placement == placement_choice::automatic && timestamp_fault_count(s.analysis) > 0);
    }
    group_calls(capture, sdp);
    return capture;
}

// The stream as the decode places it: retimed when placed by sequence, and with the late packets
// (for the heard side) left as damaged, so their frames are concealed in their places.
capture::rtp_stream stream_to_place(const capture_analysis& capture, const analysed_stream& s, bool heard)
{
    capture::rtp_stream copy = *s.stream;
    if (s.by_sequence) retime_by_sequence(copy);
    if (!heard) return copy;
    std::vector<std::uint64_t> late;
    stream_analysis rerun;
    start_stream_analysis(rerun, s.analysis.settings);
    rerun.late_numbers = &late;
    (void)capture;
    for (const capture::rtp_packet_record& packet : s.stream->packets) observe(rerun, observed(packet));
    const std::unordered_set<std::uint64_t> late_set(late.begin(), late.end());
    for (capture::rtp_packet_record& packet : copy.packets) {
        if (late_set.count(packet.number) == 0) continue;
        packet.claimed = packet.cut ? packet.claimed : packet.payload.size();
        packet.cut = true;
        packet.payload.clear();
    }
    return copy;
}

std::size_t stream_frame_count(const analysed_stream& stream)
{
    if (!stream.g729) return 0;
    capture::rtp_stream copy = *stream.stream;
    if (stream.by_sequence) retime_by_sequence(copy);
    return place(copy).frames.size();
}

bool decode_stream(const capture_analysis& capture, const analysed_stream& stream, const sample_sink& heard,
                   const sample_sink& delivered, stream_audio& audio)
{
    audio = stream_audio{};
    start_audio_summary(audio.heard);
    if (!stream.g729) return true;
    const capture::placed_stream as_delivered = place(stream_to_place(capture, stream, false));
    const capture::placed_stream as_heard = place(stream_to_place(capture, stream, true));
    audio.frames = as_delivered.frames.size();
    audio.t0 = static_cast<double>(as_delivered.start_ns - capture.origin_ns) / 1e9;
    frame_decoder heard_decoder;
    frame_decoder delivered_decoder;
    start_decoder(heard_decoder);
    start_decoder(delivered_decoder);
    std::array<std::int16_t, frame_length> samples{};
    for (std::size_t f = 0; f < audio.frames; ++f) {
        const coded_frame& sent = as_delivered.frames[f];
        const coded_frame& played = f < as_heard.frames.size() ? as_heard.frames[f] : coded_frame{};
        count_frame(audio.delivered_counts, sent);
        count_frame(audio.heard_counts, played);
        decode_next(delivered_decoder, sent, samples.data());
        if (delivered && !delivered(samples.data(), samples.size())) return false;
        decode_next(heard_decoder, played, samples.data());
        add_frame(audio.heard, played.kind, samples.data());
        if (heard && !heard(samples.data(), samples.size())) return false;
    }
    return true;
}

stream_score score_stream(const capture_analysis& capture, const analysed_stream& stream)
{
    stream_score score;
    score.inputs.ppl = effective_loss_percent(stream.analysis);
    score.inputs.burst_r = burst_ratio(stream.analysis);
    const double network = capture.settings.network_delay_ms.value_or(0.0);
    score.inputs.delay_ms = stream.packet_ms + look_ahead_ms + mean_depth_ms(stream.analysis.playout) + network;
    if (!capture.settings.network_delay_ms) {
        score.assumed.emplace_back("network delay 0 ms (no RTCP, no --network-delay)");
    }
    score.assumed.emplace_back("G.107 default terminals, room noise and echo losses");
    score.model = rate_call(score.inputs);
    return score;
}

}  // namespace g729::tools::analysis
