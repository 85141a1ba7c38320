// file_binding.h: the g729 tool's media library for Python: audio files, .bit and .g729 frame files.
#pragma once

#include <pybind11/pybind11.h>

#include "tools/media/coded_frame.h"

namespace g729py {

void add_files(pybind11::module_ &module);

// A coded frame as Python sees one: bytes of 10 or 2, b"" not transmitted, None missing.
pybind11::object frame_object(const g729::tools::coded_frame &frame);

}  // namespace g729py
