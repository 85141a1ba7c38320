// What the capture commands print: the table of streams (text or JSON) and the account of what a
// decode found wrong in a stream, with packet numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/capture/capture_reader.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/stream_statistics.h"

namespace g729::tools::capture {

struct stream_summary {
    std::size_t index = 0;  // 1-based, as --stream takes it
    const rtp_stream* stream = nullptr;
    stream_statistics stats;
    bool g729 = false;  // of the payload type decoded as G.729
};

[[nodiscard]] std::vector<stream_summary> summarize_streams(const capture_contents& contents, int g729_payload_type);

// Capture time as UTC "YYYY-MM-DD hh:mm:ss.uuuuuu".
[[nodiscard]] std::string format_capture_time(std::int64_t capture_ns);

[[nodiscard]] std::string format_streams_text(const capture_contents& contents,
                                              const std::vector<stream_summary>& streams);
[[nodiscard]] std::string format_streams_json(const capture_contents& contents,
                                              const std::vector<stream_summary>& streams);

// One line per stream, for the error that asks which stream to decode.
[[nodiscard]] std::string format_stream_choices(const std::vector<stream_summary>& streams);

// Lines for the decode summary; at most max_lines events are listed, the rest counted.
[[nodiscard]] std::string format_stream_events(const stream_summary& summary, const placed_stream& placed,
                                               std::size_t max_lines);

// The skipped and faulty packets of the capture in one line, or "" when there were none.
[[nodiscard]] std::string format_capture_notes(const capture_contents& contents);

}  // namespace g729::tools::capture
