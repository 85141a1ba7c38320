// Which build of the whole codec runs a state's frames. On x86-64 the codec is built once for the
// baseline (namespace g729) and again for each wider cpu_path in G729_PATH_BUILDS, each from the
// same sources under its own namespace (codec/CMakeLists.txt). The baseline's frame calls hand a
// state whose path has a build of its own to that build: the path is chosen once, at init, and
// every build lays out its records alike. A path without a build runs the baseline's code with
// the path's kernels.
#pragma once

#include <cstdint>

#include "codec/kernels/cpu_path.h"

namespace g729 {

struct encoder_state;
struct decoder_state;

// The frame calls of one build.
struct path_build {
    int (*encode_frame)(encoder_state& state, const std::int16_t* samples, std::uint8_t* bytes);
    int (*decode_frame)(decoder_state& state, std::int16_t* out, const std::uint8_t* bytes, int length);
    void (*decode_missing_frame)(decoder_state& state, std::int16_t* out);
};

#if defined(G729_PATH_BUILD)
// Inside a path build: its own frames, always.
inline const path_build* path_build_of(cpu_path)
{
    return nullptr;
}
#else
// The build of the path, or nullptr where the baseline's runs it.
const path_build* path_build_of(cpu_path path);
#endif

}  // namespace g729
