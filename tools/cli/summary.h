// What the transcoder tells on stderr: the closing summary of a run and a progress bar.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "quality/quality.h"
#include "tools/coding/library_coding.h"

namespace g729::tools {

struct stage_timing {
    std::string name;  // "encode", "decode"
    double cpu_seconds = 0.0;
};

struct run_summary {
    std::string title;     // e.g. "encode in.wav -> out.bit"
    frame_counts counts;   // frames as decoded (after any --loss)
    std::size_t lost = 0;  // of counts.missing, how many --loss marked
    std::vector<stage_timing> stages;
    std::optional<quality::quality_figure> quality;
};

// Bits that the frames carry per second of audio: 80 per speech frame, 15 per SID frame.
[[nodiscard]] double bit_rate_kbps(const frame_counts& counts);
[[nodiscard]] std::string format_summary(const run_summary& summary);

// CPU time of this process so far, in seconds.
[[nodiscard]] double process_cpu_seconds();

// A one-line bar redrawn in place; silent unless enabled.
class progress_bar {
public:
    progress_bar(std::FILE* stream, std::string label, std::size_t total_frames, bool enabled);
    void update(std::size_t frames_done);
    // Clears the line so that the summary starts on a clean one.
    void finish();

private:
    std::FILE* stream_;
    std::string label_;
    std::size_t total_;
    bool enabled_;
    int last_percent_ = -1;
    double started_ = 0.0;  // wall-clock seconds at construction
};

// The bar's line: done and whole length of audio, wall time elapsed, speed against real time and time
// left (the last two once elapsed is long enough to tell them by).
[[nodiscard]] std::string progress_line(const std::string& label, std::size_t frames_done, std::size_t total_frames,
                                        double elapsed_seconds);

// Frames above which a file counts as long enough for a progress bar (10 s of audio).
inline constexpr std::size_t progress_min_frames = 1000;

// True when a bar would be seen: stderr is a terminal, the run is not quiet and the input is long.
[[nodiscard]] bool progress_wanted(std::size_t total_frames, bool quiet);

}  // namespace g729::tools
