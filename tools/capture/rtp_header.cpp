/*
 * Checks a UDP payload's header from front to back, each length tested before the bytes behind it
 * are read, and fills the caller's header only once nothing more can fail. The payload handed out
 * points into the packet's own bytes, so it lives no longer than they do.
 */
#include "tools/capture/rtp_header.h"

namespace g729::tools::capture {

rtp_result parse_rtp(byte_span packet, bool cut, rtp_header& header)
{
    if (packet.size < rtp_fixed_header || (packet.data[0] >> 6) != 2) {
        return rtp_result::not_rtp;
    }
    const std::uint8_t* p = packet.data;
    if (p[1] >= 192 && p[1] <= 223) {
        return rtp_result::rtcp;
    }
    const bool padding = (p[0] & 0x20) != 0;
    const bool extension = (p[0] & 0x10) != 0;
    const std::size_t csrc_count = p[0] & 0x0F;
    std::size_t offset = rtp_fixed_header + 4 * csrc_count;
    if (extension) {
        if (packet.size < offset + 4) {
            return rtp_result::not_rtp;
        }
        // The length counts 32-bit words after the extension's own four bytes: no CSRC and a
        // length of 2 give 12 + 4 + 8 = 24.
        const std::size_t words = static_cast<std::size_t>((p[offset + 2] << 8) | p[offset + 3]);
        offset += 4 + 4 * words;
    }
    if (packet.size < offset) {
        return rtp_result::not_rtp;
    }
    std::size_t end = packet.size;
    if (padding && !cut) {
        // The last byte counts the padding, itself included.
        const std::size_t pad = p[packet.size - 1];
        // The offset is known to fit by now, so the difference cannot wrap; padding may take the
        // whole payload but no header byte.
        if (pad == 0 || pad > end - offset) {
            return rtp_result::not_rtp;
        }
        end -= pad;
    }
    header.marker = (p[1] & 0x80) != 0;
    header.payload_type = static_cast<std::uint8_t>(p[1] & 0x7F);
    header.sequence = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
    header.timestamp = (static_cast<std::uint32_t>(p[4]) << 24) | (static_cast<std::uint32_t>(p[5]) << 16) |
                       (static_cast<std::uint32_t>(p[6]) << 8) | p[7];
    header.ssrc = (static_cast<std::uint32_t>(p[8]) << 24) | (static_cast<std::uint32_t>(p[9]) << 16) |
                  (static_cast<std::uint32_t>(p[10]) << 8) | p[11];
    header.payload = {p + offset, end - offset};
    return rtp_result::ok;
}

}  // namespace g729::tools::capture
