// What the timings rest on, checked before any is trusted: every codec linked in reports back the settings its
// adapter set, its decoder makes speech of its own encoder's packets, and two of its states run side by side do not
// disturb each other (as the threads mode's calls and a PBX's do).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/peer/peer_codec.h"

namespace peer {

struct round_trip_report {
    double kbits = 0.0;
    double envelope_correlation = 0.0;  // of the 10 ms block energies in dB, input against output, best delay
    bool packets_side_by_side_equal = false;
    bool outputs_side_by_side_equal = false;
    bool outputs_must_be_equal = true;
    bool ran = false;
};

// Codes speech (whole 160-sample frames) through one codec.
round_trip_report check_round_trip(const peer_kind& kind, const std::vector<std::int16_t>& speech);

// Checks every kind; prints one line each and returns false when any falls short. First it holds the yardstick
// itself to the speech played backwards, which has the same sounds but not the same envelope and must fail it.
[[nodiscard]] bool check_all(const std::vector<peer_kind>& kinds, const std::vector<std::int16_t>& speech,
                             std::FILE* out);

// The correlation of the 10 ms block energies (dB) of a and of b delayed by 0 to max_delay_blocks blocks, the
// best of those delays.
double envelope_correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                            int max_delay_blocks);

}  // namespace peer
