/*
 * Peels a captured frame layer by layer: parse_link finds the IP packet, parse_ip its addresses
 * and transport payload, and parse_udp the ports and the UDP payload. Each step takes what the one
 * before produced, and only after that one returned ok. Nothing is copied but addresses and
 * numbers: the spans point into the caller's bytes, which must outlive them. Lengths from the
 * headers are kept as claimed beside the bytes really captured, so that a capture cut short can be
 * told from a header that contradicts itself. The address and endpoint functions convert to and
 * from text.
 */
#include "tools/capture/packet_layers.h"

#include <arpa/inet.h>

#include <algorithm>

namespace g729::tools::capture {

namespace {

constexpr std::uint16_t ethertype_ipv4 = 0x0800;
constexpr std::uint16_t ethertype_ipv6 = 0x86DD;
constexpr std::uint16_t ethertype_vlan = 0x8100;
constexpr std::uint16_t ethertype_qinq = 0x88A8;
constexpr std::uint16_t ethertype_qinq_old = 0x9100;

constexpr std::size_t ethernet_header = 14;
constexpr std::size_t vlan_tag = 4;
constexpr std::size_t sll_header = 16;
constexpr std::size_t sll2_header = 20;
constexpr std::size_t loopback_header = 4;
constexpr std::size_t ipv4_min_header = 20;
constexpr std::size_t ipv6_header = 40;
constexpr std::size_t ipv6_fragment_header = 8;
constexpr std::size_t udp_header = 8;

// Built byte by byte, so neither the alignment of p nor the host's byte order matters; the caller
// has checked that two bytes are there.
std::uint16_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

byte_span after(byte_span span, std::size_t skip)
{
    // The sizes are unsigned, so skip must not exceed span.size or the difference would wrap; the
    // callers check this first.
    return {span.data + skip, span.size - skip};
}

// The IP packet behind an ethertype, or not_ip.
layer_result by_ethertype(std::uint16_t type, byte_span rest, byte_span& network)
{
    if (type != ethertype_ipv4 && type != ethertype_ipv6) {
        return layer_result::not_ip;
    }
    network = rest;
    return layer_result::ok;
}

layer_result parse_ethernet(byte_span frame, byte_span& network)
{
    if (frame.size < ethernet_header) {
        return layer_result::truncated;
    }
    // The type follows two 6-byte MAC addresses. Each tag moves it by 4: untagged it is at 12 with
    // the packet at 14, with one tag at 16 and 18.
    std::size_t offset = 12;
    std::uint16_t type = be16(frame.data + offset);
    // Any depth of stacked tags: 802.1Q inside 802.1ad, and the pre-standard 0x9100.
    while (type == ethertype_vlan || type == ethertype_qinq || type == ethertype_qinq_old) {
        offset += vlan_tag;
        if (frame.size < offset + 2) {
            return layer_result::truncated;
        }
        type = be16(frame.data + offset);
    }
    return by_ethertype(type, after(frame, offset + 2), network);
}

// BSD loopback's 4-byte address family: host order for NULL, network order for LOOP; whichever
// order it was written in, AF_INET is 2 and AF_INET6 is 24, 28 or 30 depending on the BSD.
layer_result parse_loopback(byte_span frame, byte_span& network)
{
    if (frame.size < loopback_header) {
        return layer_result::truncated;
    }
    const std::uint8_t* p = frame.data;
    const std::uint32_t little = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const std::uint32_t big = (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    // Both readings can be tried without knowing the writer's byte order, as a small family number
    // in one order is huge in the other: 02 00 00 00 is 2 as little and 0x02000000 as big.
    for (const std::uint32_t family : {little, big}) {
        if (family == 2 || family == 24 || family == 28 || family == 30) {
            network = after(frame, loopback_header);
            return layer_result::ok;
        }
    }
    return layer_result::not_ip;
}

layer_result parse_ipv4(byte_span packet, ip_datagram& datagram)
{
    if (packet.size < ipv4_min_header) {
        return layer_result::truncated;
    }
    const std::uint8_t* p = packet.data;
    // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and more
    // means options.
    const std::size_t header = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    const std::size_t total = be16(p + 2);
    // Together with the next check, this keeps the subtractions of header below from wrapping.
    if (header < ipv4_min_header || total < header) {
        return layer_result::malformed;
    }
    if (packet.size < header) {
        return layer_result::truncated;
    }
    // Cleared first because an IPv4 address fills only 4 of the 16 bytes, while comparisons look
    // at all of them: leftovers from an earlier packet would make equal addresses differ.
    datagram.source = {};
    datagram.destination = {};
    std::copy(p + 12, p + 16, datagram.source.bytes.begin());
    std::copy(p + 16, p + 20, datagram.destination.bytes.begin());
    datagram.protocol = p[9];
    // Ethernet pads short frames: the IP length, not the captured length, ends the datagram.
    datagram.claimed = total - header;
    // With a 46-byte packet whose total is 32 and header 20, the payload is 12 bytes and the other
    // 14 are padding.
    datagram.payload = {p + header, std::min(packet.size, total) - header};
    const std::uint16_t flags_offset = be16(p + 6);
    const bool more = (flags_offset & 0x2000) != 0;
    // The low 13 bits count units of 8 bytes: 0x20B9 means more to come, at offset 185 * 8 = 1480.
    const std::size_t offset = static_cast<std::size_t>(flags_offset & 0x1FFF) * 8;
    // The first piece has offset 0 but more set, the last has more clear but an offset, so either
    // sign marks a fragment.
    if (more || offset != 0) {
        datagram.fragment = {datagram.source,
                             datagram.destination,
                             be16(p + 4),
                             datagram.protocol,
                             offset,
                             more,
                             datagram.payload.size < datagram.claimed,
                             datagram.payload};
        return layer_result::fragment;
    }
    return layer_result::ok;
}

layer_result parse_ipv6(byte_span packet, ip_datagram& datagram)
{
    if (packet.size < ipv6_header) {
        return layer_result::truncated;
    }
    const std::uint8_t* p = packet.data;
    datagram.source = {true, {}};
    datagram.destination = {true, {}};
    std::copy(p + 8, p + 24, datagram.source.bytes.begin());
    std::copy(p + 24, p + 40, datagram.destination.bytes.begin());
    // The IPv6 length field leaves out the fixed header but includes the extension headers, so
    // each one skipped is taken off it.
    std::size_t remaining = be16(p + 4);
    std::size_t offset = ipv6_header;
    std::uint8_t next = p[6];
    // Hop-by-hop, routing, destination options and authentication headers lie between the fixed
    // header and the transport; a lone fragment header (offset 0, no more) is skipped like them.
    for (;;) {
        if (next != 0 && next != 43 && next != 60 && next != 51 && next != 44) {
            break;
        }
        // Eight bytes are enough for the fields read here. A header that runs on past the capture
        // is caught by this check on the next pass or by the one after the loop.
        if (packet.size < offset + 8) {
            return layer_result::truncated;
        }
        const std::uint8_t* h = p + offset;
        std::size_t length = 0;
        if (next == 44) {
            // The mask covers the 13 offset bits and the more flag, and ignores the two reserved
            // bits between them.
            if ((be16(h + 2) & 0xFFF9) != 0) {
                return layer_result::ipv6_fragment;
            }
            length = ipv6_fragment_header;
        } else if (next == 51) {
            // The authentication header gives its length in 4-byte words less 2, so 4 means 24
            // bytes; the others count 8-byte units beyond the first, so 0 means 8.
            length = (static_cast<std::size_t>(h[1]) + 2) * 4;
        } else {
            length = (static_cast<std::size_t>(h[1]) + 1) * 8;
        }
        // Keeps remaining from wrapping, and since a length is at least 8, it also bounds the
        // number of passes.
        if (length > remaining) {
            return layer_result::malformed;
        }
        remaining -= length;
        offset += length;
        next = h[0];
    }
    if (packet.size < offset) {
        return layer_result::truncated;
    }
    datagram.protocol = next;
    datagram.claimed = remaining;
    datagram.payload = {p + offset, std::min(packet.size - offset, remaining)};
    return layer_result::ok;
}

}  // namespace

std::string format_address(const ip_address& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

bool parse_address(const std::string& text, ip_address& address)
{
    // Parsed into a local, so address is left alone on failure and the bytes past an IPv4 address
    // are zero, as the comparisons need.
    ip_address parsed;
    if (inet_pton(AF_INET, text.c_str(), parsed.bytes.data()) == 1) {
        address = parsed;
        return true;
    }
    parsed.v6 = true;
    if (inet_pton(AF_INET6, text.c_str(), parsed.bytes.data()) == 1) {
        address = parsed;
        return true;
    }
    return false;
}

std::string format_endpoint(const endpoint& point)
{
    const std::string host = format_address(point.address);
    return (point.address.v6 ? "[" + host + "]" : host) + ":" + std::to_string(point.port);
}

bool parse_endpoint(const std::string& text, endpoint& point)
{
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        // In "[::1]:5004" the bracket closes at 4, so the host is the 3 characters from 1 and the
        // port starts at 6.
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // An IPv6 address needs its brackets, or its last group would pass for the port.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // At most five digits, and nothing but digits, so std::stoul cannot throw; 99999 still gets
    // through and is refused by the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long number = std::stoul(port);
    endpoint parsed;
    if (number > 65535 || !parse_address(host, parsed.address)) {
        return false;
    }
    parsed.port = static_cast<std::uint16_t>(number);
    point = parsed;
    return true;
}

bool is_known_linktype(int linktype)
{
    // Keep these cases the same as those of parse_link, which answers not_ip for a type it does
    // not list.
    switch (linktype) {
        case linktype_null:
        case linktype_ethernet:
        case linktype_raw:
        case linktype_raw_bsd:
        case 14:  // DLT_RAW on some other BSDs
        case linktype_loop:
        case linktype_linux_sll:
        case linktype_ipv4:
        case linktype_ipv6:
        case linktype_linux_sll2:
            return true;
        default:
            return false;
    }
}

layer_result parse_link(int linktype, byte_span frame, byte_span& network)
{
    switch (linktype) {
        case linktype_ethernet:
            return parse_ethernet(frame, network);
        case linktype_linux_sll:
            if (frame.size < sll_header) return layer_result::truncated;
            // SLL has its protocol field in the last two bytes of the header, SLL2 in the first
            // two.
            return by_ethertype(be16(frame.data + 14), after(frame, sll_header), network);
        case linktype_linux_sll2:
            if (frame.size < sll2_header) return layer_result::truncated;
            return by_ethertype(be16(frame.data), after(frame, sll2_header), network);
        case linktype_null:
        case linktype_loop:
            return parse_loopback(frame, network);
        case linktype_raw:
        case linktype_raw_bsd:
        case 14:
        case linktype_ipv4:
        case linktype_ipv6:
            network = frame;
            return layer_result::ok;
        default:
            return layer_result::not_ip;
    }
}

layer_result parse_ip(byte_span packet, ip_datagram& datagram)
{
    if (packet.size < 1) {
        return layer_result::truncated;
    }
    switch (packet.data[0] >> 4) {
        case 4:
            return parse_ipv4(packet, datagram);
        case 6:
            return parse_ipv6(packet, datagram);
        default:
            return layer_result::not_ip;
    }
}

layer_result parse_udp(const ip_datagram& datagram, udp_datagram& udp)
{
    if (datagram.protocol != protocol_udp) {
        return layer_result::not_udp;
    }
    if (datagram.payload.size < udp_header) {
        // Too few bytes are the header's own fault if the IP layer claims fewer than 8, and the
        // capture's otherwise.
        return datagram.claimed < udp_header ? layer_result::malformed : layer_result::truncated;
    }
    const std::uint8_t* p = datagram.payload.data;
    const std::size_t length = be16(p + 4);
    if (length < udp_header || length > datagram.claimed) {
        return layer_result::malformed;
    }
    udp.source = {datagram.source, be16(p)};
    udp.destination = {datagram.destination, be16(p + 2)};
    udp.claimed = length - udp_header;
    // A UDP length of 180 with 100 bytes captured gives a payload of 92 bytes and a claimed 172.
    udp.payload = {p + udp_header, std::min(datagram.payload.size, length) - udp_header};
    return layer_result::ok;
}

}  // namespace g729::tools::capture
