// capture_binding.h: RTP packet captures through the tool's capture and analysis libraries: the streams
// with their statistics, a stream's frames and audio placed as `g729 decode` places them, and the call
// analysis of `g729 report --json`, with each direction as heard through the playout buffer.
#pragma once

#include <pybind11/pybind11.h>

namespace g729py {

void add_captures(pybind11::module_ &module);

}  // namespace g729py
