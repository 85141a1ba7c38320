// How many full-duplex calls the codec carries: N threads at once, each one call coding the speech frame by frame,
// one encode and one decode a frame (for this codec: a frame every 10 ms each way).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/peer/peer_codec.h"

namespace peer {

struct scaling_settings {
    int max_threads = 1;
    double call_seconds = 300.0;  // of speech each thread codes per measurement
    int repeats = 5;              // sweeps over the thread counts; each count's median is reported
};

struct scaling_row {
    int threads = 0;
    double calls = 0.0;           // calls the threads together keep up with, by wall time
    double calls_per_core = 0.0;  // one thread's calls per second of its own CPU time, the median thread
};

// False (with a message) when the codec cannot be opened or refuses a frame.
[[nodiscard]] bool run_scaling(const peer_kind& kind, const std::vector<std::int16_t>& corpus,
                               const scaling_settings& settings, std::vector<scaling_row>& rows);

void print_scaling(const char* codec_name, int frame_samples, const scaling_settings& settings,
                   const std::vector<scaling_row>& rows, std::FILE* out);

}  // namespace peer
