// A capture to read twice (a scan of its streams, then the decode of those chosen): a regular file
// is read in place; standard input ("-"), a FIFO, /dev/stdin or any other stream is first copied
// into an unnamed temporary file, so that nothing of it is lost to a probe and memory stays flat.
#pragma once

#include <cstdio>
#include <string>

namespace g729::tools::capture {

struct capture_input {
    std::FILE* stream = nullptr;
    bool spooled = false;
};

// Errors name the file.
[[nodiscard]] bool open_capture_input(capture_input& input, const std::string& path, std::string& error);
// Back to the first byte, for the next pass.
[[nodiscard]] bool rewind_capture_input(capture_input& input, std::string& error);
void close_capture_input(capture_input& input);

}  // namespace g729::tools::capture
