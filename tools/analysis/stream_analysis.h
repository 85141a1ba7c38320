// What the network did to one RTP stream, as RTP analysis tools tell it, gathered one packet at a
// time in arrival order with state that does not grow with the call: loss and its bursts, sequence
// errors, copies and reordering, arrival deltas, RFC 3550 jitter, timestamp faults, talkspurts, and
// the verdict of a playout buffer on each packet; with bounded series and a bounded list of faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/analysis/bounded_series.h"
#include "tools/analysis/playout_buffer.h"
#include "tools/capture/payload_types.h"
#include "tools/capture/rtp_packet_view.h"
#include "tools/capture/stream_statistics.h"

namespace g729::tools::analysis {

// How a packet's timestamp stands to the packet before it in sequence, as the capture's stream
// tracker judges it (frozen: it did not advance; backwards; irregular: by less than that one carried).
enum class timestamp_fault { none, frozen, backwards, irregular };

// One RTP packet as the analysis takes it.
struct observed_packet {
    std::uint64_t number = 0;  // 1-based position in the capture
    std::int64_t capture_ns = 0;
    std::uint16_t sequence = 0;
    std::uint32_t rtp_timestamp = 0;
    bool marker = false;
    bool cut = false;               // the snap length cut its payload
    std::size_t payload_bytes = 0;  // as sent (for a cut packet, what its headers claim)
    timestamp_fault timestamp = timestamp_fault::none;
};

struct stream_settings {
    std::int64_t origin_ns = 0;                                   // capture time of the capture's first packet: t = 0
    capture::payload_codec codec = capture::payload_codec::g729;  // what its payload's layout is
    playout_settings playout;
};

enum class fault_kind { loss, late, timestamp, duplicate, reorder, malformed };

struct fault_event {
    double t = 0.0;  // seconds from origin
    std::uint64_t packet = 0;
    fault_kind kind = fault_kind::loss;
    std::string detail;
};

inline constexpr std::size_t max_listed_events = 1000;

struct event_list {
    std::size_t total = 0;
    std::vector<fault_event> list;  // the first max_listed_events
};

void add_event(event_list& events, fault_event event);

struct timeline_bin {
    std::size_t packets = 0;
    mean_value delta_ms;
    mean_value jitter_ms;
    std::size_t lost = 0;
    std::size_t late = 0;
    std::size_t timestamp_faults = 0;

    void merge(const timeline_bin& other);
};

// Sequence numbers are judged lost only once this many later numbers have been seen, so that
// reordering within the window is no loss.
inline constexpr std::size_t sequence_window = 1024;

struct sequence_slot {
    bool received = false;
    bool late = false;
    std::uint64_t number = 0;
    double t = 0.0;
};

struct stream_analysis {
    stream_settings settings;
    std::size_t packets = 0;  // copies included
    std::size_t distinct = 0;
    std::size_t duplicates = 0;
    std::size_t reordered = 0;
    std::size_t sequence_errors = 0;
    std::size_t markers = 0;
    std::size_t talkspurts = 0;
    std::size_t speech_frames = 0;
    std::size_t sid_frames = 0;
    std::size_t malformed = 0;
    std::size_t cut = 0;
    std::int64_t first_ns = 0;
    std::int64_t last_ns = 0;
    std::int64_t lowest = 0;  // extended sequence numbers
    std::int64_t highest = 0;

    // The packet before, in arrival order, copies left out.
    std::int64_t previous_sequence = 0;
    std::uint32_t previous_timestamp = 0;
    double previous_arrival_units = 0.0;  // RTP units from first_ns
    std::int64_t previous_units = 0;      // timestamp units its payload carries; 0 when not known
    bool previous_ended_silence = false;
    timestamp_fault previous_fault = timestamp_fault::none;

    double jitter_units = 0.0;
    running_figure jitter_ms;
    running_figure delta_ms;
    std::size_t frozen = 0;
    std::size_t backwards = 0;
    std::size_t irregular = 0;

    // Sequence numbers from window_base on, by number modulo the window.
    std::vector<sequence_slot> window;
    std::int64_t window_base = 0;
    // Runs of lost numbers, and the good/bad chain of lost-or-late numbers for the burst ratio.
    std::size_t burst_count = 0;
    std::size_t burst_longest = 0;
    std::size_t burst_total = 0;
    std::size_t run = 0;
    std::int64_t run_first = 0;
    std::size_t good = 0;
    std::size_t bad = 0;
    std::size_t good_to_bad = 0;
    std::size_t bad_to_good = 0;
    bool last_bad = false;
    bool have_last = false;

    playout_buffer playout;
    bounded_series<timeline_bin> timeline;
    event_list events;
};

void start_stream_analysis(stream_analysis& stream, const stream_settings& settings);
// Packets in the order they arrived.
void observe(stream_analysis& stream, const observed_packet& packet);
// Judges the numbers still in the window; call once after the last packet.
void finish_stream_analysis(stream_analysis& stream);

[[nodiscard]] std::size_t expected_packets(const stream_analysis& stream);
[[nodiscard]] std::size_t lost_packets(const stream_analysis& stream);
[[nodiscard]] double loss_percent(const stream_analysis& stream);
// Network loss and late packets together, percent of the expected.
[[nodiscard]] double effective_loss_percent(const stream_analysis& stream);
// G.107's burst ratio from the two-state chain of lost-or-late and played packets: 1 for random loss.
[[nodiscard]] double burst_ratio(const stream_analysis& stream);
[[nodiscard]] timestamp_fault stream_timestamp_fault(const stream_analysis& stream);
[[nodiscard]] std::size_t timestamp_fault_count(const stream_analysis& stream);

[[nodiscard]] const char* fault_kind_name(fault_kind kind);
[[nodiscard]] const char* timestamp_fault_name(timestamp_fault fault);

// The analysis' view of a packet the capture reader handed on, with the tracker's verdict on its
// timestamp (the tracker having taken the packet just before).
[[nodiscard]] observed_packet observed_from(const capture::rtp_packet_view& packet,
                                            const capture::stream_statistics& before,
                                            const capture::stream_statistics& after);

}  // namespace g729::tools::analysis
