// library_errors.h: the codec library's error codes as Python exceptions (g729.Error, a ValueError whose
// message is g729_strerror's and whose `code` is the library's negative code).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace g729py {

// Creates g729.Error in `module`; once, when the module is imported.
void add_error_type(pybind11::module_ &module);

// Raises g729.Error for `code`, its message prefixed by `where` (e.g. "frame 3") when given.
[[noreturn]] void raise_library_error(int code, const std::string &where = std::string());

}  // namespace g729py
