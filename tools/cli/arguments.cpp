#include "tools/cli/arguments.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/media/file_types.h"

namespace g729::tools {

namespace {

bool parse_number(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0';
}

// Base 0 takes 0x hex as well, for SSRCs, which are as often written in hex as in decimal.
bool parse_whole(const std::string& text, unsigned long long limit, unsigned long long& value, int base = 10)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, base);
    return errno == 0 && end != nullptr && *end == '\0' && value <= limit;
}

// Edits between a and b, a swap of two neighbours counting as one: the commonest slip of all, and
// without it "--dxt" would be nearer "--dst" than "--dtx".
std::size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> above(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        before.swap(above);
        above.swap(row);
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
    }
    return row[b.size()];
}

std::string suggestion(const std::string& word, const std::vector<std::string>& known)
{
    const std::string close = closest_word(word, known);
    return close.empty() ? "" : " (did you mean " + close + "?)";
}

constexpr unsigned bit(use u)
{
    return 1u << static_cast<unsigned>(u);
}

constexpr unsigned file_uses = bit(use::encode) | bit(use::decode) | bit(use::roundtrip);
constexpr unsigned audio_readers = bit(use::encode) | bit(use::roundtrip);
constexpr unsigned audio_writers = bit(use::decode) | bit(use::roundtrip);
constexpr unsigned capture_uses = bit(use::capture_decode) | bit(use::capture_encode);
constexpr unsigned every_use = file_uses | capture_uses | bit(use::version) | bit(use::streams);

struct option_rule {
    const char* name;
    unsigned uses;  // bits of use
};

// Every long option and the uses that take it; --help and --version end the parse and take any.
constexpr option_rule option_rules[] = {
    {"--dtx", audio_readers | bit(use::capture_encode)},
    {"--loss", audio_writers | capture_uses},
    {"--seed", audio_writers | capture_uses},
    {"--via-module", file_uses},
    {"--module", file_uses | bit(use::version)},
    {"--in-format", file_uses | capture_uses},
    {"--out-format", file_uses | capture_uses},
    {"--rate", audio_readers},
    {"--channels", audio_readers},
    {"--encoding", audio_readers},
    {"--endian", audio_readers},
    {"--out-rate", audio_writers},
    {"--out-encoding", audio_writers},
    {"--ignore-length", audio_readers},
    {"--output-dir", file_uses},
    {"--jobs", file_uses},
    {"--quiet", every_use},
    {"--help", every_use},
    {"--version", every_use},
    {"--json", bit(use::streams)},
    {"--stream", bit(use::capture_decode)},
    {"--ssrc", capture_uses},
    {"--payload-type", bit(use::streams) | capture_uses},
    {"--port", bit(use::streams) | bit(use::capture_decode)},
    {"--ptime", bit(use::capture_encode)},
    {"--src", bit(use::capture_encode)},
    {"--dst", bit(use::capture_encode)},
    {"--start", bit(use::capture_encode)},
};

const char* use_name(use u)
{
    switch (u) {
        case use::encode:
            return "encode";
        case use::decode:
            return "decode";
        case use::roundtrip:
            return "roundtrip";
        case use::version:
            return "version";
        case use::streams:
            return "streams";
        case use::capture_decode:
            return "decode of a capture";
        case use::capture_encode:
            return "encode to a capture";
    }
    return "";
}

// "a, b and c" of the uses in mask.
std::string list_uses(unsigned mask)
{
    std::vector<std::string> names;
    for (unsigned u = 0; u <= static_cast<unsigned>(use::capture_encode); ++u) {
        if (mask & (1u << u)) names.emplace_back(use_name(static_cast<use>(u)));
    }
    std::string text;
    for (std::size_t n = 0; n < names.size(); ++n) {
        text += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
    }
    return text;
}

}  // namespace

const std::vector<std::string>& command_names()
{
    static const std::vector<std::string> names = {"encode", "decode", "roundtrip", "version", "streams"};
    return names;
}

const std::vector<std::string>& option_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const option_rule& rule : option_rules) all.emplace_back(rule.name);
        return all;
    }();
    return names;
}

std::string check_applicable(const options& opts, use what)
{
    for (const std::string& name : opts.given) {
        for (const option_rule& rule : option_rules) {
            if (name == rule.name && (rule.uses & bit(what)) == 0) {
                return name + " does not apply to " + use_name(what) + "; it belongs to " + list_uses(rule.uses);
            }
        }
    }
    return "";
}

std::string closest_word(const std::string& word, const std::vector<std::string>& known)
{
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

std::string parse_arguments(const std::vector<std::string>& args, options& opts)
{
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
        auto bounded = [&](const char* what, unsigned long long low, unsigned long long high, unsigned long long& out,
                           int base = 10) -> std::string {
            std::string text;
            if (!take_value(text)) return "option " + arg + " needs " + what;
            if (!parse_whole(text, high, out, base) || out < low) {
                return arg + " takes " + what + " from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + text + "'";
            }
            return "";
        };
        auto whole = [&](const char* what, unsigned long long low, unsigned long long high, int& out) -> std::string {
            unsigned long long parsed = 0;
            const std::string error = bounded(what, low, high, parsed);
            out = static_cast<int>(parsed);
            return error;
        };
        auto address = [&](std::string& out) -> std::string {
            if (!take_value(out) || out.empty()) return "option " + arg + " needs ADDRESS:PORT";
            return "";
        };
        unsigned long long number = 0;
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
            e = bounded("a whole number", 0, 0xFFFFFFFFull, number);
            opts.seed = static_cast<std::uint32_t>(number);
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
        } else if (arg == "--json") {
            e = flag(opts.capture.json);
        } else if (arg == "--stream") {
            e = bounded("a stream number of 'g729 streams'", 1, 1000000000, number);
            opts.capture.stream = static_cast<std::size_t>(number);
        } else if (arg == "--ssrc") {
            e = bounded("an SSRC, decimal or 0x hex,", 0, 0xFFFFFFFFull, number, 0);
            opts.capture.ssrc = static_cast<std::uint32_t>(number);
        } else if (arg == "--payload-type") {
            e = whole("a payload type", 0, 127, opts.capture.payload_type);
        } else if (arg == "--port") {
            e = bounded("a UDP port", 0, 65535, number);
            opts.capture.port = static_cast<std::uint16_t>(number);
        } else if (arg == "--ptime") {
            e = whole("milliseconds in steps of 10", 10, 200, opts.capture.ptime_ms);
            if (e.empty() && opts.capture.ptime_ms % 10 != 0) {
                return "--ptime takes milliseconds in steps of 10, not " + std::to_string(opts.capture.ptime_ms);
            }
        } else if (arg == "--src") {
            e = address(opts.capture.source);
        } else if (arg == "--dst") {
            e = address(opts.capture.destination);
        } else if (arg == "--start") {
            double& start = opts.capture.start_seconds;
            if (!take_value(text)) return "option --start needs SECONDS";
            if (!parse_number(text, start) || !(start >= 0.0 && start <= 4294967295.0)) {
                return "--start takes seconds since 1970 from 0 to 4294967295 (fractions allowed), not '" + text + "'";
            }
        } else {
            return "unknown option " + arg + suggestion(arg, option_names());
        }
        if (!e.empty()) {
            return e;
        }
        opts.given.push_back(arg == "-q" ? "--quiet" : arg == "-j" ? "--jobs" : arg == "-o" ? "--output-dir" : arg);
    }
    return "";
}

}  // namespace g729::tools
