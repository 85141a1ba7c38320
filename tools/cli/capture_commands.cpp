#include "tools/cli/capture_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/capture/capture_input.h"
#include "tools/capture/capture_reader.h"
#include "tools/capture/capture_report.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/payload_types.h"
#include "tools/capture/pcap_writer.h"
#include "tools/capture/rtp_packetizer.h"
#include "tools/capture/stereo_audio.h"
#include "tools/capture/stream_scan.h"
#include "tools/cli/exit_status.h"
#include "tools/cli/summary.h"
#include "tools/coding/library_coding.h"
#include "tools/media/audio_reader.h"
#include "tools/media/audio_writer.h"
#include "tools/media/byte_files.h"

namespace g729::tools::capture {

namespace {

constexpr std::size_t max_event_lines = 20;
constexpr std::int64_t max_side_offset_ns = 60000000000;
constexpr const char* default_source = "192.0.2.1:16384";
constexpr const char* default_destination = "192.0.2.2:16386";
constexpr std::uint32_t default_ssrc = 0x47373239;
constexpr std::size_t piece_samples = 4096;

void note(const options& opts, const std::string& text)
{
    if (!opts.quiet) {
        std::fputs(text.c_str(), stderr);
    }
}

reader_options reader_options_of(const options& opts)
{
    reader_options reader;
    reader.port = opts.capture.port;
    return reader;
}

// The first pass: every stream's statistics. A capture corrupt midway is a fault unless
// --keep-partial asks for what came before the fault.
bool scan_input(const options& opts, const std::string& path, capture_input& input, capture_scan& scan)
{
    std::string error;
    if (!open_capture_input(input, path, error)) {
        fault(error);
        return false;
    }
    if (!scan_capture(input.stream, reader_options_of(opts), opts.capture.payload_type, scan, {}, error)) {
        fault(path + ": " + error);
        return false;
    }
    if (!scan.result.stopped.empty()) {
        if (!opts.capture.keep_partial) {
            fault(path + ": " + scan.result.stopped + " (--keep-partial keeps what was read)");
            return false;
        }
        note(opts, "g729: " + path + ": " + scan.result.stopped + ": kept (--keep-partial)\n");
    }
    return true;
}

std::string stream_list(const capture_scan& scan)
{
    std::string text;
    for (const stream_state& s : scan.streams) text += format_stream_choice(s);
    return text;
}

// The streams that decode takes: what --stream or --ssrc names, else the only G.729 stream, else
// the two directions of one call. Empty after printing why.
std::vector<const stream_state*> choose_streams(const options& opts, const std::string& path, const capture_scan& scan)
{
    std::vector<const stream_state*> chosen;
    auto refuse = [&](const std::string& why) {
        fault(
            path + ": " + why +
            (scan.streams.empty() ? std::string("; it holds no RTP stream") : "; its streams:\n" + stream_list(scan)));
        chosen.clear();
        return chosen;
    };
    if (opts.capture.stream) {
        const stream_state* named = stream_by_index(scan, *opts.capture.stream);
        if (named == nullptr) return refuse("there is no stream " + std::to_string(*opts.capture.stream));
        chosen.push_back(named);
    } else {
        for (const stream_state& s : scan.streams) {
            if (opts.capture.ssrc ? s.key.ssrc == *opts.capture.ssrc : s.tracker.codec == payload_codec::g729) {
                chosen.push_back(&s);
            }
        }
        const std::string what = opts.capture.ssrc
                                     ? "stream of SSRC " + std::to_string(*opts.capture.ssrc)
                                     : "G.729 stream (payload type " + std::to_string(opts.capture.payload_type) + ")";
        if (chosen.empty()) return refuse("no " + what);
        const bool one_call =
            chosen.size() == 1 || (chosen.size() == 2 && is_reverse_direction(chosen[0]->key, chosen[1]->key));
        if (!one_call) return refuse("more than one " + what + "; choose one with --stream N or --ssrc X");
    }
    for (const stream_state* s : chosen) {
        if (s->tracker.codec != payload_codec::g729) {
            const std::uint8_t type = s->key.payload_type;
            return refuse("stream " + std::to_string(s->index) + " carries payload type " + std::to_string(type) +
                          " (" + payload_type_name(type) + "), not G.729: decode takes G.729 streams only (if it " +
                          "is G.729 under another number, give --payload-type " + std::to_string(type) + ")");
        }
    }
    return chosen;
}

// One chosen stream on its way from packets to samples.
struct stream_decode {
    const stream_state* state = nullptr;
    frame_placer placer;
    frame_decoder decoder;
    frame_loss loss;  // each side loses frames from the same seed, as a file of its frames would
    frame_counts counts;
    std::vector<std::int16_t> piece;  // samples not yet written
    call_side side;                   // stereo: where the samples go
};

struct decode_run {
    const options& opts;
    std::string output;
    std::vector<stream_decode> streams;
    audio_writer writer;  // mono: written as frames come
    bool mono = true;
    bool lossy = false;
    std::size_t lost = 0;
    std::string error;  // the first write failure; later frames are dropped
};

bool flush_piece(decode_run& run, stream_decode& d)
{
    if (d.piece.empty() || !run.error.empty()) return run.error.empty();
    std::string error;
    const bool ok = run.mono ? write_audio_samples(run.writer, d.piece.data(), d.piece.size(), error)
                             : append_call_side(d.side, d.piece.data(), d.piece.size(), error);
    d.piece.clear();
    if (!ok) run.error = (run.mono ? run.output + ": " : std::string()) + error;
    return ok;
}

void take_frame(decode_run& run, stream_decode& d, coded_frame frame)
{
    if (!run.error.empty()) return;
    if (run.lossy && apply_loss(d.loss, frame)) ++run.lost;
    count_frame(d.counts, frame);
    const std::size_t at = d.piece.size();
    d.piece.resize(at + frame_length);
    decode_next(d.decoder, frame, d.piece.data() + at);
    if (d.piece.size() >= piece_samples) flush_piece(run, d);
}

std::string describe_frames(const frame_counts& counts)
{
    return std::to_string(counts.total()) + " frames: " + std::to_string(counts.speech) + " speech, " +
           std::to_string(counts.sid) + " SID, " + std::to_string(counts.untransmitted) + " untransmitted, " +
           std::to_string(counts.missing) + " missing (concealed)";
}

// The summary lines of one decoded stream: what the network did to it, how it was placed, then
// its faults by packet.
std::string account_of(const stream_decode& d, const std::string& side)
{
    const stream_state& s = *d.state;
    const stream_statistics& st = s.tracker.stats;
    char ssrc[16];
    std::snprintf(ssrc, sizeof ssrc, "0x%08X", static_cast<unsigned>(s.key.ssrc));
    std::string text = "  stream " + std::to_string(s.index) + " (SSRC " + ssrc + ", " + format_endpoint(s.key.source) +
                       " -> " + format_endpoint(s.key.destination) + side + "): " + std::to_string(st.packets) +
                       " packets, " + std::to_string(st.lost) + " lost, " + std::to_string(st.duplicates) +
                       " duplicated, " + std::to_string(st.reordered) + " reordered, " + std::to_string(st.malformed) +
                       " malformed, " + std::to_string(st.cut) + " cut; " + describe_frames(d.counts) + "\n";
    const std::string faults = format_timestamp_faults(s);
    if (!faults.empty() || d.placer.mode == placement_mode::sequence) {
        text += "  " + (faults.empty() ? "stream " + std::to_string(s.index) : faults) + ": placed by " +
                (d.placer.mode == placement_mode::sequence ? "sequence number and payload size" : "timestamp") + "\n";
    }
    return text + format_stream_events(s.index, d.placer, max_event_lines);
}

std::optional<placement_mode> chosen_placement(const options& opts)
{
    switch (opts.capture.placement) {
        case capture_settings::placement::timestamp:
            return placement_mode::timestamp;
        case capture_settings::placement::sequence:
            return placement_mode::sequence;
        case capture_settings::placement::automatic:
            break;
    }
    return std::nullopt;
}

// The second pass: the chosen streams' packets through their placers and decoders.
bool decode_pass(decode_run& run, capture_input& input)
{
    std::string error;
    if (!rewind_capture_input(input, error)) {
        run.error = error;
        return false;
    }
    std::map<stream_key, stream_decode*> by_key;
    for (stream_decode& d : run.streams) by_key[d.state->key] = &d;
    const packet_sink sink = [&](const rtp_packet_view& packet) {
        const auto it = by_key.find(packet.key);
        if (it == by_key.end()) return;
        stream_decode& d = *it->second;
        place_packet(d.placer, packet, [&](const coded_frame& frame) { take_frame(run, d, frame); });
    };
    capture_result result;
    if (!read_capture_packets(input.stream, reader_options_of(run.opts), sink, result, error)) {
        run.error = error;
        return false;
    }
    for (stream_decode& d : run.streams) {
        finish_placer(d.placer, [&](const coded_frame& frame) { take_frame(run, d, frame); });
        flush_piece(run, d);
    }
    return run.error.empty();
}

void add_counts(frame_counts& total, const frame_counts& more)
{
    total.speech += more.speech;
    total.sid += more.sid;
    total.untransmitted += more.untransmitted;
    total.missing += more.missing;
}

// Each side starts at its first packet's capture time, the earlier one at sample 0.
bool write_stereo(decode_run& run, const std::string& output, const file_type& type)
{
    stream_decode& left = run.streams[0];
    stream_decode& right = run.streams[1];
    const std::int64_t origin = std::min(left.placer.start_ns, right.placer.start_ns);
    const std::int64_t apart = std::max(left.placer.start_ns, right.placer.start_ns) - origin;
    // Sides of one call start within moments of each other; hours apart would be hours of silence.
    if (apart > max_side_offset_ns) {
        run.error = output + ": the two directions start " + std::to_string(apart / 1000000000) +
                    " s apart, too far for one call; decode each with --stream N";
        return false;
    }
    for (stream_decode* d : {&left, &right}) {
        d->side.offset = static_cast<std::size_t>(
            std::llround(static_cast<double>(d->placer.start_ns - origin) * (sample_rate / 1e9)));
    }
    writer_settings settings;
    settings.channels = 2;
    std::string error;
    if (!open_audio_writer(run.writer, output, type, settings, error)) {
        run.error = output + ": " + error;
        return false;
    }
    if (!write_call_sides(run.writer, left.side, right.side, error) || !finish_audio_writer(run.writer, error)) {
        abandon_audio_writer(run.writer);
        run.error = output + ": " + error;
        return false;
    }
    return true;
}

bool run_decode(decode_run& run, capture_input& input, const std::string& output, const file_type& type)
{
    std::string error;
    if (run.mono) {
        if (!open_audio_writer(run.writer, output, type, {}, error)) {
            run.error = output + ": " + error;
            return false;
        }
    } else {
        for (stream_decode& d : run.streams) {
            if (!open_call_side(d.side, error)) {
                run.error = error;
                return false;
            }
        }
    }
    if (!decode_pass(run, input)) {
        if (run.mono) abandon_audio_writer(run.writer);
        return false;
    }
    if (run.mono) {
        if (!finish_audio_writer(run.writer, error)) {
            run.error = output + ": " + error;
            return false;
        }
        return true;
    }
    return write_stereo(run, output, type);
}

// Encode to a capture, a piece at a time: audio in, frames coded, packets written as each closes.
struct capture_encode {
    const options* opts = nullptr;
    udp_flow flow;
    packetizer_options packing;
    rtp_packetizer packetizer;
    frame_encoder encoder;
    frame_counts counts;
    output_file out;
    std::vector<std::uint8_t> record;  // the pcap record being written
    std::uint16_t identification = 1;
    double cpu_seconds = 0.0;
    std::string error;  // the first failure
};

void write_packet(capture_encode& run, const rtp_packet_out& packet)
{
    if (!run.error.empty()) return;
    run.record.clear();
    append_pcap_record(run.record, packet.capture_ns,
                       format_udp_frame(run.flow, format_rtp(packet, run.packing.payload_type, run.packing.ssrc),
                                        run.identification++));
    std::string error;
    if (!write_output(run.out, run.record.data(), run.record.size(), error)) run.error = error;
}

void encode_frame(capture_encode& run, const std::int16_t* samples)
{
    const coded_frame frame = encode_next(run.encoder, samples);
    count_frame(run.counts, frame);
    packetize_frame(run.packetizer, frame, [&](const rtp_packet_out& packet) { write_packet(run, packet); });
}

bool encode_to_capture(capture_encode& run, const std::string& input, const file_type& in_type,
                       const std::string& output)
{
    audio_reader reader;
    std::string error;
    if (!open_audio_reader(reader, input, in_type, reader_settings{}, error)) {
        run.error = input + ": " + error;
        return false;
    }
    if (!open_output(run.out, output, error)) {
        close_audio_reader(reader);
        run.error = output + ": " + error;
        return false;
    }
    const std::vector<std::uint8_t> header = pcap_file_header(linktype_ethernet, 65535);
    if (!write_output(run.out, header.data(), header.size(), error)) run.error = output + ": " + error;
    start_encoder(run.encoder, run.opts->dtx);
    start_packetizer(run.packetizer, run.packing);
    const double cpu_start = process_cpu_seconds();
    std::vector<std::int16_t> frame;  // samples of the frame being filled
    std::int16_t piece[piece_samples];
    while (run.error.empty()) {
        std::size_t got = 0;
        if (!read_audio_samples(reader, piece, piece_samples, got, error)) {
            run.error = input + ": " + error;
            break;
        }
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            frame.push_back(piece[i]);
            if (frame.size() == static_cast<std::size_t>(frame_length)) {
                encode_frame(run, frame.data());
                frame.clear();
            }
        }
    }
    if (run.error.empty() && !frame.empty()) {
        note(*run.opts, "g729: " + input + ": padded the last frame with " +
                            std::to_string(frame_length - static_cast<int>(frame.size())) + " zero samples\n");
        frame.resize(frame_length, 0);
        encode_frame(run, frame.data());
    }
    finish_packetizer(run.packetizer, [&](const rtp_packet_out& packet) { write_packet(run, packet); });
    run.cpu_seconds = process_cpu_seconds() - cpu_start;
    for (const std::string& text : reader_notes(reader)) {
        // The assumed rate of a headerless file is the raw format's promise, not news.
        if (text.rfind("headerless", 0) != 0) note(*run.opts, "g729: " + input + ": " + text + "\n");
    }
    close_audio_reader(reader);
    if (!run.error.empty()) {
        abandon_output(run.out);
        return false;
    }
    if (!commit_output(run.out, error)) {
        run.error = output + ": " + error;
        return false;
    }
    return true;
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
    capture_input input;
    capture_scan scan;
    const bool read = scan_input(opts, opts.positional[0], input, scan);
    close_capture_input(input);
    if (!read) return exit_input_fault;
    const std::string text = opts.capture.json ? format_streams_json(scan) : format_streams_text(scan);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? exit_ok : exit_input_fault;
}

int run_capture_decode(const options& opts, const std::string& input_path, const std::string& output,
                       const file_type& out_type)
{
    capture_input input;
    capture_scan scan;
    if (!scan_input(opts, input_path, input, scan)) {
        close_capture_input(input);
        return exit_input_fault;
    }
    const std::vector<const stream_state*> chosen = choose_streams(opts, input_path, scan);
    if (chosen.empty()) {
        close_capture_input(input);
        return exit_input_fault;
    }

    decode_run run{opts, output, std::vector<stream_decode>(chosen.size()), {}, chosen.size() == 1, false, 0, {}};
    run.lossy = opts.loss && *opts.loss > 0.0;
    for (std::size_t c = 0; c < chosen.size(); ++c) {
        stream_decode& d = run.streams[c];
        d.state = chosen[c];
        start_placer(d.placer, placement_of(*chosen[c], chosen_placement(opts)));
        start_decoder(d.decoder);
        if (run.lossy) start_loss(d.loss, *opts.loss, opts.seed);
    }
    const double cpu_start = process_cpu_seconds();
    const bool decoded = run_decode(run, input, output, out_type);
    close_capture_input(input);
    for (stream_decode& d : run.streams) close_call_side(d.side);
    if (!decoded) return fault(run.error);

    run_summary summary;
    summary.title = "decode " + input_path + " -> " + output;
    summary.lost = run.lost;
    summary.stages.push_back({"decode", process_cpu_seconds() - cpu_start});
    std::string account;
    for (std::size_t c = 0; c < run.streams.size(); ++c) {
        add_counts(summary.counts, run.streams[c].counts);
        account += account_of(run.streams[c], run.streams.size() == 1 ? "" : c == 0 ? ", left" : ", right");
    }
    if (const std::string notes = format_capture_notes(scan.result.counts); !notes.empty()) {
        note(opts, "g729: " + input_path + ": other packets: " + notes + "\n");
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
    packetizer_options packing;
    packing.ptime_ms = opts.capture.ptime_ms;
    packing.payload_type = static_cast<std::uint8_t>(opts.capture.payload_type);
    packing.ssrc = opts.capture.ssrc.value_or(default_ssrc);
    packing.start_ns = std::llround(opts.capture.start_seconds * 1e9);
    packing.loss_percent = opts.loss.value_or(0.0);
    packing.seed = opts.seed;
    capture_encode run;
    run.opts = &opts;
    run.flow = {source, destination};
    run.packing = packing;
    if (!encode_to_capture(run, input, in_type, output)) return fault(run.error);

    run_summary summary;
    summary.title = "encode " + input + " -> " + output;
    summary.stages.push_back({"encode", run.cpu_seconds});
    summary.counts = run.counts;
    const rtp_packetizer& p = run.packetizer;
    std::string account = "  " + std::to_string(p.sent) + " RTP packets of " + std::to_string(opts.capture.ptime_ms) +
                          " ms, " + format_endpoint(source) + " -> " + format_endpoint(destination) + "\n";
    if (p.lost > 0) {
        account += "  " + std::to_string(p.lost) + " left out by --loss, sequence numbers";
        for (const std::uint16_t sequence : p.first_lost) account += " " + std::to_string(sequence);
        account += p.lost > p.first_lost.size() ? " ...\n" : "\n";
    }
    note(opts, account);
    note(opts, format_summary(summary));
    return exit_ok;
}

}  // namespace g729::tools::capture
