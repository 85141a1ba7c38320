// The tool's capture commands: `streams`, `decode` of a capture, `encode` to a capture.
#pragma once

#include <optional>

namespace g729::tools::capture {

// Runs the command line when it is a capture command and returns its exit status; nullopt when it
// is none (the rest of the tool then takes it).
[[nodiscard]] std::optional<int> run_capture_command(int argc, const char* const* argv);

}  // namespace g729::tools::capture
