// Our Velmora host layer: a small, real host for codec modules, for tests and the command-line tool.
//
// It opens a module file with dlopen, keeps what the module registers (its record, translators and console
// commands), makes translator instances, passes frames in and collects frames out, runs console commands
// and routes log lines to a pluggable sink. The same library (libvelhost) exports the C interface of
// vel_host.h that a module's references resolve to when it is opened.
//
// There is one host per process, because the C interface is a set of global functions: everything below
// works on that one host.
//
// Threads: the registries (modules, translators, console commands, refusals, log sink) are guarded by the
// host's locks, so every free function and Module may be used from any thread. An Instance is driven by one
// thread at a time; distinct instances may run side by side on distinct threads.
//
// Typical use:
//     std::string error;
//     auto module = velhost::Module::open(path, &error);       // constructor announces the record
//     if (!module || module->load() != 0) { ... }             // load entry registers translators
//     auto enc = velhost::Instance::create("lintog729", &error);
//     enc->feed_samples(pcm, 160);
//     if (const vel_frame* f = enc->collect()) { ... f->data, f->datalen ... }
//     enc.reset();                                            // instances end before the module unloads
//     module->close();                                        // unload entry, then dlclose
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/vel_host.h"

#define VELHOST_API __attribute__((visibility("default")))

namespace velhost {

namespace detail {
struct InstanceData;
}  // namespace detail

// ---- logging ---------------------------------------------------------------------------------------

struct LogRecord {
    int level;
    std::string file;
    int line;
    std::string function;
    std::string message;  // formatted, as given (a trailing newline is kept)
};

using LogSink = std::function<void(const LogRecord&)>;

// Sends every vel_log line to `sink` (called under the host's log lock, one line at a time, on the logging
// thread) while no LogCapture lives. An empty sink restores the default, which writes "[level] file:line function:
// message" to stderr for levels 2 and up. Levels: 1 debug (the host's own record of registrations), 2 notice, 3 error.
VELHOST_API void set_log_sink(LogSink sink);

// Collects log lines while it lives. Captures nest: the newest live capture takes every line, from any thread, and
// when it ends the one before it takes them again; with none left, lines go to the sink. Captures made on several
// threads may end in any order.
class VELHOST_API LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- modules ---------------------------------------------------------------------------------------

class VELHOST_API Module {
public:
    // Opens the module file with dlopen(RTLD_NOW | RTLD_LOCAL); its constructor must announce exactly one record
    // with vel_module_register. Does not call the load entry. Returns null (and an error text) when the file
    // cannot be opened, is already open, or announces no record.
    static std::unique_ptr<Module> open(const std::string& path, std::string* error = nullptr);

    ~Module();  // close()
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The module's entries; each returns the entry's result. load() marks the module loaded only on 0.
    int load();
    int reload();
    // Calls the unload entry. Refused with -1, without calling it, while instances of the module's translators
    // are alive.
    int unload();
    // Unloads if loaded, then dlclose so the module's destructor runs. Anything the module left registered is
    // withdrawn by the host (and logged). False (with an error text) when unload was refused or the destructor
    // did not withdraw the record. Safe to call twice.
    bool close(std::string* error = nullptr);

    bool is_loaded() const;
    bool is_open() const;
    // The module's record as announced. Valid while the module is open.
    const vel_module_info& info() const;

private:
    Module() = default;
    void* dl_ = nullptr;
    vel_module_info* record_ = nullptr;
    bool loaded_ = false;
};

// Names of the records announced and not yet withdrawn.
VELHOST_API std::vector<std::string> announced_modules();

// ---- registries ------------------------------------------------------------------------------------

// Registered translators, in registration order.
VELHOST_API std::vector<std::string> translator_names();
// The registered record of that name, or null. Valid while it stays registered.
VELHOST_API const vel_translator* find_translator(const std::string& name);

// For tests: while set, registering a translator of this name fails with `result` (nonzero) and keeps nothing.
VELHOST_API void refuse_registration(const std::string& translator_name, int result = -1);
VELHOST_API void clear_refusals();

// ---- console ---------------------------------------------------------------------------------------

struct ConsoleCommand {
    std::string command;
    std::string usage;
    std::string summary;
};

// Registered console commands, in registration order.
VELHOST_API std::vector<ConsoleCommand> console_commands();

// Runs a command line (words separated by blanks) by the registered command whose words begin it; the handler
// writes to fd. Returns 0 when the handler returned NULL, 1 when it returned a text (the host then writes the
// command's usage to fd), -1 when no command matches.
VELHOST_API int run_console_command(const std::string& line, int fd);

struct ConsoleResult {
    int status;          // as run_console_command(line, fd)
    std::string output;  // every byte written to the console
};
// Same, with the console's output captured through a temporary file.
VELHOST_API ConsoleResult run_console_command(const std::string& line);

// Asks the matching command for its completions of the last word of `line` (request VEL_CLI_GENERATE, n = 0, 1,
// ... until it returns NULL). Empty when no command matches.
VELHOST_API std::vector<std::string> complete_console_command(const std::string& line);

// ---- translator instances --------------------------------------------------------------------------

class VELHOST_API Instance {
public:
    // Makes an instance of the registered translator: a zeroed private area of desc_size bytes, a zeroed output
    // buffer of buf_size bytes, then the creation callback. Null (and an error text) when the translator is not
    // registered or its creation callback fails.
    static std::unique_ptr<Instance> create(const std::string& translator, std::string* error = nullptr);

    ~Instance();  // destroy callback when present, then frees the private area and the buffer
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Passes one frame to the frame input callback (a copy of `frame`, borrowed for the call) and returns its result.
    int feed(const vel_frame& frame);
    // A voice frame in the translator's source format: `count` samples (2·count bytes).
    int feed_samples(const std::int16_t* samples, int count);
    // A voice frame in the translator's source format: `length` bytes, 80 samples per 10 bytes.
    int feed_bytes(const std::uint8_t* bytes, int length);

    // The next outgoing frame, or null. Uses the frame output callback when the translator has one; otherwise
    // emits the output buffer as one frame of the instance's data length and sample count (null when both are 0)
    // and resets both to 0. The frame is valid until the next call on this instance.
    const vel_frame* collect();
    // collect() repeated until null, appending every frame's bytes to `out`; returns the number of frames.
    int collect_into(std::vector<std::uint8_t>& out);

    vel_trans_pvt& pvt();
    const vel_translator& translator() const;

private:
    Instance();
    std::unique_ptr<detail::InstanceData> impl_;
};

}  // namespace velhost
