// g729: encode, decode and round-trip audio files through the codec library or the codec_trelwa module.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec/common/codec_params.h"
#include "tools/audio_io.h"
#include "tools/bitstream_files.h"
#include "tools/capture/capture_commands.h"  // capture commands
#include "tools/module_path.h"
#include "tools/quality.h"
#include "tools/summary.h"
#include "tools/transcode.h"

#ifndef G729_DEFAULT_INPUT
#define G729_DEFAULT_INPUT "/usr/share/codec2/raw/hts1a.raw"
#endif

namespace {

using namespace g729::tools;

constexpr int exit_ok = 0;
constexpr int exit_input_fault = 1;
constexpr int exit_usage = 2;

constexpr const char* default_roundtrip_output = "out/roundtrip.wav";

const char* const help_text =
    "Usage:\n"
    "  g729 encode [--dtx] [--via-module] INPUT OUTPUT\n"
    "  g729 decode [--loss PERCENT] [--seed N] [--via-module] INPUT OUTPUT\n"
    "  g729 roundtrip [--dtx] [--loss PERCENT] [--seed N] [--via-module] [INPUT [OUTPUT]]\n"
    "  g729 version\n"
    "  g729 streams CAPTURE, g729 decode CAPTURE OUTPUT, g729 encode INPUT OUTPUT.pcap\n"
    "               (RTP packet captures: see 'g729 streams --help')\n"
    "  g729 --help\n"
    "\n"
    "Encodes audio to G.729 Annex A frames, decodes them again, or does both and measures the result.\n"
    "\n"
    "Commands:\n"
    "  encode     audio in, coded frames out (.bit or .g729)\n"
    "  decode     coded frames in (.bit or .g729), audio out\n"
    "  roundtrip  encode and decode in memory, write the decoded audio and report its quality: the\n"
    "             segmental SNR and log-spectral distance against the input as high-passed by the\n"
    "             encoder, aligned for the codec's delay. INPUT defaults to " G729_DEFAULT_INPUT ",\n"
    "             OUTPUT to out/roundtrip.wav (the directory out/ is made when needed).\n"
    "  version    load the module and print what its console command \"g729 show version\" writes\n"
    "\n"
    "Options:\n"
    "  --dtx               voice activity detection with discontinuous transmission: silence goes out\n"
    "                      as 2-byte SID frames or not at all (needs a .bit output for encode)\n"
    "  --loss PERCENT      mark that share of frames (0 to 100) as missing before decoding\n"
    "  --seed N            seed of the --loss draw (default 1); the same seed loses the same frames\n"
    "  --via-module        run the data through the lintog729/g729tolin translators of the module\n"
    "                      loaded in the host layer, instead of the codec library. Those translators\n"
    "                      encode without DTX and cannot be told of a missing frame, so --dtx, --loss\n"
    "                      and inputs with missing or untransmitted frames are refused\n"
    "  --module PATH       the module file (default: $G729_MODULE, else ../lib/codec_trelwa.so\n"
    "                      beside this program)\n"
    "  --in-format NAME    read INPUT as NAME instead of by its extension\n"
    "  --out-format NAME   write OUTPUT as NAME instead of by its extension\n"
    "  --quiet             no notes, progress bar or summary on stderr; errors still show\n"
    "  -h, --help          this text\n"
    "\n"
    "Formats (by extension, or NAME above):\n"
    "  wav, flac, aiff, au, caf, ogg, ... (what libsndfile handles)\n"
    "               audio of any rate and channel count is mixed to mono and resampled to 8000 Hz\n"
    "               on reading; written audio is 8000 Hz mono 16-bit\n"
    "  raw, sln, pcm  headerless 16-bit signed little-endian mono at 8000 Hz; a last partial frame\n"
    "               is padded with zeros on encoding\n"
    "  bit          serial test-stream format: per frame the 16-bit little-endian words sync\n"
    "               (0x6B21 good, anything else a bad frame), size (80 speech, 15 or 16 SID, 0 not\n"
    "               sent), then one word per bit, 0x007F for 0 and 0x0081 for 1. Bad frames, size 0\n"
    "               and bit words of other values are decoded as missing frames. Carries every frame\n"
    "               type, so it is the output to use with --dtx\n"
    "  g729         10-byte frames back to back, cut as the g729tolin translator cuts a payload:\n"
    "               a 2-byte SID can only stand at the very end. Untransmitted frames and SID frames\n"
    "               before the end cannot be stored, so encode refuses --dtx with a .g729 output\n"
    "\n"
    "At the end a summary goes to stderr: frames of each type, bit rate, CPU time and speed against\n"
    "real time (and the quality figures for roundtrip); long files show a progress bar on a terminal.\n"
    "\n"
    "Exit status: 0 done, 1 unreadable, unknown or corrupt input or unwritable output, 2 usage error.\n"
    "Nothing is left under the OUTPUT name when a run fails.\n";

struct options {
    std::string command;
    bool dtx = false;
    bool via_module = false;
    bool quiet = false;
    std::optional<double> loss;
    std::uint32_t seed = 1;
    std::string in_format;
    std::string out_format;
    std::string module;
    std::vector<std::string> positional;
};

// A usage error: says what and where to look, exits 2.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "g729: %s\nTry 'g729 --help'.\n", message.c_str());
    return exit_usage;
}

int fault(const std::string& message) {
    std::fprintf(stderr, "g729: %s\n", message.c_str());
    return exit_input_fault;
}

void note(const options& opts, const std::string& message) {
    if (!opts.quiet) {
        std::fprintf(stderr, "g729: %s\n", message.c_str());
    }
}

bool parse_number(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool parse_seed(const std::string& text, std::uint32_t& value) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Fills opts from argv; returns an empty string or the usage error.
std::string parse_arguments(int argc, char** argv, options& opts) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (opts.command.empty()) {
                opts.command = arg;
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
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto flag = [&](bool& out) -> std::string {
            if (has_inline_value) {
                return "option " + arg + " takes no value";
            }
            out = true;
            return "";
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            opts.command = "help";
            return "";
        } else if (arg == "--dtx") {
            if (auto e = flag(opts.dtx); !e.empty()) return e;
        } else if (arg == "--via-module") {
            if (auto e = flag(opts.via_module); !e.empty()) return e;
        } else if (arg == "--quiet" || arg == "-q") {
            if (auto e = flag(opts.quiet); !e.empty()) return e;
        } else if (arg == "--loss") {
            double percent = 0.0;
            if (!take_value(text)) return "option --loss needs a PERCENT";
            if (!parse_number(text, percent) || !(percent >= 0.0 && percent <= 100.0)) {
                return "--loss takes a percentage from 0 to 100, not '" + text + "'";
            }
            opts.loss = percent;
        } else if (arg == "--seed") {
            if (!take_value(text)) return "option --seed needs a number";
            if (!parse_seed(text, opts.seed)) return "--seed takes a whole number from 0 to 4294967295, not '" + text + "'";
        } else if (arg == "--in-format") {
            if (!take_value(opts.in_format)) return "option --in-format needs a NAME";
        } else if (arg == "--out-format") {
            if (!take_value(opts.out_format)) return "option --out-format needs a NAME";
        } else if (arg == "--module") {
            if (!take_value(opts.module) || opts.module.empty()) return "option --module needs a PATH";
        } else {
            return "unknown option " + arg;
        }
    }
    return "";
}

// The kind of INPUT: --in-format, else its extension, else whatever libsndfile recognises in it.
std::optional<file_type> input_type(const options& opts, const std::string& path, std::string& error) {
    if (!opts.in_format.empty()) {
        auto type = file_type_from_name(opts.in_format);
        if (!type) {
            error = "unknown --in-format " + opts.in_format;
        }
        return type;
    }
    if (auto type = file_type_from_name(extension_of(path))) {
        return type;
    }
    return file_type{file_format::audio, 0};
}

std::optional<file_type> output_type(const options& opts, const std::string& path, std::string& error) {
    if (!opts.out_format.empty()) {
        auto type = file_type_from_name(opts.out_format);
        if (!type) {
            error = "unknown or unwritable --out-format " + opts.out_format;
        }
        return type;
    }
    auto type = file_type_from_name(extension_of(path));
    if (!type) {
        error = "cannot tell the format of " + path + " from its name; give --out-format";
    }
    return type;
}

// The kinds of INPUT and OUTPUT, or false with the usage error that names the one not told.
bool resolve_types(const options& opts, const std::string& input, const std::string& output,
                   std::optional<file_type>& in_type, std::optional<file_type>& out_type, std::string& error) {
    in_type = input_type(opts, input, error);
    if (!in_type) return false;
    out_type = output_type(opts, output, error);
    return out_type.has_value();
}

bool is_audio(const file_type& type) { return type.format == file_format::audio || type.format == file_format::raw; }

// Reads audio and pads it to whole frames, with notes of every conversion; false after printing the fault.
bool load_audio(const options& opts, const std::string& path, const file_type& type, std::vector<std::int16_t>& samples,
                std::size_t& original_length) {
    std::vector<std::string> notes;
    std::string error;
    if (!read_audio(path, type, samples, notes, error)) {
        fault(error);
        return false;
    }
    for (const std::string& text : notes) {
        note(opts, path + ": " + text);
    }
    original_length = samples.size();
    if (const int zeros = pad_to_frames(samples); zeros > 0) {
        note(opts, path + ": padded the last frame with " + std::to_string(zeros) + " zero samples");
    }
    return true;
}

bool load_frames(const std::string& path, const file_type& type, std::vector<coded_frame>& frames) {
    std::vector<std::uint8_t> data;
    std::string error;
    if (!read_file_bytes(path, data, error)) {
        fault(error);
        return false;
    }
    const bool ok = type.format == file_format::bit ? parse_bit_stream(data, frames, error)
                                                    : parse_g729_stream(data, frames, error);
    if (!ok) {
        fault(path + ": " + error);
    }
    return ok;
}

bool store_frames(const std::string& path, const file_type& type, const std::vector<coded_frame>& frames) {
    std::vector<std::uint8_t> data;
    std::string error;
    if (type.format == file_format::bit) {
        data = format_bit_stream(frames);
    } else if (!format_g729_stream(frames, data, error)) {
        fault(path + ": " + error);
        return false;
    }
    if (!write_file_atomically(path, data, error)) {
        fault(error);
        return false;
    }
    return true;
}

bool store_audio(const std::string& path, const file_type& type, const std::vector<std::int16_t>& samples) {
    std::string error;
    if (!write_audio(path, type, samples, error)) {
        fault(error);
        return false;
    }
    return true;
}

struct timed_stage {
    double start = process_cpu_seconds();
    stage_timing finish(const std::string& name) const { return {name, process_cpu_seconds() - start}; }
};

// Encodes through the library or the module, with a progress bar; false after printing the fault.
bool run_encoder(const options& opts, const std::vector<std::int16_t>& samples, std::vector<coded_frame>& frames,
                 run_summary& summary) {
    const std::size_t total = samples.size() / g729::frame_length;
    progress_bar bar(stderr, "encode", total, progress_wanted(total, opts.quiet));
    timed_stage clock;
    if (opts.via_module) {
        std::string error;
        const std::string module = resolve_module_path(opts.module);
        if (!module_encode(module, samples, frames, error)) {
            fault(error);
            return false;
        }
    } else {
        frames = encode_samples(samples, opts.dtx, [&](std::size_t done) { bar.update(done); });
    }
    summary.stages.push_back(clock.finish(opts.via_module ? "encode (module)" : "encode"));
    bar.finish();
    return true;
}

bool run_decoder(const options& opts, const std::string& input_name, const std::vector<coded_frame>& frames,
                 std::vector<std::int16_t>& samples, run_summary& summary) {
    progress_bar bar(stderr, "decode", frames.size(), progress_wanted(frames.size(), opts.quiet));
    timed_stage clock;
    if (opts.via_module) {
        std::string error;
        const std::string module = resolve_module_path(opts.module);
        if (!module_decode(module, frames, samples, error)) {
            fault(input_name + ": " + error);
            return false;
        }
    } else {
        samples = decode_frames(frames, [&](std::size_t done) { bar.update(done); });
    }
    summary.stages.push_back(clock.finish(opts.via_module ? "decode (module)" : "decode"));
    bar.finish();
    return true;
}

void apply_loss(const options& opts, std::vector<coded_frame>& frames, run_summary& summary) {
    if (opts.loss && *opts.loss > 0.0) {
        summary.lost = lose_frames(frames, *opts.loss, opts.seed);
    }
}

void print_summary(const options& opts, const run_summary& summary) {
    if (!opts.quiet) {
        std::fputs(format_summary(summary).c_str(), stderr);
    }
}

int run_encode(const options& opts) {
    if (opts.positional.size() != 2) return usage_error("encode takes INPUT and OUTPUT");
    if (opts.loss) return usage_error("--loss belongs to decode and roundtrip, not encode");
    if (opts.dtx && opts.via_module) return usage_error("--via-module cannot honour --dtx: lintog729 always encodes without DTX");
    const std::string& input = opts.positional[0];
    const std::string& output = opts.positional[1];
    std::optional<file_type> in_type;
    std::optional<file_type> out_type;
    std::string error;
    if (!resolve_types(opts, input, output, in_type, out_type, error)) return usage_error(error);
    if (!is_audio(*in_type)) return usage_error("encode reads audio; " + input + " is coded frames (use decode)");
    if (is_audio(*out_type)) return usage_error("encode writes coded frames; give OUTPUT a .bit or .g729 name");
    if (opts.dtx && out_type->format == file_format::g729) {
        return usage_error("a .g729 file cannot hold the untransmitted and SID frames of --dtx; write a .bit file");
    }

    std::vector<std::int16_t> samples;
    std::size_t original_length = 0;
    if (!load_audio(opts, input, *in_type, samples, original_length)) return exit_input_fault;
    run_summary summary;
    summary.title = "encode " + input + " -> " + output;
    std::vector<coded_frame> frames;
    if (!run_encoder(opts, samples, frames, summary)) return exit_input_fault;
    if (!store_frames(output, *out_type, frames)) return exit_input_fault;
    summary.counts = count_frames(frames);
    print_summary(opts, summary);
    return exit_ok;
}

int run_decode(const options& opts) {
    if (opts.positional.size() != 2) return usage_error("decode takes INPUT and OUTPUT");
    if (opts.dtx) return usage_error("--dtx belongs to encode and roundtrip; a decoder takes SID frames as they come");
    if (opts.loss && opts.via_module) return usage_error("--via-module cannot honour --loss: g729tolin cannot be told of a missing frame");
    const std::string& input = opts.positional[0];
    const std::string& output = opts.positional[1];
    std::optional<file_type> in_type;
    std::optional<file_type> out_type;
    std::string error;
    if (!resolve_types(opts, input, output, in_type, out_type, error)) return usage_error(error);
    if (is_audio(*in_type)) return usage_error("decode reads coded frames; give INPUT a .bit or .g729 name or --in-format");
    if (!is_audio(*out_type)) return usage_error("decode writes audio; give OUTPUT an audio name such as .wav or .raw");

    std::vector<coded_frame> frames;
    if (!load_frames(input, *in_type, frames)) return exit_input_fault;
    run_summary summary;
    summary.title = "decode " + input + " -> " + output;
    apply_loss(opts, frames, summary);
    std::vector<std::int16_t> samples;
    if (!run_decoder(opts, input, frames, samples, summary)) return exit_input_fault;
    if (!store_audio(output, *out_type, samples)) return exit_input_fault;
    summary.counts = count_frames(frames);
    print_summary(opts, summary);
    return exit_ok;
}

bool make_directory_for(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string directory = path.substr(0, slash);
    return mkdir(directory.c_str(), 0777) == 0 || errno == EEXIST;
}

int run_roundtrip(const options& opts) {
    if (opts.positional.size() > 2) return usage_error("roundtrip takes at most INPUT and OUTPUT");
    if (opts.via_module && opts.dtx) return usage_error("--via-module cannot honour --dtx: lintog729 always encodes without DTX");
    if (opts.via_module && opts.loss) return usage_error("--via-module cannot honour --loss: g729tolin cannot be told of a missing frame");
    const std::string input = opts.positional.empty() ? G729_DEFAULT_INPUT : opts.positional[0];
    const bool default_output = opts.positional.size() < 2;
    const std::string output = default_output ? default_roundtrip_output : opts.positional[1];
    std::optional<file_type> in_type;
    std::optional<file_type> out_type;
    std::string error;
    if (!resolve_types(opts, input, output, in_type, out_type, error)) return usage_error(error);
    if (!is_audio(*in_type)) return usage_error("roundtrip reads audio; " + input + " is coded frames (use decode)");
    if (!is_audio(*out_type)) return usage_error("roundtrip writes audio; give OUTPUT an audio name such as .wav or .raw");

    std::vector<std::int16_t> samples;
    std::size_t original_length = 0;
    if (!load_audio(opts, input, *in_type, samples, original_length)) return exit_input_fault;
    run_summary summary;
    summary.title = "roundtrip " + input + " -> " + output;
    std::vector<coded_frame> frames;
    if (!run_encoder(opts, samples, frames, summary)) return exit_input_fault;
    apply_loss(opts, frames, summary);
    std::vector<std::int16_t> decoded;
    if (!run_decoder(opts, input, frames, decoded, summary)) return exit_input_fault;
    if (default_output) {
        if (!make_directory_for(output)) {
            return fault(output + ": cannot make its directory: " + std::strerror(errno));
        }
        note(opts, "no OUTPUT given: writing the decoded audio to " + output);
    }
    if (!store_audio(output, *out_type, decoded)) return exit_input_fault;
    samples.resize(original_length);
    summary.quality = measure_quality(samples, decoded);
    summary.counts = count_frames(frames);
    print_summary(opts, summary);
    return exit_ok;
}

int run_version(const options& opts) {
    if (!opts.positional.empty()) return usage_error("version takes no arguments");
    std::string text;
    std::string error;
    if (!module_version(resolve_module_path(opts.module), text, error)) return fault(error);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? exit_ok : exit_input_fault;
}

}  // namespace

int main(int argc, char** argv) {
    // Capture commands (streams; decode of a capture; encode to .pcap) parse their own command line.
    if (const auto status = g729::tools::capture::run_capture_command(argc, argv)) return *status;
    options opts;
    if (const std::string error = parse_arguments(argc, argv, opts); !error.empty()) {
        return usage_error(error);
    }
    if (opts.command == "help") {
        std::fputs(help_text, stdout);
        return exit_ok;
    }
    if (opts.command.empty()) return usage_error("no command given");
    if (opts.command == "encode") return run_encode(opts);
    if (opts.command == "decode") return run_decode(opts);
    if (opts.command == "roundtrip") return run_roundtrip(opts);
    if (opts.command == "version") return run_version(opts);
    return usage_error("unknown command '" + opts.command + "'");
}
