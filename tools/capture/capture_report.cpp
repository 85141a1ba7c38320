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

std::vector<stream_summary> summarize_streams(const capture_contents& contents, int g729_payload_type)
{
    std::vector<stream_summary> summaries;
    for (std::size_t i = 0; i < contents.table.streams.size(); ++i) {
        const rtp_stream& stream = contents.table.streams[i];
        stream_summary summary;
        summary.index = i + 1;
        summary.stream = &stream;
        summary.stats = compute_statistics(stream, order_packets(stream));
        summary.g729 = stream.key.payload_type == g729_payload_type;
        summaries.push_back(summary);
    }
    return summaries;
}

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

std::string format_capture_notes(const capture_contents& contents)
{
    std::string notes;
    for (const count_name& count : skipped_counts) {
        const std::size_t value = contents.counts.*count.field;
        if (value != 0) {
            notes += (notes.empty() ? "" : ", ") + std::to_string(value) + " " + count.name;
        }
    }
    return notes;
}

std::string format_streams_text(const capture_contents& contents, const std::vector<stream_summary>& streams)
{
    std::string text = printf_string("%zu packets, %zu RTP in %zu streams\n", contents.counts.packets,
                                     contents.counts.rtp, streams.size());
    if (const std::string notes = format_capture_notes(contents); !notes.empty()) {
        text += "other packets: " + notes + "\n";
    }
    if (!contents.warning.empty()) {
        text += "warning: " + contents.warning + "\n";
    }
    if (streams.empty()) {
        return text;
    }
    text += printf_string("%-3s %-10s %-22s %-22s %3s %1s %7s %7s %5s %5s %4s %5s %5s %-26s %-26s %9s\n", "#", "SSRC",
                          "source", "destination", "PT", "G", "packets", "speech", "SID", "lost", "dup", "reord", "bad",
                          "first", "last", "jitter_ms");
    for (const stream_summary& s : streams) {
        const stream_key& key = s.stream->key;
        text += printf_string("%-3zu %-10s %-22s %-22s %3u %1s %7zu %7zu %5zu %5zu %4zu %5zu %5zu %-26s %-26s %9.3f\n",
                              s.index, hex_ssrc(key.ssrc).c_str(), format_endpoint(key.source).c_str(),
                              format_endpoint(key.destination).c_str(), key.payload_type, s.g729 ? "*" : "",
                              s.stats.packets, s.stats.speech_frames, s.stats.sid_frames, s.stats.lost,
                              s.stats.duplicates, s.stats.reordered, s.stats.malformed + s.stats.cut,
                              format_capture_time(s.stats.first_ns).c_str(),
                              format_capture_time(s.stats.last_ns).c_str(), s.stats.jitter / 8.0);
    }
    text += "G: * marks the streams decoded as G.729 (by payload type); bad: malformed or cut payloads\n";
    return text;
}

std::string format_streams_json(const capture_contents& contents, const std::vector<stream_summary>& streams)
{
    std::string json = printf_string("{\"linktype\": %d, \"packets\": %zu, \"rtp\": %zu, \"other\": {",
                                     contents.linktype, contents.counts.packets, contents.counts.rtp);
    bool first = true;
    for (const count_name& count : skipped_counts) {
        json += printf_string("%s\"%s\": %zu", first ? "" : ", ", count.name, contents.counts.*count.field);
        first = false;
    }
    json += "}, \"warning\": " + (contents.warning.empty() ? std::string("null") : json_string(contents.warning));
    json += ", \"streams\": [";
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const stream_summary& s = streams[i];
        const stream_key& key = s.stream->key;
        json += printf_string(
            "%s\n  {\"index\": %zu, \"ssrc\": %" PRIu32
            ", \"ssrc_hex\": \"%s\", \"source\": %s, \"destination\": %s, "
            "\"payload_type\": %u, \"g729\": %s, \"packets\": %zu, \"speech_frames\": %zu, \"sid_frames\": %zu, "
            "\"lost\": %zu, \"duplicates\": %zu, \"reordered\": %zu, \"malformed\": %zu, \"cut\": %zu, "
            "\"first_time\": %.9f, \"last_time\": %.9f, \"jitter_ms\": %.6f}",
            i == 0 ? "" : ",", s.index, key.ssrc, hex_ssrc(key.ssrc).c_str(),
            json_string(format_endpoint(key.source)).c_str(), json_string(format_endpoint(key.destination)).c_str(),
            key.payload_type, s.g729 ? "true" : "false", s.stats.packets, s.stats.speech_frames, s.stats.sid_frames,
            s.stats.lost, s.stats.duplicates, s.stats.reordered, s.stats.malformed, s.stats.cut,
            seconds_of(s.stats.first_ns), seconds_of(s.stats.last_ns), s.stats.jitter / 8.0);
    }
    json += streams.empty() ? "]}\n" : "\n]}\n";
    return json;
}

std::string format_stream_choices(const std::vector<stream_summary>& streams)
{
    std::string text;
    for (const stream_summary& s : streams) {
        const stream_key& key = s.stream->key;
        text += printf_string("  --stream %zu  SSRC %s  %s -> %s  PT %u  %zu packets%s\n", s.index,
                              hex_ssrc(key.ssrc).c_str(), format_endpoint(key.source).c_str(),
                              format_endpoint(key.destination).c_str(), key.payload_type, s.stats.packets,
                              s.g729 ? "" : "  (not G.729 by payload type)");
    }
    return text;
}

std::string format_stream_events(const stream_summary& summary, const placed_stream& placed, std::size_t max_lines)
{
    std::string text;
    std::size_t shown = 0;
    for (const stream_event& event : placed.events) {
        if (shown == max_lines) {
            text += printf_string("  stream %zu: ... and %zu more\n", summary.index, placed.events.size() - shown);
            break;
        }
        text += printf_string("  stream %zu: %s\n", summary.index, describe_event(event).c_str());
        ++shown;
    }
    return text;
}

}  // namespace g729::tools::capture
