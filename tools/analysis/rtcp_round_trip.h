// Round trips from a capture's RTCP: a receiver report block names the sender report it answers
// (LSR, the middle 32 bits of its NTP time) and how long the receiver held it (DLSR); the capture saw
// both pass, so the round trip from the capture point to that receiver and back is the time between
// them less the hold. Bounded: a few recent sender reports are kept per SSRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "tools/analysis/bounded_series.h"

namespace g729::tools::analysis {

inline constexpr std::size_t kept_sender_reports = 16;
inline constexpr std::size_t max_rtcp_sources = 256;
// Round trips beyond this are taken as a report answering an older report of the same LSR.
inline constexpr double max_round_trip_s = 10.0;

struct sender_report_seen {
    std::uint32_t ntp_middle = 0;
    std::int64_t capture_ns = 0;
};

struct round_trips {
    std::map<std::uint32_t, std::deque<sender_report_seen>> reports;  // by sender SSRC
    running_figure ms;                                                // round trips found
};

// One RTCP datagram (a compound packet) as captured.
void take_rtcp(round_trips& trips, const std::uint8_t* data, std::size_t size, std::int64_t capture_ns);

}  // namespace g729::tools::analysis
