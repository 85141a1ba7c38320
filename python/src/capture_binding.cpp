// capture_binding.cpp: a capture is scanned once when opened (its streams' statistics) and read again
// for each question asked of one stream, as the tool reads it twice: memory follows the streams and
// the answer, never the capture's length. Every pass runs without the interpreter lock.
#include "capture_binding.h"

#include <g729/g729.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_binding.h"
#include "library_errors.h"
#include "tools/analysis/call_analysis.h"
#include "tools/analysis/report_document.h"
#include "tools/capture/capture_input.h"
#include "tools/capture/capture_report.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/stream_scan.h"
#include "tools/coding/library_coding.h"

namespace g729py {

namespace py = pybind11;
namespace tools = g729::tools;
namespace capture = g729::tools::capture;
namespace analysis = g729::tools::analysis;

namespace {

// A capture and its streams as the first pass found them; read-only afterwards, so any thread may ask.
struct CaptureObject {
    std::string path;
    capture::reader_options reader;
    int payload_type = 18;
    capture::capture_scan scan;
};

// Reads the capture from its start, handing every RTP packet to sink. False with a message naming the
// file when it cannot be read.
bool read_packets(const CaptureObject &capture, const capture::packet_sink &sink, std::string &error)
{
    capture::capture_input input;
    if (!capture::open_capture_input(input, capture.path, error)) return false;
    capture::capture_result result;
    const bool read = capture::read_capture_packets(input.stream, capture.reader, sink, result, error);
    capture::close_capture_input(input);
    if (!read) error = capture.path + ": " + error;
    return read;
}

std::unique_ptr<CaptureObject> open_capture(const std::string &path, std::optional<int> port, int payload_type,
                                            bool keep_partial)
{
    if (port && (*port < 0 || *port > 65535)) throw py::value_error("port must be 0..65535");
    if (payload_type < 0 || payload_type > 127) throw py::value_error("payload_type must be 0..127");
    auto object = std::make_unique<CaptureObject>();
    object->path = path;
    if (port) object->reader.port = static_cast<std::uint16_t>(*port);
    object->payload_type = payload_type;
    std::string error;
    bool read = false;
    {
        py::gil_scoped_release unlocked;
        capture::capture_input input;
        read = capture::open_capture_input(input, path, error);
        if (read) {
            read = capture::scan_capture(input.stream, object->reader, payload_type, object->scan, {}, error);
            if (!read) error = path + ": " + error;
            capture::close_capture_input(input);
        }
    }
    if (!read) raise_file_error(error);
    if (!object->scan.result.stopped.empty() && !keep_partial) {
        raise_file_error(path + ": " + object->scan.result.stopped + " (keep_partial=True keeps what came before)");
    }
    return object;
}

const capture::stream_state &stream_at(const CaptureObject &capture, std::int64_t index)
{
    const capture::stream_state *state =
        index < 1 ? nullptr : capture::stream_by_index(capture.scan, static_cast<std::size_t>(index));
    if (state == nullptr) {
        throw py::index_error("no stream " + std::to_string(index) + ": the capture has " +
                              std::to_string(capture.scan.streams.size()) + " (numbered from 1)");
    }
    return *state;
}

bool same_stream(const capture::stream_key &a, const capture::stream_key &b)
{
    return !(a < b) && !(b < a);
}

// One stream's packets, in arrival order, through the placer `g729 decode` uses for it.
struct placed_pass {
    capture::frame_placer placer;
    std::string error;
    bool read = false;
};

void place_stream(const CaptureObject &capture, const capture::stream_state &state, placed_pass &pass,
                  const capture::frame_sink &sink)
{
    capture::start_placer(pass.placer, capture::placement_of(state, std::nullopt));
    pass.read = read_packets(
        capture,
        [&](const capture::rtp_packet_view &packet) {
            if (same_stream(packet.key, state.key)) capture::place_packet(pass.placer, packet, sink);
        },
        pass.error);
    if (pass.read) capture::finish_placer(pass.placer, sink);
}

const char *event_name(capture::event_kind kind)
{
    switch (kind) {
        case capture::event_kind::lost:
            return "lost";
        case capture::event_kind::malformed:
            return "malformed";
        case capture::event_kind::cut:
            return "cut";
        case capture::event_kind::duplicate:
            return "duplicate";
        case capture::event_kind::jump:
            return "jump";
        case capture::event_kind::out_of_place:
            return "out_of_place";
    }
    return "unknown";
}

py::dict event_dict(const capture::stream_event &event)
{
    py::dict dict;
    dict["kind"] = event_name(event.kind);
    dict["packet"] = event.packet;
    dict["after"] = event.after;
    dict["first_sequence"] = event.first_sequence;
    dict["count"] = event.count;
    dict["frames"] = event.frames;
    dict["seconds"] = event.seconds;
    return dict;
}

// (frames, start_ns, events, events counted): the events list keeps the placer's first ones.
py::tuple placed_frames(const CaptureObject &capture, std::int64_t index)
{
    const capture::stream_state &state = stream_at(capture, index);
    placed_pass pass;
    std::vector<tools::coded_frame> frames;
    {
        py::gil_scoped_release unlocked;
        place_stream(capture, state, pass, [&](const tools::coded_frame &frame) { frames.push_back(frame); });
    }
    if (!pass.read) raise_file_error(pass.error);
    py::list list(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) list[i] = frame_object(frames[i]);
    py::list events;
    for (const capture::stream_event &event : pass.placer.events) events.append(event_dict(event));
    return py::make_tuple(list, pass.placer.start_ns, events, pass.placer.event_count);
}

// (samples, start_ns): the stream decoded as `g729 decode --stream N` decodes it.
py::tuple decode_stream(const CaptureObject &capture, std::int64_t index)
{
    const capture::stream_state &state = stream_at(capture, index);
    placed_pass pass;
    std::vector<std::int16_t> samples;
    {
        py::gil_scoped_release unlocked;
        tools::frame_decoder decoder;
        tools::start_decoder(decoder);
        place_stream(capture, state, pass, [&](const tools::coded_frame &frame) {
            const std::size_t at = samples.size();
            samples.resize(at + G729_FRAME_SAMPLES);
            tools::decode_next(decoder, frame, samples.data() + at);
        });
    }
    if (!pass.read) raise_file_error(pass.error);
    py::array_t<std::int16_t> array(static_cast<py::ssize_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), array.mutable_data());
    return py::make_tuple(array, pass.placer.start_ns);
}

// The stream's packets in arrival order, a numpy array per field, with the jitter estimate after each
// (RFC 3550, in ms) as the stream's own tracker keeps it.
py::dict stream_packets(const CaptureObject &capture, std::int64_t index)
{
    const capture::stream_state &state = stream_at(capture, index);
    struct row {
        std::uint64_t number;
        std::int64_t capture_ns;
        std::uint16_t sequence;
        std::uint32_t timestamp;
        bool marker;
        std::int64_t payload_bytes;
        bool cut;
        double jitter_ms;
    };
    std::vector<row> rows;
    std::string error;
    bool read = false;
    {
        py::gil_scoped_release unlocked;
        capture::stream_tracker tracker;
        capture::start_tracker(tracker, state.tracker.codec);
        read = read_packets(
            capture,
            [&](const capture::rtp_packet_view &packet) {
                if (!same_stream(packet.key, state.key)) return;
                (void)capture::track_packet(tracker, packet);
                rows.push_back({packet.number, packet.capture_ns, packet.sequence, packet.timestamp, packet.marker,
                                static_cast<std::int64_t>(packet.cut ? packet.claimed : packet.payload.size),
                                packet.cut, tracker.stats.jitter / 8.0});
            },
            error);
    }
    if (!read) raise_file_error(error);
    const auto count = static_cast<py::ssize_t>(rows.size());
    py::array_t<std::uint64_t> number(count);
    py::array_t<std::int64_t> capture_ns(count);
    py::array_t<std::uint16_t> sequence(count);
    py::array_t<std::uint32_t> timestamp(count);
    py::array_t<bool> marker(count);
    py::array_t<std::int64_t> payload_bytes(count);
    py::array_t<bool> cut(count);
    py::array_t<double> jitter_ms(count);
    for (py::ssize_t i = 0; i < count; ++i) {
        const row &r = rows[static_cast<std::size_t>(i)];
        number.mutable_at(i) = r.number;
        capture_ns.mutable_at(i) = r.capture_ns;
        sequence.mutable_at(i) = r.sequence;
        timestamp.mutable_at(i) = r.timestamp;
        marker.mutable_at(i) = r.marker;
        payload_bytes.mutable_at(i) = r.payload_bytes;
        cut.mutable_at(i) = r.cut;
        jitter_ms.mutable_at(i) = r.jitter_ms;
    }
    py::dict packets;
    packets["number"] = number;
    packets["capture_ns"] = capture_ns;
    packets["sequence"] = sequence;
    packets["timestamp"] = timestamp;
    packets["marker"] = marker;
    packets["payload_bytes"] = payload_bytes;
    packets["cut"] = cut;
    packets["jitter_ms"] = jitter_ms;
    return packets;
}

// ---- the call analysis ----------------------------------------------------------------------------

analysis::analysis_settings settings_of(const CaptureObject &capture, const std::string &buffer, double buffer_ms,
                                        std::optional<double> network_delay_ms, const std::string &placement,
                                        bool payload_type_given)
{
    analysis::analysis_settings settings;
    if (buffer != "adaptive" && buffer != "fixed") throw py::value_error("buffer is 'adaptive' or 'fixed'");
    settings.playout.mode = buffer == "fixed" ? analysis::playout_mode::fixed : analysis::playout_mode::adaptive;
    if (!(buffer_ms >= 0.0 && buffer_ms <= 2000.0)) throw py::value_error("buffer_ms must be from 0 to 2000");
    settings.playout.initial_ms = buffer_ms;
    if (network_delay_ms && !(*network_delay_ms >= 0.0 && *network_delay_ms <= 10000.0)) {
        throw py::value_error("network_delay_ms must be in [0, 10000]");
    }
    settings.network_delay_ms = network_delay_ms;
    if (placement == "auto") {
        settings.placement = analysis::placement_choice::automatic;
    } else if (placement == "timestamp") {
        settings.placement = analysis::placement_choice::timestamp;
    } else if (placement == "sequence") {
        settings.placement = analysis::placement_choice::sequence;
    } else {
        throw py::value_error("placement is 'auto', 'timestamp' or 'sequence'");
    }
    settings.reader = capture.reader;
    if (payload_type_given) settings.g729_payload_type = capture.payload_type;
    return settings;
}

// (document JSON, {index: heard samples}, {index: delivered samples}): what `g729 report --json`
// writes, the players' file names left null, and each G.729 direction's audio.
py::tuple analyse(const CaptureObject &capture, const std::string &buffer, double buffer_ms,
                  std::optional<double> network_delay_ms, const std::string &placement, bool payload_type_given)
{
    const analysis::analysis_settings settings =
        settings_of(capture, buffer, buffer_ms, network_delay_ms, placement, payload_type_given);
    analysis::capture_analysis result;
    std::vector<std::vector<std::int16_t>> heard;
    std::vector<std::vector<std::int16_t>> delivered;
    std::vector<analysis::stream_audio> audio;
    std::string document;
    std::string error;
    bool done = false;
    {
        py::gil_scoped_release unlocked;
        capture::capture_input input;
        done = capture::open_capture_input(input, capture.path, error) &&
               analysis::analyse_capture(input.stream, settings, result, error);
        if (done) {
            heard.resize(result.streams.size());
            delivered.resize(result.streams.size());
            std::map<std::size_t, std::size_t> position;
            for (std::size_t i = 0; i < result.streams.size(); ++i) position[result.streams[i].index] = i;
            const auto collect = [](std::vector<std::int16_t> &to) {
                return [&to](const std::int16_t *samples, std::size_t count) {
                    to.insert(to.end(), samples, samples + count);
                    return true;
                };
            };
            const auto sinks_of = [&](const analysis::analysed_stream &s) {
                const std::size_t i = position[s.index];
                return analysis::stream_sinks{collect(heard[i]), collect(delivered[i])};
            };
            done = capture::rewind_capture_input(input, error) &&
                   analysis::decode_streams(input.stream, result, sinks_of, audio, error);
        }
        capture::close_capture_input(input);
        if (done) {
            std::vector<analysis::stream_output> outputs(result.streams.size());
            for (std::size_t i = 0; i < result.streams.size() && i < audio.size(); ++i) {
                const analysis::analysed_stream &s = result.streams[i];
                if (s.g729 && s.analysis.packets > 0) outputs[i].audio = &audio[i];
            }
            analysis::report_header header;
            header.tool = std::string("g729 ") + g729_version_string();
            header.capture = capture.path;
            header.generated_utc = g729::tools::analysis::current_utc();
            document = analysis::format_report_json(header, result, outputs);
        }
    }
    if (!done) raise_file_error(capture.path, error);
    py::dict heard_by_index;
    py::dict delivered_by_index;
    for (std::size_t i = 0; i < result.streams.size(); ++i) {
        if (heard[i].empty() && delivered[i].empty()) continue;
        const std::size_t index = result.streams[i].index;
        for (auto [from, to] : {std::pair{&heard[i], &heard_by_index}, std::pair{&delivered[i], &delivered_by_index}}) {
            py::array_t<std::int16_t> array(static_cast<py::ssize_t>(from->size()));
            std::copy(from->begin(), from->end(), array.mutable_data());
            (*to)[py::int_(index)] = array;
        }
    }
    return py::make_tuple(document, heard_by_index, delivered_by_index);
}

}  // namespace

void add_captures(py::module_ &module)
{
    py::class_<CaptureObject>(module, "_Capture")
        .def_property_readonly("stream_count", [](const CaptureObject &c) { return c.scan.streams.size(); })
        .def("streams_json", [](const CaptureObject &c) { return capture::format_streams_json(c.scan); })
        .def("placed_frames", &placed_frames, py::arg("index"))
        .def("decode", &decode_stream, py::arg("index"))
        .def("packets", &stream_packets, py::arg("index"))
        .def("analyse", &analyse, py::arg("buffer"), py::arg("buffer_ms"), py::arg("network_delay_ms"),
             py::arg("placement"), py::arg("payload_type_given"));
    module.def("_open_capture", &open_capture, py::arg("path"), py::arg("port") = py::none(),
               py::arg("payload_type") = 18, py::arg("keep_partial") = false);
}

}  // namespace g729py
