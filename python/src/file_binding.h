// file_binding.h: the g729 tool's media and capture libraries for Python: audio files, .bit and .g729
// frame files, and RTP packet captures with their streams placed and decoded as the tool does it.
#pragma once

#include <pybind11/pybind11.h>

namespace g729py {

void add_files(pybind11::module_ &module);

}  // namespace g729py
