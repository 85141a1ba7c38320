// The host layer's own state, shared by its source files. Not part of the interface.
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host_layer.h"
#include "host/vel_host.h"

// The handle a module passes back with every registration.
struct vel_module {
    vel_module_info* info;
};

namespace velhost::detail {

inline constexpr const char* host_source = "host_layer";

struct TranslatorRegistration {
    vel_translator* translator;
    vel_module* module;
};

struct ConsoleRegistration {
    vel_cli_entry* entry;
    vel_module* module;
};

struct HostState {
    // Serialises opening, loading, unloading and closing modules; held while a module's entries run.
    std::mutex lifecycle;

    // Guards everything below; never held while module code runs.
    std::mutex registry;
    std::vector<std::unique_ptr<vel_module>> modules;  // announced records
    std::vector<vel_module*> announced_during_open;    // filled by vel_module_register while a file opens
    std::vector<void*> open_files;                     // dlopen handles of open modules
    std::vector<TranslatorRegistration> translators;
    std::vector<ConsoleRegistration> console;
    std::map<std::string, int> refusals;
    std::map<const vel_module*, int> live_instances;

    std::mutex log;
    LogSink log_sink;  // empty: the default sink
    // Live captures, oldest first; the newest takes every line. A capture leaves from wherever it stands, so
    // captures on several threads may end in any order.
    std::vector<std::pair<const void*, LogSink>> captures;
};

// The one host of the process. Never destroyed, so module destructors that run at exit still find it.
HostState& host();

// Under host().registry.
vel_module* find_module(HostState& state, const vel_module_info* info);
bool is_known_module(HostState& state, const vel_module* module);

// The host's format object of that name, or null.
vel_format* format_named(const char* name);

// printf-style formatting of vel_log and vel_cli.
std::string format_text(const char* fmt, va_list args);

// Under the log lock: a capture owned by `owner` joins as the newest, or leaves.
void add_capture(const void* owner, LogSink sink);
void remove_capture(const void* owner);

}  // namespace velhost::detail

#define VELHOST_LOG(level, ...) vel_log((level), velhost::detail::host_source, __LINE__, __func__, __VA_ARGS__)
