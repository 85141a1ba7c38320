// sample_buffers.cpp: Python buffers opened as samples or bytes.
#include "sample_buffers.h"

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <utility>

namespace g729py {

namespace py = pybind11;

// The Py_buffer is copied as it stands and the source is marked closed, so exactly one of the two
// objects releases it.
BufferView::BufferView(BufferView &&other) noexcept : buffer(other.buffer), open(other.open)
{
    other.open = false;
}

BufferView &BufferView::operator=(BufferView &&other) noexcept
{
    // Without this check, moving a view onto itself would release the buffer and then leave it
    // marked closed. A buffer already held is released before it is overwritten.
    if (this != &other) {
        if (open) PyBuffer_Release(&buffer);
        buffer = other.buffer;
        open = other.open;
        other.open = false;
    }
    return *this;
}

BufferView::~BufferView()
{
    if (open) PyBuffer_Release(&buffer);
}

namespace {

// The C++ exception takes over the pending Python error, and unwinding runs the destructors that
// release an open BufferView.
[[noreturn]] void raise(PyObject *type, const std::string &message)
{
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// A struct-module format code for one native 16-bit signed integer: numpy's int16 exports "h", and a
// little-endian array on a little-endian host may say "<h" or "=h".
bool is_native_int16(const char *format)
{
    if (format == nullptr) return false;
    // At most one byte-order mark is skipped, and only one that means native order here, so "<h"
    // matches on a little-endian host and ">h" does not.
    if (format[0] == '@' || format[0] == '=') ++format;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    else if (format[0] == '<')
        ++format;
#else
    else if (format[0] == '>' || format[0] == '!')
        ++format;
#endif
    return std::strcmp(format, "h") == 0;
}

bool is_byte_format(const char *format)
{
    // In the buffer protocol a null format means unsigned bytes.
    return format == nullptr || std::strcmp(format, "B") == 0 || std::strcmp(format, "b") == 0 ||
           std::strcmp(format, "c") == 0;
}

}  // namespace

SampleView view_samples(PyObject *object)
{
    SampleView view;
    if (PyObject_GetBuffer(object, &view.source.buffer, PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        raise(PyExc_TypeError, std::string("samples must be an int16 array or bytes, not ") + Py_TYPE(object)->tp_name);
    }
    // Set at once, so that every raise below releases the buffer through the view's destructor.
    view.source.open = true;
    const Py_buffer &buffer = view.source.buffer;
    if (is_native_int16(buffer.format)) {
        if (buffer.ndim != 1) {
            raise(PyExc_ValueError,
                  "samples must be one-dimensional (one channel); got " + std::to_string(buffer.ndim) + " dimensions");
        }
        view.first = static_cast<const char *>(buffer.buf);
        // A reversed array a[::-1] has stride -2 and a buf that points at its first element, the
        // highest address, so first and stride carry over unchanged.
        view.stride = buffer.strides[0];
        view.count = static_cast<std::size_t>(buffer.shape[0]);
        return view;
    }
    if (is_byte_format(buffer.format) && buffer.itemsize == 1) {
        if (!PyBuffer_IsContiguous(&buffer, 'C')) raise(PyExc_ValueError, "sample bytes must be contiguous");
        if (buffer.len % 2 != 0) {
            raise(PyExc_ValueError,
                  "sample bytes must be whole 16-bit samples; got " + std::to_string(buffer.len) + " bytes");
        }
        view.first = static_cast<const char *>(buffer.buf);
        // The stride stays at its default of 2: 320 bytes give 160 samples.
        view.count = static_cast<std::size_t>(buffer.len / 2);
        return view;
    }
    raise(PyExc_TypeError, std::string("samples must be int16; got a buffer of format '") +
                               (buffer.format ? buffer.format : "B") + "' (convert with numpy's astype(np.int16))");
}

// The result points either into the Python buffer or at frame, so it is valid only while both
// live. The caller must make sure that index + 80 does not pass view.count, as nothing here checks
// it.
const std::int16_t *frame_samples(const SampleView &view, std::size_t index, std::int16_t *frame)
{
    const char *at = sample_address(view, index);
    // Contiguous samples can still start at an odd address, for instance in a slice of bytes taken
    // from offset 1. Those go through memcpy, which needs no alignment.
    if (view.stride == 2 && reinterpret_cast<std::uintptr_t>(at) % alignof(std::int16_t) == 0) {
        return reinterpret_cast<const std::int16_t *>(at);
    }
    for (int i = 0; i < 80; ++i) std::memcpy(&frame[i], at + i * view.stride, sizeof frame[i]);
    return frame;
}

// False tells the caller that the object is no buffer, so it can try another reading of it; every
// other failure throws. The view passed in must not be open, as its buffer is overwritten here.
bool view_bytes(PyObject *object, BufferView *view)
{
    if (!PyObject_CheckBuffer(object)) return false;
    // A buffer with gaps, such as a stepped slice, fails here with the exporter's own error.
    if (PyObject_GetBuffer(object, &view->buffer, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0)
        throw py::error_already_set();
    view->open = true;
    if (view->buffer.itemsize != 1 || !is_byte_format(view->buffer.format)) {
        raise(PyExc_TypeError, std::string("frames must be bytes; got a buffer of format '") +
                                   (view->buffer.format ? view->buffer.format : "?") + "'");
    }
    return true;
}

}  // namespace g729py
