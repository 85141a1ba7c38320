/*
 * Walks the RTCP packets of one datagram and turns report blocks into round trips in milliseconds.
 * Sender reports are filed by SSRC in trips.reports with their capture time, and later report
 * blocks look them up there. Datagrams must therefore be fed in capture order, or a block finds
 * nothing to match.
 */
#include "tools/analysis/rtcp_round_trip.h"

namespace g729::tools::analysis {

namespace {

constexpr std::uint8_t sender_report = 200;
constexpr std::uint8_t receiver_report = 201;
constexpr std::size_t report_block_bytes = 24;

std::uint32_t word_at(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void remember_report(round_trips& trips, std::uint32_t ssrc, std::uint32_t ntp_middle, std::int64_t capture_ns)
{
    // The source limit stops new SSRCs only; one already known keeps its queue moving.
    if (trips.reports.count(ssrc) == 0 && trips.reports.size() >= max_rtcp_sources) return;
    std::deque<sender_report_seen>& seen = trips.reports[ssrc];
    seen.push_back({ntp_middle, capture_ns});
    if (seen.size() > kept_sender_reports) seen.pop_front();
}

void answer_block(round_trips& trips, const std::uint8_t* block, std::int64_t capture_ns)
{
    const std::uint32_t source = word_at(block);
    const std::uint32_t lsr = word_at(block + 16);
    const std::uint32_t dlsr = word_at(block + 20);
    if (lsr == 0) return;  // no sender report received yet
    const auto found = trips.reports.find(source);
    if (found == trips.reports.end()) return;
    // Newest first, so a repeated LSR is matched to its latest sending.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
        if (it->ntp_middle != lsr) continue;
        // DLSR counts 1/65536 s: captured 0.175 s apart with a DLSR of 8192 (0.125 s), the trip is
        // 50 ms.
        const double trip_s = static_cast<double>(capture_ns - it->capture_ns) / 1e9 - dlsr / 65536.0;
        if (trip_s >= 0.0 && trip_s <= max_round_trip_s) trips.ms.add(trip_s * 1000.0);
        return;
    }
}

}  // namespace

void take_rtcp(round_trips& trips, const std::uint8_t* data, std::size_t size, std::int64_t capture_ns)
{
    std::size_t at = 0;
    while (at + 8 <= size) {
        const std::uint8_t* p = data + at;
        if ((p[0] >> 6) != 2) return;
        const std::size_t count = p[0] & 0x1F;
        const std::uint8_t type = p[1];
        // The length field counts 32-bit words less one: 6 means 28 bytes, so at moves on by at
        // least 4.
        const std::size_t length = (static_cast<std::size_t>(word_at(p) & 0xFFFF) + 1) * 4;
        if (at + length > size) return;
        std::size_t blocks_at = 0;
        if (type == sender_report && length >= 28) {
            const std::uint32_t ntp_middle = (word_at(p + 8) << 16) | (word_at(p + 12) >> 16);
            remember_report(trips, word_at(p + 4), ntp_middle, capture_ns);
            blocks_at = 28;
        } else if (type == receiver_report) {
            blocks_at = 8;
        }
        if (blocks_at != 0) {
            // Stops at the packet's own length even when the count claims more blocks.
            for (std::size_t b = 0; b < count && blocks_at + (b + 1) * report_block_bytes <= length; ++b) {
                answer_block(trips, p + blocks_at + b * report_block_bytes, capture_ns);
            }
        }
        at += length;
    }
}

}  // namespace g729::tools::analysis
