// The tool's commands on packet captures: `streams`, decode of a capture, encode to a capture. The
// command line is the tool's own; each returns the exit status.
#pragma once

#include <string>

#include "tools/cli/arguments.h"
#include "tools/media/file_types.h"

namespace g729::tools::capture {

// Whether path is a regular file that begins like a pcap or pcapng capture, whatever its name.
[[nodiscard]] bool starts_like_capture(const std::string& path);

int run_streams(const options& opts);
int run_capture_decode(const options& opts, const std::string& input, const std::string& output,
                       const file_type& out_type);
int run_capture_encode(const options& opts, const std::string& input, const std::string& output,
                       const file_type& in_type);

}  // namespace g729::tools::capture
