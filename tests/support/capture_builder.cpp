/*
 * Builds capture files in memory from the inside out: a codec frame goes into an RTP packet, that
 * into UDP and IP, that into a link-layer frame, and the frames into a pcap or pcapng file. Each
 * layer returns a new byte vector that the next one takes as its payload, so lengths are computed
 * from finished contents. Payload bytes are derived from a tag, which lets describe_frames turn
 * the reader's frames back into short text to compare. Network headers are big-endian throughout,
 * while the file's own fields follow the byte order asked for.
 */
#include "support/capture_builder.h"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>

namespace capture_test {

namespace {

// Writes the low 16 bits of v, high byte first; higher bits are dropped by the casts.
void be16(bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void be32(bytes& out, std::uint32_t v)
{
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}
void le16(bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(bytes& out, std::uint32_t v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
void put32(bytes& out, std::uint32_t v, bool big)
{
    big ? be32(out, v) : le32(out, v);
}

// A colon is enough to tell the families apart, as dotted IPv4 text has none.
bool is_v6(const std::string& address)
{
    return address.find(':') != std::string::npos;
}

// The family fixes the result at 4 or 16 bytes, already in network order as inet_pton writes them.
// Text it can't parse throws, so a mistyped address stops the test rather than yielding a zero
// one.
bytes address_bytes(const std::string& text)
{
    bytes out(is_v6(text) ? 16 : 4);
    if (inet_pton(is_v6(text) ? AF_INET6 : AF_INET, text.c_str(), out.data()) != 1) {
        throw std::invalid_argument("bad address " + text);
    }
    return out;
}

// The length field counts the 8 header bytes as well: a 20-byte payload gives 28.
bytes udp_header(const udp_addresses& a, std::size_t payload_size)
{
    bytes out;
    be16(out, a.source_port);
    be16(out, a.destination_port);
    be16(out, static_cast<std::uint32_t>(8 + payload_size));
    be16(out, 0);  // no checksum: allowed in IPv4, and the reader does not check it anyway
    return out;
}

// A 20-byte header without options, protocol 17 (UDP) and a zero checksum. flags_offset goes out
// as given, so the caller must combine the flag bits with an offset already counted in 8-byte
// units.
bytes ipv4_header(const udp_addresses& a, std::size_t payload_size, std::uint16_t id, std::uint16_t flags_offset)
{
    bytes out = {0x45, 0};
    be16(out, static_cast<std::uint32_t>(20 + payload_size));
    be16(out, id);
    be16(out, flags_offset);
    out.push_back(64);
    out.push_back(17);
    be16(out, 0);
    const bytes s = address_bytes(a.source), d = address_bytes(a.destination);
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), d.begin(), d.end());
    return out;
}

}  // namespace

// The first byte announces the optional parts and the rest must match it. A negative
// extension_words means no extension, while 0 writes an extension header with no words after it.
// Keep csrc_count within 0 to 15, since the header holds only four bits of it but the loop writes
// every entry, and payload_type below 128, or it runs into the marker bit.
bytes rtp_packet(const rtp_fields& f, const bytes& payload)
{
    bytes out;
    out.push_back(static_cast<std::uint8_t>(0x80 | (f.padding > 0 ? 0x20 : 0) | (f.extension_words >= 0 ? 0x10 : 0) |
                                            (f.csrc_count & 0x0F)));
    out.push_back(static_cast<std::uint8_t>((f.marker ? 0x80 : 0) | f.payload_type));
    be16(out, f.sequence);
    be32(out, f.timestamp);
    be32(out, f.ssrc);
    for (int i = 0; i < f.csrc_count; ++i) be32(out, 0xC0000000u + static_cast<std::uint32_t>(i));
    if (f.extension_words >= 0) {
        be16(out, 0xBEDE);
        be16(out, static_cast<std::uint32_t>(f.extension_words));
        for (int i = 0; i < f.extension_words; ++i) be32(out, 0xEEEEEEEE);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    // The last padding byte holds the count, itself included, so the loop starts at 1: padding 4
    // appends 0, 0, 0, 4.
    for (int i = 1; i < f.padding; ++i) out.push_back(0);
    if (f.padding > 0) out.push_back(static_cast<std::uint8_t>(f.padding));
    return out;
}

// Byte 0 is the tag itself, from which describe_frames rebuilds the other nine. Sums wrap at 256:
// tag 0xF5 gives 0xF5, 0x05, 0x15 and so on.
bytes speech_frame(std::uint8_t tag)
{
    bytes out(10);
    for (int i = 0; i < 10; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag + i * 16);
    return out;
}

// The tag stands plain in the second byte and mixed into the first, so a reader that swaps or
// shifts the bytes is noticed: tag 3 gives 0xA3, 0x03.
bytes sid_frame(std::uint8_t tag)
{
    return {static_cast<std::uint8_t>(0xA0 ^ tag), tag};
}

bytes concat(const std::vector<bytes>& parts)
{
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The source address alone picks the IP version, so both addresses must be of one family. The
// extension header count has no effect on IPv4, which gets a fixed identification and the
// don't-fragment flag.
bytes ip_udp(const udp_addresses& a, const bytes& payload, int ipv6_extension_headers)
{
    const bytes udp = concat({udp_header(a, payload.size()), payload});
    if (!is_v6(a.source)) {
        return concat({ipv4_header(a, udp.size(), 7, 0x4000), udp});
    }
    // Hop-by-hop (0) first, destination options (60) after it, each naming the header that follows.
    bytes ext;
    auto kind = [](int i) { return static_cast<std::uint8_t>(i == 0 ? 0 : 60); };
    // With two extension headers the chain reads 0 in the fixed header, 60 in the first extension
    // and 17 in the second; with none the fixed header names UDP directly.
    const std::uint8_t first_next = ipv6_extension_headers > 0 ? kind(0) : 17;
    for (int i = 0; i < ipv6_extension_headers; ++i) {
        const std::uint8_t next = i + 1 < ipv6_extension_headers ? kind(i + 1) : 17;
        // The zero after next is the header's length in 8-byte units beyond the first, so each
        // extension is exactly 8 bytes.
        ext = concat({ext, bytes{next, 0, 1, 4, 0, 0, 0, 0}});  // PadN filling the 8 bytes
    }
    bytes out = {0x60, 0, 0, 0};
    // IPv6 counts the extension headers in its payload length but not its own 40 bytes.
    be16(out, static_cast<std::uint32_t>(ext.size() + udp.size()));
    out.push_back(first_next);
    out.push_back(64);
    const bytes s = address_bytes(a.source), d = address_bytes(a.destination);
    return concat({out, s, d, ext, udp});
}

// Cuts the UDP datagram, header included, so only the first fragment carries the ports.
// fragment_bytes must be above zero for the loop to advance, and a multiple of 8 whenever there is
// more than one fragment, because offsets are stored divided by 8. A 100-byte payload in pieces of
// 48 gives sizes 48, 48 and 12 with flag fields 0x2000, 0x2006 and 0x000C.
std::vector<bytes> ipv4_udp_fragments(const udp_addresses& a, const bytes& payload, std::size_t fragment_bytes,
                                      std::uint16_t identification)
{
    const bytes udp = concat({udp_header(a, payload.size()), payload});
    std::vector<bytes> out;
    for (std::size_t offset = 0; offset < udp.size(); offset += fragment_bytes) {
        const std::size_t size = std::min(fragment_bytes, udp.size() - offset);
        const bool more = offset + size < udp.size();
        const bytes piece(udp.begin() + static_cast<std::ptrdiff_t>(offset),
                          udp.begin() + static_cast<std::ptrdiff_t>(offset + size));
        const auto flags = static_cast<std::uint16_t>((more ? 0x2000 : 0) | (offset / 8));
        out.push_back(concat({ipv4_header(a, size, identification, flags), piece}));
    }
    return out;
}

// VLAN tags sit inside an Ethernet frame, so the tagged kinds share Ethernet's link type.
int linktype_of(link_layer kind)
{
    switch (kind) {
        case link_layer::ethernet:
        case link_layer::vlan:
        case link_layer::qinq:
            return 1;
        case link_layer::sll:
            return 113;
        case link_layer::sll2:
            return 276;
        case link_layer::null_little:
            return 0;
        case link_layer::loop_big:
            return 108;
        case link_layer::raw:
            return 101;
    }
    return -1;
}

// Reads the IP version from the first nibble, so ip must not be empty. Kinds that break out of the
// switch get the EtherType appended last; the others return early because their protocol field
// stands elsewhere or doesn't exist.
bytes wrap_link(link_layer kind, const bytes& ip)
{
    const std::uint16_t type = (ip[0] >> 4) == 6 ? 0x86DD : 0x0800;
    const bytes macs = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1};
    bytes head;
    switch (kind) {
        case link_layer::ethernet:
            head = macs;
            break;
        case link_layer::vlan:
            head = macs;
            be16(head, 0x8100);
            be16(head, 100);
            break;
        case link_layer::qinq:
            head = macs;
            be16(head, 0x88A8);
            be16(head, 20);
            be16(head, 0x8100);
            be16(head, 100);
            break;
        case link_layer::sll:
            // These 14 bytes and the type added below make the 16-byte SLL header; its 6-byte
            // address is padded to 8.
            head = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
            break;
        case link_layer::sll2:
            // SLL2 puts the protocol first, ahead of the other 18 bytes of its header.
            be16(head, type);
            head.insert(head.end(), {0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0});
            return concat({head, ip});
        case link_layer::null_little:
            // The address family number of IPv6 differs between BSD systems, hence 30 here and 24
            // in the next case; IPv4 is 2 in both.
            le32(head, type == 0x86DD ? 30 : 2);
            return concat({head, ip});
        case link_layer::loop_big:
            be32(head, type == 0x86DD ? 24 : 2);
            return concat({head, ip});
        case link_layer::raw:
            return ip;
    }
    be16(head, type);
    return concat({head, ip});
}

// Frames longer than snap_length are cut, but the record still reports the full size: a 100-byte
// frame with a limit of 60 stores 60 bytes and states 100. A nonzero original_length replaces that
// stated size.
bytes pcap_file(int linktype, const std::vector<record>& records, std::uint32_t snap_length, bool big_endian,
                bool nanosecond)
{
    bytes out;
    // The magic number tells a reader both the byte order and the unit of the fractions, so it
    // must agree with the two flags used below.
    put32(out, nanosecond ? 0xA1B23C4D : 0xA1B2C3D4, big_endian);
    big_endian ? be16(out, 2) : le16(out, 2);
    big_endian ? be16(out, 4) : le16(out, 4);
    put32(out, 0, big_endian);
    put32(out, 0, big_endian);
    put32(out, snap_length, big_endian);
    put32(out, static_cast<std::uint32_t>(linktype), big_endian);
    for (const record& r : records) {
        const std::size_t kept = std::min<std::size_t>(r.frame.size(), snap_length);
        put32(out, static_cast<std::uint32_t>(r.time_ns / 1000000000), big_endian);
        // A time of 1500000000 ns becomes 1 second and a fraction of 500000000, or 500000 in
        // microseconds.
        const std::int64_t fraction = r.time_ns % 1000000000;
        put32(out, static_cast<std::uint32_t>(nanosecond ? fraction : fraction / 1000), big_endian);
        put32(out, static_cast<std::uint32_t>(kept), big_endian);
        put32(out, static_cast<std::uint32_t>(r.original_length ? r.original_length : r.frame.size()), big_endian);
        out.insert(out.end(), r.frame.begin(), r.frame.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    return out;
}

namespace {

void put16(bytes& out, std::uint32_t v, bool big)
{
    if (big) {
        be16(out, v);
    } else {
        le16(out, v);
    }
}

// Pads the body to a multiple of 4 and frames it with its type and the total length at both ends,
// 12 bytes in all. A 10-byte body is padded to 12 and gives a total of 24.
bytes pcapng_block(std::uint32_t type, const bytes& body, bool big_endian)
{
    const std::size_t padded = (body.size() + 3) / 4 * 4;
    const auto total = static_cast<std::uint32_t>(12 + padded);
    bytes out;
    put32(out, type, big_endian);
    put32(out, total, big_endian);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), padded - body.size(), 0);
    put32(out, total, big_endian);
    return out;
}

}  // namespace

// The byte-order magic shows a reader how to read this section, so the blocks that follow must use
// the same big_endian. The two all-ones words form a 64-bit length meaning unspecified.
bytes pcapng_section(bool big_endian)
{
    bytes body;
    put32(body, 0x1A2B3C4D, big_endian);
    put16(body, 1, big_endian);
    put16(body, 0, big_endian);
    put32(body, 0xFFFFFFFF, big_endian);
    put32(body, 0xFFFFFFFF, big_endian);
    return pcapng_block(0x0A0D0D0A, body, big_endian);
}

bytes pcapng_interface(int linktype, bool big_endian)
{
    bytes body;
    put16(body, static_cast<std::uint32_t>(linktype), big_endian);
    put16(body, 0, big_endian);
    put32(body, 0, big_endian);
    put16(body, 9, big_endian);  // if_tsresol: nanoseconds
    put16(body, 1, big_endian);
    // The option's value is one byte, padded to four. It declares units of 10^-9 s, which is why
    // pcapng_packet can write time_ns unscaled.
    body.insert(body.end(), {9, 0, 0, 0});
    put32(body, 0, big_endian);  // opt_endofopt
    return pcapng_block(1, body, big_endian);
}

// interface_id is the position of the interface block within its section, counted from 0. Here the
// whole frame is stored, and original_length changes only the stated size, so a record meant to
// look cut must hold the shortened bytes already.
bytes pcapng_packet(std::uint32_t interface_id, const record& r, bool big_endian)
{
    bytes body;
    put32(body, interface_id, big_endian);
    const auto t = static_cast<std::uint64_t>(r.time_ns);
    // The high word comes first in either byte order; only the bytes within each word follow
    // big_endian.
    put32(body, static_cast<std::uint32_t>(t >> 32), big_endian);
    put32(body, static_cast<std::uint32_t>(t), big_endian);
    put32(body, static_cast<std::uint32_t>(r.frame.size()), big_endian);
    put32(body, static_cast<std::uint32_t>(r.original_length != 0 ? r.original_length : r.frame.size()), big_endian);
    body.insert(body.end(), r.frame.begin(), r.frame.end());
    return pcapng_block(6, body, big_endian);
}

// Writes the blocks out by hand, little-endian and with one interface, independently of the
// helpers above. Both packet lengths are the frame's size, so original_length has no effect here.
bytes pcapng_file(int linktype, const std::vector<record>& records)
{
    bytes out;
    // Section header block.
    le32(out, 0x0A0D0D0A);
    le32(out, 28);
    le32(out, 0x1A2B3C4D);
    le16(out, 1);
    le16(out, 0);
    le32(out, 0xFFFFFFFF);
    le32(out, 0xFFFFFFFF);
    le32(out, 28);
    // Interface description block with if_tsresol = 9 (nanoseconds).
    le32(out, 1);
    le32(out, 32);
    le16(out, static_cast<std::uint32_t>(linktype));
    le16(out, 0);
    le32(out, 0);
    le16(out, 9);
    le16(out, 1);
    out.insert(out.end(), {9, 0, 0, 0});
    le32(out, 0);  // opt_endofopt
    le32(out, 32);
    for (const record& r : records) {
        const std::size_t padded = (r.frame.size() + 3) / 4 * 4;
        // The 32 bytes are 12 of block framing and 20 of fixed packet fields: a 61-byte frame is
        // padded to 64 and gives a total of 96.
        const auto total = static_cast<std::uint32_t>(32 + padded);
        le32(out, 6);
        le32(out, total);
        le32(out, 0);
        const auto t = static_cast<std::uint64_t>(r.time_ns);
        le32(out, static_cast<std::uint32_t>(t >> 32));
        le32(out, static_cast<std::uint32_t>(t));
        le32(out, static_cast<std::uint32_t>(r.frame.size()));
        le32(out, static_cast<std::uint32_t>(r.frame.size()));
        out.insert(out.end(), r.frame.begin(), r.frame.end());
        out.insert(out.end(), padded - r.frame.size(), 0);
        le32(out, total);
    }
    return out;
}

}  // namespace capture_test

#include <gtest/gtest.h>

namespace capture_test {

// Gives one token per frame, separated by spaces, such as "S5 D3 u m". The tag is taken from the
// frame and the expected bytes are rebuilt from it, so a damaged payload shows as "S?" or "D?"
// instead of a plausible number.
std::string describe_frames(const std::vector<g729::tools::coded_frame>& frames)
{
    using g729::tools::frame_kind;
    std::string text;
    for (const auto& frame : frames) {
        if (!text.empty()) text += ' ';
        switch (frame.kind) {
            case frame_kind::speech: {
                const std::uint8_t tag = frame.bytes[0];
                const bytes expected = speech_frame(tag);
                text += std::equal(expected.begin(), expected.end(), frame.bytes.begin()) ? "S" + std::to_string(tag)
                                                                                          : "S?";
                break;
            }
            case frame_kind::sid: {
                const std::uint8_t tag = frame.bytes[1];
                // A SID fills only two bytes, so the rest of the frame's array has to be zero as
                // well.
                const bool match =
                    frame.bytes[0] == sid_frame(tag)[0] &&
                    std::all_of(frame.bytes.begin() + 2, frame.bytes.end(), [](std::uint8_t b) { return b == 0; });
                text += match ? "D" + std::to_string(tag) : "D?";
                break;
            }
            case frame_kind::untransmitted:
                text += "u";
                break;
            case frame_kind::missing:
                text += "m";
                break;
        }
    }
    return text;
}

// EXPECT_TRUE records a failure without stopping, so the caller still gets whatever contents hold
// at that point.
g729::tools::capture::capture_contents read_all(const bytes& file, const g729::tools::capture::reader_options& options)
{
    g729::tools::capture::capture_contents contents;
    std::string error;
    EXPECT_TRUE(g729::tools::capture::read_capture(file, options, contents, error)) << error;
    return contents;
}

}  // namespace capture_test
