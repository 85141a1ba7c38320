// Fuzz target for the transcoder's command line: the input split at NUL bytes into words. Any words
// must give options or a usage error, never a crash; a clean parse names a known command.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words(1);
    for (std::size_t n = 0; n < size && words.size() < 64; ++n) {
        if (data[n] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[n]);
        }
    }
    g729::tools::options opts;
    const std::string error = g729::tools::parse_arguments(words, opts);
    using g729::tools::tool_command;
    if (error.empty() && opts.command != tool_command::none && opts.command != tool_command::help &&
        opts.command != tool_command::tool_version) {
        const auto& known = g729::tools::command_names();
        const std::string name = g729::tools::command_name(opts.command);
        if (std::find(known.begin(), known.end(), name) == known.end()) std::abort();
    }
    (void)g729::tools::closest_word(words.front(), g729::tools::option_names());
    return 0;
}
