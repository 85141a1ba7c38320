// Reads a pcap or pcapng capture front to back and hands each RTP packet on as it is found, keeping
// nothing of it: what follows (statistics, placement, analysis) keeps what it needs per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/capture/packet_layers.h"
#include "tools/capture/rtp_packet_view.h"
#include "tools/capture/rtp_streams.h"

namespace g729::tools::capture {

struct reader_options {
    std::optional<std::uint16_t> port;  // keep only UDP with this source or destination port
    // Shown each UDP datagram that is no RTP or RTCP (SIP, say), with its packet number; its bytes
    // live only for the call.
    std::function<void(const udp_datagram& udp, std::uint64_t number)> other_udp;
    // Shown each RTCP datagram (sender and receiver reports, ...) with its capture time.
    std::function<void(const udp_datagram& udp, std::int64_t capture_ns)> rtcp;
};

// What the capture held besides RTP, for the user to see why a stream is not there.
struct capture_counts {
    std::size_t packets = 0;
    std::size_t rtp = 0;
    std::size_t rtcp = 0;
    std::size_t not_ip = 0;  // link layers other than IP, link types this reader does not know among them
    std::size_t not_udp = 0;
    std::size_t not_rtp = 0;         // UDP whose payload is no RTP version 2 packet
    std::size_t other_port = 0;      // left out by the port filter
    std::size_t truncated = 0;       // the capture ends inside a header below RTP
    std::size_t malformed = 0;       // IP or UDP headers that contradict themselves
    std::size_t cut = 0;             // RTP packets that the snap length cut
    std::size_t fragments = 0;       // IPv4 fragments seen
    std::size_t reassembled = 0;     // datagrams made whole from them
    std::size_t unreassembled = 0;   // fragments that never became a whole datagram
    std::size_t ipv6_fragments = 0;  // not put back together
};

struct capture_result {
    int linktype = 0;  // of the file, or of its first interface
    capture_counts counts;
    // Why the file stopped making sense before its end, and where; empty when it was read whole.
    // The packets before that point were handed on.
    std::string stopped;
};

using packet_sink = std::function<void(const rtp_packet_view&)>;

// Reads the capture from stream (not closed). False (with a message) when it is no capture or a
// classic pcap of a link type this reader does not know; a file that breaks off or turns corrupt
// further on returns true with result.stopped said.
[[nodiscard]] bool read_capture_packets(std::FILE* stream, const reader_options& options, const packet_sink& sink,
                                        capture_result& result, std::string& error);

// The whole streams of a capture, every packet kept: for the tests and the fuzzer.
struct capture_contents {
    int linktype = 0;
    stream_table table;
    capture_counts counts;
    std::string stopped;  // as capture_result's
};

// Recognises pcap (either byte order, micro- or nanosecond) and pcapng by their first bytes.
[[nodiscard]] bool looks_like_capture(const std::vector<std::uint8_t>& data);

[[nodiscard]] bool read_capture(const std::vector<std::uint8_t>& data, const reader_options& options,
                                capture_contents& contents, std::string& error);

}  // namespace g729::tools::capture
