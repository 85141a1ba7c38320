// peer_bench: this codec's CPU cost against the other speech codecs a PBX offers, in one process on the same speech.
//   peer_bench [--rounds N] [--chunk-seconds S]         the interleaved race (the default)
//   peer_bench --threads [N] [--codec NAME] [--call-seconds S] [--repeats R]   calls per core and scaling, 1..N
//   peer_bench --check                                   the round-trip checks the timings rest on
// --speech-dir DIR reads the speech elsewhere.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "bench/peer/call_scaling.h"
#include "bench/peer/interleaved_race.h"
#include "bench/peer/peer_codec.h"
#include "bench/peer/round_trip_check.h"
#include "bench/peer/speech_corpus.h"

namespace {

enum class mode { race, threads, check };

// The defaults describe a plain run: the interleaved race on the speech directory fixed at build
// time. The codec name matters only to the threads mode.
struct options {
    mode run = mode::race;
    peer::race_settings race;
    peer::scaling_settings scaling;
    std::string codec = "g729";
    std::string speech_dir = G729_SPEECH_DIR;
};

int online_cores()
{
    // sysconf gives -1 when it cannot tell, and one core is then assumed so that the thread count
    // stays at least 1.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool parse_number(const char* text, double low, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    // The whole text has to be a number no smaller than low: "4x" stops short of the terminator,
    // an empty text moves end nowhere, and a NaN fails the comparison.
    return end != text && *end == '\0' && value >= low;
}

bool parse_options(int argc, char** argv, options& o)
{
    // Set before the loop, so that a bare --threads climbs to every online core while --threads N
    // overrides it.
    o.scaling.max_threads = online_cores();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An argument that starts with a dash is taken as the next option, not as a value: in
        // "--threads --codec gsm" the thread count keeps its default.
        const bool has_value = i + 1 < argc && argv[i + 1][0] != '-';
        double value = 0.0;
        if (arg == "--check") {
            o.run = mode::check;
        } else if (arg == "--threads") {
            o.run = mode::threads;
            if (has_value) {
                if (!parse_number(argv[++i], 1, value)) return false;
                o.scaling.max_threads = static_cast<int>(value);
            }
        } else if (arg == "--rounds" && has_value && parse_number(argv[++i], 1, value)) {
            o.race.rounds = static_cast<int>(value);
        } else if (arg == "--chunk-seconds" && has_value && parse_number(argv[++i], 0.02, value)) {
            // Rounded down to whole 160-sample units: 0.05 s is 400 samples and becomes 320. The
            // lower limit of 0.02 s is exactly one unit.
            o.race.chunk_samples = static_cast<int>(value * peer::sample_rate) / 160 * 160;
        } else if (arg == "--call-seconds" && has_value && parse_number(argv[++i], 0.02, value)) {
            o.scaling.call_seconds = value;
        } else if (arg == "--repeats" && has_value && parse_number(argv[++i], 1, value)) {
            o.scaling.repeats = static_cast<int>(value);
        } else if (arg == "--codec" && has_value) {
            o.codec = argv[++i];
        } else if (arg == "--speech-dir" && has_value) {
            o.speech_dir = argv[++i];
        } else {
            return false;
        }
    }
    return o.race.chunk_samples > 0;
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests only the start of the line, so this is a prefix match.
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    // Many ARM systems have no "model name" line in /proc/cpuinfo; the machine architecture stands
    // in for it there.
    utsname u{};
    return uname(&u) == 0 ? u.machine : "unknown";
}

void print_machine(std::FILE* out)
{
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::fprintf(out, "Machine: %s, %d cores online; %s; %s\n", cpu_model().c_str(), online_cores(), date, __VERSION__);
    for (const std::string& skipped : peer::skipped_kinds()) std::fprintf(out, "skipped: %s\n", skipped.c_str());
}

// Matches the short registry name, such as "opus-c10", not the display name "Opus 8k c10". The
// pointer refers into the static list behind linked_kinds and so stays valid until the program
// ends.
const peer::peer_kind* find_kind(const std::string& name)
{
    for (const peer::peer_kind& kind : peer::linked_kinds()) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

}  // namespace

// Exit status 2 means a bad command line or an unknown codec, 1 means missing speech or a failed
// check or run, and 0 means success.
int main(int argc, char** argv)
{
    options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: peer_bench [--rounds N] [--chunk-seconds S] | --threads [N] [--codec NAME] "
                     "[--call-seconds S] [--repeats R] | --check; [--speech-dir DIR]\n");
        return 2;
    }
    std::vector<std::int16_t> corpus = peer::load_corpus(o.speech_dir, peer::default_speech_files());
    // Trimming comes before the empty test, so recordings with fewer than 160 samples in total
    // also count as no speech.
    peer::trim_to_frames(corpus);
    if (corpus.empty()) {
        std::fprintf(stderr, "peer_bench: no speech in %s\n", o.speech_dir.c_str());
        return 1;
    }
    print_machine(stdout);

    if (o.run == mode::check) {
        // A quarter of the corpus holds every kind of sound in it and keeps the check short.
        corpus.resize(std::min<std::size_t>(corpus.size(), 20 * peer::sample_rate));
        return peer::check_all(peer::linked_kinds(), corpus, stdout) ? 0 : 1;
    }
    if (o.run == mode::threads) {
        const peer::peer_kind* kind = find_kind(o.codec);
        if (kind == nullptr) {
            std::fprintf(stderr, "peer_bench: no codec %s in this build\n", o.codec.c_str());
            return 2;
        }
        // Opened only to learn the display name and the frame length for the table, and closed
        // again before the scaling run starts.
        peer::peer_codec probe;
        if (!kind->open(probe)) return 1;
        const std::string name = probe.name;
        const int frame_samples = probe.frame_samples;
        probe.close(probe);
        std::vector<peer::scaling_row> rows;
        if (!peer::run_scaling(*kind, corpus, o.scaling, rows)) return 1;
        peer::print_scaling(name.c_str(), frame_samples, o.scaling, rows, stdout);
        return 0;
    }
    // Only a note: the race still runs with the rounds asked for.
    if (o.race.rounds < 7) std::printf("note: %d rounds; the figures to compare take at least 7\n", o.race.rounds);
    peer::race_result result;
    if (!peer::run_race(peer::linked_kinds(), corpus, o.race, result)) return 1;
    peer::print_race(result, stdout);
    return 0;
}
