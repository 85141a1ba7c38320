/*
 * Takes capture records one at a time, peels off the link, IP and UDP layers and passes each RTP
 * packet to the caller's sink, counting what falls out on the way. IPv4 fragments wait in the
 * reader state until a datagram is complete and then rejoin the same path. Packet views point into
 * buffers that the next record reuses, so a sink must copy the bytes it wants to keep. A fault in
 * the middle of the file ends the loop but keeps what was already delivered.
 */
#include "tools/capture/capture_reader.h"

#include <cstring>

#include "tools/capture/capture_records.h"
#include "tools/capture/ipv4_reassembly.h"
#include "tools/capture/packet_layers.h"
#include "tools/capture/rtp_header.h"

namespace g729::tools::capture {

namespace {

// Holds references to the caller's options, sink and result, so it must not outlive
// read_capture_packets. The reassembled bytes live here because the packet view given to the sink
// points into them.
struct reader_state {
    const reader_options& options;
    const packet_sink& sink;
    capture_result& result;
    ipv4_reassembler fragments;
    std::vector<std::uint8_t> whole;  // the last reassembled datagram
};

// Fragments are counted in take_frame, before reassembly is tried, so they add nothing here.
void count_layer_fault(capture_counts& counts, layer_result result)
{
    switch (result) {
        case layer_result::not_ip:
            ++counts.not_ip;
            break;
        case layer_result::not_udp:
            ++counts.not_udp;
            break;
        case layer_result::truncated:
            ++counts.truncated;
            break;
        case layer_result::malformed:
            ++counts.malformed;
            break;
        case layer_result::ipv6_fragment:
            ++counts.ipv6_fragments;
            break;
        case layer_result::fragment:
        case layer_result::ok:
            break;
    }
}

void take_udp(reader_state& state, const udp_datagram& udp, std::uint64_t number, std::int64_t capture_ns)
{
    capture_counts& counts = state.result.counts;
    // The filter runs before any RTP parsing, so a datagram on another port is counted once and
    // reaches neither callback. RTCP sent on the port next to the filtered one is therefore left
    // out too.
    if (state.options.port && udp.source.port != *state.options.port && udp.destination.port != *state.options.port) {
        ++counts.other_port;
        return;
    }
    const bool cut = udp.payload.size < udp.claimed;
    rtp_header header;
    switch (parse_rtp(udp.payload, cut, header)) {
        case rtp_result::not_rtp:
            ++counts.not_rtp;
            if (state.options.other_udp) state.options.other_udp(udp, number);
            return;
        case rtp_result::rtcp:
            ++counts.rtcp;
            if (state.options.rtcp) state.options.rtcp(udp, capture_ns);
            return;
        case rtp_result::ok:
            break;
    }
    ++counts.rtp;
    counts.cut += cut ? 1 : 0;
    const std::size_t header_bytes = static_cast<std::size_t>(header.payload.data - udp.payload.data);
    // With 172 bytes claimed, 100 captured and a 12-byte RTP header, the payload holds 88 bytes
    // while claimed is 160. A whole packet's claimed size is just its payload size.
    const std::size_t claimed = cut ? udp.claimed - header_bytes : header.payload.size;
    rtp_packet_view packet;
    packet.number = number;
    packet.capture_ns = capture_ns;
    packet.sequence = header.sequence;
    packet.timestamp = header.timestamp;
    packet.marker = header.marker;
    packet.payload = header.payload;
    packet.cut = cut;
    packet.claimed = claimed;
    packet.key = {udp.source, udp.destination, header.ssrc, header.payload_type};
    state.sink(packet);
}

// Each layer is parsed only if the one below gave ok, so a record that fails is counted under the
// first layer that rejected it.
void take_frame(reader_state& state, const capture_record& record, std::uint64_t number)
{
    capture_counts& counts = state.result.counts;
    ++counts.packets;
    byte_span network;
    ip_datagram datagram;
    udp_datagram udp;
    layer_result result = parse_link(record.linktype, {record.data, record.captured}, network);
    if (result == layer_result::ok) {
        result = parse_ip(network, datagram);
    }
    if (result == layer_result::fragment) {
        ++counts.fragments;
        // Until the last missing piece arrives there is nothing to parse, and the record ends
        // here.
        if (!add_fragment(state.fragments, datagram.fragment, state.whole)) {
            return;
        }
        // The datagram goes on as if it had come whole in the packet that completed it.
        datagram.payload = {state.whole.data(), state.whole.size()};
        datagram.claimed = state.whole.size();
        datagram.protocol = datagram.fragment.protocol;
        result = layer_result::ok;
    }
    if (result == layer_result::ok) {
        result = parse_udp(datagram, udp);
    }
    if (result != layer_result::ok) {
        count_layer_fault(counts, result);
        return;
    }
    take_udp(state, udp, number, record.capture_ns);
}

std::string unknown_linktype(int linktype)
{
    return "link type " + std::to_string(linktype) +
           " is not one this reader knows: Ethernet, Linux cooked (SLL, SLL2), BSD loopback or raw IP";
}

}  // namespace

bool read_capture_packets(std::FILE* stream, const reader_options& options, const packet_sink& sink,
                          capture_result& result, std::string& error)
{
    result = capture_result{};
    record_reader records;
    if (!open_records(records, stream, error)) {
        return false;
    }
    // A pcapng file names its link types per interface further on, so only a classic file can be
    // refused this early.
    if (!records.pcapng && !is_known_linktype(records.linktype)) {
        error = unknown_linktype(records.linktype);
        return false;
    }
    reader_state state{options, sink, result, {}, {}};
    capture_record record;
    for (;;) {
        std::string fault;
        const record_status status = next_record(records, record, fault);
        if (status == record_status::end) break;
        if (status == record_status::fault) {
            // A faulty record is not added to packets, so this is the number read in full.
            const std::uint64_t before = records.packets;
            result.stopped = "the capture is corrupt " + fault + "; " +
                             (before == 1 ? std::string("the 1 packet before it was read")
                                          : "the " + std::to_string(before) + " packets before it were read");
            break;
        }
        // The count already includes this record, so packet numbers start at 1.
        take_frame(state, record, records.packets);
    }
    // A pcapng file without any interface leaves the link type negative, which is reported as 0.
    result.linktype = records.linktype < 0 ? 0 : records.linktype;
    // Runs before the totals are copied, so that they include whatever it changes.
    finish_reassembly(state.fragments);
    result.counts.reassembled = state.fragments.reassembled;
    result.counts.unreassembled = state.fragments.abandoned;
    return true;
}

bool looks_like_capture(const std::vector<std::uint8_t>& data)
{
    return is_capture_magic(data.data(), data.size());
}

bool read_capture(const std::vector<std::uint8_t>& data, const reader_options& options, capture_contents& contents,
                  std::string& error)
{
    contents = capture_contents{};
    // Checked first, as fmemopen may refuse a size of zero and the message would then be wrong.
    if (data.empty()) {
        error = "empty file, not a capture";
        return false;
    }
    // A memory stream lets the tests and the fuzzer go through the same reading as files do.
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data.data()), data.size(), "rb");
    if (stream == nullptr) {
        error = "cannot open the capture in memory";
        return false;
    }
    capture_result result;
    const bool read = read_capture_packets(
        stream, options, [&](const rtp_packet_view& packet) { add_packet(contents.table, packet); }, result, error);
    // read_capture_packets leaves the stream open, so it is closed here whether the read worked or
    // not.
    std::fclose(stream);
    contents.linktype = result.linktype;
    contents.counts = result.counts;
    contents.stopped = result.stopped;
    return read;
}

}  // namespace g729::tools::capture
