// What the capture commands print: the table of streams (text or JSON) and the account of what a
// decode found wrong in a stream, with packet numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/capture/frame_placement.h"
#include "tools/capture/stream_scan.h"

namespace g729::tools::capture {

// Capture time as UTC "YYYY-MM-DD hh:mm:ss.uuuuuu".
[[nodiscard]] std::string format_capture_time(std::int64_t capture_ns);

// How a stream is placed: as chosen (--placement), else by timestamp unless its timestamps
// contradict its sequence numbers and payload sizes.
[[nodiscard]] placement_mode placement_of(const stream_state& state, std::optional<placement_mode> chosen);
// "stream N: its timestamps contradict ..." or "" for a stream whose timestamps hold.
[[nodiscard]] std::string format_timestamp_faults(const stream_state& state);

[[nodiscard]] std::string format_streams_text(const capture_scan& scan);
[[nodiscard]] std::string format_streams_json(const capture_scan& scan);

// One line for the error that asks which stream to decode.
[[nodiscard]] std::string format_stream_choice(const stream_state& state);

// Lines for the decode summary; at most max_lines events are listed, the rest counted.
[[nodiscard]] std::string format_stream_events(std::size_t index, const frame_placer& placer, std::size_t max_lines);

// The skipped and faulty packets of the capture in one line, or "" when there were none.
[[nodiscard]] std::string format_capture_notes(const capture_counts& counts);

}  // namespace g729::tools::capture
