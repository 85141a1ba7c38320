#include "tools/capture/capture_options.h"

#include <cerrno>
#include <cstdlib>

namespace g729::tools::capture {

namespace {

bool parse_unsigned(const std::string& text, unsigned long long limit, unsigned long long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0: SSRCs are as often written in hex as in decimal.
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && end != nullptr && *end == '\0' && value <= limit;
}

bool parse_real(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool is_foreign_flag(const std::string& arg) { return arg == "--via-module"; }
bool is_foreign_valued(const std::string& arg) { return arg == "--module"; }

}  // namespace

std::string parse_capture_arguments(int argc, const char* const* argv, capture_options& options) {
    if (!parse_endpoint(default_source, options.source) || !parse_endpoint(default_destination, options.destination)) {
        return "internal: bad default endpoints";
    }
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (options.command.empty()) {
                options.command = arg;
            } else {
                options.positional.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string value;
        bool inline_value = false;
        if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            inline_value = true;
        }
        auto take = [&](std::string& out) {
            if (inline_value) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        auto flag = [&](bool& out) -> std::string {
            if (inline_value) return "option " + arg + " takes no value";
            out = true;
            return "";
        };
        std::string text;
        unsigned long long number = 0;
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--quiet" || arg == "-q") {
            if (auto e = flag(options.quiet); !e.empty()) return e;
        } else if (arg == "--json") {
            if (auto e = flag(options.json); !e.empty()) return e;
        } else if (arg == "--dtx") {
            if (auto e = flag(options.dtx); !e.empty()) return e;
        } else if (arg == "--stream") {
            if (!take(text) || !parse_unsigned(text, 1000000000, number) || number == 0) {
                return "--stream takes a stream number from 'g729 streams' (1, 2, ...)";
            }
            options.stream = static_cast<std::size_t>(number);
        } else if (arg == "--ssrc") {
            if (!take(text) || !parse_unsigned(text, 0xFFFFFFFFull, number)) {
                return "--ssrc takes a 32-bit number, decimal or 0x hex";
            }
            options.ssrc = static_cast<std::uint32_t>(number);
        } else if (arg == "--payload-type") {
            if (!take(text) || !parse_unsigned(text, 127, number)) return "--payload-type takes a number from 0 to 127";
            options.payload_type = static_cast<int>(number);
        } else if (arg == "--port") {
            if (!take(text) || !parse_unsigned(text, 65535, number)) return "--port takes a UDP port from 0 to 65535";
            options.port = static_cast<std::uint16_t>(number);
        } else if (arg == "--ptime") {
            if (!take(text) || !parse_unsigned(text, 200, number) || number == 0 || number % 10 != 0) {
                return "--ptime takes milliseconds in steps of 10, from 10 to 200";
            }
            options.ptime_ms = static_cast<int>(number);
        } else if (arg == "--src" || arg == "--dst") {
            endpoint& point = arg == "--src" ? options.source : options.destination;
            if (!take(text) || !parse_endpoint(text, point)) {
                return arg + " takes ADDRESS:PORT (IPv4) or [ADDRESS]:PORT (IPv6)";
            }
        } else if (arg == "--start") {
            if (!take(text) || !parse_real(text, options.start_seconds) || !(options.start_seconds >= 0.0) ||
                options.start_seconds > 4294967295.0) {
                return "--start takes seconds since 1970 (0 to 4294967295, fractions allowed)";
            }
        } else if (arg == "--loss") {
            double percent = 0.0;
            if (!take(text) || !parse_real(text, percent) || !(percent >= 0.0 && percent <= 100.0)) {
                return "--loss takes a percentage from 0 to 100";
            }
            options.loss = percent;
        } else if (arg == "--seed") {
            if (!take(text) || !parse_unsigned(text, 0xFFFFFFFFull, number)) {
                return "--seed takes a whole number from 0 to 4294967295";
            }
            options.seed = static_cast<std::uint32_t>(number);
        } else if (arg == "--in-format") {
            if (!take(options.in_format)) return "option --in-format needs a NAME";
        } else if (arg == "--out-format") {
            if (!take(options.out_format)) return "option --out-format needs a NAME";
        } else if (is_foreign_flag(arg)) {
            options.foreign.push_back(arg);
        } else if (is_foreign_valued(arg)) {
            take(text);
            options.foreign.push_back(arg);
        } else {
            return "unknown option " + arg;
        }
    }
    return "";
}

const char* const capture_help_text =
    "Usage:\n"
    "  g729 streams [--json] [--payload-type N] [--port P] CAPTURE\n"
    "  g729 decode [--stream N | --ssrc X] [--payload-type N] [--port P] [--loss PERCENT [--seed N]]\n"
    "              CAPTURE OUTPUT\n"
    "  g729 encode [--dtx] [--ptime MS] [--payload-type N] [--ssrc X] [--src ADDR:PORT] [--dst ADDR:PORT]\n"
    "              [--start SECONDS] [--loss PERCENT [--seed N]] INPUT OUTPUT.pcap\n"
    "\n"
    "Captures are pcap or pcapng files (by the extension .pcap, .pcapng or .cap, or by their first\n"
    "bytes) of Ethernet (802.1Q and QinQ tags too), Linux cooked (SLL, SLL2), BSD loopback or raw IP;\n"
    "IPv4 fragments are put back together, IPv6 extension headers skipped, RTCP and all but RTP\n"
    "version 2 over UDP left out. A stream is one source, destination, SSRC and payload type.\n"
    "\n"
    "streams   one line per RTP stream: number, SSRC, addresses and ports, payload type, packets,\n"
    "          speech and SID frames, lost, duplicated and reordered packets, malformed or cut\n"
    "          payloads, first and last capture time (UTC) and the RFC 3550 interarrival jitter.\n"
    "          --json prints the same as one JSON object for scripts.\n"
    "decode    decodes one stream (--stream N from 'streams', or --ssrc X); by default the only\n"
    "          G.729 stream, or the two directions of one call as a stereo file (left the first\n"
    "          stream, right the other) aligned on capture time. Frames are placed by RTP timestamp;\n"
    "          lost packets become missing frames (concealed after speech, comfort noise after a\n"
    "          SID), silence after a SID stays untransmitted, duplicates are dropped, reordering\n"
    "          resolved, wraps of sequence numbers and timestamps followed. A timestamp step of more\n"
    "          than 60 s is reported and closed up. The summary names the packets of each fault.\n"
    "encode    writes an RTP stream over UDP in a pcap file (Ethernet, 02:00:00:00:00:01 to\n"
    "          02:00:00:00:00:02); with --dtx a SID closes its packet, untransmitted frames send\n"
    "          nothing and each talkspurt's first packet carries the marker bit.\n"
    "\n"
    "Options:\n"
    "  --payload-type N  the payload type of G.729 (default 18; a dynamic one from the call's SDP)\n"
    "  --port P          only UDP packets from or to port P\n"
    "  --stream N        the stream numbered N by 'streams'\n"
    "  --ssrc X          decode: the stream of SSRC X; encode: the SSRC sent (default 0x47373239)\n"
    "  --ptime MS        milliseconds of audio per packet, 10 to 200 in steps of 10 (default 20)\n"
    "  --src ADDR:PORT   source (default 192.0.2.1:16384); [ADDR]:PORT for IPv6\n"
    "  --dst ADDR:PORT   destination (default 192.0.2.2:16386)\n"
    "  --start SECONDS   capture time of the first packet, seconds since 1970 UTC (default 0); the\n"
    "                    packets follow at their frames' times. Sequence numbers start at 1 and\n"
    "                    timestamps at 0\n"
    "  --loss PERCENT    encode: leave that share of packets out of the capture (their sequence\n"
    "                    numbers stay used); decode: mark that share of frames missing\n"
    "  --seed N          seed of the --loss draw (default 1)\n"
    "  --dtx, --quiet, --in-format, --out-format  as for files\n";

}  // namespace g729::tools::capture
