/*
 * Turns the words of a command line into an options structure. parse_arguments() first has
 * unbundle() split grouped short options, then walks the words, takes the first positional one as
 * the command and hands each option to the reader that its row of option_table names. A reader
 * returns "" when it succeeds and otherwise the usage error, which ends the parse. Whether an
 * option suits the work at hand is left open during the walk: the names go into opts.given, and
 * check_applicable() tests them against a use. Help text, name lists and spelling suggestions come
 * from the same table, so a row describes its option for all of them.
 */
#include "tools/cli/arguments.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "tools/media/file_types.h"

namespace g729::tools {

namespace {

// A plain decimal number: digits with an optional sign, point and exponent. strtod alone would also
// take leading spaces, hex floats, "inf" and "nan", none of which anyone means as a percentage or a time.
bool parse_number(const std::string& text, double& value)
{
    // The character set lets through malformed text such as "1-2" or "e5"; the check of the end
    // pointer below refuses it, because strtod stops before the end of the string. Requiring one
    // digit refuses "." and "+" at once.
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string::npos &&
                       text.find_first_of("0123456789") != std::string::npos;
    if (!plain) {
        return false;
    }
    char* end = nullptr;
    // strtod reports a range error only through errno and never clears it, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // "1e999" fails on errno and "1.2.3" on the character where the conversion stopped. On failure
    // value may still have been written, so callers must go by the result.
    return errno == 0 && end != nullptr && *end == '\0';
}

// Decimal, or hex after 0x for SSRCs, which are as often written in hex as in decimal; a leading zero
// is decimal as the help says, never octal.
bool parse_whole(const std::string& text, unsigned long long limit, unsigned long long& value, bool hex_allowed = false)
{
    // More than two characters are required, so a bare "0x" is not hex; it goes on as decimal and
    // fails on the x.
    const bool hex = hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // strtoull itself would skip leading spaces and take a minus sign, wrapping the negative
    // number to a huge one. Admitting digits only keeps both out, and also a second "0x" after the
    // first.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // A number too large for the type sets errno; one that fits but exceeds limit fails the last
    // comparison. With hex allowed "0x1F" gives 31, and "010" gives 10 since the base is fixed.
    return errno == 0 && end != nullptr && *end == '\0' && value <= limit;
}

// A sample rate in Hz, or in kHz with a k as sox takes it ("16k", "22.05k").
bool parse_rate(const std::string& text, unsigned long long& hz)
{
    if (text.size() > 1 && (text.back() == 'k' || text.back() == 'K')) {
        double khz = 0.0;
        const std::string number = text.substr(0, text.size() - 1);
        // parse_number() would take signs and exponents, so they are refused here: "1e1k" is no
        // rate, although "1e1" is a number.
        if (number.find_first_of("eE+-") != std::string::npos || !parse_number(number, khz)) return false;
        const double rate = khz * 1000.0;
        // Only whole rates pass: "22.05k" becomes 22050, while "8.0005k" comes to 8000.5 and is
        // refused. The upper bound keeps the conversion to an integer within range.
        if (!(rate >= 0.0 && rate <= 1e9) || rate != std::floor(rate)) return false;
        hz = static_cast<unsigned long long>(rate);
        return true;
    }
    // The limit admits whatever the type can hold, since rate() applies the real bounds to both
    // spellings.
    return parse_whole(text, ~0ull, hz);
}

// Edits between a and b, a swap of two neighbours counting as one: the commonest slip of all, and
// without it "--dxt" would be nearer "--dst" than "--dtx".
std::size_t edit_distance(const std::string& a, const std::string& b)
{
    // Three rows of the usual distance table are enough: row is for the first i letters of a,
    // above for i - 1 and before for i - 2. Only the swap of neighbours looks back two rows.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> above(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // With no letters of a, reaching the first j letters of b takes j insertions.
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The two swaps rotate the rows without copying: above moves to before, row moves to
        // above, and the oldest row becomes scratch space that the loop below overwrites. Their
        // order matters; reversed, before would receive the newest row.
        before.swap(above);
        above.swap(row);
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are a letter of a dropped, a letter of b inserted, and a letter
            // replaced or, at cost 0, kept.
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + cost});
            // The last two letters are the same pair in the other order, so the distance is that
            // of the text before the pair plus one. "xt" against "tx" costs 1 here, where
            // replacing both letters would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
    }
    return row[b.size()];
}

// The text starts with a space so that it can be appended straight to an error message, and it is
// empty when nothing known is close enough.
std::string suggestion(const std::string& word, const std::vector<std::string>& known)
{
    const std::string close = closest_word(word, known);
    return close.empty() ? "" : " (did you mean " + close + "?)";
}

// Gives each use its own bit, so that a row of option_table can hold a set of them. The
// enumerators must stay below the width of unsigned.
constexpr unsigned bit(use u)
{
    return 1u << static_cast<unsigned>(u);
}

// Encoding and decoding of plain files are separate uses from encoding to and decoding of a
// capture, although the command words are the same. An option meant for both needs the bits of
// both.
constexpr unsigned file_uses = bit(use::encode) | bit(use::decode) | bit(use::roundtrip);
constexpr unsigned audio_readers = bit(use::encode) | bit(use::roundtrip);
constexpr unsigned audio_writers = bit(use::decode) | bit(use::roundtrip);
constexpr unsigned capture_uses = bit(use::capture_decode) | bit(use::capture_encode);
constexpr unsigned module_uses = bit(use::version) | bit(use::module);
constexpr unsigned every_use = file_uses | capture_uses | module_uses | bit(use::streams) | bit(use::report);
// The uses that read a capture; encoding to one only writes it, so its bit is absent.
constexpr unsigned capture_readers = bit(use::streams) | bit(use::capture_decode) | bit(use::report);

// One argument being read: the option as written, its value given with '=', and the words after it.
struct argument {
    const std::vector<std::string>& args;
    // Refers to the loop index of parse_arguments(), so a reader that consumes the following word
    // makes the loop skip it as well.
    std::size_t& i;
    std::string name;  // as written: "-j" or "--jobs"
    std::string value;
    bool has_inline_value = false;
};

// Returns false only when the words have run out. An empty inline value, as in "--module=", counts
// as given, so a reader that can't use empty text has to refuse it itself.
bool take_value(argument& a, std::string& out)
{
    if (a.has_inline_value) {
        out = a.value;
        return true;
    }
    if (a.i + 1 >= a.args.size()) {
        return false;
    }
    // The next word is taken whatever it looks like, even with a leading dash or as "--".
    // unbundle() follows the same rule when it leaves an option's value unsplit.
    out = a.args[++a.i];
    return true;
}

// "--dtx=1" is an error rather than a silent yes, and so is "--dtx=0", which would otherwise
// switch the option on.
std::string flag(argument& a, bool& out)
{
    if (a.has_inline_value) {
        return "option " + a.name + " takes no value";
    }
    out = true;
    return "";
}

// The phrase in what has to read well in both messages, after "needs" and after "takes". For "-j
// 0" the result is "-j takes a number of jobs from 1 to 1024, not '0'", with the option named as
// it was typed.
std::string bounded(argument& a, const char* what, unsigned long long low, unsigned long long high,
                    unsigned long long& out, bool hex_allowed = false)
{
    std::string text;
    if (!take_value(a, text)) return "option " + a.name + " needs " + what;
    // parse_whole() checks the upper bound and the lower one is checked here. The text is tested
    // first, because out holds nothing meaningful when there was no number to read.
    if (!parse_whole(text, high, out, hex_allowed) || out < low) {
        return a.name + " takes " + what + " from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
               text + "'";
    }
    return "";
}

std::string whole(argument& a, const char* what, unsigned long long low, unsigned long long high, int& out)
{
    unsigned long long parsed = 0;
    const std::string error = bounded(a, what, low, high, parsed);
    // out is assigned even when there is an error, and may then hold 0 or a truncated number, so
    // the result must be checked before it is used. high has to fit an int.
    out = static_cast<int>(parsed);
    return error;
}

std::string rate(argument& a, int& out)
{
    std::string text;
    unsigned long long hz = 0;
    if (!take_value(a, text)) return "option " + a.name + " needs a rate in Hz";
    // parse_rate() has already turned a k into Hz, so one pair of bounds serves both spellings:
    // "16k" and "16000" arrive here as the same number.
    if (!parse_rate(text, hz) || hz < 1000 || hz > 768000) {
        return a.name + " takes a rate from 1000 to 768000 Hz (or 1k to 768k), not '" + text + "'";
    }
    out = static_cast<int>(hz);
    return "";
}

// A value that must be given and not be empty.
std::string word(argument& a, const char* what, std::string& out)
{
    // Refuses "--module=" as well as an option at the end of the line: take_value() succeeds with
    // empty text for the first and fails for the second.
    if (!take_value(a, out) || out.empty()) return "option " + a.name + " needs " + what;
    return "";
}

std::string encoding(argument& a, int& out)
{
    std::string text;
    if (!take_value(a, text)) return "option " + a.name + " needs an encoding";
    out = encoding_from_name(text);
    // encoding_from_name() answers 0 for a name that it doesn't know. The error then lists the
    // known names, so the message follows encoding_names() without a second list to maintain.
    if (out == 0) {
        std::string known;
        for (const std::string& name : encoding_names()) known += (known.empty() ? "" : ", ") + name;
        return "unknown encoding '" + text + "' for " + a.name + " (known: " + known + ")";
    }
    return "";
}

std::string loss(argument& a, options& opts)
{
    std::string text;
    double percent = 0.0;
    if (!take_value(a, text)) return "option --loss needs a PERCENT";
    // Fractions pass, so "2.5" is two and a half percent. The range is written as a negated test
    // so that a value for which no comparison holds would be refused too.
    if (!parse_number(text, percent) || !(percent >= 0.0 && percent <= 100.0)) {
        return "--loss takes a percentage from 0 to 100, not '" + text + "'";
    }
    opts.loss = percent;
    return "";
}

std::string endian(argument& a, options& opts)
{
    std::string text;
    if (!take_value(a, text)) return "option --endian needs little or big";
    if (text == "little") {
        // The option stores libsndfile's own constants rather than a flag of this program.
        opts.endian = SF_ENDIAN_LITTLE;
    } else if (text == "big") {
        opts.endian = SF_ENDIAN_BIG;
    } else {
        return "--endian takes little or big, not '" + text + "'";
    }
    return "";
}

std::string ptime(argument& a, options& opts)
{
    const std::string e = whole(a, "milliseconds in steps of 10", 10, 200, opts.capture.ptime_ms);
    // whole() only checks 10 to 200, so 25 gets past it and is refused here. The test waits for an
    // empty error, because after a failure ptime_ms holds no number that the user gave.
    if (e.empty() && opts.capture.ptime_ms % 10 != 0) {
        return "--ptime takes milliseconds in steps of 10, not " + std::to_string(opts.capture.ptime_ms);
    }
    return e;
}

std::string start(argument& a, options& opts)
{
    std::string text;
    double& seconds = opts.capture.start_seconds;
    if (!take_value(a, text)) return "option --start needs SECONDS";
    // The bound is exclusive and one past the largest whole second, so that a fraction within that
    // last second still passes.
    if (!parse_number(text, seconds) || !(seconds >= 0.0 && seconds < max_capture_start_seconds + 1.0)) {
        return "--start takes seconds since 1970 from 0 to " + std::to_string(max_capture_start_seconds) +
               " (fractions allowed), not '" + text + "'";
    }
    return "";
}

// streams: a flag; report: --json FILE, the document written beside the page.
std::string json(argument& a, options& o)
{
    // The meaning hangs on the command read so far, so for a report the word "report" has to stand
    // before --json for FILE to be taken as its value.
    if (o.command == tool_command::report) return word(a, "a FILE", o.report.json_path);
    return flag(a, o.capture.json);
}

// "60ms" or "60" for a fixed buffer of that depth; "adaptive" or "adaptive:60" for one that starts there.
std::string jitter_buffer(argument& a, options& o)
{
    std::string text;
    if (!take_value(a, text)) return "option --jitter-buffer needs a depth (60ms) or adaptive";
    std::string depth = text;
    o.report.fixed_buffer = true;
    // A prefix test, so "adaptively" gets in here too; the next step gives it an empty depth,
    // which fails as a number.
    if (text.rfind("adaptive", 0) == 0) {
        o.report.fixed_buffer = false;
        // The depth starts after the colon at index 8: "adaptive:80ms" leaves "80ms", and
        // "adaptive" alone stands for 60. Anything else with this prefix, "adaptive:" included,
        // leaves an empty string and ends in the usage error below.
        depth = text.size() > 9 && text[8] == ':' ? text.substr(9) : text == "adaptive" ? "60" : "";
    }
    // A bare "ms" keeps its letters and fails as a number. The length test also keeps the
    // subtraction from wrapping on shorter text.
    if (depth.size() > 2 && depth.compare(depth.size() - 2, 2, "ms") == 0) depth.resize(depth.size() - 2);
    double ms = 0.0;
    if (!parse_number(depth, ms) || !(ms >= 0.0 && ms <= 2000.0)) {
        return "--jitter-buffer takes a depth from 0 to 2000 ms (60ms) or adaptive[:MS], not '" + text + "'";
    }
    o.report.buffer_ms = ms;
    return "";
}

std::string network_delay(argument& a, options& o)
{
    std::string text;
    double ms = 0.0;
    if (!take_value(a, text)) return "option --network-delay needs milliseconds";
    // The unit is optional, so "40ms" and "40" mean the same; other units stay in the text and
    // fail as numbers.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) text.resize(text.size() - 2);
    if (!parse_number(text, ms) || !(ms >= 0.0 && ms <= 10000.0)) {
        return "--network-delay takes one-way milliseconds from 0 to 10000, not '" + text + "'";
    }
    o.report.network_delay_ms = ms;
    return "";
}

std::string placement(argument& a, options& opts)
{
    std::string text;
    if (!take_value(a, text)) return "option --placement needs timestamp or sequence";
    if (text == "timestamp") {
        // Set only when the option is given, so the default of choosing by the stream's timestamps
        // is not touched from here.
        opts.capture.placement = capture_settings::placement::timestamp;
    } else if (text == "sequence") {
        opts.capture.placement = capture_settings::placement::sequence;
    } else {
        return "--placement takes timestamp or sequence, not '" + text + "'";
    }
    return "";
}

// T must be able to hold high, since the cast doesn't check. As in whole(), out is written even
// when an error is returned.
template <typename T>
std::string number_into(argument& a, const char* what, unsigned long long low, unsigned long long high, T& out,
                        bool hex_allowed = false)
{
    unsigned long long number = 0;
    const std::string e = bounded(a, what, low, high, number, hex_allowed);
    out = static_cast<T>(number);
    return e;
}

// The same into an option that is unset until given.
template <typename T>
std::string number_into(argument& a, const char* what, unsigned long long low, unsigned long long high,
                        std::optional<T>& out, bool hex_allowed = false)
{
    T number{};
    // number is a plain T, so this picks the overload above and doesn't call itself. The optional
    // is filled afterwards, even on an error, and the caller must then give up on the options.
    const std::string e = number_into(a, what, low, high, number, hex_allowed);
    out = number;
    return e;
}

// Chooses the heading under which option_help() prints a row, and has no say in which uses accept
// it. --version and --help stand among the captures so that they come last in the text.
enum class help_section { files, captures };

// Rows are plain constants: the readers are functions or lambdas without captures, so a pointer
// holds either. takes_value matters to unbundle(), which has to know where a value starts before
// any reader runs; parse_arguments() leaves that to apply.
struct option_row {
    const char* name;        // the long name; null for a line of help that is no option of its own
    const char* short_name;  // null when there is none
    unsigned uses;           // bits of use
    // Reads the option's value into opts; returns the usage error or "". Null for --help and
    // --version, which end the parse.
    std::string (*apply)(argument&, options&);
    help_section section;
    const char* help;         // its lines of --help, in the order the help shows them
    bool takes_value = true;  // false for a flag, which can be bundled with others before it ("-qo DIR")
};

// Every option: the uses that take it, how it is read, and what --help says of it. --help and
// --version end the parse and take any use.
constexpr option_row option_table[] = {
    {"--dtx", nullptr, audio_readers | bit(use::capture_encode), [](argument& a, options& o) { return flag(a, o.dtx); },
     help_section::files,
     "  --dtx               voice activity detection with discontinuous transmission: silence goes out\n"
     "                      as 2-byte SID frames or not at all (needs a .bit output for encode)\n",
     false},
    {"--loss", nullptr, audio_writers | capture_uses, loss, help_section::files,
     "  --loss PERCENT      mark that share of frames (0 to 100) as missing before decoding\n"},
    {"--seed", nullptr, audio_writers | capture_uses,
     [](argument& a, options& o) { return number_into(a, "a whole number", 0, 0xFFFFFFFFull, o.seed); },
     help_section::files,
     "  --seed N            seed of the --loss draw (default 1); the same seed loses the same frames\n"},
    {"--via-module", nullptr, file_uses, [](argument& a, options& o) { return flag(a, o.via_module); },
     help_section::files,
     "  --via-module        run the data through the lintog729/g729tolin translators of the module\n"
     "                      loaded in the host layer, instead of the codec library. Those translators\n"
     "                      encode without DTX and cannot be told of a missing frame, so --dtx, --loss\n"
     "                      and inputs with missing or untransmitted frames are refused. Streamed\n"
     "                      like the library path, a second at a time\n",
     false},
    {"--module", nullptr, file_uses | module_uses, [](argument& a, options& o) { return word(a, "a PATH", o.module); },
     help_section::files,
     "  --module PATH       the module file (default: $G729_MODULE when set, else codec_trelwa.so in\n"
     "                      the installed module directory (LIBDIR/velmora/modules by default) when\n"
     "                      it is there, else ../lib/codec_trelwa.so beside this program's directory,\n"
     "                      as in the build tree; 'g729 module' prints the one it finds)\n"},
    {"--in-format", nullptr, file_uses | capture_uses,
     [](argument& a, options& o) {
         // Any name is accepted at this point and only a missing one is an error; the name is not
         // looked up here.
         return take_value(a, o.in_format) ? std::string() : std::string("option --in-format needs a NAME");
     },
     help_section::files, "  --in-format NAME    read INPUT as NAME instead of by its extension\n"},
    {"--out-format", nullptr, file_uses | capture_uses,
     [](argument& a, options& o) {
         return take_value(a, o.out_format) ? std::string() : std::string("option --out-format needs a NAME");
     },
     help_section::files, "  --out-format NAME   write OUTPUT as NAME instead of by its extension\n"},
    {"--rate", "-r", audio_readers, [](argument& a, options& o) { return rate(a, o.rate); }, help_section::files,
     "  -r, --rate HZ       headerless input: its sample rate (default 8000, and the summary says so);\n"
     "                      16k is 16000\n"},
    {"--channels", "-c", audio_readers,
     [](argument& a, options& o) { return whole(a, "a channel count", 1, 1024, o.channels); }, help_section::files,
     "  -c, --channels N    headerless input: its channel count (default 1)\n"},
    {"--encoding", nullptr, audio_readers, [](argument& a, options& o) { return encoding(a, o.encoding); },
     help_section::files,
     "  --encoding ENC      headerless input: its samples, one of s8 u8 s16 s24 s32 float double\n"
     "                      mu-law a-law (default s16, or what the extension says)\n"},
    {"--endian", nullptr, audio_readers, endian, help_section::files,
     "  --endian ORDER      headerless input: little (default) or big\n"},
    {"--out-rate", nullptr, audio_writers, [](argument& a, options& o) { return rate(a, o.out_rate); },
     help_section::files, "  --out-rate HZ       decoded audio: resample from 8000 Hz to HZ (16k is 16000)\n"},
    {"--out-encoding", nullptr, audio_writers, [](argument& a, options& o) { return encoding(a, o.out_encoding); },
     help_section::files, "  --out-encoding ENC  decoded audio: its samples, as for --encoding (default s16)\n"},
    {"--ignore-length", nullptr, audio_readers, [](argument& a, options& o) { return flag(a, o.ignore_length); },
     help_section::files,
     "  --ignore-length     read a container whose header disagrees with its data (a cut-off file)\n"
     "                      as far as its data goes, with a note, instead of refusing it\n",
     false},
    {"--output-dir", "-o", file_uses, [](argument& a, options& o) { return word(a, "a DIR", o.output_dir); },
     help_section::files,
     "  -o, --output-dir DIR  every word after the command is an INPUT; each OUTPUT is DIR/ and the\n"
     "                      input's name with the output extension (--out-format, else .g729 for\n"
     "                      encode, .bit with --dtx, .wav for decode and roundtrip)\n"},
    {"--jobs", "-j", file_uses, [](argument& a, options& o) { return whole(a, "a number of jobs", 1, 1024, o.jobs); },
     help_section::files, "  -j, --jobs N        with -o: files coded at once (default: one per core)\n"},
    {"--quiet", "-q", every_use, [](argument& a, options& o) { return flag(a, o.quiet); }, help_section::files,
     "  -q, --quiet         no notes, progress bar or summary on stderr; errors still show\n", false},
    {"--json", nullptr, bit(use::streams) | bit(use::report), json, help_section::captures,
     "  --json              streams: the same as one JSON object, for scripts\n"
     "  --json FILE         report: the report's data as a JSON document too (its fields:\n"
     "                      tools/report/REPORT_JSON.md)\n"},
    {"--jitter-buffer", nullptr, bit(use::report), jitter_buffer, help_section::captures,
     "  --jitter-buffer B   report: the playout buffer heard through, a fixed depth (60ms) or\n"
     "                      adaptive[:MS] (default adaptive from 60 ms, 20 to 200 ms)\n"},
    {"--network-delay", nullptr, bit(use::report), network_delay, help_section::captures,
     "  --network-delay MS  report: one-way network delay the score counts (default 0, said as assumed)\n"},
    {"--payload-type", nullptr, bit(use::streams) | capture_uses | bit(use::report),
     [](argument& a, options& o) { return whole(a, "a payload type", 0, 127, o.capture.payload_type); },
     help_section::captures,
     "  --payload-type N    the payload type of G.729 (default 18; a dynamic one from the call's SDP)\n"},
    {"--port", nullptr, capture_readers,
     [](argument& a, options& o) { return number_into(a, "a UDP port", 0, 65535, o.capture.port); },
     help_section::captures, "  --port P            streams and decode: only UDP packets from or to port P\n"},
    {"--placement", nullptr, bit(use::capture_decode) | bit(use::report), placement, help_section::captures,
     "  --placement HOW     decode and report: place frames by 'timestamp' or by 'sequence' number and\n"
     "                      payload size (default: by timestamp, unless the stream's timestamps contradict it)\n"},
    {"--keep-partial", nullptr, capture_readers,
     [](argument& a, options& o) { return flag(a, o.capture.keep_partial); }, help_section::captures,
     "  --keep-partial      streams and decode: of a capture corrupt midway, keep the packets before\n"
     "                      the fault (said in a note) instead of failing\n"},
    {"--stream", nullptr, bit(use::capture_decode),
     [](argument& a, options& o) {
         // Stream numbers start at 1, so 0 is a usage error.
         return number_into(a, "a stream number of 'g729 streams'", 1, 1000000000, o.capture.stream);
     },
     help_section::captures, "  --stream N          decode: the stream numbered N by 'streams'\n"},
    {"--ssrc", nullptr, capture_uses,
     [](argument& a, options& o) {
         // The final argument permits hex, which no other row does: "0x1F" and "31" name the same
         // SSRC. The bound is the largest value of 32 bits.
         return number_into(a, "an SSRC, decimal or 0x hex,", 0, 0xFFFFFFFFull, o.capture.ssrc, true);
     },
     help_section::captures,
     "  --ssrc X            decode: the stream of SSRC X; encode: the SSRC sent (default 0x47373239)\n"},
    {"--ptime", nullptr, bit(use::capture_encode), ptime, help_section::captures,
     "  --ptime MS          encode: milliseconds of audio per packet, 10 to 200 in steps of 10\n"
     "                      (default 20)\n"},
    {"--src", nullptr, bit(use::capture_encode),
     [](argument& a, options& o) { return word(a, "ADDRESS:PORT", o.capture.source); }, help_section::captures,
     "  --src ADDR:PORT     encode: source (default 192.0.2.1:16384); [ADDR]:PORT for IPv6\n"},
    {"--dst", nullptr, bit(use::capture_encode),
     [](argument& a, options& o) { return word(a, "ADDRESS:PORT", o.capture.destination); }, help_section::captures,
     "  --dst ADDR:PORT     encode: destination (default 192.0.2.2:16386)\n"},
    {"--start", nullptr, bit(use::capture_encode), start, help_section::captures,
     "  --start SECONDS     encode: capture time of the first packet, seconds since 1970 UTC (default\n"
     "                      0); the packets follow at their frames' times. Sequence numbers start at 1\n"
     "                      and timestamps at 0. The last packet must be at most 2147483647 (2038-01-19\n"
     "                      03:14:07), what a pcap record's time holds as libpcap reads it\n"},
    {nullptr, nullptr, 0, nullptr, help_section::captures,
     "  --loss PERCENT      encode: leave that share of packets out of the capture (their sequence\n"
     "                      numbers stay used); decode: mark that share of frames missing\n"},
    {nullptr, nullptr, 0, nullptr, help_section::captures,
     "  --dtx, --seed, --quiet, --in-format, --out-format  as for files; --via-module, --module,\n"
     "                      the raw options, --out-rate, --out-encoding and -o do not apply to captures\n"},
    {"--version", "-V", every_use, nullptr, help_section::captures,
     "  -V, --version       the versions of this program and of the libraries it uses\n", false},
    {"--help", "-h", every_use, nullptr, help_section::captures, "  -h, --help          this text\n", false},
};

// The option an argument names, by its long name or its short one; null when none.
const option_row* find_option(const std::string& written)
{
    for (const option_row& row : option_table) {
        // The null test has to come first: rows that exist only for their help text have no name,
        // and comparing a string with a null pointer is undefined. Names must match in full, so an
        // abbreviation such as "--chan" is unknown.
        if (row.name != nullptr && (written == row.name || (row.short_name != nullptr && written == row.short_name))) {
            return &row;
        }
    }
    return nullptr;
}

// The names are phrased to follow "does not apply to" and "it belongs to" in the message of
// check_applicable(). The switch has no default, which lets a compiler warn about a use that was
// added without a name.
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
        case use::module:
            return "module";
        case use::report:
            return "report";
    }
    return "";
}

// "a, b and c" of the uses in mask.
std::string list_uses(unsigned mask)
{
    std::vector<std::string> names;
    // Counts through the uses by number, so report must remain the last of them; a use numbered
    // after it would be left out of the message.
    for (unsigned u = 0; u <= static_cast<unsigned>(use::report); ++u) {
        if (mask & (1u << u)) names.emplace_back(use_name(static_cast<use>(u)));
    }
    std::string text;
    for (std::size_t n = 0; n < names.size(); ++n) {
        // The first name gets no separator and the last gets " and ", so two names read "a and b"
        // without a comma. The test for the first comes before the test for the last, which keeps
        // a single name bare.
        text += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
    }
    return text;
}

}  // namespace

struct command_word {
    const char* word;
    tool_command command;
};

constexpr command_word command_words[] = {
    {"encode", tool_command::encode},   {"decode", tool_command::decode},   {"roundtrip", tool_command::roundtrip},
    {"version", tool_command::version}, {"streams", tool_command::streams}, {"module", tool_command::module},
    {"report", tool_command::report},
};

// The word after "g729" in the module's console command ("g729 show version" on the server's console),
// typed at the shell as though the tool were the console.
bool is_console_word(const std::string& word)
{
    return word == "show";
}

std::string command_name(tool_command command)
{
    // A command that has no word of its own, such as none or help, yields an empty string.
    for (const command_word& c : command_words) {
        if (c.command == command) return c.word;
    }
    return "";
}

const std::vector<std::string>& command_names()
{
    // Built once, on the first call, and returned by reference from then on, so callers may keep
    // the reference. The order is that of command_words, which decides between equally close
    // suggestions.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const command_word& c : command_words) all.emplace_back(c.word);
        return all;
    }();
    return names;
}

const std::vector<std::string>& option_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const option_row& row : option_table) {
            // Rows without a name are lines of help and are skipped. Short names are left out too,
            // so even a mistyped short option is compared with the long ones.
            if (row.name != nullptr) all.emplace_back(row.name);
        }
        return all;
    }();
    return names;
}

// Unlike option_names(), this includes the short names. The word encode or decode alone doesn't
// tell a file from a capture, so those two commands gather the options of both uses.
std::vector<std::string> option_names_for(tool_command command)
{
    unsigned uses = 0;
    switch (command) {
        case tool_command::encode:
            uses = bit(use::encode) | bit(use::capture_encode);
            break;
        case tool_command::decode:
            uses = bit(use::decode) | bit(use::capture_decode);
            break;
        case tool_command::roundtrip:
            uses = bit(use::roundtrip);
            break;
        case tool_command::version:
            uses = bit(use::version);
            break;
        case tool_command::streams:
            uses = bit(use::streams);
            break;
        case tool_command::module:
            uses = bit(use::module);
            break;
        default:
            uses = every_use;
    }
    std::vector<std::string> names;
    for (const option_row& row : option_table) {
        if (row.name == nullptr || (row.uses & uses) == 0) continue;
        names.emplace_back(row.name);
        if (row.short_name != nullptr) names.emplace_back(row.short_name);
    }
    return names;
}

// Reports the first option, in the order given, whose row lacks the bit of this use. For --ptime
// with a plain decode it says "--ptime does not apply to decode; it belongs to encode to a
// capture". An empty result means that all of them apply.
std::string check_applicable(const options& opts, use what)
{
    for (const std::string& name : opts.given) {
        // opts.given holds long names, so "-r" is looked up and reported as "--rate".
        const option_row* row = find_option(name);
        if (row != nullptr && (row->uses & bit(what)) == 0) {
            return name + " does not apply to " + use_name(what) + "; it belongs to " + list_uses(row->uses);
        }
    }
    return "";
}

std::string closest_word(const std::string& word, const std::vector<std::string>& known)
{
    // A slip is a typo or two; a word as long as the distance is not a slip of anything.
    std::string best;
    // One more than the largest distance accepted, so at most two edits count as a slip.
    std::size_t best_distance = 3;
    for (const std::string& candidate : known) {
        const std::size_t d = edit_distance(word, candidate);
        // The second condition matters for very short candidates: with three letters the bound is
        // 3 / 2 + 1 = 2, which leaves one edit. On a tie the earlier candidate stays. "--dxt" is
        // one edit from both "--dtx" and "--dst", and "--dtx" wins by standing first in
        // option_table.
        if (d < best_distance && d < candidate.size() / 2 + 1) {
            best_distance = d;
            best = candidate;
        }
    }
    return best;
}

std::string option_help()
{
    std::string text = "Options:\n";
    // Two passes over the table, one for each heading, keep the rows of a section in table order
    // wherever they stand among the others.
    for (const option_row& row : option_table) {
        if (row.section == help_section::files) text += row.help;
    }
    text += "\nOptions of captures:\n";
    for (const option_row& row : option_table) {
        if (row.section == help_section::captures) text += row.help;
    }
    return text;
}

namespace {

// "-qo DIR" as "-q -o DIR", and "-j4" as "-j 4": short flags bundle, and the first short option that
// takes a value takes the rest of the word, or the next word when nothing is left.
void unbundle(const std::vector<std::string>& args, std::vector<std::string>& words)
{
    bool options_done = false;
    bool is_value = false;  // the word is the value of the option before it ("-o -odd-name")
    for (const std::string& word : args) {
        // A bundle starts with a single dash and has at least two letters. This line and the next
        // still read is_value as the state of the current word, so both must come before it is
        // reassigned for the following one.
        const bool bundle = !options_done && !is_value && word.size() > 2 && word[0] == '-' && word[1] != '-';
        const option_row* named = is_value || options_done ? nullptr : find_option(word);
        // A "--" that is the value of the option before it doesn't end the options, which agrees
        // with take_value() in the later walk.
        options_done = options_done || (!is_value && word == "--");
        // Now describes the next word. "--jobs" sets it, while "--jobs=4" matches no name and
        // leaves it false, as its value is already attached.
        is_value = named != nullptr && named->takes_value && named->apply != nullptr;
        if (!bundle) {
            words.push_back(word);
            continue;
        }
        std::vector<std::string> split;
        for (std::size_t k = 1; k < word.size(); ++k) {
            // In "-qo DIR" the q is a flag, so the loop goes on; the o takes a value and nothing
            // is left of the word, so DIR is marked as its value and passes through untouched.
            const option_row* row = find_option(std::string("-") + word[k]);
            if (row == nullptr) {
                // Not a bundle ("-dtx"): the parser names it whole, with the option it was likely meant as.
                split = {word};
                break;
            }
            split.push_back(std::string("-") + word[k]);
            if (row->takes_value && row->apply != nullptr) {
                if (k + 1 < word.size()) {
                    // All that remains is the value, even letters that are options themselves:
                    // "-oq" is -o with the directory "q".
                    split.push_back(word.substr(k + 1));
                } else {
                    is_value = true;
                }
                break;
            }
        }
        words.insert(words.end(), split.begin(), split.end());
    }
}

}  // namespace

// Returns "" on success or the usage error. opts.command must be none on entry, since that is how
// the first positional word is recognised as the command. With no words at all the command stays
// none and the result is still "". After an error opts may be partly filled.
std::string parse_arguments(const std::vector<std::string>& given_args, options& opts)
{
    std::vector<std::string> args;
    unbundle(given_args, args);
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" is standard input or output, a positional word.
        if (options_done || word.size() < 2 || word[0] != '-') {
            // Options may stand before or after the command, since only positional words are
            // counted. A "--" before the command doesn't change this: the next word is still read
            // as the command.
            if (opts.command == tool_command::none) {
                const auto known = std::find_if(std::begin(command_words), std::end(command_words),
                                                [&](const command_word& c) { return word == c.word; });
                // Checked before the general error so that "g729 show version" gets directions to
                // the console command instead of a spelling suggestion. The rest of the line is
                // repeated so that the suggested command can be copied whole.
                if (known == std::end(command_words) && is_console_word(word)) {
                    std::string line = word;
                    for (std::size_t k = i + 1; k < args.size(); ++k) line += " " + args[k];
                    return "unknown command '" + word + "': 'g729 " + line +
                           "' is a console command of the module; run it with 'g729 module " + line + "'" +
                           (line == "show version" ? ", or print the module's version with 'g729 version'" : "");
                }
                if (known == std::end(command_words)) {
                    return "unknown command '" + word + "'" + suggestion(word, command_names());
                }
                opts.command = known->command;
            } else {
                opts.positional.push_back(word);
            }
            continue;
        }
        if (word == "--") {
            options_done = true;
            continue;
        }
        argument a{args, i, word, "", false};
        const std::size_t equals = word.find('=');
        // Only long options are split at '=', and at the first one, so a value may contain more of
        // them. unbundle() has by now turned "-j=4" into "-j" and "=4", which is refused as a
        // number.
        if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
            a.value = word.substr(equals + 1);
            a.name = word.substr(0, equals);
            a.has_inline_value = true;
        }
        const option_row* row = find_option(a.name);
        // A word that unbundle() left whole ends up here: "-dtx" is one edit from "--dtx", which
        // the message then suggests.
        if (row == nullptr) {
            return "unknown option " + a.name + suggestion(a.name, option_names());
        }
        // Help and version replace any command already read and leave the remaining words unread,
        // so a mistake after them goes unreported while one before them still ends the parse
        // first.
        if (row->apply == nullptr) {
            opts.command = std::string(row->name) == "--help" ? tool_command::help : tool_command::tool_version;
            return "";
        }
        if (const std::string e = row->apply(a, opts); !e.empty()) {
            return e;
        }
        // The long name is recorded whichever form was typed, and only once the value has been
        // accepted. An option given twice is recorded twice, and its later value replaces the
        // earlier one.
        opts.given.emplace_back(row->name);
    }
    return "";
}

}  // namespace g729::tools
