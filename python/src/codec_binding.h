// codec_binding.h: g729.Encoder and g729.Decoder on the public C library.
#pragma once

#include <pybind11/pybind11.h>

namespace g729py {

void add_codec(pybind11::module_ &module);

}  // namespace g729py
