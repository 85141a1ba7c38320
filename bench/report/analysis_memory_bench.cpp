// Memory of the call analysis against the call's length: a synthetic call of both directions (20 ms
// packets, 1 % loss in bursts, arrival jitter up to 30 ms, a late packet now and then, talkspurts of
// a few seconds) fed one packet at a time in arrival order through the per-stream analysis, as the
// capture reader's per-packet seam feeds it. Prints the peak resident size after 1 hour and after 24
// hours of call; the analysis must stay within 64 MiB for the day, and the two peaks close together.
//
// Usage: analysis_memory_bench [HOURS]   (default 24)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "tools/analysis/emodel.h"
#include "tools/analysis/stream_analysis.h"

namespace {

using namespace g729::tools::analysis;

constexpr double budget_mib = 64.0;

double peak_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct synthetic_direction {
    std::mt19937 random;
    std::uint64_t sent = 0;
    stream_analysis analysis;
};

void send_next(synthetic_direction& d, std::uint64_t& number, std::int64_t offset_ns)
{
    const std::uint64_t n = d.sent++;
    // Bursts of loss: 1 % of packets, two or three at a time.
    if (d.random() % 250 < 1 || (n % 997) < 2) return;
    std::uniform_real_distribution<double> jitter(0.0, 30.0);
    observed_packet p;
    p.number = ++number;
    p.sequence = static_cast<std::uint16_t>(n);
    p.rtp_timestamp = static_cast<std::uint32_t>(160u * n);
    const double extra_ms = jitter(d.random) + (n % 5000 == 17 ? 150.0 : 0.0);
    p.capture_ns = offset_ns + static_cast<std::int64_t>(n) * 20000000 + static_cast<std::int64_t>(extra_ms * 1e6);
    p.marker = n % 200 == 0;
    p.payload_bytes = n % 200 == 199 ? 12 : 20;
    observe(d.analysis, p);
}

}  // namespace

int main(int argc, char** argv)
{
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    if (!(hours > 0.0 && hours <= 48.0)) {
        std::fprintf(stderr, "usage: analysis_memory_bench [HOURS], 0 < HOURS <= 48\n");
        return 2;
    }
    synthetic_direction a{std::mt19937(1), 0, {}};
    synthetic_direction b{std::mt19937(2), 0, {}};
    start_stream_analysis(a.analysis, {});
    start_stream_analysis(b.analysis, {});
    const auto packets = static_cast<std::uint64_t>(hours * 3600.0 * 50.0);
    std::uint64_t number = 0;
    double at_one_hour = 0.0;
    for (std::uint64_t i = 0; i < packets; ++i) {
        send_next(a, number, 0);
        send_next(b, number, 7000000);
        if (i + 1 == 3600u * 50u) at_one_hour = peak_mib();
    }
    finish_stream_analysis(a.analysis);
    finish_stream_analysis(b.analysis);
    const double at_end = peak_mib();
    for (const stream_analysis* s : {&a.analysis, &b.analysis}) {
        emodel_inputs inputs;
        inputs.ppl = effective_loss_percent(*s);
        inputs.burst_r = burst_ratio(*s);
        inputs.delay_ms = 25.0 + mean_depth_ms(s->playout);
        const emodel_result r = rate_call(inputs);
        std::printf(
            "direction: %zu packets, %zu lost (%.2f %%), %llu late, jitter max %.1f ms, %zu timeline bins "
            "of %.1f s, %zu of %zu faults listed; R %.1f MOS %.2f\n",
            s->packets, lost_packets(*s), loss_percent(*s), static_cast<unsigned long long>(s->playout.late),
            s->jitter_ms.max, s->timeline.bins.size(), s->timeline.bin_s, s->events.list.size(), s->events.total, r.r,
            r.mos);
    }
    std::printf("peak resident: %.1f MiB after 1 hour, %.1f MiB after %.0f hours (budget %.0f MiB)\n", at_one_hour,
                at_end, hours, budget_mib);
    return at_end <= budget_mib ? 0 : 1;
}
