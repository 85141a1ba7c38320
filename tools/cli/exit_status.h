// How the transcoder ends a run: its exit codes, and the one form of its usage errors and faults.
#pragma once

#include <string>

namespace g729::tools {

inline constexpr int exit_ok = 0;
inline constexpr int exit_input_fault = 1;  // unreadable, unknown or corrupt input; unwritable output
inline constexpr int exit_usage = 2;

// Prints the usage error with where to look on stderr; returns exit_usage.
int usage_error(const std::string& message);
// Prints the fault on stderr; returns exit_input_fault.
int fault(const std::string& message);

// Writes text to standard output; a full disk, a closed pipe or a closed stdout is a fault with its
// reason, not a silent success. Returns exit_ok or exit_input_fault.
int print_or_fail(const std::string& text, const char* what);

// Puts a placeholder on each of standard input, output and error that was closed, so that no file
// the run opens takes its number and receives what was meant for the terminal. The placeholder
// is opened read-only and write-only the wrong way round: using it fails with EBADF, reported.
void hold_standard_streams();

}  // namespace g729::tools
