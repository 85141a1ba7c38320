/*
 * Groups packets by stream key, copying each payload so that it outlasts the reader's buffer, and
 * turns a stored record back into a view. The map holds positions in the stream list, not
 * pointers, so they stay right as the list grows.
 */
#include "tools/capture/rtp_streams.h"

namespace g729::tools::capture {

void add_packet(stream_table& table, const rtp_packet_view& packet)
{
    // A known key yields its stored position and changes nothing; a new one gets the position of
    // the stream appended next.
    auto [it, fresh] = table.index.emplace(packet.key, table.streams.size());
    if (fresh) {
        table.streams.push_back(rtp_stream{packet.key, {}});
    }
    rtp_packet_record record;
    record.number = packet.number;
    record.capture_ns = packet.capture_ns;
    record.sequence = packet.sequence;
    record.timestamp = packet.timestamp;
    record.marker = packet.marker;
    record.cut = packet.cut;
    record.claimed = packet.claimed;
    record.payload.assign(packet.payload.data, packet.payload.data + packet.payload.size);
    table.streams[it->second].packets.push_back(std::move(record));
}

rtp_packet_view view_of(const rtp_stream& stream, const rtp_packet_record& packet)
{
    rtp_packet_view view;
    view.number = packet.number;
    view.capture_ns = packet.capture_ns;
    view.sequence = packet.sequence;
    view.timestamp = packet.timestamp;
    view.marker = packet.marker;
    // Borrows the record's bytes, so the view must not outlive them.
    view.payload = {packet.payload.data(), packet.payload.size()};
    view.cut = packet.cut;
    view.claimed = packet.claimed;
    view.key = stream.key;
    return view;
}

}  // namespace g729::tools::capture
