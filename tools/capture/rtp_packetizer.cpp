#include "tools/capture/rtp_packetizer.h"

#include <algorithm>
#include <random>

#include "tools/capture/g729_payload.h"

namespace g729::tools::capture {

namespace {

constexpr std::int64_t frame_ns = 10000000;
constexpr std::size_t rtp_header_bytes = 12;

bool transmitted(const coded_frame& frame)
{
    return frame.kind == frame_kind::speech || frame.kind == frame_kind::sid;
}

}  // namespace

packetized packetize(const std::vector<coded_frame>& frames, const packetizer_options& options)
{
    packetized result;
    const std::size_t per_packet = static_cast<std::size_t>(options.ptime_ms / 10);
    // mt19937's raw output is fixed by the C++ standard, so a seed drops the same packets everywhere.
    std::mt19937 generator(options.seed);
    const double threshold = options.loss_percent / 100.0 * 4294967296.0;
    std::uint16_t sequence = options.first_sequence;
    std::size_t n = 0;
    while (n < frames.size()) {
        if (!transmitted(frames[n])) {
            ++n;
            continue;
        }
        rtp_packet_out packet;
        packet.capture_ns = options.start_ns + static_cast<std::int64_t>(n) * frame_ns;
        packet.sequence = sequence++;
        packet.timestamp = options.first_timestamp + static_cast<std::uint32_t>(n * samples_per_frame);
        packet.marker = frames[n].kind == frame_kind::speech && (n == 0 || frames[n - 1].kind != frame_kind::speech);
        std::size_t taken = 0;
        while (n < frames.size() && taken < per_packet && frames[n].kind == frame_kind::speech) {
            packet.payload.insert(packet.payload.end(), frames[n].bytes.begin(),
                                  frames[n].bytes.begin() + payload_speech_bytes);
            ++n;
            ++taken;
        }
        if (n < frames.size() && taken < per_packet && frames[n].kind == frame_kind::sid) {
            packet.payload.insert(packet.payload.end(), frames[n].bytes.begin(),
                                  frames[n].bytes.begin() + payload_sid_bytes);
            ++n;
        }
        ++result.sent;
        if (static_cast<double>(generator()) < threshold) {
            result.lost.push_back(packet.sequence);
        } else {
            result.packets.push_back(std::move(packet));
        }
    }
    return result;
}

std::vector<std::uint8_t> format_rtp(const rtp_packet_out& packet, std::uint8_t payload_type, std::uint32_t ssrc)
{
    const std::uint8_t header[rtp_header_bytes] = {
        0x80,
        static_cast<std::uint8_t>((packet.marker ? 0x80 : 0) | (payload_type & 0x7F)),
        static_cast<std::uint8_t>(packet.sequence >> 8),
        static_cast<std::uint8_t>(packet.sequence),
        static_cast<std::uint8_t>(packet.timestamp >> 24),
        static_cast<std::uint8_t>(packet.timestamp >> 16),
        static_cast<std::uint8_t>(packet.timestamp >> 8),
        static_cast<std::uint8_t>(packet.timestamp),
        static_cast<std::uint8_t>(ssrc >> 24),
        static_cast<std::uint8_t>(ssrc >> 16),
        static_cast<std::uint8_t>(ssrc >> 8),
        static_cast<std::uint8_t>(ssrc),
    };
    std::vector<std::uint8_t> bytes(rtp_header_bytes + packet.payload.size());
    std::copy(header, header + rtp_header_bytes, bytes.begin());
    std::copy(packet.payload.begin(), packet.payload.end(), bytes.begin() + rtp_header_bytes);
    return bytes;
}

}  // namespace g729::tools::capture
