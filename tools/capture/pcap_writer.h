// RTP packets into a classic pcap file: Ethernet, IPv4 or IPv6, UDP with its checksum, microsecond
// capture times.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/capture/packet_layers.h"
#include "tools/capture/rtp_packetizer.h"

namespace g729::tools::capture {

struct udp_flow {
    endpoint source;  // both of one address family
    endpoint destination;
};

// The global header and one record per packet, each an Ethernet frame from 02:00:00:00:00:01 to
// 02:00:00:00:00:02 (locally administered addresses that name no real card).
[[nodiscard]] std::vector<std::uint8_t> format_pcap(const std::vector<rtp_packet_out>& packets, const udp_flow& flow,
                                                    std::uint8_t payload_type, std::uint32_t ssrc);

// Appends a pcap record (16-byte header with the capture time, then frame) to file bytes.
void append_pcap_record(std::vector<std::uint8_t>& file, std::int64_t capture_ns,
                        const std::vector<std::uint8_t>& frame);
// The 24-byte classic pcap header of a little-endian microsecond file.
[[nodiscard]] std::vector<std::uint8_t> pcap_file_header(int linktype, std::uint32_t snap_length);

// An Ethernet frame carrying payload in UDP between the flow's endpoints.
[[nodiscard]] std::vector<std::uint8_t> format_udp_frame(const udp_flow& flow, const std::vector<std::uint8_t>& payload,
                                                         std::uint16_t ip_identification);

}  // namespace g729::tools::capture
