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

}  // namespace g729::tools
