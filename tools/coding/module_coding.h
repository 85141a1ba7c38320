// Running data through the real codec_trelwa module in our host layer: where the module file is, and
// the lintog729/g729tolin/console round trips that --via-module and `g729 version` make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The module loaded for one run with its lintog729 and g729tolin instances, fed a piece at a time so
// that memory stays that of a piece whatever the input's length. Each translator writes into its own
// buffer, which is emptied after each host frame.
struct module_parts;  // the host layer's objects, kept out of this header
struct module_session {
    std::unique_ptr<module_parts, void (*)(module_parts*)> parts{nullptr, nullptr};
    std::string path;
    std::size_t frames_encoded = 0;
    std::size_t frames_decoded = 0;
};

// Opens and loads the module and makes the instances asked for; false with a message naming it.
[[nodiscard]] bool open_module_session(module_session& session, const std::string& module_path, bool encoder,
                                       bool decoder, std::string& error);
// count samples, whole 80-sample frames, into as many speech frames (frames is replaced).
[[nodiscard]] bool module_encode_piece(module_session& session, const std::int16_t* samples, std::size_t count,
                                       std::vector<coded_frame>& frames, std::string& error);
// count speech or SID frames into 80 samples each (samples is replaced); a missing or untransmitted
// frame is refused, naming its place in the whole stream.
[[nodiscard]] bool module_decode_piece(module_session& session, const coded_frame* frames, std::size_t count,
                                       std::vector<std::int16_t>& samples, std::string& error);
// Destroys the instances, unloads and closes the module.
void close_module_session(module_session& session);

// Each opens the module, loads it, does its work and closes it again. On failure they return false with
// a message that names the module or the frame; the module's own error log lines are appended to it.

// samples must hold whole 80-sample frames; gives one speech frame per 80 samples.
[[nodiscard]] bool module_encode(const std::string& module_path, const std::vector<std::int16_t>& samples,
                                 std::vector<coded_frame>& frames, std::string& error);
// Only speech and SID frames: the translator has no way to be told of a missing frame.
[[nodiscard]] bool module_decode(const std::string& module_path, const std::vector<coded_frame>& frames,
                                 std::vector<std::int16_t>& samples, std::string& error);
// What an administrator sees of the module from the server: its load log, what it registered, and
// what a console line writes.
struct module_console_command {
    std::string command;
    std::string usage;
    std::string summary;
};
struct module_report {
    std::vector<std::string> log;  // "[level] function: message", load and unload alike
    std::vector<std::string> translators;
    std::vector<module_console_command> commands;
    bool line_matched = false;  // a console command took the line
    int line_status = 0;        // 0 done, 1 the command refused the line (its usage follows the output)
    std::string line_output;
};
// Loads the module, notes what it registered, runs line on its console when line is not empty, and
// closes it again. False (with a message naming the module) when it cannot be loaded.
[[nodiscard]] bool module_console(const std::string& module_path, const std::string& line, module_report& report,
                                  std::string& error);

// What the console command "g729 show version" writes.
[[nodiscard]] bool module_version(const std::string& module_path, std::string& text, std::string& error);

}  // namespace g729::tools
