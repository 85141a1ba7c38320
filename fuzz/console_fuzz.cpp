// libFuzzer target for the host layer's console: any byte string is run as a command line and completed, with
// codec_trelwa's "g729 show version" registered beside commands of this target that share its first words
// ("g729 show") or each other's ("probe", "probe deep"). The target's handlers check what the host passed them
// against a model of the line's words; the model also says which command must run, what it writes and what the
// host returns. Aborts on any difference.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/loaded_module.h"
#include "host/host_layer.h"

namespace {

// The words of a line as a console reads them: runs of anything but blanks.
std::vector<std::string> model_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

struct expectation {
    std::string line;
    std::vector<std::string> words;
    bool completing = false;
    int calls = 0;
};

expectation expected;

void check_arguments(const vel_cli_args* a)
{
    if (a == nullptr || a->argc != static_cast<int>(expected.words.size()) || a->argv[a->argc] != nullptr) std::abort();
    for (int i = 0; i < a->argc; ++i) {
        if (expected.words[static_cast<std::size_t>(i)] != a->argv[i]) std::abort();
    }
    if (std::strcmp(a->line, expected.line.c_str()) != 0) std::abort();
    if (!expected.completing) return;
    const bool new_word = expected.line.empty() || expected.line.back() == ' ';
    if (new_word ? (a->pos != a->argc || std::strcmp(a->word, "") != 0)
                 : (a->pos != a->argc - 1 || std::strcmp(a->word, a->argv[a->argc - 1]) != 0)) {
        std::abort();
    }
}

constexpr int offered = 3;

// Writes its words joined by '|'; fails when the last word is "fail"; offers three completions.
char* probe(vel_cli_entry* e, int cmd, vel_cli_args* a, const char* command)
{
    if (cmd == VEL_CLI_INIT) {
        e->command = command;
        e->usage = "Usage: probe\n";
        return nullptr;
    }
    ++expected.calls;
    check_arguments(a);
    if (cmd == VEL_CLI_GENERATE) {
        return a->n < offered ? strdup(std::to_string(a->n).c_str()) : nullptr;
    }
    std::string text;
    for (int i = 0; i < a->argc; ++i) text += std::string(i ? "|" : "") + a->argv[i];
    vel_cli(a->fd, "%s\n", text.c_str());
    return std::strcmp(a->argv[a->argc - 1], "fail") == 0 ? const_cast<char*>("failed") : nullptr;
}

char* probe_one(vel_cli_entry* e, int cmd, vel_cli_args* a)
{
    return probe(e, cmd, a, "probe");
}
char* probe_two(vel_cli_entry* e, int cmd, vel_cli_args* a)
{
    return probe(e, cmd, a, "probe deep");
}
char* probe_g729(vel_cli_entry* e, int cmd, vel_cli_args* a)
{
    return probe(e, cmd, a, "g729 show");
}

vel_cli_entry entries[] = {
    {nullptr, nullptr, "one word", probe_one},
    {nullptr, nullptr, "two words", probe_two},
    {nullptr, nullptr, "the module's first words", probe_g729},
};

vel_module_info record = {nullptr, nullptr, nullptr, nullptr, "console_fuzz", "console probes", 0, 0, 0, {}};

const char* const version_line = "Tarvik G.729A Module Version 22.0_3.1.10 (optimized for x86_64\n";

// The registered command that must run: the longest whose words begin the line's.
std::string model_command(const std::vector<std::string>& words)
{
    static const char* const commands[] = {"probe", "probe deep", "g729 show", "g729 show version"};
    std::string best;
    std::size_t best_length = 0;
    for (const char* command : commands) {
        const std::vector<std::string> parts = model_words(command);
        if (parts.size() <= best_length || parts.size() > words.size()) continue;
        if (std::equal(parts.begin(), parts.end(), words.begin())) {
            best = command;
            best_length = parts.size();
        }
    }
    return best;
}

struct console {
    int fd = -1;
};

console& the_console()
{
    static console* c = [] {
        loaded_trelwa();
        auto* made = new console;
        // This target is a module of its own, so that the host takes its commands.
        vel_module_register(&record);
        if (record.self == nullptr || __vel_cli_register_multiple(entries, 3, record.self) != 0) std::abort();
        made->fd = memfd_create("console", 0);
        if (made->fd < 0) std::abort();
        return made;
    }();
    return *c;
}

std::string run(console& c, const std::string& line, int& status)
{
    if (ftruncate(c.fd, 0) != 0 || lseek(c.fd, 0, SEEK_SET) != 0) std::abort();
    status = velhost::run_console_command(line, c.fd);
    std::string output(static_cast<std::size_t>(lseek(c.fd, 0, SEEK_CUR)), '\0');
    if (pread(c.fd, output.data(), output.size(), 0) != static_cast<ssize_t>(output.size())) std::abort();
    return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    console& c = the_console();
    const velhost::LogCapture quiet;  // the host's refusals are not this target's output
    // A console line is text: it ends at its first NUL, as it would in the host's own C strings.
    const std::string line(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    expected = expectation{line, model_words(line)};
    const std::string command = model_command(expected.words);
    const bool module_runs = command == "g729 show version";

    int status = 0;
    const std::string output = run(c, line, status);
    if (command.empty()) {
        if (status != -1 || !output.empty() || expected.calls != 0) std::abort();
    } else if (module_runs) {
        if (status != 0 || output != version_line || expected.calls != 0) std::abort();
    } else {
        std::string joined;
        for (std::size_t i = 0; i < expected.words.size(); ++i) joined += (i ? "|" : "") + expected.words[i];
        const bool fails = expected.words.back() == "fail";
        if (status != (fails ? 1 : 0) || expected.calls != 1) std::abort();
        if (output != joined + "\n" + (fails ? "Usage: probe\n" : "")) std::abort();
    }

    expected.completing = true;
    expected.calls = 0;
    const std::vector<std::string> completions = velhost::complete_console_command(line);
    const std::size_t offers = command.empty() || module_runs ? 0 : offered;
    if (completions.size() != offers) std::abort();
    for (std::size_t n = 0; n < offers; ++n) {
        if (completions[n] != std::to_string(n)) std::abort();
    }
    return 0;
}
