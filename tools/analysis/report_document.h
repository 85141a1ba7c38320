// The call report's JSON document (tools/report/REPORT_JSON.md): what the HTML page draws and what
// --json gives scripts.
#pragma once

#include <string>
#include <vector>

#include "tools/analysis/call_analysis.h"

namespace g729::tools::analysis {

struct report_header {
    std::string tool;           // "g729 22.0.3"
    std::string capture;        // as given on the command line
    std::string generated_utc;  // ISO 8601, ending in Z
};

// Per stream (in capture_analysis::streams' order): its decoded audio, or null when not decoded,
// and where the players find it (a file name beside the page or a data: URI; empty: none).
struct stream_output {
    const stream_audio* audio = nullptr;
    std::string heard;
    std::string delivered;
};

// Per call (in capture_analysis::calls' order): both directions in one stereo file, where written.
struct call_output {
    std::string heard;
    std::string delivered;
};

[[nodiscard]] std::string format_report_json(const report_header& header, const capture_analysis& capture,
                                             const std::vector<stream_output>& outputs,
                                             const std::vector<call_output>& calls = {});

// Capture time as ISO 8601 UTC with microseconds: "2027-01-03T06:00:00.000000Z".
[[nodiscard]] std::string format_utc(std::int64_t capture_ns);

// The time now, as a report's generated_utc: "2027-01-03T06:30:00Z".
[[nodiscard]] std::string current_utc();

}  // namespace g729::tools::analysis
