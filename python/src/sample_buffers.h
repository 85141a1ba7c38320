// sample_buffers.h: what Python hands the binding, seen without copying: a Python buffer (numpy array,
// bytes, bytearray, memoryview) held open for as long as the view lives, so that the samples or bytes
// can be read with the interpreter lock released.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace g729py {

// An open Python buffer; releases it when it goes. Movable, so views can be kept in a vector.
struct BufferView {
    Py_buffer buffer{};
    bool open = false;

    BufferView() = default;
    BufferView(const BufferView &) = delete;
    BufferView &operator=(const BufferView &) = delete;
    BufferView(BufferView &&other) noexcept;
    BufferView &operator=(BufferView &&other) noexcept;
    ~BufferView();
};

// 16-bit samples in a buffer: `count` of them, the first at `first`, each `stride` bytes after the one
// before (2 for a contiguous array; other strides for a column of a 2-D array, a slice with a step).
struct SampleView {
    BufferView source;
    const char *first = nullptr;
    std::ptrdiff_t stride = 2;
    std::size_t count = 0;
};

// Opens `object` as samples: a one-dimensional int16 buffer (any stride), or a bytes-like object of
// native-endian 16-bit samples (an even number of bytes). Raises TypeError or ValueError (as a
// pybind11::error_already_set) for anything else.
SampleView view_samples(PyObject *object);

// Where sample `index` of the view is (strides may be negative).
inline const char *sample_address(const SampleView &view, std::size_t index)
{
    return view.first + static_cast<std::ptrdiff_t>(index) * view.stride;
}

// Copies sample `index .. index + 80` into `frame` when they cannot be read in place (strided or not
// aligned); returns where the frame's samples are.
const std::int16_t *frame_samples(const SampleView &view, std::size_t index, std::int16_t *frame);

// Opens `object` as contiguous bytes when it exports a buffer of bytes (bytes, bytearray, memoryview,
// a numpy uint8 or int8 array); returns false, with no error set, when it exports no buffer at all.
// Raises TypeError for a buffer of wider items.
bool view_bytes(PyObject *object, BufferView *view);

}  // namespace g729py
