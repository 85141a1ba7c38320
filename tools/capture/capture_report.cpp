#include "tools/capture/capture_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace g729::tools::capture {

namespace {

std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string printf_string(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string hex_ssrc(std::uint32_t ssrc)
{
    return printf_string("0x%08" PRIX32, ssrc);
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += printf_string("\\u%04x", c);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

double seconds_of(std::int64_t capture_ns)
{
    return static_cast<double>(capture_ns) / 1e9;
}

struct count_name {
    std::size_t capture_counts::*field;
    const char* name;
};

constexpr count_name skipped_counts[] = {
    {&capture_counts::rtcp, "rtcp"},
    {&capture_counts::not_ip, "not_ip"},
    {&capture_counts::not_udp, "not_udp"},
    {&capture_counts::not_rtp, "not_rtp"},
    {&capture_counts::other_port, "other_port"},
    {&capture_counts::truncated, "truncated"},
    {&capture_counts::malformed, "malformed"},
    {&capture_counts::cut, "cut_by_snap_length"},
    {&capture_counts::fragments, "ipv4_fragments"},
    {&capture_counts::reassembled, "reassembled"},
    {&capture_counts::unreassembled, "unreassembled_fragments"},
    {&capture_counts::ipv6_fragments, "ipv6_fragments_not_reassembled"},
};

std::string describe_event(const stream_event& event)
{
    switch (event.kind) {
        case event_kind::lost:
            return printf_string(
                "lost %zu packet%s (sequence %u%s) between packets %" PRIu64 " and %" PRIu64 ": %zu frames concealed",
                event.count, event.count == 1 ? "" : "s", event.first_sequence,
                event.count == 1 ? ""
                                 : printf_string("-%u", static_cast<unsigned>(static_cast<std::uint16_t>(
                                                            event.first_sequence + event.count - 1)))
                                       .c_str(),
                event.after, event.packet, event.frames);
        case event_kind::malformed:
            return printf_string("malformed payload of %zu bytes in packet %" PRIu64 ": %zu frames concealed",
                                 event.count, event.packet, event.frames);
        case event_kind::cut:
            return printf_string("packet %" PRIu64
                                 " cut by the snap length (%zu payload bytes sent): %zu frames concealed",
                                 event.packet, event.count, event.frames);
        case event_kind::duplicate:
            return printf_string("packet %" PRIu64 " is a duplicate: dropped", event.packet);
        case event_kind::jump:
            return printf_string("timestamp jump of %.3f s at packet %" PRIu64 ": closed up, not filled", event.seconds,
                                 event.packet);
        case event_kind::out_of_place:
            return printf_string("packet %" PRIu64
                                 " falls before the stream's start or on frames already filled: dropped",
                                 event.packet);
    }
    return "";
}

}  // namespace

std::string format_capture_time(std::int64_t capture_ns)
{
    std::int64_t seconds = capture_ns / 1000000000;
    std::int64_t rest = capture_ns % 1000000000;
    if (rest < 0) {
        rest += 1000000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &parts);
    return printf_string("%s.%06" PRId64, date, rest / 1000);
}

std::string format_capture_notes(const capture_counts& counts)
{
    std::string notes;
    for (const count_name& count : skipped_counts) {
        const std::size_t value = counts.*count.field;
        if (value != 0) {
            notes += (notes.empty() ? "" : ", ") + std::to_string(value) + " " + count.name;
        }
    }
    return notes;
}

placement_mode placement_of(const stream_state& state, std::optional<placement_mode> chosen)
{
    if (chosen) return *chosen;
    return timestamp_faults(state.tracker.stats) == 0 ? placement_mode::timestamp : placement_mode::sequence;
}

std::string format_timestamp_faults(const stream_state& state)
{
    const stream_statistics& st = state.tracker.stats;
    if (timestamp_faults(st) == 0) return "";
    return printf_string(
        "stream %zu: its timestamps contradict its sequence numbers and payload sizes in %zu of %zu "
        "steps (%zu frozen, %zu backwards, %zu shorter than the payload) from packet %" PRIu64,
        state.index, timestamp_faults(st), st.timestamp_steps, st.frozen, st.backwards, st.short_steps, st.first_fault);
}

std::string format_streams_text(const capture_scan& scan)
{
    const capture_counts& counts = scan.result.counts;
    std::string text =
        printf_string("%zu packets, %zu RTP in %zu streams\n", counts.packets, counts.rtp, scan.streams.size());
    if (const std::string notes = format_capture_notes(counts); !notes.empty()) {
        text += "other packets: " + notes + "\n";
    }
    if (!scan.result.stopped.empty()) {
        text += "stopped: " + scan.result.stopped + "\n";
    }
    if (scan.beyond_streams != 0) {
        text += printf_string("%zu RTP packets of streams beyond the first %zu were counted, not followed\n",
                              scan.beyond_streams, max_streams);
    }
    if (scan.streams.empty()) {
        return text;
    }
    text += printf_string("%-3s %-10s %-22s %-22s %3s %-10s %7s %7s %5s %5s %4s %5s %5s %5s %-26s %-26s %9s\n", "#",
                          "SSRC", "source", "destination", "PT", "codec", "packets", "speech", "SID", "lost", "dup",
                          "reord", "bad", "ts", "first", "last", "jitter_ms");
    for (const stream_state& s : scan.streams) {
        const stream_key& key = s.key;
        const stream_statistics& st = s.tracker.stats;
        const bool g729 = s.tracker.codec == payload_codec::g729;
        const std::string codec = std::string(g729 ? "*" : "") + payload_type_name(key.payload_type);
        text += printf_string(
            "%-3zu %-10s %-22s %-22s %3u %-10s %7zu %7s %5s %5zu %4zu %5zu %5zu %5zu %-26s %-26s %9.3f\n", s.index,
            hex_ssrc(key.ssrc).c_str(), format_endpoint(key.source).c_str(), format_endpoint(key.destination).c_str(),
            key.payload_type, codec.c_str(), st.packets, g729 ? std::to_string(st.speech_frames).c_str() : "-",
            g729 ? std::to_string(st.sid_frames).c_str() : "-", st.lost, st.duplicates, st.reordered,
            st.malformed + st.cut, timestamp_faults(st), format_capture_time(st.first_ns).c_str(),
            format_capture_time(st.last_ns).c_str(), st.jitter / 8.0);
    }
    text +=
        "codec: * marks the streams decoded as G.729 (by payload type); bad: malformed or cut payloads; ts: "
        "timestamps that contradict the sequence numbers\n";
    for (const stream_state& s : scan.streams) {
        if (const std::string faults = format_timestamp_faults(s); !faults.empty()) {
            text += faults + ": decode places it by sequence number and payload size\n";
        }
    }
    return text;
}

std::string format_streams_json(const capture_scan& scan)
{
    const capture_counts& counts = scan.result.counts;
    std::string json = printf_string("{\"linktype\": %d, \"packets\": %zu, \"rtp\": %zu, \"other\": {",
                                     scan.result.linktype, counts.packets, counts.rtp);
    bool first = true;
    for (const count_name& count : skipped_counts) {
        json += printf_string("%s\"%s\": %zu", first ? "" : ", ", count.name, counts.*count.field);
        first = false;
    }
    json += printf_string("}, \"beyond_streams\": %zu", scan.beyond_streams);
    json += ", \"stopped\": " + (scan.result.stopped.empty() ? std::string("null") : json_string(scan.result.stopped));
    json += ", \"streams\": [";
    for (const stream_state& s : scan.streams) {
        const stream_key& key = s.key;
        const stream_statistics& st = s.tracker.stats;
        json += printf_string(
            "%s\n  {\"index\": %zu, \"ssrc\": %" PRIu32
            ", \"ssrc_hex\": \"%s\", \"source\": %s, \"destination\": %s, "
            "\"payload_type\": %u, \"payload_name\": \"%s\", \"g729\": %s, \"packets\": %zu, \"speech_frames\": %zu, "
            "\"sid_frames\": %zu, \"lost\": %zu, \"duplicates\": %zu, \"reordered\": %zu, \"malformed\": %zu, "
            "\"cut\": %zu, \"first_time\": %.9f, \"last_time\": %.9f, \"jitter_ms\": %.6f, ",
            s.index == 1 ? "" : ",", s.index, key.ssrc, hex_ssrc(key.ssrc).c_str(),
            json_string(format_endpoint(key.source)).c_str(), json_string(format_endpoint(key.destination)).c_str(),
            key.payload_type, payload_type_name(key.payload_type),
            s.tracker.codec == payload_codec::g729 ? "true" : "false", st.packets, st.speech_frames, st.sid_frames,
            st.lost, st.duplicates, st.reordered, st.malformed, st.cut, seconds_of(st.first_ns), seconds_of(st.last_ns),
            st.jitter / 8.0);
        json += printf_string(
            "\"timestamp_faults\": {\"frozen\": %zu, \"backwards\": %zu, \"short\": %zu, \"steps\": "
            "%zu, \"first_packet\": %" PRIu64 "}, \"placement\": \"%s\"}",
            st.frozen, st.backwards, st.short_steps, st.timestamp_steps, st.first_fault,
            placement_of(s, std::nullopt) == placement_mode::timestamp ? "timestamp" : "sequence");
    }
    json += scan.streams.empty() ? "]}\n" : "\n]}\n";
    return json;
}

std::string format_stream_choice(const stream_state& s)
{
    const stream_key& key = s.key;
    return printf_string("  --stream %zu  SSRC %s  %s -> %s  PT %u (%s)  %zu packets%s\n", s.index,
                         hex_ssrc(key.ssrc).c_str(), format_endpoint(key.source).c_str(),
                         format_endpoint(key.destination).c_str(), key.payload_type,
                         payload_type_name(key.payload_type), s.tracker.stats.packets,
                         s.tracker.codec == payload_codec::g729 ? "" : "  (not G.729 by payload type)");
}

std::string format_stream_events(std::size_t index, const frame_placer& placer, std::size_t max_lines)
{
    std::string text;
    std::size_t shown = 0;
    for (const stream_event& event : placer.events) {
        if (shown == max_lines) break;
        text += printf_string("  stream %zu: %s\n", index, describe_event(event).c_str());
        ++shown;
    }
    if (placer.event_count > shown) {
        text += printf_string("  stream %zu: ... and %zu more\n", index, placer.event_count - shown);
    }
    return text;
}

}  // namespace g729::tools::capture
