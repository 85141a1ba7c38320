// Fuzz target for the capture reader: any bytes must read as a capture or be refused cleanly, and
// whatever streams come out must place into frames within bounds, with statistics that add up and
// equal those of the one pass that the commands take.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/capture/capture_reader.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/g729_payload.h"
#include "tools/capture/stream_scan.h"
#include "tools/capture/stream_statistics.h"

namespace {

using namespace g729::tools::capture;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void check_stream(const rtp_stream& stream)
{
    const stream_statistics stats = compute_statistics(stream);
    require(stats.duplicates <= stream.packets.size());
    require(stats.packets == stream.packets.size());
    require(stats.jitter >= 0.0);
    require(stats.first_ns <= stats.last_ns);
    const placed_stream placed = place_frames(stream);
    // Every slot lies within some packet's reach: no step between neighbours exceeds the bound, no
    // stream past a day, and no payload covers more frames than it has bytes for.
    std::size_t reach = 0;
    for (const rtp_packet_record& packet : stream.packets) {
        reach += std::max(packet.payload.size(), packet.claimed) / payload_speech_bytes + 1;
    }
    const std::size_t steps = stream.packets.size() * static_cast<std::size_t>(max_timestamp_step / samples_per_frame);
    require(placed.frames.size() <= reach + std::min(steps, static_cast<std::size_t>(max_stream_frames)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    capture_contents contents;
    std::string error;
    for (const bool filtered : {false, true}) {
        reader_options options;
        if (filtered) options.port = 5004;
        if (!read_capture(bytes, options, contents, error)) {
            require(!error.empty());
            return 0;
        }
        std::size_t packets = 0;
        for (const rtp_stream& stream : contents.table.streams) {
            packets += stream.packets.size();
            check_stream(stream);
        }
        require(packets == contents.counts.rtp);
        require(contents.counts.rtp <= contents.counts.packets);
        // The one pass that the commands take counts the same as the kept streams.
        std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        require(stream != nullptr);
        capture_scan scan;
        std::size_t observed = 0;
        require(scan_capture(
            stream, options, 18, scan, [&](stream_state&, const rtp_packet_view&) { ++observed; }, error));
        std::fclose(stream);
        require(observed == contents.counts.rtp && scan.streams.size() == contents.table.streams.size());
        for (std::size_t i = 0; i < scan.streams.size(); ++i) {
            const stream_statistics kept = compute_statistics(contents.table.streams[i]);
            const stream_statistics& seen = scan.streams[i].tracker.stats;
            require(kept.packets == seen.packets && kept.lost == seen.lost && kept.duplicates == seen.duplicates);
        }
    }
    return 0;
}
