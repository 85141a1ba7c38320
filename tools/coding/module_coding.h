// Running data through the real codec_trelwa module in our host layer: where the module file is, and
// the lintog729/g729tolin/console round trips that --via-module and `g729 version` make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/coded_frame.h"

namespace g729::tools {

inline constexpr const char* module_file_name = "codec_trelwa.so";
inline constexpr const char* module_environment_variable = "G729_MODULE";

// The module to load: the --module value when given, else $G729_MODULE when set and not empty, else
// codec_trelwa.so where the install puts it (G729_INSTALLED_MODULE_DIR, relative to this program's
// directory, found through /proc/self/exe) when it is there, else in the lib directory beside this
// program's bin directory, as in the build tree.
[[nodiscard]] std::string resolve_module_path(const std::string& option_value);

// Each opens the module, loads it, does its work and closes it again. On failure they return false with
// a message that names the module or the frame; the module's own error log lines are appended to it.

// samples must hold whole 80-sample frames; gives one speech frame per 80 samples.
[[nodiscard]] bool module_encode(const std::string& module_path, const std::vector<std::int16_t>& samples,
                                 std::vector<coded_frame>& frames, std::string& error);
// Only speech and SID frames: the translator has no way to be told of a missing frame.
[[nodiscard]] bool module_decode(const std::string& module_path, const std::vector<coded_frame>& frames,
                                 std::vector<std::int16_t>& samples, std::string& error);
// What the console command "g729 show version" writes.
[[nodiscard]] bool module_version(const std::string& module_path, std::string& text, std::string& error);

}  // namespace g729::tools
