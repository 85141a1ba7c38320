// What a receiver learns of an RTP stream, one packet at a time and in fixed memory: packets put in
// sequence across the 16-bit wrap, the lost, duplicated and reordered ones, the interarrival jitter
// as RFC 3550 computes it, and timestamps that contradict the sequence numbers and payload sizes.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "tools/capture/payload_types.h"
#include "tools/capture/rtp_packet_view.h"
#include "tools/capture/rtp_streams.h"

namespace g729::tools::capture {

// Sequence numbers behind the highest one whose arrival is remembered, to tell a copy from a late
// packet; a packet later than that is counted reordered and its number not taken as seen.
inline constexpr std::size_t sequence_history = 1024;

struct sequence_tracker {
    bool started = false;
    std::int64_t highest = 0;  // extended: with its wraps
    std::int64_t lowest = 0;
    std::size_t distinct = 0;
    std::bitset<sequence_history> seen;  // bit n % history for n in (highest - history, highest]
};

struct sequence_step {
    std::int64_t extended = 0;
    bool duplicate = false;  // a later copy of a packet already received
    bool reordered = false;  // it came after a later-numbered one
};

// The nearest number with these low 16 bits to the highest one so far: a wrap goes forwards, a late
// packet from before a wrap goes backwards.
[[nodiscard]] sequence_step track_sequence(sequence_tracker& tracker, std::uint16_t sequence);

enum class timestamp_fault {
    frozen,      // the timestamp of the next packet in sequence did not advance
    backwards,   // it went back
    short_step,  // it advanced by less than the previous packet carried
};

struct stream_statistics {
    std::size_t packets = 0;        // as captured, copies included
    std::size_t speech_frames = 0;  // G.729 streams only
    std::size_t sid_frames = 0;
    std::size_t lost = 0;  // sequence numbers never seen between the first and the last
    std::size_t duplicates = 0;
    std::size_t reordered = 0;
    std::size_t malformed = 0;  // payloads that are no G.729 layout
    std::size_t cut = 0;        // payloads that the snap length cut
    std::size_t payload_bytes = 0;
    std::int64_t first_ns = 0;
    std::int64_t last_ns = 0;
    double jitter = 0.0;  // RTP timestamp units (1/8000 s)
    // Steps between packets consecutive in sequence whose timestamps contradict them, by kind.
    std::size_t frozen = 0;
    std::size_t backwards = 0;
    std::size_t short_steps = 0;
    std::size_t timestamp_steps = 0;  // steps between consecutive packets checked
    std::uint64_t first_fault = 0;    // packet number of the first contradiction
};

[[nodiscard]] inline std::size_t timestamp_faults(const stream_statistics& stats)
{
    return stats.frozen + stats.backwards + stats.short_steps;
}

// The statistics of one stream as its packets arrive.
struct stream_tracker {
    payload_codec codec = payload_codec::other;
    sequence_tracker sequence;
    stream_statistics stats;
    bool have_previous = false;  // the previous distinct packet in arrival order
    std::int64_t origin_ns = 0;
    std::int64_t previous_ns = 0;
    std::uint32_t previous_timestamp = 0;
    std::int64_t previous_extended = 0;
    std::int64_t previous_units = 0;  // timestamp units its payload spans; 0 unknown
};

void start_tracker(stream_tracker& tracker, payload_codec codec);
sequence_step track_packet(stream_tracker& tracker, const rtp_packet_view& packet);

// A kept stream through the same tracker, for the tests and the fuzzer.
[[nodiscard]] stream_statistics compute_statistics(const rtp_stream& stream, payload_codec codec = payload_codec::g729);

// One step of the RFC 3550 estimator: transit difference d in timestamp units.
[[nodiscard]] double next_jitter(double jitter, double d);

}  // namespace g729::tools::capture
