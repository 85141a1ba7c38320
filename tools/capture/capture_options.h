// The command line of the capture commands (streams; decode of a capture; encode to a capture), kept
// apart from the rest of the tool's options so that it can move as one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/capture/packet_layers.h"

namespace g729::tools::capture {

struct capture_options {
    std::string command;
    std::vector<std::string> positional;
    bool help = false;
    bool quiet = false;
    bool json = false;
    bool dtx = false;
    std::optional<std::size_t> stream;   // 1-based index of `streams`
    std::optional<std::uint32_t> ssrc;   // decode: which stream; encode: the one to send with
    int payload_type = 18;
    std::optional<std::uint16_t> port;   // decode and streams: only UDP to or from this port
    int ptime_ms = 20;
    endpoint source;
    endpoint destination;
    double start_seconds = 0.0;          // encode: capture time of the first packet, seconds since 1970
    std::optional<double> loss;          // encode: packets left out; decode: frames marked missing
    std::uint32_t seed = 1;
    std::string in_format;
    std::string out_format;
    std::vector<std::string> foreign;    // options of the tool that no capture command takes
};

inline constexpr const char* default_source = "192.0.2.1:16384";
inline constexpr const char* default_destination = "192.0.2.2:16386";
inline constexpr std::uint32_t default_ssrc = 0x47373239;

// Fills options from the whole command line; returns "" or the usage error.
[[nodiscard]] std::string parse_capture_arguments(int argc, const char* const* argv, capture_options& options);

extern const char* const capture_help_text;

}  // namespace g729::tools::capture
