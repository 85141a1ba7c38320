// The layers under RTP in a captured packet: the link layer (Ethernet with 802.1Q/QinQ tags, Linux
// cooked SLL and SLL2, BSD loopback, raw IP), IPv4 and IPv6 (extension headers skipped), and UDP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace g729::tools::capture {

struct ip_address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

    bool operator==(const ip_address& other) const
    {
        return v6 == other.v6 && bytes == other.bytes;
    }
    bool operator<(const ip_address& other) const
    {
        return v6 != other.v6 ? v6 < other.v6 : bytes < other.bytes;
    }
};

[[nodiscard]] std::string format_address(const ip_address& address);
// Dotted IPv4 or IPv6 text; false when it is neither.
[[nodiscard]] bool parse_address(const std::string& text, ip_address& address);

struct endpoint {
    ip_address address;
    std::uint16_t port = 0;

    bool operator==(const endpoint& other) const
    {
        return address == other.address && port == other.port;
    }
    bool operator<(const endpoint& other) const
    {
        return address == other.address ? port < other.port : address < other.address;
    }
};

// "192.0.2.1:5004" or "[2001:db8::1]:5004".
[[nodiscard]] std::string format_endpoint(const endpoint& point);
// The same forms back; false on anything else.
[[nodiscard]] bool parse_endpoint(const std::string& text, endpoint& point);

// A view into packet bytes owned by the caller.
struct byte_span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

enum class layer_result {
    ok,
    not_ip,         // ARP, LLDP, an unknown link type, ...
    not_udp,        // TCP, ICMP, ...
    truncated,      // the captured bytes end inside a header
    malformed,      // a header that contradicts itself
    fragment,       // one piece of a fragmented IPv4 datagram (see ipv4_fragment)
    ipv6_fragment,  // IPv6 fragments are not put back together
};

// One IPv4 fragment as found, for the reassembler.
struct ipv4_fragment {
    ip_address source;
    ip_address destination;
    std::uint16_t identification = 0;
    std::uint8_t protocol = 0;
    std::size_t offset = 0;  // in bytes
    bool more = false;
    bool cut = false;  // the capture kept less than the fragment's length
    byte_span data;
};

struct ip_datagram {
    ip_address source;
    ip_address destination;
    std::uint8_t protocol = 0;
    byte_span payload;        // as captured
    std::size_t claimed = 0;  // payload length per the IP header
    ipv4_fragment fragment;   // filled when parse_ip returns fragment
};

struct udp_datagram {
    endpoint source;
    endpoint destination;
    byte_span payload;        // as captured: may be shorter than the length that the header claims
    std::size_t claimed = 0;  // payload length per the UDP header
};

inline constexpr std::uint8_t protocol_udp = 17;

// Link-layer types as libpcap numbers them.
inline constexpr int linktype_null = 0;
inline constexpr int linktype_ethernet = 1;
inline constexpr int linktype_raw = 101;
inline constexpr int linktype_loop = 108;
inline constexpr int linktype_linux_sll = 113;
inline constexpr int linktype_ipv4 = 228;
inline constexpr int linktype_ipv6 = 229;
inline constexpr int linktype_linux_sll2 = 276;
inline constexpr int linktype_raw_bsd = 12;  // DLT_RAW on OpenBSD and some old captures

[[nodiscard]] bool is_known_linktype(int linktype);

// Strips the link-layer header; on ok, network is the IP packet.
[[nodiscard]] layer_result parse_link(int linktype, byte_span frame, byte_span& network);
// Parses an IPv4 or IPv6 header (by its version nibble).
[[nodiscard]] layer_result parse_ip(byte_span packet, ip_datagram& datagram);
[[nodiscard]] layer_result parse_udp(const ip_datagram& datagram, udp_datagram& udp);

}  // namespace g729::tools::capture
