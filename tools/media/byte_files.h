// Where the transcoder's bytes come from and go: files, standard input and output ("-"), devices and
// pipes. A regular output file is written under a temporary name beside it and renamed into place
// only when the whole run succeeded, so that a failed run leaves the old file, or nothing, behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace g729::tools {

// The word that stands for standard input as an input and standard output as an output.
inline constexpr const char* standard_stream_name = "-";

[[nodiscard]] bool is_standard_stream(const std::string& path);
// "-" as an output, or standard output by another of its names (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1): what has no extension to tell a format by.
[[nodiscard]] bool names_standard_output(const std::string& path);

struct input_file {
    int fd = -1;
    bool owned = false;     // false for standard input, which is not closed
    bool seekable = false;  // a regular file; pipes, terminals and devices are read once, front to back
    long long size = -1;    // bytes, when seekable
};

[[nodiscard]] bool open_input(input_file& in, const std::string& path, std::string& error);
// Reads up to capacity bytes; got is 0 only at the end. Retries interrupted reads.
[[nodiscard]] bool read_input(input_file& in, std::uint8_t* data, std::size_t capacity, std::size_t& got,
                              std::string& error);
void close_input(input_file& in);

struct temporary_slot;

struct output_file {
    int fd = -1;
    bool owned = false;      // false for standard output
    bool replaces = false;   // written under temp_path, renamed to final_path on commit
    bool is_pipe = false;    // cannot be seeked back to fix a header
    std::string final_path;  // where a symbolic link leads, so that the link itself survives
    std::string temp_path;
    temporary_slot* slot = nullptr;  // where a signal handler finds temp_path
};

// Opens path for writing: "-" (and /dev/stdout, /dev/fd/N, /proc/self/fd/N: the open descriptor) is
// written in place, as are devices and pipes; anything else through a temporary file, after the
// output, if it exists, has been opened for writing as a test of the right to. A file whose owner and
// group the temporary cannot take is written in place. A symbolic link is written through to the
// file it names. Temporaries of runs that died (killed beyond any handler) are removed on the way.
[[nodiscard]] bool open_output(output_file& out, const std::string& path, std::string& error);
[[nodiscard]] bool write_output(output_file& out, const std::uint8_t* data, std::size_t size, std::string& error);
// Makes the output final: flushes it to disk and renames it into place. False when any step failed,
// and then, as after abandon_output, nothing is left under the temporary name.
[[nodiscard]] bool commit_output(output_file& out, std::string& error);
void abandon_output(output_file& out);

// Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGPIPE (those not ignored already) and the fatal
// faults that remove every temporary output still open, then end the process as the signal would
// have: an interrupted run leaves nothing behind.
void remove_temporaries_on_signals();

// True when the output names the input's own file (device and inode) in any way: through links,
// as "-" (standard input for the one, standard output for the other) or /proc/self/fd/N.
[[nodiscard]] bool output_is_input(const std::string& input, const std::string& output);

// A whole file written through a temporary file, so a failure leaves the old file as it was; the
// message names the file.
[[nodiscard]] bool write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& data,
                                         std::string& error);

}  // namespace g729::tools
