/*
 * Connects the capture reader to per-stream state: each packet finds or creates its stream,
 * updates that stream's tracker, then goes to the observer if there is one. The map leads from a
 * key to a position in the deque, and both grow together.
 */
#include "tools/capture/stream_scan.h"

namespace g729::tools::capture {

bool scan_capture(std::FILE* stream, const reader_options& options, int g729_payload_type, capture_scan& scan,
                  const packet_observer& observer, std::string& error)
{
    scan.streams.clear();
    scan.index.clear();
    scan.beyond_streams = 0;
    const packet_sink dispatch = [&](const rtp_packet_view& packet) {
        auto it = scan.index.find(packet.key);
        const bool fresh = it == scan.index.end();
        // The limit bars new keys alone; streams already known go on being followed.
        if (fresh && scan.streams.size() >= max_streams) {
            ++scan.beyond_streams;
            return;
        }
        if (fresh) {
            // The map takes the position before the state is added, so it counts from 0; the
            // state's own index is read afterwards and counts from 1.
            it = scan.index.emplace(packet.key, scan.streams.size()).first;
            stream_state& state = scan.streams.emplace_back();
            state.index = scan.streams.size();
            state.key = packet.key;
            start_tracker(state.tracker, codec_of(packet.key.payload_type, g729_payload_type));
        }
        stream_state& state = scan.streams[it->second];
        track_packet(state.tracker, packet);
        if (observer) observer(state, packet);
    };
    return read_capture_packets(stream, options, dispatch, scan.result, error);
}

const stream_state* stream_by_index(const capture_scan& scan, std::size_t index)
{
    return index >= 1 && index <= scan.streams.size() ? &scan.streams[index - 1] : nullptr;
}

// SSRC and payload type are not compared, since each direction has its own SSRC.
bool is_reverse_direction(const stream_key& a, const stream_key& b)
{
    return a.source == b.destination && a.destination == b.source;
}

}  // namespace g729::tools::capture
