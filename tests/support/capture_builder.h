// Captures written byte by byte for the tests, independent of the tool's own pcap writer: RTP
// packets, UDP over IPv4 or IPv6, the link layers, and pcap or pcapng files around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture_test {

using bytes = std::vector<std::uint8_t>;

struct rtp_fields {
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0x11223344;
    std::uint8_t payload_type = 18;
    bool marker = false;
    int csrc_count = 0;
    int extension_words = -1;  // -1: no extension header
    int padding = 0;           // bytes of padding, the count byte included
};

bytes rtp_packet(const rtp_fields& fields, const bytes& payload);

// A 10-byte speech frame and a 2-byte SID whose bytes tell where they came from.
bytes speech_frame(std::uint8_t tag);
bytes sid_frame(std::uint8_t tag);
bytes concat(const std::vector<bytes>& parts);

struct udp_addresses {
    std::string source = "198.51.100.1";
    std::string destination = "203.0.113.2";
    std::uint16_t source_port = 4000;
    std::uint16_t destination_port = 5000;
};

// An IP packet (IPv4 or IPv6 by the addresses' form) carrying payload in UDP. For IPv6,
// extension headers (hop-by-hop and destination options, 8 bytes each) may go before UDP.
bytes ip_udp(const udp_addresses& addresses, const bytes& payload, int ipv6_extension_headers = 0);
// IPv4 fragments of one UDP datagram, each carrying at most fragment_bytes (a multiple of 8).
std::vector<bytes> ipv4_udp_fragments(const udp_addresses& addresses, const bytes& payload, std::size_t fragment_bytes,
                                      std::uint16_t identification);

enum class link_layer { ethernet, vlan, qinq, sll, sll2, null_little, loop_big, raw };
int linktype_of(link_layer kind);
bytes wrap_link(link_layer kind, const bytes& ip_packet);

struct record {
    std::int64_t time_ns = 0;
    bytes frame;
    std::size_t original_length = 0;  // 0: the frame's length
};

// Classic pcap, little-endian unless big_endian, microsecond unless nanosecond; frames longer
// than snap_length are cut to it with their original length kept.
bytes pcap_file(int linktype, const std::vector<record>& records, std::uint32_t snap_length = 65535,
                bool big_endian = false, bool nanosecond = false);
// pcapng: section header, one interface (nanosecond resolution), one enhanced packet block each.
bytes pcapng_file(int linktype, const std::vector<record>& records);
// pcapng block by block, for files of several sections and interfaces, each in the byte order asked:
// a section header, an interface (nanosecond resolution), an enhanced packet block.
bytes pcapng_section(bool big_endian = false);
bytes pcapng_interface(int linktype, bool big_endian = false);
bytes pcapng_packet(std::uint32_t interface_id, const record& r, bool big_endian = false);

}  // namespace capture_test

#include "tools/capture/capture_reader.h"
#include "tools/media/coded_frame.h"

namespace capture_test {

// Frames as the tests write them: "S<tag>" a speech frame equal to speech_frame(tag), "D<tag>" a
// SID equal to sid_frame(tag), "u" untransmitted, "m" missing; "S?" or "D?" for other bytes.
std::string describe_frames(const std::vector<g729::tools::coded_frame>& frames);

// Reads capture bytes, failing the test on a refusal.
g729::tools::capture::capture_contents read_all(const bytes& file,
                                                const g729::tools::capture::reader_options& options = {});

}  // namespace capture_test
