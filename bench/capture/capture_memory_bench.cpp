// Peak memory and time of the capture paths against the length of the input: a 24-hour call, a
// 24-hour stereo call, a large capture of G.729 beside another payload type at a high rate, encode
// of endless input (/dev/zero) for a bounded time, and IPv4 reassembly of 8-byte fragments. The
// captures are generated here, into a scratch directory, and removed afterwards; the figures are
// the peak resident set of each run of the built g729 (from wait4) and its wall time.
//
//     build/bin/capture_memory_bench [--hours 24] [--mixed-seconds 3600] [--zero-seconds 20] [--dir /tmp]
//     G729_TOOL=other/build/bin/g729 build/bin/capture_memory_bench --hours 1   # another build
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/capture/pcap_writer.h"
#include "tools/capture/rtp_packetizer.h"

namespace {

using namespace g729::tools;
using namespace g729::tools::capture;

struct settings {
    double hours = 24.0;
    double mixed_seconds = 3600.0;
    double zero_seconds = 20.0;
    std::string dir = "/tmp";
};

struct measured {
    int status = -1;
    double peak_mib = 0.0;
    double seconds = 0.0;
};

// Runs g729 with args, its output thrown away; stops it with SIGTERM after limit seconds if given.
measured run_tool(const std::vector<std::string>& args, double limit = 0.0)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        // G729_TOOL in the environment measures another build (the one before a change, say).
        std::string tool = std::getenv("G729_TOOL") != nullptr ? std::getenv("G729_TOOL") : G729_TOOL;
        argv.push_back(tool.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    measured m;
    if (limit > 0.0) {
        // Poll so that a run that ends early is not waited for.
        for (double waited = 0.0; waited < limit; waited += 0.1) {
            int status = 0;
            rusage usage{};
            if (wait4(child, &status, WNOHANG, &usage) == child) {
                m.status = status;
                m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
                m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                return m;
            }
            usleep(100000);
        }
        kill(child, SIGTERM);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    m.status = status;
    m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return m;
}

long long file_size(const std::string& path)
{
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}

void report(const char* name, const std::string& what, const measured& m, long long input, long long output)
{
    output = std::max(output, 0LL);
    std::printf("%-22s %-34s %9.1f MiB %8.1f s  exit %-3d in %8.1f MB  out %8.1f MB\n", name, what.c_str(), m.peak_mib,
                m.seconds, WIFEXITED(m.status) ? WEXITSTATUS(m.status) : 128 + WTERMSIG(m.status),
                static_cast<double>(input) / 1e6, static_cast<double>(output) / 1e6);
    std::fflush(stdout);
}

// Runs the tool, then reports with the sizes of its input and output as it left them.
void measure(const char* name, const std::string& what, const std::vector<std::string>& args, const std::string& input,
             const std::string& output = "", double limit = 0.0)
{
    const measured m = run_tool(args, limit);
    report(name, what, m, input.empty() ? 0 : file_size(input), output.empty() ? 0 : file_size(output));
}

// A talker: 3 s of speech, a SID, 2 s of silence, over and over; frame bytes drawn at random.
coded_frame talker_frame(std::size_t n, std::mt19937& random)
{
    coded_frame frame;
    const std::size_t phase = n % 500;
    frame.kind = phase < 300 ? frame_kind::speech : phase == 300 ? frame_kind::sid : frame_kind::untransmitted;
    for (auto& b : frame.bytes) b = static_cast<std::uint8_t>(random());
    if (frame.kind == frame_kind::sid) frame.bytes[1] &= 0xFE;
    return frame;
}

struct capture_out {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> record;
    std::uint16_t identification = 1;
};

void write_packet(capture_out& out, const udp_flow& flow, std::int64_t capture_ns, const std::vector<std::uint8_t>& rtp)
{
    out.record.clear();
    append_pcap_record(out.record, capture_ns, format_udp_frame(flow, rtp, out.identification++));
    std::fwrite(out.record.data(), 1, out.record.size(), out.file);
}

bool open_capture(capture_out& out, const std::string& path)
{
    out.file = std::fopen(path.c_str(), "wb");
    if (out.file == nullptr) return false;
    const std::vector<std::uint8_t> header = pcap_file_header(linktype_ethernet, 65535);
    std::fwrite(header.data(), 1, header.size(), out.file);
    return true;
}

udp_flow flow_of(const char* source, const char* destination)
{
    udp_flow flow;
    (void)parse_endpoint(source, flow.source);
    (void)parse_endpoint(destination, flow.destination);
    return flow;
}

// G.729 in one or both directions, and optionally a stream of another payload type beside it:
// big packets at a high rate, as video would be.
void write_call(const std::string& path, double seconds, bool stereo, bool video)
{
    capture_out out;
    if (!open_capture(out, path)) return;
    const udp_flow forward = flow_of("192.0.2.1:16384", "192.0.2.2:16386");
    const udp_flow back = flow_of("192.0.2.2:16386", "192.0.2.1:16384");
    const udp_flow camera = flow_of("192.0.2.1:16390", "192.0.2.2:16392");
    packetizer_options a;
    a.start_ns = 1700000000000000000;
    packetizer_options b = a;
    b.ssrc = 0x0BAC0BAC;
    b.start_ns += 30000000;
    rtp_packetizer pa;
    rtp_packetizer pb;
    start_packetizer(pa, a);
    start_packetizer(pb, b);
    std::mt19937 random(7);
    std::vector<std::uint8_t> video_payload(1200, 0x5A);
    rtp_packet_out video_packet;
    const auto frames = static_cast<std::size_t>(seconds * 100);
    std::uint16_t video_sequence = 0;
    for (std::size_t n = 0; n < frames; ++n) {
        packetize_frame(pa, talker_frame(n, random), [&](const rtp_packet_out& p) {
            write_packet(out, forward, p.capture_ns, format_rtp(p, a.payload_type, a.ssrc));
        });
        if (stereo) {
            // The other side talks while this one is silent.
            packetize_frame(pb, talker_frame(n + 300, random), [&](const rtp_packet_out& p) {
                write_packet(out, back, p.capture_ns, format_rtp(p, b.payload_type, b.ssrc));
            });
        }
        if (video && n % 2 == 0) {
            // 500 packets a second of 1200 bytes: about 2.3 GB an hour with their headers.
            for (int k = 0; k < 10; ++k) {
                video_packet.capture_ns = a.start_ns + static_cast<std::int64_t>(n) * 10000000 + k * 2000000;
                video_packet.sequence = video_sequence++;
                video_packet.timestamp = static_cast<std::uint32_t>(n * 900);
                video_packet.payload = video_payload;
                write_packet(out, camera, video_packet.capture_ns, format_rtp(video_packet, 96, 0x7E7E7E7E));
            }
        }
    }
    std::fclose(out.file);
}

// Datagrams of 60000 bytes of UDP payload (one RTP packet each) cut into 8-byte IPv4 fragments,
// in order or last first.
void write_fragments(const std::string& path, int datagrams, bool reversed)
{
    capture_out out;
    if (!open_capture(out, path)) return;
    const udp_flow flow = flow_of("192.0.2.1:16384", "192.0.2.2:16386");
    for (int d = 0; d < datagrams; ++d) {
        rtp_packet_out p;
        p.sequence = static_cast<std::uint16_t>(d);
        p.timestamp = static_cast<std::uint32_t>(d) * 160;
        p.payload.assign(60000, 0x11);
        const std::vector<std::uint8_t> whole = format_udp_frame(flow, format_rtp(p, 96, 1), 0);
        // IP header at 14, UDP from 34: fragment the UDP datagram's bytes.
        const std::vector<std::uint8_t> udp(whole.begin() + 34, whole.end());
        const std::size_t pieces = (udp.size() + 7) / 8;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t i = reversed ? pieces - 1 - k : k;
            const std::size_t begin = i * 8;
            const std::size_t end = std::min(udp.size(), begin + 8);
            std::vector<std::uint8_t> frame(34 + end - begin);
            std::copy(whole.begin(), whole.begin() + 34, frame.begin());
            std::copy(udp.begin() + static_cast<std::ptrdiff_t>(begin), udp.begin() + static_cast<std::ptrdiff_t>(end),
                      frame.begin() + 34);
            const std::size_t total = 20 + (end - begin);
            frame[16] = static_cast<std::uint8_t>(total >> 8);
            frame[17] = static_cast<std::uint8_t>(total);
            frame[18] = static_cast<std::uint8_t>(d >> 8);
            frame[19] = static_cast<std::uint8_t>(d);
            const std::size_t offset = begin / 8;
            const bool more = end < udp.size();
            frame[20] = static_cast<std::uint8_t>((more ? 0x20 : 0) | (offset >> 8));
            frame[21] = static_cast<std::uint8_t>(offset);
            frame[24] = 0;  // the header checksum is not checked by the reader
            frame[25] = 0;
            out.record.clear();
            append_pcap_record(out.record, 1700000000000000000 + d * 20000000, frame);
            std::fwrite(out.record.data(), 1, out.record.size(), out.file);
        }
    }
    std::fclose(out.file);
}

settings parse(int argc, char** argv)
{
    settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--hours") s.hours = std::atof(argv[i + 1]);
        if (name == "--mixed-seconds") s.mixed_seconds = std::atof(argv[i + 1]);
        if (name == "--zero-seconds") s.zero_seconds = std::atof(argv[i + 1]);
        if (name == "--dir") s.dir = argv[i + 1];
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    const settings s = parse(argc, argv);
    char name[4096];
    std::snprintf(name, sizeof name, "%s/capture-bench-XXXXXX", s.dir.c_str());
    if (mkdtemp(name) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = name;
    auto at = [&](const char* file) { return dir + "/" + file; };
    std::printf("%-22s %-34s %13s %10s\n", "case", "command", "peak RSS", "wall");

    write_call(at("call.pcap"), s.hours * 3600, false, false);
    measure("call", "streams", {"streams", at("call.pcap")}, at("call.pcap"));
    measure("call", "decode -> wav", {"decode", "-q", at("call.pcap"), at("call.wav")}, at("call.pcap"),
            at("call.wav"));
    std::remove(at("call.wav").c_str());
    measure("call", "decode -> raw to /dev/null", {"decode", "-q", "--out-format", "raw", at("call.pcap"), "/dev/null"},
            at("call.pcap"));
    std::remove(at("call.pcap").c_str());

    write_call(at("stereo.pcap"), s.hours * 3600, true, false);
    measure("stereo", "streams", {"streams", at("stereo.pcap")}, at("stereo.pcap"));
    measure("stereo", "decode -> wav", {"decode", "-q", at("stereo.pcap"), at("stereo.wav")}, at("stereo.pcap"),
            at("stereo.wav"));
    std::remove(at("stereo.wav").c_str());
    std::remove(at("stereo.pcap").c_str());

    write_call(at("mixed.pcap"), s.mixed_seconds, false, true);
    measure("mixed G.729 + PT 96", "streams", {"streams", at("mixed.pcap")}, at("mixed.pcap"));
    measure("mixed G.729 + PT 96", "decode -> wav", {"decode", "-q", at("mixed.pcap"), at("mixed.wav")},
            at("mixed.pcap"), at("mixed.wav"));
    std::remove(at("mixed.wav").c_str());
    std::remove(at("mixed.pcap").c_str());

    measure("/dev/zero", "encode -> pcap, SIGTERM at the limit",
            {"encode", "-q", "--in-format", "raw", "/dev/zero", at("z.pcap")}, "", at("z.pcap"), s.zero_seconds);

    for (const bool reversed : {false, true}) {
        write_fragments(at("fragments.pcap"), 100, reversed);
        measure(reversed ? "fragments, last first" : "fragments, in order", "streams",
                {"streams", at("fragments.pcap")}, at("fragments.pcap"));
        std::remove(at("fragments.pcap").c_str());
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
