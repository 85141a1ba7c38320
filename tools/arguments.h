// The transcoder's command line: the words it knows, what they set, and the usage errors it gives,
// with a "did you mean" for a word close to a known one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace g729::tools {

struct options {
    std::string command;  // "encode", "decode", "roundtrip", "version", "help", "tool-version"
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
    std::vector<std::string> positional;
};

// The commands and the long options, for suggestions, help and completion.
[[nodiscard]] const std::vector<std::string>& command_names();
[[nodiscard]] const std::vector<std::string>& option_names();

// The known word closest to word, when it is close enough to be a likely slip; empty otherwise.
[[nodiscard]] std::string closest_word(const std::string& word, const std::vector<std::string>& known);

// Fills opts from the arguments (argv[1..argc-1]); returns an empty string or the usage error.
[[nodiscard]] std::string parse_arguments(const std::vector<std::string>& args, options& opts);

}  // namespace g729::tools
