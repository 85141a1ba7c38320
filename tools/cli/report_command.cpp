#include "tools/cli/report_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tools/analysis/call_analysis.h"
#include "tools/analysis/report_document.h"
#include "tools/capture/capture_input.h"
#include "tools/cli/exit_status.h"
#include "tools/media/audio_writer.h"
#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"
#include "tools/report/html_page.h"

namespace g729::tools::capture {

namespace {

using namespace g729::tools::analysis;

// A direction shorter than this goes into the page itself; longer ones are files beside it.
constexpr double embed_seconds = 60.0;

void note(const options& opts, const std::string& text)
{
    if (!opts.quiet) std::fputs(text.c_str(), stderr);
}

analysis_settings settings_of(const options& opts)
{
    analysis_settings settings;
    settings.playout.mode = opts.report.fixed_buffer ? playout_mode::fixed : playout_mode::adaptive;
    settings.playout.initial_ms = opts.report.buffer_ms;
    settings.network_delay_ms = opts.report.network_delay_ms;
    settings.placement = opts.capture.placement == capture_settings::placement::timestamp ? placement_choice::timestamp
                         : opts.capture.placement == capture_settings::placement::sequence
                             ? placement_choice::sequence
                             : placement_choice::automatic;
    settings.reader.port = opts.capture.port;
    for (const std::string& given : opts.given) {
        if (given == "--payload-type") settings.g729_payload_type = opts.capture.payload_type;
    }
    return settings;
}

// "dir/call.html" -> "dir/call"; the audio files are named after it.
std::string stem_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 8 kHz 16-bit WAV, whole (samples interleaved when stereo), for a data: URI.
std::vector<std::uint8_t> wav_bytes(const std::vector<std::int16_t>& samples, int channels = 1)
{
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + data);
    for (const char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
    put_le(out, 36 + data, 4);
    for (const char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(channels), 2);
    put_le(out, sample_rate, 4);
    put_le(out, static_cast<std::uint32_t>(sample_rate * 2 * channels), 4);
    put_le(out, static_cast<std::uint32_t>(2 * channels), 2);
    put_le(out, 16, 2);
    for (const char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    put_le(out, data, 4);
    for (const std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

std::string data_uri(const std::vector<std::int16_t>& samples, int channels = 1)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::vector<std::uint8_t> bytes = wav_bytes(samples, channels);
    std::string out = "data:audio/wav;base64,";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t triple = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                     (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                     (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[triple & 63] : '=';
    }
    return out;
}

// Where one side's samples go: memory for a short direction, a WAV file written under a temporary
// name for a long one.
struct audio_destination {
    bool to_file = false;
    std::string path;
    std::vector<std::int16_t> samples;
    std::unique_ptr<audio_writer> writer;
    std::string error;
};

bool open_destination(audio_destination& d, std::string& error)
{
    if (!d.to_file) return true;
    d.writer = std::make_unique<audio_writer>();
    const std::optional<file_type> wav = file_type_from_name("wav");
    return open_audio_writer(*d.writer, d.path, *wav, {}, error);
}

sample_sink sink_of(audio_destination& d)
{
    return [&d](const std::int16_t* samples, std::size_t count) {
        if (!d.to_file) {
            d.samples.insert(d.samples.end(), samples, samples + count);
            return true;
        }
        return write_audio_samples(*d.writer, samples, count, d.error);
    };
}

// Two sides as one stereo signal, each from its own start in samples; the shorter filled with silence.
std::vector<std::int16_t> interleave(const std::vector<std::int16_t>& left, std::size_t left_offset,
                                     const std::vector<std::int16_t>& right, std::size_t right_offset)
{
    const std::size_t length = std::max(left.size() + left_offset, right.size() + right_offset);
    std::vector<std::int16_t> out(2 * length, 0);
    for (std::size_t n = 0; n < left.size(); ++n) out[2 * (n + left_offset)] = left[n];
    for (std::size_t n = 0; n < right.size(); ++n) out[2 * (n + right_offset) + 1] = right[n];
    return out;
}

// The files written so far, removed again when a later step fails.
struct written_files {
    std::vector<std::string> paths;
    bool kept = false;

    ~written_files()
    {
        if (kept) return;
        for (const std::string& path : paths) ::unlink(path.c_str());
    }
};

std::string score_line(const capture_analysis& capture, const analysed_stream& s)
{
    const stream_analysis& a = s.analysis;
    char text[320];
    std::snprintf(text, sizeof text,
                  "  stream %zu (%s, %s): %zu packets, %zu lost (%.2f%%), %zu late, jitter mean %.2f max %.2f ms",
                  s.index, s.payload_name.empty() ? "unnamed payload" : s.payload_name.c_str(),
                  s.second ? "B->A" : "A->B", a.packets, lost_packets(a), loss_percent(a),
                  static_cast<std::size_t>(a.playout.late), a.jitter_ms.mean.mean(), a.jitter_ms.max);
    std::string line = text;
    if (timestamp_fault_count(a) > 0) {
        line += std::string(", timestamps ") + timestamp_fault_name(stream_timestamp_fault(a)) + " (placed by " +
                (s.by_sequence ? "sequence" : "timestamp") + ")";
    }
    if (s.g729 && a.packets > 0) {
        const stream_score score = score_stream(capture, s);
        std::snprintf(text, sizeof text, "; R %.1f, MOS %.2f", score.model.r, score.model.mos);
        line += text;
    }
    return line + "\n";
}

}  // namespace

int run_report(const options& opts)
{
    if (opts.positional.size() != 2) return usage_error("report takes CAPTURE OUT.html");
    const std::string& input = opts.positional[0];
    const std::string& page_path = opts.positional[1];
    if (is_standard_stream(page_path)) return usage_error("report writes a page beside its audio: name OUT.html");
    if (output_is_input(input, page_path) ||
        (!opts.report.json_path.empty() && output_is_input(input, opts.report.json_path))) {
        return usage_error("the report would overwrite its capture " + input);
    }

    capture_input in;
    std::string error;
    if (!open_capture_input(in, input, error)) return fault(error);
    struct input_closer {
        capture_input& in;
        ~input_closer()
        {
            close_capture_input(in);
        }
    } closer{in};
    capture_analysis capture;
    if (!analyse_capture(in.stream, settings_of(opts), capture, error)) return fault(input + ": " + error);
    if (!capture.result.stopped.empty()) {
        if (!opts.capture.keep_partial) {
            return fault(input + ": " + capture.result.stopped + " (--keep-partial keeps them)");
        }
        note(opts, "g729: " + input + ": " + capture.result.stopped + ": kept (--keep-partial)\n");
    }
    if (capture.streams.empty()) return fault(input + ": holds no RTP stream to report on");
    if (capture.unanalysed_packets > 0) {
        note(opts, "g729: " + input + ": only the first " + std::to_string(max_analysed_streams) +
                       " streams are reported; " + std::to_string(capture.unanalysed_packets) +
                       " packets of later ones are not\n");
    }

    // Each G.729 direction's audio: inside the page when short, else files beside it, written under
    // temporary names and renamed only once the whole decode went well.
    const std::string stem = stem_of(page_path);
    std::vector<audio_destination> heard(capture.streams.size());
    std::vector<audio_destination> delivered(capture.streams.size());
    auto abandon_all = [&] {
        for (std::size_t i = 0; i < capture.streams.size(); ++i) {
            if (heard[i].writer) abandon_audio_writer(*heard[i].writer);
            if (delivered[i].writer) abandon_audio_writer(*delivered[i].writer);
        }
    };
    for (std::size_t i = 0; i < capture.streams.size(); ++i) {
        const analysed_stream& s = capture.streams[i];
        if (!s.g729 || s.analysis.packets == 0) continue;
        const bool long_call = stream_seconds(s) >= embed_seconds;
        const std::string prefix = stem + ".s" + std::to_string(s.index);
        heard[i].to_file = delivered[i].to_file = long_call;
        heard[i].path = prefix + ".heard.wav";
        delivered[i].path = prefix + ".delivered.wav";
        if (!open_destination(heard[i], error) || !open_destination(delivered[i], error)) {
            abandon_all();
            return fault(error);
        }
    }
    std::vector<stream_audio> audio;
    const auto sinks_of = [&](const analysed_stream& s) {
        return stream_sinks{sink_of(heard[s.index - 1]), sink_of(delivered[s.index - 1])};
    };
    if (!rewind_capture_input(in, error) || !decode_streams(in.stream, capture, sinks_of, audio, error)) {
        abandon_all();
        return fault(input + ": " + error);
    }
    written_files written;
    std::vector<stream_output> outputs(capture.streams.size());
    for (std::size_t i = 0; i < capture.streams.size(); ++i) {
        const analysed_stream& s = capture.streams[i];
        if (!s.g729 || s.analysis.packets == 0) continue;
        outputs[i].audio = &audio[i];
        if (heard[i].to_file) {
            for (audio_destination* d : {&heard[i], &delivered[i]}) {
                if (!finish_audio_writer(*d->writer, error)) {
                    d->writer.reset();
                    abandon_all();
                    return fault(error);
                }
                d->writer.reset();
                written.paths.push_back(d->path);
            }
            outputs[i].heard = base_name(heard[i].path);
            outputs[i].delivered = base_name(delivered[i].path);
        } else {
            outputs[i].heard = data_uri(heard[i].samples);
            outputs[i].delivered = data_uri(delivered[i].samples);
        }
    }

    // A call's two directions, both short enough to be inside the page, also as one stereo file: the
    // conversation as each side heard it, aligned on capture time.
    std::vector<call_output> calls(capture.calls.size());
    for (const analysed_call& call : capture.calls) {
        if (call.streams.size() != 2) continue;
        const std::size_t a = call.streams[0];
        const std::size_t b = call.streams[1];
        if (outputs[a].audio == nullptr || outputs[b].audio == nullptr || heard[a].to_file || heard[b].to_file) {
            continue;
        }
        const double origin = std::min(audio[a].t0, audio[b].t0);
        const auto offset = [&](std::size_t s) {
            return static_cast<std::size_t>(std::llround((audio[s].t0 - origin) * sample_rate));
        };
        if (offset(a) > embed_seconds * sample_rate || offset(b) > embed_seconds * sample_rate) continue;
        calls[call.id - 1].heard = data_uri(interleave(heard[a].samples, offset(a), heard[b].samples, offset(b)), 2);
        calls[call.id - 1].delivered =
            data_uri(interleave(delivered[a].samples, offset(a), delivered[b].samples, offset(b)), 2);
    }

    report_header header;
    header.tool = std::string("g729 ") + G729_TOOL_VERSION;
    header.capture = input;
    header.generated_utc = analysis::current_utc();
    const std::string document = format_report_json(header, capture, outputs, calls);
    if (!opts.report.json_path.empty()) {
        if (!write_file_atomically(opts.report.json_path, std::vector<std::uint8_t>(document.begin(), document.end()),
                                   error)) {
            return fault(error);
        }
        if (!is_standard_stream(opts.report.json_path)) written.paths.push_back(opts.report.json_path);
    }
    const std::string page = ::g729::tools::report::report_page_html(document);
    if (!write_file_atomically(page_path, std::vector<std::uint8_t>(page.begin(), page.end()), error)) {
        return fault(error);
    }
    written.kept = true;

    std::string account = "report " + input + " -> " + page_path + "\n";
    for (const analysed_stream& s : capture.streams) account += score_line(capture, s);
    note(opts, account);
    return exit_ok;
}

}  // namespace g729::tools::capture
