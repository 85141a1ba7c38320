/*
 * Gives a capture's readers a stdio stream that can be rewound, whatever the path names. A regular
 * file is opened directly, and anything else is copied to a temporary file first, because a pipe
 * cannot be read twice. Opening leaves the stream at its first byte, each further pass needs a
 * rewind, and the close ends both cases alike.
 */
#include "tools/capture/capture_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/media/byte_files.h"

namespace g729::tools::capture {

namespace {

// Leaves input.stream open when it fails; open_capture_input closes it.
bool spool(capture_input& input, const std::string& path, std::string& error)
{
    input_file in;
    if (!open_input(in, path, error)) return false;
    // tmpfile's file has no name from the start: no signal, crash or SIGKILL can leave it behind.
    input.stream = std::tmpfile();
    if (input.stream == nullptr) {
        error = path + ": cannot make a temporary file to hold it: " + std::strerror(errno);
        close_input(in);
        return false;
    }
    input.spooled = true;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        std::size_t got = 0;
        if (!read_input(in, buffer.data(), buffer.size(), got, error)) {
            error = path + ": " + error;
            close_input(in);
            return false;
        }
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, got, input.stream) != got) {
            error = path + ": cannot hold it in a temporary file: " + std::strerror(errno);
            close_input(in);
            return false;
        }
    }
    close_input(in);
    return rewind_capture_input(input, error);
}

}  // namespace

// Drops what input held without closing it, so it must not hold an open stream.
bool open_capture_input(capture_input& input, const std::string& path, std::string& error)
{
    input = capture_input{};
    struct stat status {};
    if (!is_standard_stream(path) && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        input.stream = std::fopen(path.c_str(), "rb");
        if (input.stream == nullptr) {
            error = path + ": cannot read: " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Reports a path that stat cannot reach here, before any temporary file is made.
    if (!is_standard_stream(path) && stat(path.c_str(), &status) != 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (!spool(input, path, error)) {
        close_capture_input(input);
        return false;
    }
    return true;
}

bool rewind_capture_input(capture_input& input, std::string& error)
{
    // After the copy, fflush brings out write errors still held in the buffer, and C requires a
    // flush or seek between writing and reading.
    if (std::fflush(input.stream) != 0 || std::fseek(input.stream, 0, SEEK_SET) != 0) {
        error = std::string("cannot go back to the capture's start: ") + std::strerror(errno);
        return false;
    }
    std::clearerr(input.stream);
    return true;
}

// Closing deletes a tmpfile file; the reset makes a second call harmless.
void close_capture_input(capture_input& input)
{
    if (input.stream != nullptr) std::fclose(input.stream);
    input = capture_input{};
}

}  // namespace g729::tools::capture
