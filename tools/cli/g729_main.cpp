// g729: encode, decode and round-trip audio files through the codec library or the codec_trelwa module.
#include <fftw3.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "g729/g729.h"
#include "tools/cli/arguments.h"
#include "tools/cli/capture_commands.h"
#include "tools/cli/exit_status.h"
#include "tools/cli/jobs.h"
#include "tools/cli/report_command.h"
#include "tools/cli/summary.h"
#include "tools/coding/module_coding.h"
#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"

#ifndef G729_TOOL_VERSION
// Stands in when the build defines no version; run_tool_version then prints "g729 unknown" as its
// first line.
#define G729_TOOL_VERSION "unknown"
#endif
#ifndef G729_DEFAULT_INPUT
// Must be a string literal, also when the build defines it, because the help text joins it to the
// literals beside it at compile time. run_single takes it as INPUT when roundtrip is given no
// file, and it then passes through input_type and the other checks like a path the user typed.
#define G729_DEFAULT_INPUT "/usr/share/codec2/raw/hts1a.raw"
#endif

namespace {

using namespace g729::tools;

// Relative, so it lands under the directory the tool is run from. run_roundtrip_job makes out/
// only when job::default_output is set; a typed OUTPUT gets no directory made. The help text
// spells this path out by hand, so a change here needs one there.
constexpr const char* default_roundtrip_output = "out/roundtrip.wav";

// Before the options.
const char* const help_before_options =
    "Usage:\n"
    "  g729 encode [--dtx] [--via-module] [--module PATH] [RAW OPTIONS] [--ignore-length]\n"
    "              [--in-format NAME] [--out-format NAME] [-q] INPUT OUTPUT\n"
    "  g729 decode [--loss PERCENT] [--seed N] [--via-module] [--module PATH] [--out-rate HZ]\n"
    "              [--out-encoding ENC] [--in-format NAME] [--out-format NAME] [-q] INPUT OUTPUT\n"
    "  g729 roundtrip [--dtx] [--loss PERCENT] [--seed N] [--via-module] [--module PATH] [RAW OPTIONS]\n"
    "              [--ignore-length] [--out-rate HZ] [--out-encoding ENC] [--in-format NAME]\n"
    "              [--out-format NAME] [-q] [INPUT [OUTPUT]]\n"
    "  g729 COMMAND [OPTIONS] -o DIR [--jobs N] INPUT...\n"
    "  g729 version [--module PATH]\n"
    "  g729 module [--module PATH] [-q] [LINE...]\n"
    "  g729 streams [--json] [--payload-type N] [--port P] [-q] CAPTURE\n"
    "  g729 report [--jitter-buffer 60ms|adaptive[:MS]] [--network-delay MS] [--placement P]\n"
    "              [--payload-type N] [--port P] [--json FILE] [-q] CAPTURE OUT.html\n"
    "  g729 decode [--stream N | --ssrc X] [--payload-type N] [--port P] [--loss PERCENT [--seed N]]\n"
    "              [--in-format NAME] [--out-format NAME] [-q] CAPTURE OUTPUT\n"
    "  g729 encode [--dtx] [--ptime MS] [--payload-type N] [--ssrc X] [--src ADDR:PORT] [--dst ADDR:PORT]\n"
    "              [--start SECONDS] [--loss PERCENT [--seed N]] [--in-format NAME] [-q] INPUT OUTPUT.pcap\n"
    "  g729 -V | --version\n"
    "  g729 -h | --help, g729 COMMAND --help (as g729 streams --help): this text\n"
    "RAW OPTIONS: [-r|--rate HZ] [-c|--channels N] [--encoding ENC] [--endian little|big]\n"
    "\n"
    "Encodes audio to G.729 Annex A frames, decodes them again, or does both and measures the result.\n"
    "Everything is streamed: memory stays small whatever the length of the input. INPUT or OUTPUT '-'\n"
    "is standard input or output; name its format with --in-format or --out-format (standard output\n"
    "unnamed: .g729 for encode, .bit with --dtx, WAV for decode and roundtrip). Short options bundle\n"
    "(-qo DIR); '--' ends the options, for files whose names begin with '-'.\n"
    "\n"
    "Commands:\n"
    "  encode     audio in, coded frames out (.bit or .g729)\n"
    "  decode     coded frames in (.bit or .g729), audio out\n"
    "  roundtrip  encode and decode, write the decoded audio and report its quality: the segmental\n"
    "             SNR and log-spectral distance against the input as high-passed by the encoder,\n"
    "             aligned for the codec's delay. INPUT defaults to " G729_DEFAULT_INPUT
    ",\n"
    "             OUTPUT to out/roundtrip.wav (the directory out/ is made when needed).\n"
    "  version    load the module and print what its console command \"g729 show version\" writes\n"
    "  module     load the module as the server would: print the host's log of the load and unload,\n"
    "             the translators and console commands it registered; with LINE, run that console\n"
    "             line instead (\"show version\" is \"g729 show version\") and print what it writes,\n"
    "             the module's notices and errors on stderr\n"
    "  streams    one line per RTP stream of a CAPTURE: number, SSRC, addresses and ports, payload\n"
    "             type, packets, speech and SID frames, lost, duplicated and reordered packets,\n"
    "             malformed or cut payloads, first and last capture time (UTC) and the RFC 3550\n"
    "             interarrival jitter\n"
    "  decode of a CAPTURE: decodes one stream (--stream N from 'streams', or --ssrc X); by default\n"
    "             the only G.729 stream, or the two directions of one call as a stereo file (left\n"
    "             the first stream, right the other) aligned on capture time. Frames are placed by\n"
    "             RTP timestamp; lost packets become missing frames (concealed after speech,\n"
    "             comfort noise after a SID), silence after a SID stays untransmitted, duplicates\n"
    "             are dropped, reordering resolved, wraps of sequence numbers and timestamps\n"
    "             followed. A timestamp step of more than 60 s is reported and closed up. The\n"
    "             summary names the packets of each fault\n"
    "  report     the calls of a CAPTURE in one self-contained page OUT.html: per direction the\n"
    "             stream analysis (loss and its bursts, jitter, timestamp faults, ...), the audio as\n"
    "             a phone with the jitter buffer heard it and as the network delivered it (players;\n"
    "             WAV files beside the page, inside it under 60 s), waveform, spectrogram, the\n"
    "             E-model's R and MOS with the inputs it assumed, and the faults by packet. SIP with\n"
    "             SDP in the capture names dynamic payload types and pairs the directions\n"
    "  encode to OUTPUT.pcap: writes an RTP stream over UDP in a pcap file (Ethernet,\n"
    "             02:00:00:00:00:01 to 02:00:00:00:00:02); with --dtx a SID closes its packet,\n"
    "             untransmitted frames send nothing and each talkspurt's first packet carries the\n"
    "             marker bit\n"
    "\n";

// After the options, which the option table writes (option_help).
const char* const help_after_options =
    "Formats (by extension, or NAME above):\n"
    "  wav, flac, aiff, au, caf, ogg, opus, mp3, ... (what libsndfile handles)\n"
    "               audio of any rate and channel count is mixed to mono and resampled to 8000 Hz\n"
    "               on reading, and read to the end of its data; a header that promises more than\n"
    "               is there is an error (see --ignore-length). To a pipe, wav, au, ogg, opus and\n"
    "               raw can be written (flac and mp3 only to files: their writer goes back)\n"
    "  raw, sln, pcm  headerless samples, 16-bit signed little-endian mono at 8000 Hz unless the\n"
    "               raw options say otherwise; a last partial frame is padded with zeros on encoding\n"
    "  ul, ulaw, mulaw / al, alaw  headerless mu-law / A-law samples\n"
    "  bit          serial test-stream format: per frame the 16-bit little-endian words sync\n"
    "               (0x6B21 good, anything else a bad frame), size (80 speech, 15 or 16 SID, 0 not\n"
    "               sent), then one word per bit, 0x007F for 0 and 0x0081 for 1. Bad frames, size 0\n"
    "               and bit words of other values are decoded as missing frames. Carries every frame\n"
    "               type, so it is the output to use with --dtx\n"
    "  g729         10-byte frames back to back, cut as the g729tolin translator cuts a payload:\n"
    "               a 2-byte SID can only stand at the very end. Untransmitted frames and SID frames\n"
    "               before the end cannot be stored, so encode refuses --dtx with a .g729 output\n"
    "  pcap, pcapng, cap  RTP packet captures (known by their first bytes too) of Ethernet (802.1Q\n"
    "               and QinQ tags too), Linux cooked (SLL, SLL2), BSD loopback or raw IP; IPv4\n"
    "               fragments are put back together, IPv6 extension headers skipped, RTCP and all\n"
    "               but RTP version 2 over UDP left out. A stream is one source, destination, SSRC\n"
    "               and payload type. Encode writes classic pcap. A batch (-o) takes no captures\n"
    "  A coded input that begins like an audio file (RIFF, FORM, OggS, fLaC, ID3, an MP3 frame) is\n"
    "  refused: it was meant for encode.\n"
    "\n"
    "At the end a summary goes to stderr: frames of each type, bit rate, CPU time of each stage and\n"
    "speed against real time (and the quality figures for roundtrip); long files show a progress bar\n"
    "on a terminal. With -o, a line per file and a total instead.\n"
    "\n"
    "Environment: G729_MODULE the module file (see --module); G729_CPU=generic|avx2|avx512 the codec's\n"
    "processor path (default: the widest the processor has; every path gives the same bits).\n"
    "\n"
    "Exit status: 0 done, 1 unreadable, unknown or corrupt input or unwritable output (in a batch:\n"
    "any file failed), 2 usage error. Nothing is left under the OUTPUT name when a run fails, and an\n"
    "OUTPUT that is the INPUT itself is refused.\n";

// The kind of INPUT: --in-format, else a capture by its first bytes, else its extension, else whatever
// libsndfile recognises in it.
std::optional<file_type> input_type(const options& opts, const std::string& path, std::string& error)
{
    // A named format settles the matter before the file is looked at, so it also overrides what
    // the first bytes or the extension say. An unknown name is the one case that returns nothing,
    // and error is filled with it; the later branches end in some type.
    if (!opts.in_format.empty()) {
        auto type = file_type_from_name(opts.in_format);
        if (!type) {
            error = "unknown --in-format " + opts.in_format;
        }
        return type;
    }
    if (is_standard_stream(path)) {
        // From a pipe, only audio that names itself can be told apart.
        return file_type{file_format::audio, 0, 0};
    }
    // A capture is known by its first bytes whatever its name.
    if (capture::starts_like_capture(path)) {
        return file_type{file_format::capture, 0, 0};
    }
    // An extension the table does not know is no error here, unlike in output_type: it falls
    // through to audio, and opening the file then decides. A capture named talk.wav never gets
    // this far, since its first bytes were tested above.
    if (auto type = file_type_from_name(extension_of(path))) {
        return type;
    }
    return file_type{file_format::audio, 0, 0};
}

// What a command writes to standard output when no --out-format names it: frames as a server stores
// them for encode (.bit with --dtx, which .g729 cannot hold), WAV for audio, which names its own rate
// and layout so that a player at the other end of the pipe needs no options.
std::string default_stream_format(const options& opts)
{
    // These names go back through file_type_from_name, so they must be ones it knows. run_batch
    // makes the same choice for its file extension in an expression of its own; keep the two in
    // step.
    if (opts.command == tool_command::encode) return opts.dtx ? "bit" : "g729";
    return "wav";
}

// Settles the format of OUTPUT from --out-format, then the default for standard output, then the
// extension. Unlike an input, a file that does not exist yet has no content to fall back on, so an
// unknown extension is an error. run_batch calls this once with a made-up name such as "x.g729" to
// check the format all its files will share.
std::optional<file_type> output_type(const options& opts, const std::string& path, std::string& error)
{
    if (!opts.out_format.empty()) {
        auto type = file_type_from_name(opts.out_format);
        if (!type) {
            error = "unknown or unwritable --out-format " + opts.out_format;
        }
        return type;
    }
    if (names_standard_output(path)) {
        const std::string format = default_stream_format(opts);
        // The notice goes to stderr because standard output is about to carry the coded frames or
        // audio, and text in between would corrupt them.
        if (!opts.quiet) {
            std::fprintf(stderr, "g729: writing %s to standard output (--out-format chooses another)\n",
                         format.c_str());
        }
        return file_type_from_name(format);
    }
    auto type = file_type_from_name(extension_of(path));
    if (!type) {
        error = "cannot tell the format of " + path + " from its name; give --out-format";
    }
    return type;
}

// Follows symbolic links, so a link to a directory counts as one. A path that does not exist or
// cannot be examined gives false, which callers take as "not a directory" rather than as an error.
bool is_directory(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Headerless samples count as audio too: file_format::raw differs from file_format::audio in how
// it is opened, not in which commands accept it. Coded frames and captures give false.
bool is_audio(const file_type& type)
{
    return type.format == file_format::audio || type.format == file_format::raw;
}
bool is_capture(const file_type& type)
{
    return type.format == file_format::capture;
}

// What the command does with these files: decode of a capture and encode to one are uses of their own.
use use_of(const options& opts, const file_type& in, const file_type& out)
{
    // Only the side that can be a capture is looked at: the output for encode, the input for
    // decode. The wrong kind on the other side is left to check_kinds, so the use returned here
    // does not yet mean that the pair of files is acceptable.
    if (opts.command == tool_command::encode) return is_capture(out) ? use::capture_encode : use::encode;
    if (opts.command == tool_command::decode) return is_capture(in) ? use::capture_decode : use::decode;
    return use::roundtrip;
}

// What each command reads and writes, checked before anything is opened; empty when fine.
std::string check_kinds(const options& opts, const std::string& input, const file_type& in, const file_type& out)
{
    if (opts.command == tool_command::encode) {
        // The capture test has to come before the audio test. A capture is not audio either, so in
        // the other order it would be reported as coded frames.
        if (is_capture(in)) return "encode reads audio; " + input + " is a packet capture (use decode)";
        if (!is_audio(in)) return "encode reads audio; " + input + " is coded frames (use decode)";
        // Refusing audio leaves .bit, .g729 and captures. A capture output passes with --dtx as
        // well, because the test below concerns the .g729 format alone.
        if (is_audio(out)) return "encode writes coded frames; give OUTPUT a .bit or .g729 name";
        if (opts.dtx && out.format == file_format::g729) {
            return "a .g729 file cannot hold the untransmitted and SID frames of --dtx; write a .bit file";
        }
    } else if (opts.command == tool_command::decode) {
        // Input that nothing identified also ends up here, because input_type falls back to audio:
        // "decode - out.wav" without --in-format and "decode call.xyz out.wav" both get this
        // message. That is why it lists the names that would work instead of claiming that the
        // file holds audio.
        if (is_audio(in)) {
            // A pipe cannot be looked into for a capture's first bytes without taking them.
            return "decode reads coded frames or a packet capture; give INPUT a .bit, .g729 or .pcap name or "
                   "--in-format (--in-format pcap for a capture from a pipe)";
        }
        if (!is_audio(out)) return "decode writes audio; give OUTPUT an audio name such as .wav or .raw";
    } else {
        if (is_capture(in)) return "roundtrip reads audio; " + input + " is a packet capture (use decode)";
        if (!is_audio(in)) return "roundtrip reads audio; " + input + " is coded frames (use decode)";
        if (!is_audio(out)) return "roundtrip writes audio; give OUTPUT an audio name such as .wav or .raw";
    }
    return "";
}

// Option combinations that no use can honour; empty when fine. Options that do not apply to a use
// at all are refused by check_applicable once the files tell the use.
std::string check_combinations(const options& opts)
{
    // Both --via-module tests ask whether the option was given, not what it holds, so --loss 0 is
    // refused with the module as well. The jobs rely on this: run_decode_job and run_roundtrip_job
    // pass no loss on to the module.
    if (opts.via_module && opts.dtx) return "--via-module cannot honour --dtx: lintog729 always encodes without DTX";
    if (opts.via_module && opts.loss)
        return "--via-module cannot honour --loss: g729tolin cannot be told of a missing frame";
    if (opts.jobs && opts.output_dir.empty()) return "--jobs belongs to batches: give -o DIR";
    return "";
}

// Prints one finished job for run_single. Notes come first, even when the job failed, since they
// may explain the fault; -q silences notes and summary but not the fault itself. The summary is
// printed for a job that went well and skipped otherwise, as its figures would describe an
// unfinished run.
void print_outcome(const options& opts, const job_outcome& outcome)
{
    if (!opts.quiet) {
        for (const std::string& text : outcome.notes) {
            std::fprintf(stderr, "g729: %s\n", text.c_str());
        }
    }
    if (!outcome.ok) {
        fault(outcome.error);
        return;
    }
    if (!opts.quiet) {
        std::fputs(format_summary(outcome.summary).c_str(), stderr);
    }
}

// Anything that is neither encode nor decode runs as roundtrip. That holds because main has
// returned for the other commands before run_single or run_batch is called; a new command must be
// dispatched there, or it would end up here as a roundtrip.
job_outcome run_job(const options& opts, const job& work)
{
    if (opts.command == tool_command::encode) return run_encode_job(opts, work);
    if (opts.command == tool_command::decode) return run_decode_job(opts, work);
    return run_roundtrip_job(opts, work);
}

// One INPUT and OUTPUT (roundtrip: each optional).
int run_single(const options& opts)
{
    const bool roundtrip = opts.command == tool_command::roundtrip;
    // Roundtrip accepts zero, one or two names, encode and decode exactly two. The lines below
    // depend on it: an empty list can only be a roundtrip, and default_output can only become true
    // for one.
    if (roundtrip ? opts.positional.size() > 2 : opts.positional.size() != 2) {
        return usage_error(roundtrip ? "roundtrip takes at most INPUT and OUTPUT"
                                     : command_name(opts.command) + " takes INPUT and OUTPUT");
    }
    job work;
    work.input = opts.positional.empty() ? G729_DEFAULT_INPUT : opts.positional[0];
    work.default_output = opts.positional.size() < 2;
    work.output = work.default_output ? default_roundtrip_output : opts.positional[1];
    work.progress = stderr;
    std::string error;
    // Tested before the formats, because a directory name often has no extension and would
    // otherwise draw the less helpful complaint that its format cannot be told.
    if (is_directory(work.output)) {
        return usage_error("OUTPUT " + work.output + " is a directory; name a file in it, or give -o " + work.output +
                           " to code each INPUT into it");
    }
    // The order of the checks matters: both types are needed to know the use, the use decides
    // which options apply, and only then are the kinds compared. Up to here nothing has been
    // opened for writing, so a usage error leaves an existing OUTPUT as it was.
    const auto in_type = input_type(opts, work.input, error);
    if (!in_type) return usage_error(error);
    const auto out_type = output_type(opts, work.output, error);
    if (!out_type) return usage_error(error);
    const use what = use_of(opts, *in_type, *out_type);
    if (const std::string e = check_applicable(opts, what); !e.empty()) return usage_error(e);
    if (const std::string e = check_kinds(opts, work.input, *in_type, *out_type); !e.empty()) return usage_error(e);
    // Every path, the capture ones too, refuses to write over its own input.
    if (output_is_input(work.input, work.output)) {
        // Reported as a fault with status 1 rather than as a usage error. The jobs repeat this
        // test themselves because run_batch reaches them without passing through here; the two
        // capture calls below depend on this one coming first.
        return fault(work.output + ": is the input itself; refusing to overwrite it (give another OUTPUT)");
    }
    // The capture functions take the paths and the one type that is still open, since the other
    // side is known to be a capture. They return an exit status directly, so neither run_job nor
    // print_outcome takes part.
    if (what == use::capture_decode) return capture::run_capture_decode(opts, work.input, work.output, *out_type);
    if (what == use::capture_encode) return capture::run_capture_encode(opts, work.input, work.output, *in_type);
    work.in_type = *in_type;
    work.out_type = *out_type;
    const job_outcome outcome = run_job(opts, work);
    print_outcome(opts, outcome);
    return outcome.ok ? exit_ok : exit_input_fault;
}

// The part after the last slash, or the whole path when it has none. A path that ends in a slash
// gives an empty name.
std::string base_name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// DIR/name with the input's extension replaced.
std::string batch_output_name(const std::string& dir, const std::string& input, const std::string& extension)
{
    std::string base = base_name_of(input);
    const std::size_t dot = base.rfind('.');
    // Only the last extension goes: "in/talk.one.wav" with DIR "out" and extension "g729" becomes
    // "out/talk.one.g729". A dot in first place marks a hidden file and not an extension, so
    // ".wav" keeps its name and becomes "out/.wav.g729".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return dir + "/" + base + "." + extension;
}

// DIR and the directories above it that are missing, as mkdir -p makes them; empty or the error.
std::string make_directories(const std::string& dir)
{
    if (is_directory(dir)) return "";
    // The search starts at 1 so that the leading slash of an absolute path is not taken for an
    // empty parent. For "/srv/a/b" the loop makes "/srv" and "/srv/a" where missing, and the call
    // after it makes "/srv/a/b". EEXIST is accepted because another process may make the same
    // directory between the test and mkdir.
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        const std::string parent = dir.substr(0, slash);
        if (!is_directory(parent) && mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) {
            return "cannot make the directory " + parent + ": " + std::strerror(errno);
        }
    }
    // An existing directory is fine here too. With a trailing slash, as in "a/b/", the loop has
    // already made "a/b", so this mkdir fails with EEXIST although all is well.
    if (mkdir(dir.c_str(), 0777) != 0 && !(errno == EEXIST && is_directory(dir))) {
        return errno == EEXIST ? dir + " exists and is not a directory"
                               : "cannot make the directory " + dir + ": " + std::strerror(errno);
    }
    return "";
}

// Several inputs into a directory, on several threads; a failed file does not stop the others.
int run_batch(const options& opts)
{
    // Everything that can be refused is refused before the first job starts, so a usage error in
    // the last INPUT does not leave the earlier files already coded. The directory is the
    // exception: it is made first and stays.
    if (opts.positional.empty()) return usage_error("-o DIR needs at least one INPUT");
    if (const std::string e = make_directories(opts.output_dir); !e.empty()) return fault(e);
    // An --out-format name doubles as the extension of the files, as typed: "--out-format ulaw"
    // gives talk.ulaw. Without it, encode picks .bit or .g729 by --dtx, and decode and roundtrip
    // write .wav.
    const std::string extension = !opts.out_format.empty()               ? opts.out_format
                                  : opts.command == tool_command::encode ? (opts.dtx ? "bit" : "g729")
                                                                         : "wav";
    std::string error;
    const auto out_type = output_type(opts, "x." + extension, error);
    if (!out_type) return usage_error(error);
    // A capture's streams and stereo calls do not map one file to one file.
    const std::string no_captures = "a batch (-o DIR) takes no packet captures: decode or encode each on its own";
    if (is_capture(*out_type)) return usage_error(no_captures);
    std::vector<job> work;
    for (const std::string& input : opts.positional) {
        // Standard input has no name from which an output name in DIR could be made.
        if (is_standard_stream(input)) return usage_error("a batch reads files, not standard input");
        job j;
        j.input = input;
        j.output = batch_output_name(opts.output_dir, input, extension);
        j.out_type = *out_type;
        const auto in_type = input_type(opts, input, error);
        if (!in_type) return usage_error(error);
        if (is_capture(*in_type)) return usage_error(input + ": " + no_captures);
        // Asked for each file rather than once, because the use depends on the type of the input,
        // which may differ from file to file.
        if (const std::string e = check_applicable(opts, use_of(opts, *in_type, *out_type)); !e.empty()) {
            return usage_error(e);
        }
        if (const std::string e = check_kinds(opts, input, *in_type, *out_type); !e.empty()) return usage_error(e);
        j.in_type = *in_type;
        work.push_back(j);
    }
    // Dropping directory and extension can make two inputs collide: "a/x.wav" and "b/x.flac" both
    // become "DIR/x.g729". Two threads would then write the same file, or the later one replace
    // the earlier, so the whole batch is refused. The same INPUT given twice is caught in this way
    // too.
    for (std::size_t a = 0; a < work.size(); ++a) {
        for (std::size_t b = a + 1; b < work.size(); ++b) {
            if (work[a].output == work[b].output) {
                return usage_error(work[a].input + " and " + work[b].input + " would both be written to " +
                                   work[a].output);
            }
        }
    }
    // The module's host layer is one per process: its jobs go one at a time.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1 above.
    // The count is then cut to the number of files: 8 cores and 3 files give 3 threads, two in the
    // pool and the calling one. At least one file is certain here, so threads is never 0.
    std::size_t threads = opts.via_module ? 1 : (opts.jobs > 0 ? static_cast<std::size_t>(opts.jobs) : cores);
    threads = std::min(threads, work.size());
    // Sized in full before the threads start. Each job writes just its own element, so no lock is
    // needed for that; growing the vector while they run would move the elements away under them.
    std::vector<job_outcome> outcomes(work.size());
    std::atomic<std::size_t> next{0};
    std::mutex print;
    std::size_t failed = 0;
    const double start = process_cpu_seconds();
    auto worker = [&] {
        // The atomic increment gives each index to one thread, whichever is free next, so a long
        // file holds up no other. A thread stops when its index is past the end; next may thus
        // finish above work.size(), which does no harm.
        for (std::size_t n = next++; n < work.size(); n = next++) {
            outcomes[n] = run_job(opts, work[n]);
            // Taken after the job, so coding runs in parallel and only the reporting takes turns.
            // The lock guards failed as well as the order of lines on stderr; lines appear as
            // files finish, not in the order given.
            std::lock_guard<std::mutex> lock(print);
            const job_outcome& o = outcomes[n];
            if (!o.ok) {
                ++failed;
                std::fprintf(stderr, "g729: FAILED %s\n", o.error.c_str());
            } else if (!opts.quiet) {
                std::fprintf(stderr, "g729: %s -> %s: %zu frames\n", work[n].input.c_str(), work[n].output.c_str(),
                             o.summary.counts.total());
            }
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    // The calling thread works as well, which is why the pool starts counting at 1. With one
    // thread the pool stays empty and the files are coded in order. The joins must come before
    // failed is read below, as that read takes no lock.
    worker();
    for (std::thread& t : pool) t.join();
    // With -q the total still appears when a file failed, next to the FAILED lines that -q does
    // not silence either.
    if (!opts.quiet || failed > 0) {
        std::fprintf(stderr, "g729: %zu files, %zu done, %zu failed, %.3f s CPU\n", work.size(), work.size() - failed,
                     failed, process_cpu_seconds() - start);
    }
    return failed > 0 ? exit_input_fault : exit_ok;
}

int run_version(const options& opts)
{
    // The options are checked before the module is touched, so a misplaced option is reported as a
    // usage error even where the module could not be loaded.
    if (const std::string e = check_applicable(opts, use::version); !e.empty()) return usage_error(e);
    if (!opts.positional.empty()) return usage_error("version takes no arguments");
    std::string text;
    std::string error;
    if (!module_version(resolve_module_path(opts.module), text, error)) return fault(error);
    return print_or_fail(text, "the version");
}

// The module as the server's administrator sees it: its load log, translators and console commands;
// with words after "module", what that console line writes ("g729" in front when the line needs it).
int run_module(const options& opts)
{
    if (const std::string e = check_applicable(opts, use::module); !e.empty()) return usage_error(e);
    std::string line;
    // The shell has already split the line into words; they are joined again with single spaces,
    // so the words show and version become "show version". With no words the line stays empty,
    // which asks for the full report at the end.
    for (const std::string& word : opts.positional) line += (line.empty() ? "" : " ") + word;
    const std::string path = resolve_module_path(opts.module);
    module_report report;
    std::string error;
    if (!module_console(path, line, report, error)) {
        // The log is printed here even with -q: when the console cannot be reached, what the host
        // logged is the best account of why.
        for (const std::string& text : report.log) std::fprintf(stderr, "g729: module log: %s\n", text.c_str());
        return fault(error);
    }
    // The line is first tried as typed, and "g729 " is put in front only when no command took it.
    // So "show version" misses, is changed to "g729 show version" and is run again. rfind with
    // position 0 tests the beginning of the string; a line that already has the prefix is not
    // given a second one.
    if (!line.empty() && !report.line_matched && line.rfind("g729 ", 0) != 0) {
        line = "g729 " + line;
        if (!module_console(path, line, report, error)) return fault(error);
    }
    if (!line.empty()) {
        // Beside a console line's output, only what the host would show on its own console.
        for (const std::string& text : report.log) {
            if (!opts.quiet && text.rfind("[debug]", 0) != 0)
                std::fprintf(stderr, "g729: module log: %s\n", text.c_str());
        }
        if (!report.line_matched) {
            std::string known;
            for (const module_console_command& c : report.commands) known += "\n  " + c.command;
            // By now line may carry the added prefix, so the message quotes the form that was
            // tried last. The commands the module registered follow, one to a line.
            return fault(path + ": no console command takes '" + line + "'; the module's commands:" + known);
        }
        const int printed = print_or_fail(report.line_output, "the console's output");
        // A failure to write outranks the result of the command. Otherwise any status but 0 from
        // the console line becomes exit_input_fault, so a script sees the failure without learning
        // the module's own number.
        return printed != exit_ok ? printed : report.line_status == 0 ? exit_ok : exit_input_fault;
    }
    // The whole report is built before any of it is written, so that a single print_or_fail call
    // covers it and one exit status tells whether all of it arrived.
    std::string text = "module " + path + "\nhost log (load, then unload):\n";
    for (const std::string& entry : report.log) text += "  " + entry + "\n";
    text += "translators:\n";
    for (const std::string& name : report.translators) text += "  " + name + "\n";
    text += "console commands:\n";
    for (const module_console_command& c : report.commands) {
        text += "  " + c.command + (c.summary.empty() ? "" : "  -- " + c.summary) + "\n";
    }
    return print_or_fail(text, "the module's report");
}

// The tool's own version and the versions of the libraries it runs with (the codec's is the one
// linked, which a build against another copy of the header would show apart), without loading the module.
int run_tool_version()
{
    const std::string text = std::string("g729 ") + G729_TOOL_VERSION + "\n" + "codec library libg729 " +
                             g729_version_string() + "\n" + sf_version_string() + "\n" + soxr_version() + "\n" +
                             fftw_version + "\n";
    return print_or_fail(text, "the version");
}

}  // namespace

int main(int argc, char** argv)
{
    // Must stay ahead of anything that opens a file: a file opened while descriptor 1 or 2 is
    // closed would take that number and receive the messages printed later.
    hold_standard_streams();
    remove_temporaries_on_signals();
    options opts;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // An empty string means success, the convention of the check functions too. opts is not used
    // when parsing failed.
    if (const std::string error = parse_arguments(args, opts); !error.empty()) {
        return usage_error(error);
    }
    if (opts.command == tool_command::help) {
        return print_or_fail(help_before_options + option_help() + "\n" + help_after_options, "the help");
    }
    if (opts.command == tool_command::tool_version) return run_tool_version();
    if (opts.command == tool_command::none) return usage_error("no command given");
    if (opts.command == tool_command::version) return run_version(opts);
    if (opts.command == tool_command::module) return run_module(opts);
    if (opts.command == tool_command::streams) {
        if (const std::string e = check_applicable(opts, use::streams); !e.empty()) return usage_error(e);
        return capture::run_streams(opts);
    }
    if (opts.command == tool_command::report) {
        if (const std::string e = check_applicable(opts, use::report); !e.empty()) return usage_error(e);
        return capture::run_report(opts);
    }
    // Only encode, decode and roundtrip reach this point. An output directory is what makes a run
    // a batch; without one, several INPUT names are caught by run_single's count of arguments.
    if (const std::string e = check_combinations(opts); !e.empty()) return usage_error(e);
    if (!opts.output_dir.empty()) return run_batch(opts);
    return run_single(opts);
}
