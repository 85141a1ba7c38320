#include "tools/capture/capture_reader.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/capture/ipv4_reassembly.h"
#include "tools/capture/packet_layers.h"
#include "tools/capture/rtp_header.h"

namespace g729::tools::capture {

namespace {

constexpr std::int64_t max_capture_seconds = 9000000000;

struct pcap_closer {
    void operator()(pcap_t* handle) const
    {
        pcap_close(handle);
    }
};

struct reader_state {
    const reader_options& options;
    capture_contents& contents;
    ipv4_reassembler fragments;
    std::vector<std::uint8_t> whole;  // the last reassembled datagram
};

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
    capture_counts& counts = state.contents.counts;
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
            return;
        case rtp_result::ok:
            break;
    }
    ++counts.rtp;
    counts.cut += cut ? 1 : 0;
    const std::size_t header_bytes = static_cast<std::size_t>(header.payload.data - udp.payload.data);
    const std::size_t claimed = cut ? udp.claimed - header_bytes : header.payload.size;
    const stream_key key{udp.source, udp.destination, header.ssrc, header.payload_type};
    add_packet(state.contents.table, key, header, number, capture_ns, cut, claimed);
}

void take_frame(reader_state& state, const pcap_pkthdr& record, const std::uint8_t* bytes, std::uint64_t number)
{
    capture_counts& counts = state.contents.counts;
    ++counts.packets;
    // pcapng allows 64-bit times; beyond year 2262 nanoseconds no longer fit, and no capture is from then.
    const auto seconds = std::clamp<std::int64_t>(record.ts.tv_sec, -max_capture_seconds, max_capture_seconds);
    const std::int64_t capture_ns = seconds * 1000000000 + std::clamp<std::int64_t>(record.ts.tv_usec, 0, 999999999);
    byte_span network;
    ip_datagram datagram;
    udp_datagram udp;
    layer_result result = parse_link(state.contents.linktype, {bytes, record.caplen}, network);
    if (result == layer_result::ok) {
        result = parse_ip(network, datagram);
    }
    if (result == layer_result::fragment) {
        ++counts.fragments;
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
    take_udp(state, udp, number, capture_ns);
}

// Reads the capture from stream, which it closes.
bool read_capture_stream(std::FILE* stream, const reader_options& options, capture_contents& contents,
                         std::string& error)
{
    contents = capture_contents{};
    char message[PCAP_ERRBUF_SIZE] = {};
    // pcap_close closes the stream too.
    std::unique_ptr<pcap_t, pcap_closer> handle(
        pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, message));
    if (!handle) {
        std::fclose(stream);
        error = std::string("not a capture that libpcap reads: ") + message;
        return false;
    }
    contents.linktype = pcap_datalink(handle.get());
    if (!is_known_linktype(contents.linktype)) {
        const char* name = pcap_datalink_val_to_name(contents.linktype);
        error = "link type " + std::to_string(contents.linktype) + (name ? std::string(" (") + name + ")" : "") +
                " is not one this reader knows: Ethernet, Linux cooked (SLL, SLL2), BSD loopback or raw IP";
        return false;
    }
    reader_state state{options, contents, {}, {}};
    std::uint64_t number = 0;
    for (;;) {
        pcap_pkthdr* record = nullptr;
        const std::uint8_t* bytes = nullptr;
        const int status = pcap_next_ex(handle.get(), &record, &bytes);
        if (status == PCAP_ERROR_BREAK) {
            break;
        }
        if (status != 1) {
            contents.warning = "the capture ends in the middle of packet " + std::to_string(number + 1) + " (" +
                               pcap_geterr(handle.get()) + "); the packets before it are read";
            break;
        }
        take_frame(state, *record, bytes, ++number);
    }
    finish_reassembly(state.fragments);
    contents.counts.reassembled = state.fragments.reassembled;
    contents.counts.unreassembled = state.fragments.abandoned;
    return true;
}

}  // namespace

bool looks_like_capture(const std::vector<std::uint8_t>& data)
{
    if (data.size() < 4) {
        return false;
    }
    const std::uint32_t big = (static_cast<std::uint32_t>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
    const std::uint32_t little =
        (static_cast<std::uint32_t>(data[3]) << 24) | (data[2] << 16) | (data[1] << 8) | data[0];
    for (const std::uint32_t magic : {big, little}) {
        if (magic == 0xA1B2C3D4 || magic == 0xA1B23C4D || magic == 0x0A0D0D0A) {
            return true;
        }
    }
    return false;
}

bool read_capture(const std::vector<std::uint8_t>& data, const reader_options& options, capture_contents& contents,
                  std::string& error)
{
    contents = capture_contents{};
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
    return read_capture_stream(stream, options, contents, error);
}

bool read_capture_file(const std::string& path, const reader_options& options, capture_contents& contents,
                       std::string& error)
{
    contents = capture_contents{};
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (std::fgetc(stream) == EOF) {
        std::fclose(stream);
        error = path + ": empty file, not a capture";
        return false;
    }
    std::rewind(stream);
    if (!read_capture_stream(stream, options, contents, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace g729::tools::capture
