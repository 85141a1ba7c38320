// A fuzz input as a file the transcoder can open by name: an anonymous in-memory file, seekable like
// a file on disk, named through /proc so that the path-taking readers are fuzzed as they are used.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace g729_fuzz {

struct memory_file {
    int fd = -1;
    std::string path;

    memory_file(const std::uint8_t* data, std::size_t size)
    {
        fd = memfd_create("g729-fuzz", MFD_CLOEXEC);
        if (fd < 0) {
            std::abort();
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) {
                std::abort();
            }
            done += static_cast<std::size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~memory_file()
    {
        close(fd);
    }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
};

}  // namespace g729_fuzz
