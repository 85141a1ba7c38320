/*
 * Measures how many real-time calls a codec sustains as threads are added. For a given count, each
 * thread opens its own codec and waits at a shared gate, and once the last one arrives they code
 * the same length of speech, frame by frame. The span from the earliest start to the latest end
 * gives the joint throughput, and each thread's CPU time gives the per-core figure. Sweeps over
 * the counts are reduced to medians, and the table relates them to its first row, which is the
 * one-thread run.
 */
#include "bench/peer/call_scaling.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench/peer/bench_clock.h"
#include "bench/peer/chunk_coding.h"

namespace peer {
namespace {

// Holds the threads until all are set up, so that opening the codecs is outside every measured span.
struct start_gate {
    // Guards waiting and go; expected is set before the threads start and only read afterwards.
    std::mutex mutex;
    std::condition_variable opened;
    int waiting = 0;
    int expected = 0;
    bool go = false;
};

void wait_at_gate(start_gate& gate)
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    // The last thread to arrive opens the gate: with expected at 3, the first two wait at counts 1
    // and 2, and the third releases them.
    if (++gate.waiting == gate.expected) {
        gate.go = true;
        gate.opened.notify_all();
    } else {
        // Waiting gives up the mutex, so later threads can still count themselves in; the
        // predicate sends a spurious wake-up back to sleep.
        gate.opened.wait(lock, [&gate] { return gate.go; });
    }
}

struct call_result {
    // Starts false, so a thread that returns early because its codec did not open counts as
    // failed.
    bool ok = false;
    double cpu_seconds = 0.0;
    double wall_start = 0.0;
    double wall_end = 0.0;
};

void run_call(const peer_kind& kind, const std::vector<std::int16_t>& corpus, long frames, start_gate& gate,
              call_result& result)
{
    peer_codec codec;
    const bool opened = kind.open(codec);
    packet_run packet;
    std::vector<std::int16_t> decoded;
    if (opened) {
        // One packet and one decoded frame are reused for the whole call, and allocated ahead of
        // the gate to stay out of the timing.
        reserve_packets(packet, codec, 1);
        decoded.assign(codec.frame_samples, 0);
    }
    // A thread whose codec failed to open must still arrive, or the others would wait forever for
    // the full count.
    wait_at_gate(gate);
    if (!opened) return;

    const long corpus_frames = static_cast<long>(corpus.size()) / codec.frame_samples;
    bool ok = true;
    result.wall_start = wall_seconds();
    const double cpu_start = thread_cpu_seconds();
    for (long f = 0; f < frames && ok; ++f) {
        // Wraps around the corpus by whole frames: with 1000 of them, frame 1000 reads frame 0
        // again, while the codec's state carries on.
        const std::int16_t* samples = corpus.data() + (f % corpus_frames) * codec.frame_samples;
        ok = encode_run(codec, samples, packet) && decode_run(codec, packet, decoded.data());
    }
    result.cpu_seconds = thread_cpu_seconds() - cpu_start;
    result.wall_end = wall_seconds();
    result.ok = ok;
    codec.close(codec);
}

bool measure(const peer_kind& kind, const std::vector<std::int16_t>& corpus, int threads, double call_seconds,
             scaling_row& row)
{
    // Opened only to learn the frame size, and closed before the threads open their own.
    peer_codec probe;
    if (!kind.open(probe)) {
        std::fprintf(stderr, "peer_bench: %s cannot be opened\n", kind.name);
        return false;
    }
    const int frame_samples = probe.frame_samples;
    probe.close(probe);
    // With 10 ms frames, 300 s of speech makes 30000 frames for each thread.
    const long frames = static_cast<long>(call_seconds * sample_rate) / frame_samples;

    start_gate gate;
    gate.expected = threads;
    // Sized before the threads start, because each holds a reference to its element; growing the
    // vector later would leave those dangling.
    std::vector<call_result> results(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(run_call, std::cref(kind), std::cref(corpus), frames, std::ref(gate), std::ref(results[t]));
    }
    for (std::thread& t : pool) t.join();

    double first_start = results[0].wall_start, last_end = results[0].wall_end;
    std::vector<double> per_core;
    for (const call_result& r : results) {
        if (!r.ok) {
            std::fprintf(stderr, "peer_bench: %s refused a frame or a packet in a call\n", kind.name);
            return false;
        }
        first_start = std::min(first_start, r.wall_start);
        last_end = std::max(last_end, r.wall_end);
        // 300 s of speech coded in 1.5 s of CPU time is 200 calls on one core.
        per_core.push_back(r.cpu_seconds > 0.0 ? call_seconds / r.cpu_seconds : 0.0);
    }
    row.threads = threads;
    // Four threads with 300 s each, done within a 3 s span, carry 400 calls together.
    row.calls = last_end > first_start ? call_seconds * threads / (last_end - first_start) : 0.0;
    row.calls_per_core = median(per_core);
    return true;
}

}  // namespace

bool run_scaling(const peer_kind& kind, const std::vector<std::int16_t>& corpus, const scaling_settings& settings,
                 std::vector<scaling_row>& rows)
{
    // A first, untimed measurement brings the clock and the caches up to speed.
    scaling_row warm_up;
    if (!measure(kind, corpus, 1, settings.call_seconds, warm_up)) return false;
    // Every thread count once per sweep, sweep after sweep, so that a slow spell of the machine falls on all of
    // them alike rather than on the thread counts measured while it lasted.
    const int counts = settings.max_threads;
    std::vector<std::vector<double>> calls(counts), per_core(counts);
    for (int repeat = 0; repeat < settings.repeats; ++repeat) {
        for (int threads = 1; threads <= counts; ++threads) {
            scaling_row row;
            if (!measure(kind, corpus, threads, settings.call_seconds, row)) return false;
            calls[threads - 1].push_back(row.calls);
            per_core[threads - 1].push_back(row.calls_per_core);
        }
    }
    // Replaced only once the sweeps have succeeded, so a failure leaves the caller's rows
    // untouched.
    rows.clear();
    for (int threads = 1; threads <= counts; ++threads) {
        rows.push_back({threads, median(calls[threads - 1]), median(per_core[threads - 1])});
    }
    return true;
}

void print_scaling(const char* codec_name, int frame_samples, const scaling_settings& settings,
                   const std::vector<scaling_row>& rows, std::FILE* out)
{
    std::fprintf(out,
                 "Threads: %s full-duplex calls (one encode and one decode every %.0f ms), %.0f s of speech per call,\n"
                 "median of %d sweeps over the thread counts\n",
                 codec_name, 1000.0 * frame_samples / sample_rate, settings.call_seconds, settings.repeats);
    std::fprintf(out, "%7s %12s %15s %9s %11s %15s\n", "threads", "calls(wall)", "calls/core(CPU)", "scaling",
                 "scaling/N", "per-core(CPU)");
    const double one = rows.empty() ? 0.0 : rows[0].calls;
    const double one_per_core = rows.empty() ? 0.0 : rows[0].calls_per_core;
    for (const scaling_row& row : rows) {
        // If one thread carries 200 calls and four carry 700, scaling is 3.5 and scaling/N 0.875.
        const double scaling = one > 0.0 ? row.calls / one : 0.0;
        std::fprintf(out, "%7d %12.0f %15.0f %8.2fx %11.3f %15.3f\n", row.threads, row.calls, row.calls_per_core,
                     scaling, scaling / row.threads, one_per_core > 0.0 ? row.calls_per_core / one_per_core : 0.0);
    }
    std::fprintf(out,
                 "calls(wall): calls all threads together keep up with in real time; calls/core(CPU): one thread's\n"
                 "calls per second of its own CPU time (median thread); scaling: calls(wall) over one thread's;\n"
                 "per-core(CPU): calls/core(CPU) over one thread's. Where scaling/N falls below per-core(CPU), the\n"
                 "threads waited for a core: other work on the machine, not the codec.\n");
}

}  // namespace peer
