// Every codec's encoder and decoder on the same chunk of speech in turn, the order rotated from chunk to chunk and
// round to round, so that a slow spell of the machine falls on all of them alike. Thread CPU time, rounds kept
// apart for per-round ratios and pooled for speeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer/peer_codec.h"

namespace peer {

struct race_settings {
    int rounds = 9;
    int chunk_samples = 4 * sample_rate;
};

struct codec_record {
    std::string name;
    std::string settings;
    long bytes_per_round = 0;
    std::vector<double> encode_seconds;  // one entry a round
    std::vector<double> decode_seconds;
};

struct race_result {
    double audio_seconds = 0.0;  // a round's
    int rounds = 0;
    int chunk_samples = 0;
    std::vector<codec_record> codecs;
};

// One untimed warm-up round, then the timed ones. False (with a message) when a codec cannot be opened or refuses
// a frame or a packet.
[[nodiscard]] bool run_race(const std::vector<peer_kind>& kinds, const std::vector<std::int16_t>& corpus,
                            const race_settings& settings, race_result& result);

// Speeds in times real time, pooled over the rounds, and the medians of the per-round speed ratios against GSM
// and of this codec against each.
void print_race(const race_result& result, std::FILE* out);

}  // namespace peer
