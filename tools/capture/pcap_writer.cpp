/*
 * Builds a pcap file in memory from RTP packets of one UDP flow. format_pcap writes the file
 * header, then for each packet has format_rtp make the UDP payload, format_udp_frame wrap it in
 * UDP, IP and Ethernet headers, and append_pcap_record add it with its capture time. Two byte
 * orders meet here: the fields of pcap itself are little-endian through put32le, those of the
 * network headers big-endian through put16.
 */
#include "tools/capture/pcap_writer.h"

namespace g729::tools::capture {

namespace {

// Only the low 16 bits are written, so lengths passed in have to fit them.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32le(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_address(std::vector<std::uint8_t>& out, const ip_address& address)
{
    out.insert(out.end(), address.bytes.begin(), address.bytes.begin() + (address.v6 ? 16 : 4));
}

// The one's complement sum of RFC 1071 over 16-bit big-endian words, odd byte padded with zero.
std::uint32_t add_words(std::uint32_t sum, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
    }
    if (size % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    }
    return sum;
}

std::uint16_t fold(std::uint32_t sum)
{
    // One pass can carry again: 0x1FFFF becomes 0x10000 and only then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> udp_segment(const udp_flow& flow, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> segment;
    const std::uint32_t length = static_cast<std::uint32_t>(8 + payload.size());
    put16(segment, flow.source.port);
    put16(segment, flow.destination.port);
    put16(segment, length);
    // The checksum field has to be zero while the sum is taken; bytes 6 and 7 are filled in
    // afterwards.
    put16(segment, 0);
    segment.insert(segment.end(), payload.begin(), payload.end());
    // The checksum covers a pseudo-header of addresses, protocol and length as well.
    std::vector<std::uint8_t> pseudo;
    put_address(pseudo, flow.source.address);
    put_address(pseudo, flow.destination.address);
    // IPv6 defines a pseudo-header with wider length and protocol fields, but their extra words
    // are zero here and the order of words does not change a sum, so one layout serves both
    // versions. Its size is even, 12 or 36 bytes, so the segment's words stay aligned when the sum
    // continues over them.
    put16(pseudo, protocol_udp);
    put16(pseudo, length);
    std::uint16_t checksum =
        fold(add_words(add_words(0, pseudo.data(), pseudo.size()), segment.data(), segment.size()));
    // Zero means "no checksum" in UDP: a computed zero is sent as all ones.
    if (checksum == 0) checksum = 0xFFFF;
    segment[6] = static_cast<std::uint8_t>(checksum >> 8);
    segment[7] = static_cast<std::uint8_t>(checksum);
    return segment;
}

}  // namespace

std::vector<std::uint8_t> pcap_file_header(int linktype, std::uint32_t snap_length)
{
    std::vector<std::uint8_t> header;
    // This magic number stands for timestamps in microseconds, and readers learn the file's byte
    // order from how it is stored.
    put32le(header, 0xA1B2C3D4);
    header.push_back(2);  // version 2.4
    header.push_back(0);
    header.push_back(4);
    header.push_back(0);
    put32le(header, 0);  // time zone
    put32le(header, 0);  // accuracy
    put32le(header, snap_length);
    put32le(header, static_cast<std::uint32_t>(linktype));
    return header;
}

void append_pcap_record(std::vector<std::uint8_t>& file, std::int64_t capture_ns,
                        const std::vector<std::uint8_t>& frame)
{
    // Rounds down for negative times too, so that the microseconds stay within 0 to 999999: -1 ns
    // gives second -1 and 999999 microseconds.
    const std::int64_t seconds = capture_ns >= 0 ? capture_ns / 1000000000 : (capture_ns - 999999999) / 1000000000;
    const std::int64_t micros = (capture_ns - seconds * 1000000000) / 1000;
    put32le(file, static_cast<std::uint32_t>(seconds));
    put32le(file, static_cast<std::uint32_t>(micros));
    // Captured length and original length, equal because no frame is cut.
    put32le(file, static_cast<std::uint32_t>(frame.size()));
    put32le(file, static_cast<std::uint32_t>(frame.size()));
    file.insert(file.end(), frame.begin(), frame.end());
}

std::vector<std::uint8_t> format_udp_frame(const udp_flow& flow, const std::vector<std::uint8_t>& payload,
                                           std::uint16_t ip_identification)
{
    // The source alone decides the version, so both addresses of the flow must be of the same
    // family.
    const bool v6 = flow.source.address.v6;
    // Destination MAC first, then source; the 0x02 in front marks each as locally administered.
    std::vector<std::uint8_t> frame = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};
    put16(frame, v6 ? 0x86DD : 0x0800);
    const std::vector<std::uint8_t> segment = udp_segment(flow, payload);
    if (v6) {
        put16(frame, 0x6000);
        put16(frame, 0);
        // Unlike the IPv4 total length below, this leaves out the IP header.
        put16(frame, static_cast<std::uint32_t>(segment.size()));
        frame.push_back(protocol_udp);
        frame.push_back(64);
    } else {
        const std::size_t ip_start = frame.size();
        frame.push_back(0x45);
        frame.push_back(0xB8);  // DSCP EF, as voice is marked
        put16(frame, static_cast<std::uint32_t>(20 + segment.size()));
        put16(frame, ip_identification);
        put16(frame, 0x4000);  // don't fragment
        frame.push_back(64);
        frame.push_back(protocol_udp);
        put16(frame, 0);
        put_address(frame, flow.source.address);
        put_address(frame, flow.destination.address);
        // Covers the 20 header bytes only, and comes after the addresses because they are part of
        // the sum.
        const std::uint16_t checksum = fold(add_words(0, frame.data() + ip_start, 20));
        frame[ip_start + 10] = static_cast<std::uint8_t>(checksum >> 8);
        frame[ip_start + 11] = static_cast<std::uint8_t>(checksum);
        frame.insert(frame.end(), segment.begin(), segment.end());
        return frame;
    }
    // The IPv6 header has no checksum, so the addresses and the segment complete the frame.
    put_address(frame, flow.source.address);
    put_address(frame, flow.destination.address);
    frame.insert(frame.end(), segment.begin(), segment.end());
    return frame;
}

std::vector<std::uint8_t> format_pcap(const std::vector<rtp_packet_out>& packets, const udp_flow& flow,
                                      std::uint8_t payload_type, std::uint32_t ssrc)
{
    std::vector<std::uint8_t> file = pcap_file_header(linktype_ethernet, 65535);
    // Counts up per packet and wraps to 0 after 65535; IPv6 frames do not carry it.
    std::uint16_t identification = 1;
    for (const rtp_packet_out& packet : packets) {
        append_pcap_record(file, packet.capture_ns,
                           format_udp_frame(flow, format_rtp(packet, payload_type, ssrc), identification++));
    }
    return file;
}

}  // namespace g729::tools::capture
