#include "tools/cli/summary.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "tools/media/coded_frame.h"
#include "tools/media/file_types.h"

namespace g729::tools {

namespace {

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

double seconds_of(const frame_counts& counts)
{
    return static_cast<double>(counts.total()) * frame_length / sample_rate;
}

}  // namespace

double bit_rate_kbps(const frame_counts& counts)
{
    const double seconds = seconds_of(counts);
    if (seconds <= 0.0) {
        return 0.0;
    }
    const double bits = 80.0 * static_cast<double>(counts.speech) + 15.0 * static_cast<double>(counts.sid);
    return bits / seconds / 1000.0;
}

std::string format_summary(const run_summary& summary)
{
    const frame_counts& c = summary.counts;
    const double seconds = seconds_of(c);
    std::string text = "g729 " + summary.title + "\n";
    text += "  frames   " + std::to_string(c.total()) + ": speech " + std::to_string(c.speech) + ", SID " +
            std::to_string(c.sid) + ", untransmitted " + std::to_string(c.untransmitted) + ", missing " +
            std::to_string(c.missing);
    if (summary.lost > 0) {
        text += " (" + std::to_string(summary.lost) + " lost by --loss)";
    }
    text += "\n";
    text += "  audio    " + fixed(seconds, 2) + " s at " + fixed(bit_rate_kbps(c), 2) + " kbit/s\n";
    double total_cpu = 0.0;
    for (const stage_timing& stage : summary.stages) {
        total_cpu += stage.cpu_seconds;
        text += "  " + stage.name + std::string(stage.name.size() < 7 ? 7 - stage.name.size() : 0, ' ') + "  " +
                fixed(stage.cpu_seconds, 3) + " s CPU";
        if (stage.cpu_seconds > 0.0 && seconds > 0.0) {
            text += ", " + fixed(seconds / stage.cpu_seconds, 1) + "x faster than real time";
        }
        text += "\n";
    }
    if (summary.stages.size() > 1) {
        text += "  total    " + fixed(total_cpu, 3) + " s CPU";
        if (total_cpu > 0.0 && seconds > 0.0) {
            text += ", " + fixed(seconds / total_cpu, 1) + "x faster than real time";
        }
        text += "\n";
    }
    if (summary.quality) {
        const quality::quality_figure& q = *summary.quality;
        if (q.segments == 0) {
            text += "  quality  not measured: the input has no speech\n";
        } else {
            text += "  quality  segmental SNR " + fixed(q.snr_db, 2) + " dB over " + std::to_string(q.segments) +
                    " segments (" + std::to_string(q.skipped) + " without speech skipped), log-spectral distance " +
                    fixed(q.distance_db, 2) + " dB, decoded audio " + std::to_string(q.lag) + " samples late\n";
        }
    }
    return text;
}

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "42 s", "3:07", "1:02:05": as sox and opusenc show times.
std::string clock_time(double seconds)
{
    const long long whole = std::llround(std::max(0.0, seconds));
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return text;
}

}  // namespace

progress_bar::progress_bar(std::FILE* stream, std::string label, std::size_t total_frames, bool enabled)
    : stream_(stream),
      label_(std::move(label)),
      total_(total_frames),
      enabled_(enabled && total_frames > 0),
      started_(wall_seconds())
{
}

std::string progress_line(const std::string& label, std::size_t frames_done, std::size_t total_frames, double elapsed)
{
    const std::size_t done = std::min(frames_done, total_frames);
    const int percent = total_frames > 0 ? static_cast<int>(done * 100 / total_frames) : 0;
    constexpr int width = 30;
    const int filled = percent * width / 100;
    const double audio = static_cast<double>(done) * frame_length / sample_rate;
    const double whole = static_cast<double>(total_frames) * frame_length / sample_rate;
    std::string line = label + " [" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    char figures[160];
    std::snprintf(figures, sizeof figures, "%3d%%  %s of %s", percent, clock_time(audio).c_str(),
                  clock_time(whole).c_str());
    line += figures;
    line += ", " + clock_time(elapsed) + " elapsed";
    // Speed and time left once there is enough behind to tell them by.
    if (elapsed >= 0.1 && done > 0) {
        const double speed = audio / elapsed;
        std::snprintf(figures, sizeof figures, ", %.1fx, %s left", speed, clock_time((whole - audio) / speed).c_str());
        line += figures;
    }
    return line;
}

void progress_bar::update(std::size_t frames_done)
{
    if (!enabled_) {
        return;
    }
    const int percent = static_cast<int>(frames_done * 100 / total_);
    if (percent == last_percent_) {
        return;
    }
    last_percent_ = percent;
    // Cleared to the end: a shorter line must not leave the tail of a longer one.
    std::fprintf(stream_, "\r%s\033[K", progress_line(label_, frames_done, total_, wall_seconds() - started_).c_str());
    std::fflush(stream_);
}

void progress_bar::finish()
{
    if (enabled_ && last_percent_ >= 0) {
        std::fprintf(stream_, "\r\033[K");
        std::fflush(stream_);
    }
    last_percent_ = -1;
}

bool progress_wanted(std::size_t total_frames, bool quiet)
{
    return !quiet && total_frames >= progress_min_frames && isatty(STDERR_FILENO) != 0;
}

}  // namespace g729::tools
