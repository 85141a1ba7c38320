// library_errors.h: the codec library's error codes as Python exceptions (g729.Error, a ValueError whose
// message is g729_strerror's and whose `code` is the library's negative code), and the tool's file
// faults (g729.FileError, an OSError).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace g729py {

// Creates g729.Error in `module`; once, when the module is imported.
void add_error_type(pybind11::module_ &module);

// Creates g729.FileError (an OSError) in `module`; once.
void add_file_error_type(pybind11::module_ &module);

// Raises g729.FileError with the tool's message, which names the file; with `path`, the message is
// prefixed by it unless it already begins with it.
[[noreturn]] void raise_file_error(const std::string &message);
[[noreturn]] void raise_file_error(const std::string &path, const std::string &message);

// Raises g729.Error for `code`, its message prefixed by `where` (e.g. "frame 3") when given.
[[noreturn]] void raise_library_error(int code, const std::string &where = std::string());

}  // namespace g729py
