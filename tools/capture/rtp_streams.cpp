#include "tools/capture/rtp_streams.h"

namespace g729::tools::capture {

void add_packet(stream_table& table, const stream_key& key, const rtp_header& header, std::uint64_t number,
                std::int64_t capture_ns, bool cut, std::size_t claimed)
{
    auto [it, fresh] = table.index.emplace(key, table.streams.size());
    if (fresh) {
        table.streams.push_back(rtp_stream{key, {}});
    }
    rtp_packet_record record;
    record.number = number;
    record.capture_ns = capture_ns;
    record.sequence = header.sequence;
    record.timestamp = header.timestamp;
    record.marker = header.marker;
    record.cut = cut;
    record.claimed = claimed;
    record.payload.assign(header.payload.data, header.payload.data + header.payload.size);
    table.streams[it->second].packets.push_back(std::move(record));
}

bool is_reverse_direction(const rtp_stream& a, const rtp_stream& b)
{
    return a.key.source == b.key.destination && a.key.destination == b.key.source;
}

}  // namespace g729::tools::capture
