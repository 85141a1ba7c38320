// file_binding.cpp: audio and frame files through the tool's own media library, so that what Python
// reads and writes is what `g729` reads and writes. Failures are g729.FileError with its message.
#include "file_binding.h"

#include <g729/g729.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "library_errors.h"
#include "tools/media/coded_frame.h"
#include "tools/media/file_types.h"
#include "tools/media/frame_files.h"
#include "tools/media/whole_audio.h"

namespace g729py {

namespace py = pybind11;
namespace tools = g729::tools;

namespace {

// An explicit format wins over the path's extension, so format="bit" reads a file whatever its
// name. This sets a Python error when the name is unknown, so the callers run it while they still
// hold the interpreter lock.
tools::file_type type_of(const std::string &path, const std::string &format)
{
    const std::string name = format.empty() ? tools::extension_of(path) : format;
    const std::optional<tools::file_type> type = tools::file_type_from_name(name);
    if (!type) raise_file_error(path + ": unknown file type '" + name + "'; name it with format=");
    return *type;
}

// The samples are copied into memory that numpy owns, because the vector is a local of read_audio
// and is gone once the tuple has been returned.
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
        // The lock is dropped only for this block, which touches C++ objects alone. The block has
        // to end before raise_file_error or make_tuple runs, since both work on Python objects.
        py::gil_scoped_release unlocked;
        read = tools::read_audio(path, type, samples, notes, error);
    }
    if (!read) raise_file_error(error);
    return py::make_tuple(as_array(samples), notes);
}

// The array type asks for C order without forcecast: numpy may lay a strided array out afresh, but
// a float array is refused rather than cut down to int16.
void write_audio(const std::string &path, const py::array_t<std::int16_t, py::array::c_style> &samples,
                 const std::string &format)
{
    const tools::file_type type = type_of(path, format);
    if (samples.ndim() != 1) throw py::value_error("write_audio takes one channel: a one-dimensional array");
    // Copied while the lock is held, so that the write below never reads memory another Python
    // thread could be changing.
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

tools::coded_frame frame_of(py::handle item, std::size_t index)
{
    tools::coded_frame frame;
    if (item.is_none()) return frame;  // missing
    if (!py::isinstance<py::bytes>(item) && !py::isinstance<py::bytearray>(item)) {
        throw py::type_error("frame " + std::to_string(index) + " must be bytes or None");
    }
    const std::string bytes = py::bytes(py::reinterpret_borrow<py::object>(item));
    // The length alone decides the kind: 10 bytes are speech, 2 are a SID frame and none is a
    // frame that was not sent. An empty value is thus a different thing from None, which has
    // returned above.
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
    // Only lengths 0, 2 and 10 get this far, as the default case throws. A short frame fills just
    // the start of the array.
    std::copy(bytes.begin(), bytes.end(), frame.bytes.begin());
    return frame;
}

py::list read_frames(const std::string &path, const std::string &format)
{
    const tools::file_type type = type_of(path, format);
    // Checked before the file is opened, so an audio type is refused by name instead of being
    // parsed as frames.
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
        // Two flags drive the loop: read says that nothing has failed, got that a frame came back.
        // The end of the file is read true with got false, which is no error. Starting got from
        // read skips the loop when opening failed.
        for (bool got = read; read && got;) {
            tools::coded_frame frame;
            read = tools::read_frame(reader, frame, got, error);
            if (read && got) frames.push_back(frame);
        }
        // Reached after the end of the file, after a failed read and after a failed open alike.
        tools::close_frame_reader(reader);
    }
    if (!read) raise_file_error(path, error);
    py::list list(frames.size());
    // The Python objects are built only here, once the lock is held again; the loop above gathers
    // plain C++ frames.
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
    // The size before the push is the item's own index, so a bad fourth item is reported as frame
    // 3. All items are converted before the file is opened, so a bad one raises with nothing
    // written.
    for (py::handle item : items) frames.push_back(frame_of(item, frames.size()));
    std::string error;
    bool written = true;
    {
        py::gil_scoped_release unlocked;
        tools::frame_writer writer;
        written = tools::open_frame_writer(writer, path, type.format, error);
        // Stops at the first frame that fails, leaving its message in error for the raise below.
        for (std::size_t i = 0; written && i < frames.size(); ++i)
            written = tools::write_frame(writer, frames[i], error);
        // Finishing can fail as well, so its result replaces written and is reported like any
        // other failure. A failed open or write abandons the writer instead.
        if (written) {
            written = tools::finish_frame_writer(writer, error);
        } else {
            tools::abandon_frame_writer(writer);
        }
    }
    if (!written) raise_file_error(path, error);
}

}  // namespace

// The counterpart of frame_of, used by read_frames for each frame. It creates Python objects, so
// the caller must hold the interpreter lock.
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

// The empty default for format is what makes type_of fall back to the path's extension.
void add_files(py::module_ &module)
{
    module.def("_read_audio", &read_audio, py::arg("path"), py::arg("format") = "");
    module.def("_write_audio", &write_audio, py::arg("path"), py::arg("samples"), py::arg("format") = "");
    module.def("_read_frames", &read_frames, py::arg("path"), py::arg("format") = "");
    module.def("_write_frames", &write_frames, py::arg("path"), py::arg("frames"), py::arg("format") = "");
}

}  // namespace g729py
