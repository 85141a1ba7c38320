// library_errors.cpp: g729.Error.
#include "library_errors.h"

#include <g729/g729.h>

namespace g729py {

namespace py = pybind11;

namespace {
// The type lives as long as the interpreter: a strong reference kept here and never dropped, so that no
// destructor runs after the interpreter has gone.
PyObject *error_type = nullptr;
// Null until add_file_error_type has run; raise_file_error hands it straight to Python, so the
// type has to be registered first.
PyObject *file_error_type = nullptr;
}  // namespace

void add_error_type(py::module_ &module)
{
    // The part before the last dot becomes the type's module, so Python shows g729.Error although
    // the extension module is named _g729.
    error_type = PyErr_NewExceptionWithDoc("g729.Error",
                                           "A call the codec library refused; `code` is its negative G729_* code "
                                           "and the message is the library's own.",
                                           PyExc_ValueError, nullptr);
    if (error_type == nullptr) throw py::error_already_set();
    module.add_object("Error", py::handle(error_type).inc_ref());
}

void add_file_error_type(py::module_ &module)
{
    file_error_type = PyErr_NewExceptionWithDoc(
        "g729.FileError", "A file or capture the tool's libraries could not read or write; the message names it.",
        PyExc_OSError, nullptr);
    if (file_error_type == nullptr) throw py::error_already_set();
    module.add_object("FileError", py::handle(file_error_type).inc_ref());
}

void raise_file_error(const std::string &message)
{
    PyErr_SetString(file_error_type, message.c_str());
    throw py::error_already_set();
}

void raise_file_error(const std::string &path, const std::string &message)
{
    // For path "a.bit", the message "a.bit: truncated" passes unchanged while "truncated" becomes
    // "a.bit: truncated". A message shorter than the path simply compares unequal.
    if (message.compare(0, path.size(), path) == 0) raise_file_error(message);
    raise_file_error(path + ": " + message);
}

void raise_library_error(int code, const std::string &where)
{
    std::string message = g729_strerror(code);
    if (!where.empty()) message = where + ": " + message;
    // The exception is built by hand because PyErr_SetString could not attach code to it.
    // PyErr_SetObject then raises this very instance, attribute included.
    py::object error = py::reinterpret_borrow<py::object>(error_type)(message);
    error.attr("code") = code;
    PyErr_SetObject(error_type, error.ptr());
    throw py::error_already_set();
}

}  // namespace g729py
