// Fuzz target for the transcoder's audio reader on a pipe: the same bytes are read from an in-memory
// file and through a pipe fed by a thread. Either may fail with a message; neither may read forever.
// A header that calls its length "unknown", or one that promises more than is there, once made the
// block decoders go on inventing audio from a pipe: where the file ends within the cap, so must the
// pipe (the cap stands for "forever").
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "fuzz/memory_file.h"
#include "tools/media/audio_reader.h"

namespace {

constexpr std::size_t cap = 2'000'000;  // 8 kHz samples: over four minutes

// Samples read from path to its end or the cap; -1 when it fails (with a message, or the target aborts).
long long samples_from(const std::string& path)
{
    g729::tools::audio_reader reader;
    std::string error;
    if (!g729::tools::open_audio_reader(reader, path, {g729::tools::file_format::audio, 0, 0},
                                        g729::tools::reader_settings{}, error)) {
        if (error.empty()) std::abort();
        return -1;
    }
    std::int16_t piece[1000];
    long long total = 0;
    while (static_cast<std::size_t>(total) < cap) {
        std::size_t got = 0;
        if (!g729::tools::read_audio_samples(reader, piece, 1000, got, error)) {
            if (error.empty()) std::abort();
            total = -1;
            break;
        }
        if (got == 0) break;
        total += static_cast<long long>(got);
    }
    g729::tools::close_audio_reader(reader);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool pipe_signal_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_signal_ignored;
    g729_fuzz::memory_file file(data, size);
    const long long from_file = samples_from(file.path);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    std::thread feeder([&] {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(ends[1], data + done, size - done);
            if (n <= 0) break;  // the reader stopped early and closed its end
            done += static_cast<std::size_t>(n);
        }
        close(ends[1]);
    });
    const long long from_pipe = samples_from("/proc/self/fd/" + std::to_string(ends[0]));
    close(ends[0]);
    feeder.join();

    const auto cap_samples = static_cast<long long>(cap);
    if (from_file >= 0 && from_file < cap_samples / 2 && from_pipe >= cap_samples) {
        std::abort();  // the file ended; the pipe never did
    }
    return 0;
}
