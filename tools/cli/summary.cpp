#include "tools/cli/summary.h"

#include <unistd.h>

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

progress_bar::progress_bar(std::FILE* stream, std::string label, std::size_t total_frames, bool enabled)
    : stream_(stream), label_(std::move(label)), total_(total_frames), enabled_(enabled && total_frames > 0)
{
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
    constexpr int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stream_, "\r%s [%s%s] %3d%%  %.1f / %.1f s", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), percent,
                 static_cast<double>(frames_done) * frame_length / sample_rate,
                 static_cast<double>(total_) * frame_length / sample_rate);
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
