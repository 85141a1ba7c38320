// Console commands: registration, running a command line, completion, and vel_cli.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/host_state.h"

namespace velhost {

namespace {

using detail::host;
using detail::HostState;

// Matches typed lines word by word against the command entries that modules have registered, and
// calls the handler of the entry found. A line is split into words, the longest matching entry is
// looked up under the registry lock, and its handler runs after that lock is released, either to
// execute the command or to offer completions. The registry holds bare pointers to the callers'
// entries, so an entry must stay in memory, unmoved, until it has left the list.
std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A write may accept only part of the text, so the loop advances by what was taken: if 60 of 100
// bytes go out, the next call sends the other 40. EINTR is retried; another error or a zero result
// ends the loop, and the caller gets no report.
void write_all(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// The registered entry whose command words begin `words`, the longest such; null when none.
vel_cli_entry* matching_entry(const std::vector<std::string>& words)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    vel_cli_entry* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& registration : state.console) {
        const std::vector<std::string> command = split_words(registration.entry->command);
        // The size check also keeps std::equal from reading past the typed words. Equal lengths
        // are skipped, so the earlier registration wins a tie. With "a b" and "a b c" registered,
        // the line "a b c d" picks "a b c" in either order.
        if (command.empty() || command.size() > words.size() || command.size() <= best_length) continue;
        if (std::equal(command.begin(), command.end(), words.begin())) {
            best = registration.entry;
            best_length = command.size();
        }
    }
    return best;
}

// Compares entry addresses, not command texts. The caller must hold the registry lock.
bool is_registered(const HostState& state, const vel_cli_entry* entry)
{
    return std::any_of(state.console.begin(), state.console.end(),
                       [entry](const auto& registration) { return registration.entry == entry; });
}

// Keeps alive what a handler's args point to: args.argv points into argv, whose pointers lead into
// words. args.line points into the caller's string, which must outlive this object. A copy would
// still point into the original, so use it where it was built.
struct Arguments {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    vel_cli_args args{};

    Arguments(const std::string& line, int fd) : words(split_words(line))
    {
        for (const auto& word : words) argv.push_back(word.c_str());
        // The closing null is not counted in argc.
        argv.push_back(nullptr);
        args.fd = fd;
        args.argc = static_cast<int>(words.size());
        args.argv = argv.data();
        args.line = line.c_str();
        args.word = "";
        // One past the last word, the place of a word not yet begun; completion moves it back when
        // the last word is still being typed.
        args.pos = args.argc;
    }
};

}  // namespace

std::vector<ConsoleCommand> console_commands()
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    std::vector<ConsoleCommand> commands;
    for (const auto& registration : state.console) {
        const vel_cli_entry* e = registration.entry;
        // Null texts become empty ones, because a std::string must not be built from a null
        // pointer.
        commands.push_back({e->command ? e->command : "", e->usage ? e->usage : "", e->summary ? e->summary : ""});
    }
    return commands;
}

int run_console_command(const std::string& line, int fd)
{
    Arguments arguments(line, fd);
    vel_cli_entry* entry = matching_entry(arguments.words);
    if (entry == nullptr) return -1;
    if (entry->handler(entry, 0, &arguments.args) == nullptr) return 0;
    write_all(fd, entry->usage ? entry->usage : "");
    return 1;
}

ConsoleResult run_console_command(const std::string& line)
{
    // The initial -1 is also the result when the temporary file cannot be made.
    ConsoleResult result{-1, {}};
    std::FILE* console = std::tmpfile();
    if (console == nullptr) return result;
    result.status = run_console_command(line, fileno(console));
    // The handler wrote through the descriptor, which shares its offset with this stream; without
    // the rewind, reading would start at the end of the output.
    std::rewind(console);
    char chunk[4096];
    // Appends by count, so zero bytes in the output are kept.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, console)) > 0;) result.output.append(chunk, n);
    std::fclose(console);
    return result;
}

std::vector<std::string> complete_console_command(const std::string& line)
{
    Arguments arguments(line, -1);
    std::vector<std::string> completions;
    vel_cli_entry* entry = matching_entry(arguments.words);
    if (entry == nullptr) return completions;
    // "a b " asks for a new word, with word empty and pos 2; "a b" is still completing its last
    // word, with word "b" and pos 1.
    const bool completing_new_word = line.empty() || line.back() == ' ';
    if (!completing_new_word && !arguments.words.empty()) {
        arguments.args.word = arguments.argv[arguments.words.size() - 1];
        arguments.args.pos = arguments.args.argc - 1;
    }
    // A handler that never stops offering is cut off rather than hanging the console.
    for (int n = 0; n < 1000; ++n) {
        arguments.args.n = n;
        char* text = entry->handler(entry, VEL_CLI_GENERATE, &arguments.args);
        if (text == nullptr) break;
        completions.emplace_back(text);
        // The handler hands over its text, which must come from malloc or a relative; it is freed
        // once copied.
        std::free(text);
    }
    return completions;
}

}  // namespace velhost

using velhost::detail::host;
using velhost::detail::HostState;

extern "C" VEL_API int __vel_cli_register_multiple(vel_cli_entry* entries, int count, vel_module* mod)
{
    if (entries == nullptr || count <= 0) return -1;
    // Handlers name their commands on request; module code never runs under the registry lock.
    for (int i = 0; i < count; ++i) {
        if (entries[i].handler == nullptr) {
            VELHOST_LOG(3, "Console entry %d has no handler\n", i);
            return -1;
        }
        // A handler may fill in its entry's command during this call, so command is checked only
        // afterwards.
        entries[i].handler(&entries[i], VEL_CLI_INIT, nullptr);
    }
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    if (!velhost::detail::is_known_module(state, mod)) {
        VELHOST_LOG(3, "Console entries from an unknown module\n");
        return -1;
    }
    // The whole batch is checked before the first entry is stored, so a refusal leaves the
    // registry unchanged. Checking and storing share one hold of the lock, so no other thread can
    // add the same command in between.
    for (int i = 0; i < count; ++i) {
        const vel_cli_entry& e = entries[i];
        if (e.command == nullptr || e.command[0] == '\0' || velhost::is_registered(state, &e)) {
            VELHOST_LOG(3, "Console entry %d refused\n", i);
            return -1;
        }
        for (const auto& registration : state.console) {
            // Only identical texts clash, so "a b" and "a b c" can stand side by side.
            if (std::string(registration.entry->command) == e.command) {
                VELHOST_LOG(3, "Console command '%s' already exists\n", e.command);
                return -1;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        state.console.push_back({&entries[i], mod});
        VELHOST_LOG(1, "Registered console command '%s'\n", entries[i].command);
    }
    return 0;
}

// Carries on past an entry that is not registered: if the second of three is missing, the first
// and third are still removed and the result is -1. Entries are found by address, so pass the
// array that was registered.
extern "C" VEL_API int vel_cli_unregister_multiple(vel_cli_entry* entries, int count)
{
    if (entries == nullptr || count <= 0) return -1;
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const auto found = std::find_if(state.console.begin(), state.console.end(),
                                        [&](const auto& registration) { return registration.entry == &entries[i]; });
        if (found == state.console.end()) {
            result = -1;
        } else {
            // Logged before the erase, which invalidates found.
            VELHOST_LOG(1, "Unregistered console command '%s'\n", found->entry->command);
            state.console.erase(found);
        }
    }
    return result;
}

extern "C" VEL_API void vel_cli(int fd, const char* fmt, ...)
{
    if (fmt == nullptr) return;
    va_list args;
    va_start(args, fmt);
    const std::string text = velhost::detail::format_text(fmt, args);
    va_end(args);
    velhost::write_all(fd, text);
}
