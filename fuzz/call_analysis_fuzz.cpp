// Fuzz target for the call analysis: any capture that reads must go through the per-stream analysis,
// the playout buffer and the E-model with figures that add up and series and lists within bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/analysis/emodel.h"
#include "tools/analysis/rtcp_round_trip.h"
#include "tools/analysis/sip_sdp.h"
#include "tools/analysis/stream_analysis.h"
#include "tools/capture/capture_reader.h"

namespace {

using namespace g729::tools;
using namespace g729::tools::analysis;

void require(bool condition)
{
    // abort rather than assert, so that the checks also hold in a build with NDEBUG, and a failed
    // one ends the process where the fuzzer can record the input.
    if (!condition) std::abort();
}

// Replays one stream's packets, in stored order, through a fresh tracker and analysis, then checks
// the finished figures against each other.
void check_stream(const capture::rtp_stream& stream, std::int64_t origin, playout_mode mode)
{
    stream_analysis s;
    stream_settings settings;
    settings.origin_ns = origin;
    settings.playout.mode = mode;
    settings.codec = capture::codec_of(stream.key.payload_type, 18);
    start_stream_analysis(s, settings);
    capture::stream_tracker tracker;
    capture::start_tracker(tracker, settings.codec);
    for (const capture::rtp_packet_record& record : stream.packets) {
        const capture::rtp_packet_view view = capture::view_of(stream, record);
        // A copy, not a reference: track_packet updates tracker.stats, and observed_from needs the
        // figures from both sides of that update.
        const capture::stream_statistics before = tracker.stats;
        capture::track_packet(tracker, view);
        observe(s, observed_from(view, before, tracker.stats));
    }
    finish_stream_analysis(s);
    require(s.packets == stream.packets.size());
    // Each packet counts once, as distinct or as a duplicate: ten packets of which two are repeats
    // must give 8 + 2.
    require(s.distinct + s.duplicates == s.packets);
    require(lost_packets(s) <= expected_packets(s));
    // The burst total may exceed the final loss count, but by no more than sequence_window.
    require(s.burst_total <= lost_packets(s) + sequence_window);
    require(s.timeline.bins.size() <= max_series_bins);
    require(s.events.list.size() <= max_listed_events && s.events.list.size() <= s.events.total);
    require(s.playout.late <= s.packets);
    const double effective = effective_loss_percent(s);
    // A NaN fails this too, since its comparisons are false.
    require(effective >= 0.0 && effective <= 100.0);
    // The lower bound alone would let infinity through.
    require(burst_ratio(s) >= 1.0 && std::isfinite(burst_ratio(s)));
    require(std::isfinite(s.jitter_ms.max) && s.jitter_ms.max >= 0.0);
    // The larger of the two, because the initial depth may be set above max_ms.
    require(s.playout.depth_max_ms <= std::max(s.playout.settings.max_ms, s.playout.settings.initial_ms));
    emodel_inputs inputs;
    inputs.ppl = effective;
    inputs.burst_r = burst_ratio(s);
    // A fixed 25 ms plus the mean playout depth: a mean of 60 ms gives 85.
    inputs.delay_ms = 25.0 + mean_depth_ms(s.playout);
    const emodel_result r = rate_call(inputs);
    require(std::isfinite(r.r) && r.mos >= 1.0 && r.mos <= 4.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    sdp_directory sdp;
    capture::reader_options options;
    options.other_udp = [&](const capture::udp_datagram& udp, std::uint64_t) {
        sip_message message;
        // Datagrams that do not parse as SIP are dropped, leaving the directory as it was.
        if (parse_sip_sdp(udp.payload.data, udp.payload.size, message)) add_message(sdp, message);
    };
    round_trips trips;
    options.rtcp = [&](const capture::udp_datagram& udp, std::int64_t capture_ns) {
        take_rtcp(trips, udp.payload.data, udp.payload.size, capture_ns);
    };
    capture::capture_contents contents;
    std::string error;
    // A capture that does not read is an ordinary outcome for fuzzed bytes, so the run ends
    // without any check. The callbacks above have to be set before this call, which fills sdp and
    // trips through them.
    if (!capture::read_capture(bytes, options, contents, error)) return 0;
    require(sdp.by_receiver.size() <= max_directory_receivers);
    require(trips.reports.size() <= max_rtcp_sources);
    // The bounds apply only once a round trip has been measured.
    require(trips.ms.mean.count == 0 || (trips.ms.max >= 0.0 && trips.ms.max <= max_round_trip_s * 1000.0));
    std::int64_t origin = 0;
    if (!contents.table.streams.empty() && !contents.table.streams[0].packets.empty()) {
        // The first packet of the first stream gives all streams one common origin; it stays 0
        // when there is none.
        origin = contents.table.streams[0].packets[0].capture_ns;
    }
    for (const capture::rtp_stream& stream : contents.table.streams) {
        // Both playout modes see the same packets, each from a clean state.
        check_stream(stream, origin, playout_mode::adaptive);
        check_stream(stream, origin, playout_mode::fixed);
    }
    return 0;
}
