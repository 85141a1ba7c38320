// file_binding.cpp: files and captures through the tool's own libraries, so that what Python reads,
// writes and decodes is what `g729` reads, writes and decodes. Failures are g729.FileError (an
// OSError) with the library's message, which names the file.
#include "file_binding.h"

#include <g729/g729.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/capture/capture_reader.h"
#include "tools/capture/capture_report.h"
#include "tools/capture/frame_placement.h"
#include "tools/media/coded_frame.h"
#include "tools/media/file_types.h"
#include "tools/media/frame_files.h"
#include "tools/media/whole_audio.h"

namespace g729py {

namespace py = pybind11;
namespace tools = g729::tools;
namespace capture = g729::tools::capture;

namespace {

PyObject *file_error_type = nullptr;  // kept for the interpreter's life, as g729.Error is

[[noreturn]] void raise_file_error(const std::string &message)
{
    PyErr_SetString(file_error_type, message.c_str());
    throw py::error_already_set();
}

// The frame readers and writers name the frame and offset; the file is named here.
[[noreturn]] void raise_file_error(const std::string &path, const std::string &message)
{
    if (message.compare(0, path.size(), path) == 0) raise_file_error(message);
    raise_file_error(path + ": " + message);
}

tools::file_type type_of(const std::string &path, const std::string &format)
{
    const std::string name = format.empty() ? tools::extension_of(path) : format;
    const std::optional<tools::file_type> type = tools::file_type_from_name(name);
    if (!type) raise_file_error(path + ": unknown file type '" + name + "'; name it with format=");
    return *type;
}

py::array_t<std::int16_t> as_array(const std::vector<std::int16_t> &samples)
{
    py::array_t<std::int16_t> array(static_cast<py::ssize_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), array.mutable_data());
    return array;
}

// ---- audio files ----------------------------------------------------------------------------------

py::tuple read_audio(const std::string &path, const std::string &format)
{
    const tools::file_type type = type_of(path, format);
    std::vector<std::int16_t> samples;
    std::vector<std::string> notes;
    std::string error;
    bool read = false;
    {
        py::gil_scoped_release unlocked;
        read = tools::read_audio(path, type, samples, notes, error);
    }
    if (!read) raise_file_error(error);
    return py::make_tuple(as_array(samples), notes);
}

void write_audio(const std::string &path, const py::array_t<std::int16_t, py::array::c_style> &samples,
                 const std::string &format)
{
    const tools::file_type type = type_of(path, format);
    if (samples.ndim() != 1) throw py::value_error("write_audio takes one channel: a one-dimensional array");
    const std::vector<std::int16_t> copy(samples.data(), samples.data() + samples.size());
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release unlocked;
        written = tools::write_audio(path, type, copy, error);
    }
    if (!written) raise_file_error(error);
}

// ---- frame files: a frame is bytes of 10 or 2, b"" when not transmitted, None when missing ---------

py::object frame_object(const tools::coded_frame &frame)
{
    switch (frame.kind) {
        case tools::frame_kind::speech:
        case tools::frame_kind::sid:
            return py::bytes(reinterpret_cast<const char *>(frame.bytes.data()),
                             static_cast<std::size_t>(tools::payload_length(frame)));
        case tools::frame_kind::untransmitted:
            return py::bytes();
        case tools::frame_kind::missing:
            break;
    }
    return py::none();
}

tools::coded_frame frame_of(py::handle item, std::size_t index)
{
    tools::coded_frame frame;
    if (item.is_none()) return frame;  // missing
    if (!py::isinstance<py::bytes>(item) && !py::isinstance<py::bytearray>(item)) {
        throw py::type_error("frame " + std::to_string(index) + " must be bytes or None");
    }
    const std::string bytes = py::bytes(py::reinterpret_borrow<py::object>(item));
    switch (bytes.size()) {
        case 0:
            frame.kind = tools::frame_kind::untransmitted;
            break;
        case G729_SID_FRAME_BYTES:
            frame.kind = tools::frame_kind::sid;
            break;
        case G729_SPEECH_FRAME_BYTES:
            frame.kind = tools::frame_kind::speech;
            break;
        default:
            throw py::value_error("frame " + std::to_string(index) + " has " + std::to_string(bytes.size()) +
                                  " bytes; a frame has 10, 2 or none");
    }
    std::copy(bytes.begin(), bytes.end(), frame.bytes.begin());
    return frame;
}

py::list read_frames(const std::string &path, const std::string &format)
{
    const tools::file_type type = type_of(path, format);
    if (type.format != tools::file_format::bit && type.format != tools::file_format::g729) {
        raise_file_error(path + ": frames are read from .bit or .g729 files");
    }
    std::vector<tools::coded_frame> frames;
    std::string error;
    bool read = true;
    {
        py::gil_scoped_release unlocked;
        tools::frame_reader reader;
        read = tools::open_frame_reader(reader, path, type.format, error);
        for (bool got = read; read && got;) {
            tools::coded_frame frame;
            read = tools::read_frame(reader, frame, got, error);
            if (read && got) frames.push_back(frame);
        }
        tools::close_frame_reader(reader);
    }
    if (!read) raise_file_error(path, error);
    py::list list(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) list[i] = frame_object(frames[i]);
    return list;
}

void write_frames(const std::string &path, const py::iterable &items, const std::string &format)
{
    const tools::file_type type = type_of(path, format);
    if (type.format != tools::file_format::bit && type.format != tools::file_format::g729) {
        raise_file_error(path + ": frames are written to .bit or .g729 files");
    }
    std::vector<tools::coded_frame> frames;
    for (py::handle item : items) frames.push_back(frame_of(item, frames.size()));
    std::string error;
    bool written = true;
    {
        py::gil_scoped_release unlocked;
        tools::frame_writer writer;
        written = tools::open_frame_writer(writer, path, type.format, error);
        for (std::size_t i = 0; written && i < frames.size(); ++i)
            written = tools::write_frame(writer, frames[i], error);
        if (written) {
            written = tools::finish_frame_writer(writer, error);
        } else {
            tools::abandon_frame_writer(writer);
        }
    }
    if (!written) raise_file_error(path, error);
}

// ---- captures -----------------------------------------------------------------------------------------

// A capture read whole, with its streams summarised; read-only once made, so any thread may place or
// decode its streams.
struct CaptureObject {
    capture::capture_contents contents;
    std::vector<capture::stream_summary> streams;
};

std::unique_ptr<CaptureObject> read_capture(const std::string &path, std::optional<int> port, int payload_type)
{
    if (port && (*port < 0 || *port > 65535)) throw py::value_error("port must be 0..65535");
    if (payload_type < 0 || payload_type > 127) throw py::value_error("payload_type must be 0..127");
    auto object = std::make_unique<CaptureObject>();
    capture::reader_options options;
    if (port) options.port = static_cast<std::uint16_t>(*port);
    std::string error;
    bool read = false;
    {
        py::gil_scoped_release unlocked;
        read = capture::read_capture_file(path, options, object->contents, error);
        if (read) object->streams = capture::summarize_streams(object->contents, payload_type);
    }
    if (!read) raise_file_error(error);
    return object;
}

const capture::rtp_stream &stream_at(const CaptureObject &capture, std::int64_t index)
{
    if (index < 1 || static_cast<std::size_t>(index) > capture.streams.size()) {
        throw py::index_error("no stream " + std::to_string(index) + ": the capture has " +
                              std::to_string(capture.streams.size()) + " (numbered from 1)");
    }
    return *capture.streams[static_cast<std::size_t>(index - 1)].stream;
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

// The stream's frames placed by RTP timestamp, as `g729 decode` places them: (frames, start_ns, events).
py::tuple placed_frames(const CaptureObject &capture, std::int64_t index)
{
    const capture::rtp_stream &stream = stream_at(capture, index);
    capture::placed_stream placed;
    {
        py::gil_scoped_release unlocked;
        placed = capture::place_frames(stream, capture::order_packets(stream));
    }
    py::list frames(placed.frames.size());
    for (std::size_t i = 0; i < placed.frames.size(); ++i) frames[i] = frame_object(placed.frames[i]);
    py::list events;
    for (const capture::stream_event &event : placed.events) events.append(event_dict(event));
    return py::make_tuple(frames, placed.start_ns, events);
}

// The stream's packets in arrival order, a numpy array per field.
py::dict stream_packets(const CaptureObject &capture, std::int64_t index)
{
    const capture::rtp_stream &stream = stream_at(capture, index);
    const auto count = static_cast<py::ssize_t>(stream.packets.size());
    py::array_t<std::uint64_t> number(count);
    py::array_t<std::int64_t> capture_ns(count);
    py::array_t<std::uint16_t> sequence(count);
    py::array_t<std::uint32_t> timestamp(count);
    py::array_t<bool> marker(count);
    py::array_t<std::int64_t> payload_bytes(count);
    py::array_t<bool> cut(count);
    for (py::ssize_t i = 0; i < count; ++i) {
        const capture::rtp_packet_record &packet = stream.packets[static_cast<std::size_t>(i)];
        number.mutable_at(i) = packet.number;
        capture_ns.mutable_at(i) = packet.capture_ns;
        sequence.mutable_at(i) = packet.sequence;
        timestamp.mutable_at(i) = packet.timestamp;
        marker.mutable_at(i) = packet.marker;
        payload_bytes.mutable_at(i) = static_cast<std::int64_t>(packet.cut ? packet.claimed : packet.payload.size());
        cut.mutable_at(i) = packet.cut;
    }
    py::dict packets;
    packets["number"] = number;
    packets["capture_ns"] = capture_ns;
    packets["sequence"] = sequence;
    packets["timestamp"] = timestamp;
    packets["marker"] = marker;
    packets["payload_bytes"] = payload_bytes;
    packets["cut"] = cut;
    return packets;
}

// The jitter estimate after each packet: (capture_ns, jitter in ms) as numpy arrays.
py::tuple stream_jitter(const CaptureObject &capture, std::int64_t index)
{
    const capture::rtp_stream &stream = stream_at(capture, index);
    const std::vector<capture::jitter_point> series = capture::jitter_series(stream, capture::order_packets(stream));
    const auto count = static_cast<py::ssize_t>(series.size());
    py::array_t<std::int64_t> capture_ns(count);
    py::array_t<double> jitter_ms(count);
    for (py::ssize_t i = 0; i < count; ++i) {
        const capture::jitter_point &point = series[static_cast<std::size_t>(i)];
        capture_ns.mutable_at(i) = stream.packets[point.packet].capture_ns;
        jitter_ms.mutable_at(i) = point.jitter / 8.0;  // 8 timestamp units a millisecond
    }
    return py::make_tuple(capture_ns, jitter_ms);
}

// The stream decoded whole with a decoder of its own: (samples, start_ns).
py::tuple decode_stream(const CaptureObject &capture, std::int64_t index)
{
    const capture::rtp_stream &stream = stream_at(capture, index);
    capture::placed_stream placed;
    {
        py::gil_scoped_release unlocked;
        placed = capture::place_frames(stream, capture::order_packets(stream));
    }
    py::array_t<std::int16_t> samples(static_cast<py::ssize_t>(placed.frames.size() * G729_FRAME_SAMPLES));
    std::int16_t *pcm = samples.mutable_data();
    int error = G729_OK;
    {
        py::gil_scoped_release unlocked;
        g729_decoder *decoder = g729_decoder_create(0, &error);
        for (std::size_t i = 0; decoder != nullptr && i < placed.frames.size(); ++i, pcm += G729_FRAME_SAMPLES) {
            const tools::coded_frame &frame = placed.frames[i];
            const int length = tools::payload_length(frame);
            if (length > 0) {
                g729_decode(decoder, frame.bytes.data(), length, pcm);
            } else {
                g729_decode_missing(decoder, pcm);
            }
        }
        g729_decoder_destroy(decoder);
    }
    if (error != G729_OK) raise_file_error(std::string("cannot make a decoder: ") + g729_strerror(error));
    return py::make_tuple(samples, placed.start_ns);
}

}  // namespace

void add_files(py::module_ &module)
{
    file_error_type = PyErr_NewExceptionWithDoc(
        "g729.FileError", "A file or capture the tool's libraries could not read or write; the message names it.",
        PyExc_OSError, nullptr);
    if (file_error_type == nullptr) throw py::error_already_set();
    module.add_object("FileError", py::handle(file_error_type).inc_ref());

    module.def("_read_audio", &read_audio, py::arg("path"), py::arg("format") = "");
    module.def("_write_audio", &write_audio, py::arg("path"), py::arg("samples"), py::arg("format") = "");
    module.def("_read_frames", &read_frames, py::arg("path"), py::arg("format") = "");
    module.def("_write_frames", &write_frames, py::arg("path"), py::arg("frames"), py::arg("format") = "");

    py::class_<CaptureObject>(module, "_Capture")
        .def_property_readonly("stream_count", [](const CaptureObject &c) { return c.streams.size(); })
        .def("streams_json", [](const CaptureObject &c) { return capture::format_streams_json(c.contents, c.streams); })
        .def("placed_frames", &placed_frames, py::arg("index"))
        .def("decode", &decode_stream, py::arg("index"))
        .def("packets", &stream_packets, py::arg("index"))
        .def("jitter", &stream_jitter, py::arg("index"));
    module.def("_read_capture", &read_capture, py::arg("path"), py::arg("port") = py::none(),
               py::arg("payload_type") = 18);
}

}  // namespace g729py
