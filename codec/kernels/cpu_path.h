// Which build of the kernels a codec state runs: chosen once, when the state is initialised, from
// what the processor offers, or forced by the environment variable G729_CPU (generic, avx2 or
// avx512) so that every path can be run on the same inputs. A path the processor lacks is never
// chosen; asking for one gives the widest it has below it. Every path gives the same bits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace g729 {

enum class cpu_path : std::int32_t {
    generic = 0,  // the x86-64 baseline, and every other processor
    avx2 = 1,
    avx512 = 2,
};

inline constexpr int cpu_path_count = 3;

inline const char* cpu_path_name(cpu_path path)
{
    switch (path) {
        case cpu_path::avx2:
            return "avx2";
        case cpu_path::avx512:
            return "avx512";
        default:
            return "generic";
    }
}

// Whether this processor (and its operating system) runs the path.
inline bool cpu_supports(cpu_path path)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (path) {
        case cpu_path::avx2:
            return __builtin_cpu_supports("avx2");
        case cpu_path::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq");
        default:
            return true;
    }
#else
    return path == cpu_path::generic;
#endif
}

// The widest path the processor runs, no wider than the one asked for.
inline cpu_path usable_cpu_path(cpu_path wanted)
{
    int p = static_cast<int>(wanted);
    while (p > 0 && !cpu_supports(static_cast<cpu_path>(p))) --p;
    return static_cast<cpu_path>(p);
}

// The path G729_CPU names, or the widest the processor runs.
inline cpu_path choose_cpu_path()
{
    cpu_path wanted = cpu_path::avx512;
    if (const char* forced = std::getenv("G729_CPU")) {
        for (int p = 0; p < cpu_path_count; ++p) {
            if (std::strcmp(forced, cpu_path_name(static_cast<cpu_path>(p))) == 0) wanted = static_cast<cpu_path>(p);
        }
    }
    return usable_cpu_path(wanted);
}

}  // namespace g729
