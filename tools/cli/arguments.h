// The transcoder's command line: the commands and the options it knows (one table says what each
// option sets, which uses take it and what --help says of it), and the usage errors it gives, with a
// "did you mean" for a word close to a known one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace g729::tools {

// The last second a classic pcap record's time can name: libpcap and the tools built on it read the
// 32-bit seconds field as signed, so a later time reads back as 1901-1938 (a capture time of 2038-01-19).
inline constexpr long long max_capture_start_seconds = 2147483647;

// Packet captures: what `streams` and decode of a capture take, what encode to a capture sends.
struct capture_settings {
    bool json = false;
    std::optional<std::size_t> stream;  // 1-based index of `streams`
    std::optional<std::uint32_t> ssrc;  // decode: which stream; encode: the one to send with
    int payload_type = 18;
    std::optional<std::uint16_t> port;  // decode and streams: only UDP to or from this port
    int ptime_ms = 20;
    // ADDRESS:PORT or [ADDRESS]:PORT, read when a capture is written; empty: the default.
    std::string source;
    std::string destination;
    double start_seconds = 0.0;  // capture time of the first packet, seconds since 1970
    // decode: how frames are placed; automatic: by timestamp unless the stream's timestamps fail.
    enum class placement { automatic, timestamp, sequence } placement = placement::automatic;
    bool keep_partial = false;  // a capture corrupt midway: keep what was read before, with a note
};

// `report`: the playout buffer a phone would have, the network's delay, how frames are placed.
struct report_settings {
    std::string json_path;      // --json FILE: the document too
    bool fixed_buffer = false;  // --jitter-buffer 60ms; adaptive otherwise
    double buffer_ms = 60.0;    // the fixed depth, or where the adaptive one starts
    std::optional<double> network_delay_ms;
};

// What the command line asks for: a command word, or the help or version, which need none.
enum class tool_command {
    none,  // no command word given
    encode,
    decode,
    roundtrip,
    version,
    streams,
    module,  // module [LINE]: the module's load log, registrations and a console line
    report,
    help,          // -h, --help
    tool_version,  // -V, --version
};

struct options {
    tool_command command = tool_command::none;
    bool dtx = false;
    bool via_module = false;
    bool quiet = false;
    bool ignore_length = false;
    std::optional<double> loss;
    std::uint32_t seed = 1;
    std::string in_format;
    std::string out_format;
    std::string module;
    // Headerless input's layout; 0 where not given.
    int rate = 0;
    int channels = 0;
    int encoding = 0;
    int endian = 0;
    // Decoded output's rate and encoding; 0 where not given.
    int out_rate = 0;
    int out_encoding = 0;
    std::string output_dir;  // -o DIR: every positional word is an input
    int jobs = 0;            // 0: one per core
    capture_settings capture;
    report_settings report;
    std::vector<std::string> positional;
    // The long names of the options given, in order, so that those a use cannot take are refused.
    std::vector<std::string> given;
};

// What a command line does, once its files are known; an option applies to some of them.
enum class use {
    encode,
    decode,
    roundtrip,
    version,
    streams,
    capture_decode,  // decode of a packet capture
    capture_encode,  // encode to a packet capture
    module,
    report,  // the call report of a capture
};

// The word of a command as typed ("encode"); empty for none, help and tool_version, which have none.
[[nodiscard]] std::string command_name(tool_command command);

// The commands and the long options, for suggestions, help and completion.
[[nodiscard]] const std::vector<std::string>& command_names();
[[nodiscard]] const std::vector<std::string>& option_names();
// The options, long and short, that some use of the command takes (encode: of files and to a
// capture), for the completion; --help and --version with every command.
[[nodiscard]] std::vector<std::string> option_names_for(tool_command command);

// The known word closest to word, when it is close enough to be a likely slip; empty otherwise.
[[nodiscard]] std::string closest_word(const std::string& word, const std::vector<std::string>& known);

// The first given option that use cannot take, as a usage error; empty when all apply.
[[nodiscard]] std::string check_applicable(const options& opts, use what);

// The options part of --help, both sections, from the same table the parser reads.
[[nodiscard]] std::string option_help();

// Fills opts from the arguments (argv[1..argc-1]); returns an empty string or the usage error.
[[nodiscard]] std::string parse_arguments(const std::vector<std::string>& args, options& opts);

}  // namespace g729::tools
