#include "tools/cli/capture_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/capture/capture_reader.h"
#include "tools/capture/capture_report.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/pcap_writer.h"
#include "tools/capture/rtp_packetizer.h"
#include "tools/capture/stereo_audio.h"
#include "tools/cli/exit_status.h"
#include "tools/cli/summary.h"
#include "tools/coding/library_coding.h"
#include "tools/media/byte_files.h"
#include "tools/media/whole_audio.h"

namespace g729::tools::capture {

namespace {

constexpr std::size_t max_event_lines = 20;
constexpr std::size_t max_choice_lines = 40;
constexpr std::int64_t max_side_offset_ns = 60000000000;
constexpr const char* default_source = "192.0.2.1:16384";
constexpr const char* default_destination = "192.0.2.2:16386";
constexpr std::uint32_t default_ssrc = 0x47373239;

void note(const options& opts, const std::string& text)
{
    if (!opts.quiet) {
        std::fputs(text.c_str(), stderr);
    }
}

bool load_capture(const options& opts, const std::string& path, capture_contents& contents)
{
    reader_options reader;
    reader.port = opts.capture.port;
    std::string error;
    if (!read_capture_file(path, reader, contents, error)) {
        fault(error);
        return false;
    }
    if (!contents.warning.empty()) {
        note(opts, "g729: " + path + ": " + contents.warning + "\n");
    }
    return true;
}

// The streams that decode takes: what --stream or --ssrc names, else the only G.729 stream, else
// the two directions of one call. Empty after printing why.
// What the refusal to choose lists: the streams to choose from, as many as a screen shows; a
// capture of a whole trunk can hold a hundred thousand.
std::string stream_choices(const options& opts, const std::string& path, const capture_contents& contents,
                           const std::vector<stream_summary>& streams)
{
    if (streams.empty() && opts.capture.port && contents.counts.other_port > 0) {
        return "; --port " + std::to_string(*opts.capture.port) + " left out all of its " +
               std::to_string(contents.counts.other_port) + " UDP packets";
    }
    if (streams.empty()) return "; it holds no RTP stream";
    if (streams.size() <= max_choice_lines) return "; its streams:\n" + format_stream_choices(streams);
    const std::vector<stream_summary> first(streams.begin(), streams.begin() + max_choice_lines);
    return "; its first " + std::to_string(max_choice_lines) + " streams of " + std::to_string(streams.size()) + ":\n" +
           format_stream_choices(first) + "  ... and " + std::to_string(streams.size() - max_choice_lines) +
           " more: 'g729 streams " + path + "' lists them all\n";
}

std::vector<const stream_summary*> choose_streams(const options& opts, const std::string& path,
                                                  const capture_contents& contents,
                                                  const std::vector<stream_summary>& streams)
{
    std::vector<const stream_summary*> chosen;
    auto refuse = [&](const std::string& why) {
        fault(path + ": " + why + stream_choices(opts, path, contents, streams));
        chosen.clear();
        return chosen;
    };
    if (opts.capture.stream) {
        if (*opts.capture.stream > streams.size())
            return refuse("there is no stream " + std::to_string(*opts.capture.stream));
        chosen.push_back(&streams[*opts.capture.stream - 1]);
        return chosen;
    }
    for (const stream_summary& s : streams) {
        if (opts.capture.ssrc ? s.stream->key.ssrc == *opts.capture.ssrc : s.g729) chosen.push_back(&s);
    }
    const std::string what = opts.capture.ssrc
                                 ? "stream of SSRC " + std::to_string(*opts.capture.ssrc)
                                 : "G.729 stream (payload type " + std::to_string(opts.capture.payload_type) + ")";
    if (chosen.empty()) return refuse("no " + what);
    if (chosen.size() == 1) return chosen;
    if (chosen.size() == 2 && is_reverse_direction(*chosen[0]->stream, *chosen[1]->stream)) return chosen;
    return refuse("more than one " + what + "; choose one with --stream N or --ssrc X");
}

struct decoded_stream {
    placed_stream placed;
    std::vector<std::int16_t> samples;
};

std::string describe_frames(const frame_counts& counts)
{
    return std::to_string(counts.total()) + " frames: " + std::to_string(counts.speech) + " speech, " +
           std::to_string(counts.sid) + " SID, " + std::to_string(counts.untransmitted) + " untransmitted, " +
           std::to_string(counts.missing) + " missing (concealed)";
}

// The summary lines of one decoded stream: what the network did to it, then its faults by packet.
std::string account_of(const stream_summary& s, const decoded_stream& decoded, const std::string& side)
{
    const stream_statistics& st = s.stats;
    const stream_key& key = s.stream->key;
    char ssrc[16];
    std::snprintf(ssrc, sizeof ssrc, "0x%08X", static_cast<unsigned>(key.ssrc));
    return "  stream " + std::to_string(s.index) + " (SSRC " + ssrc + ", " + format_endpoint(key.source) + " -> " +
           format_endpoint(key.destination) + side + "): " + std::to_string(st.packets) + " packets, " +
           std::to_string(st.lost) + " lost, " + std::to_string(st.duplicates) + " duplicated, " +
           std::to_string(st.reordered) + " reordered, " + std::to_string(st.malformed) + " malformed, " +
           std::to_string(st.cut) + " cut; " + describe_frames(count_frames(decoded.placed.frames)) + "\n" +
           format_stream_events(s, decoded.placed, max_event_lines);
}

// One stream as mono audio, two as a stereo file in which each side starts at its first packet's
// capture time, the earlier one at sample 0.
bool write_decoded(const std::string& output, const file_type& type, const std::vector<decoded_stream>& decoded,
                   std::string& error)
{
    if (decoded.size() == 1) {
        return write_audio(output, type, decoded[0].samples, error);
    }
    const std::int64_t origin = std::min(decoded[0].placed.start_ns, decoded[1].placed.start_ns);
    const std::int64_t apart = std::max(decoded[0].placed.start_ns, decoded[1].placed.start_ns) - origin;
    // Sides of one call start within moments of each other; hours apart would be hours of silence.
    if (apart > max_side_offset_ns) {
        error = output + ": the two directions start " + std::to_string(apart / 1000000000) +
                " s apart, too far for one call; decode each with --stream N";
        return false;
    }
    auto offset = [&](const decoded_stream& d) {
        return static_cast<std::size_t>(
            std::llround(static_cast<double>(d.placed.start_ns - origin) * (sample_rate / 1e9)));
    };
    return write_stereo_audio(
        output, type,
        interleave_channels(decoded[0].samples, offset(decoded[0]), decoded[1].samples, offset(decoded[1])), error);
}

void add_counts(frame_counts& total, const frame_counts& more)
{
    total.speech += more.speech;
    total.sid += more.sid;
    total.untransmitted += more.untransmitted;
    total.missing += more.missing;
}

}  // namespace

bool starts_like_capture(const std::string& path)
{
    // Only a regular file can be looked into without taking what a pipe would give the reader.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<std::uint8_t> head(4);
    const bool read = std::fread(head.data(), 1, head.size(), file) == head.size();
    std::fclose(file);
    return read && looks_like_capture(head);
}

int run_streams(const options& opts)
{
    if (opts.positional.size() != 1) return usage_error("streams takes one CAPTURE");
    capture_contents contents;
    if (!load_capture(opts, opts.positional[0], contents)) return exit_input_fault;
    const std::vector<stream_summary> streams = summarize_streams(contents, opts.capture.payload_type);
    if (streams.empty() && opts.capture.port && contents.counts.other_port > 0) {
        note(opts, "g729: " + opts.positional[0] + ":" +
                       stream_choices(opts, opts.positional[0], contents, streams).substr(1) + "\n");
    }
    const std::string text =
        opts.capture.json ? format_streams_json(contents, streams) : format_streams_text(contents, streams);
    return print_or_fail(text, "the stream list");
}

int run_capture_decode(const options& opts, const std::string& input, const std::string& output,
                       const file_type& out_type)
{
    capture_contents contents;
    if (!load_capture(opts, input, contents)) return exit_input_fault;
    const std::vector<stream_summary> streams = summarize_streams(contents, opts.capture.payload_type);
    const std::vector<const stream_summary*> chosen = choose_streams(opts, input, contents, streams);
    if (chosen.empty()) return exit_input_fault;

    run_summary summary;
    summary.title = "decode " + input + " -> " + output;
    std::string account;
    std::vector<decoded_stream> decoded(chosen.size());
    const double cpu_start = process_cpu_seconds();
    for (std::size_t c = 0; c < chosen.size(); ++c) {
        decoded[c].placed = place_frames(*chosen[c]->stream, order_packets(*chosen[c]->stream));
        std::vector<coded_frame>& frames = decoded[c].placed.frames;
        if (opts.loss && *opts.loss > 0.0) summary.lost += lose_frames(frames, *opts.loss, opts.seed);
        decoded[c].samples = decode_frames(frames);
        add_counts(summary.counts, count_frames(frames));
        account += account_of(*chosen[c], decoded[c], chosen.size() == 1 ? "" : c == 0 ? ", left" : ", right");
    }
    summary.stages.push_back({"decode", process_cpu_seconds() - cpu_start});

    std::string error;
    if (!write_decoded(output, out_type, decoded, error)) return fault(error);
    if (const std::string notes = format_capture_notes(contents); !notes.empty()) {
        note(opts, "g729: " + input + ": other packets: " + notes + "\n");
    }
    note(opts, account);
    note(opts, format_summary(summary));
    return exit_ok;
}

int run_capture_encode(const options& opts, const std::string& input, const std::string& output,
                       const file_type& in_type)
{
    if (lowercase(opts.out_format.empty() ? extension_of(output) : opts.out_format) == "pcapng") {
        return usage_error("encode writes classic pcap, which every capture tool reads; name OUTPUT .pcap");
    }
    endpoint source;
    endpoint destination;
    const std::string source_text = opts.capture.source.empty() ? default_source : opts.capture.source;
    const std::string destination_text =
        opts.capture.destination.empty() ? default_destination : opts.capture.destination;
    if (!parse_endpoint(source_text, source))
        return usage_error("--src takes ADDRESS:PORT (IPv4) or [ADDRESS]:PORT (IPv6)");
    if (!parse_endpoint(destination_text, destination)) {
        return usage_error("--dst takes ADDRESS:PORT (IPv4) or [ADDRESS]:PORT (IPv6)");
    }
    if (source.address.v6 != destination.address.v6)
        return usage_error("--src and --dst must both be IPv4 or both IPv6");
    std::vector<std::int16_t> samples;
    std::vector<std::string> notes;
    std::string error;
    if (!read_audio(input, in_type, samples, notes, error)) return fault(error);
    for (const std::string& text : notes) note(opts, "g729: " + input + ": " + text + "\n");
    if (const int zeros = pad_to_frames(samples); zeros > 0) {
        note(opts, "g729: " + input + ": padded the last frame with " + std::to_string(zeros) + " zero samples\n");
    }
    run_summary summary;
    summary.title = "encode " + input + " -> " + output;
    const double cpu_start = process_cpu_seconds();
    const std::vector<coded_frame> frames = encode_samples(samples, opts.dtx);
    summary.stages.push_back({"encode", process_cpu_seconds() - cpu_start});
    summary.counts = count_frames(frames);

    packetizer_options packing;
    packing.ptime_ms = opts.capture.ptime_ms;
    packing.payload_type = static_cast<std::uint8_t>(opts.capture.payload_type);
    packing.ssrc = opts.capture.ssrc.value_or(default_ssrc);
    packing.start_ns = std::llround(opts.capture.start_seconds * 1e9);
    packing.loss_percent = opts.loss.value_or(0.0);
    packing.seed = opts.seed;
    const packetized packets = packetize(frames, packing);
    // Times past the field's range would wrap mid-stream and run backwards: refuse them.
    if (!packets.packets.empty() && packets.packets.back().capture_ns / 1000000000 > max_capture_start_seconds) {
        return usage_error("--start: the last packet would be at " +
                           std::to_string(packets.packets.back().capture_ns / 1000000000) +
                           " s, past the last time a pcap file holds (" + std::to_string(max_capture_start_seconds) +
                           ", 2038-01-19 03:14:07 UTC); give an earlier --start");
    }
    const std::vector<std::uint8_t> file =
        format_pcap(packets.packets, {source, destination}, packing.payload_type, packing.ssrc);
    if (!write_file_atomically(output, file, error)) return fault(error);
    std::string account = "  " + std::to_string(packets.sent) + " RTP packets of " +
                          std::to_string(opts.capture.ptime_ms) + " ms, " + format_endpoint(source) + " -> " +
                          format_endpoint(destination) + "\n";
    if (!packets.lost.empty()) {
        account += "  " + std::to_string(packets.lost.size()) + " left out by --loss, sequence numbers";
        for (std::size_t i = 0; i < packets.lost.size() && i < max_event_lines; ++i) {
            account += " " + std::to_string(packets.lost[i]);
        }
        account += packets.lost.size() > max_event_lines ? " ...\n" : "\n";
    }
    note(opts, account);
    note(opts, format_summary(summary));
    return exit_ok;
}

}  // namespace g729::tools::capture
