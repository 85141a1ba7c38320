#include "tools/arguments.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/audio_io.h"

namespace g729::tools {

namespace {

bool parse_number(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool parse_whole(const std::string& text, unsigned long long limit, unsigned long long& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0' && value <= limit;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string suggestion(const std::string& word, const std::vector<std::string>& known) {
    const std::string close = closest_word(word, known);
    return close.empty() ? "" : " (did you mean " + close + "?)";
}

}  // namespace

const std::vector<std::string>& command_names() {
    // "streams" is run by the capture commands before this parser sees it; it is listed for suggestions.
    static const std::vector<std::string> names = {"encode", "decode", "roundtrip", "version", "streams"};
    return names;
}

const std::vector<std::string>& option_names() {
    static const std::vector<std::string> names = {
        "--dtx",      "--loss",       "--seed",         "--via-module",    "--module",     "--in-format",
        "--out-format", "--rate",     "--channels",     "--encoding",      "--endian",     "--out-rate",
        "--out-encoding", "--ignore-length", "--output-dir", "--jobs",     "--quiet",      "--help",
        "--version"};
    return names;
}

std::string closest_word(const std::string& word, const std::vector<std::string>& known) {
    // A slip is a typo or two; a word as long as the distance is not a slip of anything.
    std::string best;
    std::size_t best_distance = 3;
    for (const std::string& candidate : known) {
        const std::size_t d = edit_distance(word, candidate);
        if (d < best_distance && d < candidate.size() / 2 + 1) {
            best_distance = d;
            best = candidate;
        }
    }
    return best;
}

std::string parse_arguments(const std::vector<std::string>& args, options& opts) {
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" is standard input or output, a positional word.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (opts.command.empty()) {
                opts.command = arg;
                if (std::find(command_names().begin(), command_names().end(), arg) == command_names().end()) {
                    return "unknown command '" + arg + "'" + suggestion(arg, command_names());
                }
            } else {
                opts.positional.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string value;
        bool has_inline_value = false;
        const std::size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            has_inline_value = true;
        }
        auto take_value = [&](std::string& out) -> bool {
            if (has_inline_value) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        auto flag = [&](bool& out) -> std::string {
            if (has_inline_value) {
                return "option " + arg + " takes no value";
            }
            out = true;
            return "";
        };
        auto whole = [&](const char* what, unsigned long long low, unsigned long long high, int& out) -> std::string {
            std::string text;
            unsigned long long parsed = 0;
            if (!take_value(text)) return "option " + arg + " needs " + what;
            if (!parse_whole(text, high, parsed) || parsed < low) {
                return arg + " takes " + what + " from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + text + "'";
            }
            out = static_cast<int>(parsed);
            return "";
        };
        auto encoding = [&](int& out) -> std::string {
            std::string text;
            if (!take_value(text)) return "option " + arg + " needs an encoding";
            out = encoding_from_name(text);
            if (out == 0) {
                std::string known;
                for (const std::string& name : encoding_names()) known += (known.empty() ? "" : ", ") + name;
                return "unknown encoding '" + text + "' for " + arg + " (known: " + known + ")";
            }
            return "";
        };
        std::string text;
        std::string e;
        if (arg == "-h" || arg == "--help") {
            opts.command = "help";
            return "";
        } else if (arg == "-V" || arg == "--version") {
            opts.command = "tool-version";
            return "";
        } else if (arg == "--dtx") {
            e = flag(opts.dtx);
        } else if (arg == "--via-module") {
            e = flag(opts.via_module);
        } else if (arg == "--quiet" || arg == "-q") {
            e = flag(opts.quiet);
        } else if (arg == "--ignore-length") {
            e = flag(opts.ignore_length);
        } else if (arg == "--loss") {
            double percent = 0.0;
            if (!take_value(text)) return "option --loss needs a PERCENT";
            if (!parse_number(text, percent) || !(percent >= 0.0 && percent <= 100.0)) {
                return "--loss takes a percentage from 0 to 100, not '" + text + "'";
            }
            opts.loss = percent;
        } else if (arg == "--seed") {
            unsigned long long parsed = 0;
            if (!take_value(text)) return "option --seed needs a number";
            if (!parse_whole(text, 0xFFFFFFFFull, parsed)) {
                return "--seed takes a whole number from 0 to 4294967295, not '" + text + "'";
            }
            opts.seed = static_cast<std::uint32_t>(parsed);
        } else if (arg == "--in-format") {
            if (!take_value(opts.in_format)) return "option --in-format needs a NAME";
        } else if (arg == "--out-format") {
            if (!take_value(opts.out_format)) return "option --out-format needs a NAME";
        } else if (arg == "--module") {
            if (!take_value(opts.module) || opts.module.empty()) return "option --module needs a PATH";
        } else if (arg == "--rate") {
            e = whole("a rate in Hz", 1000, 768000, opts.rate);
        } else if (arg == "--out-rate") {
            e = whole("a rate in Hz", 1000, 768000, opts.out_rate);
        } else if (arg == "--channels") {
            e = whole("a channel count", 1, 1024, opts.channels);
        } else if (arg == "--jobs" || arg == "-j") {
            e = whole("a number of jobs", 1, 1024, opts.jobs);
        } else if (arg == "--encoding") {
            e = encoding(opts.encoding);
        } else if (arg == "--out-encoding") {
            e = encoding(opts.out_encoding);
        } else if (arg == "--endian") {
            if (!take_value(text)) return "option --endian needs little or big";
            if (text == "little") {
                opts.endian = SF_ENDIAN_LITTLE;
            } else if (text == "big") {
                opts.endian = SF_ENDIAN_BIG;
            } else {
                return "--endian takes little or big, not '" + text + "'";
            }
        } else if (arg == "-o" || arg == "--output-dir") {
            if (!take_value(opts.output_dir) || opts.output_dir.empty()) return "option " + arg + " needs a DIR";
        } else {
            return "unknown option " + arg + suggestion(arg, option_names());
        }
        if (!e.empty()) {
            return e;
        }
    }
    return "";
}

}  // namespace g729::tools
