// Fuzz target for the capture round trip: frames a sender codes -> its RTP packets -> a network that
// loses, duplicates, delays and reorders them -> a pcap file -> the reader's streams -> the frames
// placed for the decoder. An independent model of the sender (which frames went in which packet,
// which packets arrived) says what the placement must give, frame by frame, and what the stream's
// statistics must count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/capture/capture_reader.h"
#include "tools/capture/frame_placement.h"
#include "tools/capture/g729_payload.h"
#include "tools/capture/pcap_writer.h"
#include "tools/capture/rtp_packetizer.h"
#include "tools/capture/stream_statistics.h"

namespace {

using namespace g729::tools;
using namespace g729::tools::capture;

void require(bool condition)
{
    if (!condition) std::abort();
}

struct input_bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t next()
    {
        return at < size ? data[at++] : 0;
    }
    std::uint32_t next32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | next();
        return v;
    }
};

constexpr std::size_t max_frames = 3000;  // 30 s: every silence stays under the step bound

std::vector<coded_frame> frames_from(input_bytes& in)
{
    const std::size_t count = std::min<std::size_t>(max_frames, in.next() * 12u);
    std::vector<coded_frame> frames(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint8_t v = in.next();
        const int kind = v % 8;
        frames[n].kind = kind < 5 ? frame_kind::speech : kind == 5 ? frame_kind::sid : frame_kind::untransmitted;
        // Bytes that tell the frames apart: the frame's index and the input.
        frames[n].bytes = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), v, 1, 2, 3, 4, 5, 6, 7};
        if (frames[n].kind == frame_kind::sid) frames[n].bytes = {frames[n].bytes[0], frames[n].bytes[1]};
    }
    return frames;
}

// Where each packet's frames lie in the sender's frames, checked against what the packet carries.
struct sent_packet {
    std::size_t first = 0;
    std::size_t count = 0;
};

std::vector<sent_packet> model_of_sender(const std::vector<coded_frame>& frames, const packetized& out,
                                         const packetizer_options& options, std::size_t per_packet)
{
    std::vector<sent_packet> model;
    std::vector<int> covered(frames.size(), 0);
    for (std::size_t k = 0; k < out.packets.size(); ++k) {
        const rtp_packet_out& p = out.packets[k];
        require(p.sequence == static_cast<std::uint16_t>(options.first_sequence + k));
        const std::uint32_t units = p.timestamp - options.first_timestamp;
        require(units % samples_per_frame == 0);
        sent_packet s;
        s.first = units / samples_per_frame;
        const payload_layout layout = layout_of_payload(p.payload.size());
        require(layout.valid && layout.speech <= per_packet);
        s.count = layout.speech + (layout.sid ? 1 : 0);
        require(s.count > 0 && s.first + s.count <= frames.size());
        for (std::size_t f = 0; f < s.count; ++f) {
            const coded_frame& frame = frames[s.first + f];
            const bool sid = layout.sid && f == layout.speech;
            require(frame.kind == (sid ? frame_kind::sid : frame_kind::speech));
            const std::size_t bytes = sid ? payload_sid_bytes : payload_speech_bytes;
            require(std::equal(frame.bytes.begin(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(bytes),
                               p.payload.begin() + static_cast<std::ptrdiff_t>(f * payload_speech_bytes)));
            ++covered[s.first + f];
        }
        require(model.empty() || model.back().first + model.back().count <= s.first);
        model.push_back(s);
    }
    // Every frame that carries something went out exactly once; nothing else did.
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const bool carries = frames[n].kind == frame_kind::speech || frames[n].kind == frame_kind::sid;
        require(covered[n] == (carries ? 1 : 0));
    }
    return model;
}

// What a receiver that got exactly the packets in arrived must place: the frames from the first
// packet that arrived to the last; frames of lost packets missing, and the silence around a loss
// missing too, since it cannot be told from what was lost.
std::vector<coded_frame> expected_frames(const std::vector<coded_frame>& frames, const std::vector<sent_packet>& model,
                                         const std::vector<bool>& arrived)
{
    std::vector<coded_frame> expected;
    std::size_t first = model.size();
    std::size_t last = 0;
    for (std::size_t k = 0; k < model.size(); ++k) {
        if (!arrived[k]) continue;
        first = std::min(first, k);
        last = k;
    }
    if (first == model.size()) return expected;
    std::size_t previous = first;  // the last packet that arrived
    for (std::size_t k = first; k <= last; ++k) {
        if (!arrived[k]) continue;
        const std::size_t gap_begin = model[previous].first + model[previous].count;
        const bool silent = k == previous + 1;
        for (std::size_t n = gap_begin; k != first && n < model[k].first; ++n) {
            coded_frame f;
            f.kind = silent ? frame_kind::untransmitted : frame_kind::missing;
            expected.push_back(f);
        }
        for (std::size_t n = 0; n < model[k].count; ++n) expected.push_back(frames[model[k].first + n]);
        previous = k;
    }
    return expected;
}

bool same_frames(const std::vector<coded_frame>& a, const std::vector<coded_frame>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (a[n].kind != b[n].kind) return false;
        const std::size_t bytes = a[n].kind == frame_kind::speech ? 10 : a[n].kind == frame_kind::sid ? 2 : 0;
        if (!std::equal(a[n].bytes.begin(), a[n].bytes.begin() + static_cast<std::ptrdiff_t>(bytes),
                        b[n].bytes.begin()))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    input_bytes in{data, size};
    packetizer_options options;
    options.ptime_ms = 10 * (1 + in.next() % 6);
    options.first_sequence = static_cast<std::uint16_t>(in.next32());
    options.first_timestamp = in.next32();
    options.start_ns = 1700000000000000000;
    const std::vector<coded_frame> frames = frames_from(in);
    const packetized sent = packetize(frames, options);
    require(sent.lost.empty() && sent.sent == sent.packets.size());
    const std::vector<sent_packet> model =
        model_of_sender(frames, sent, options, static_cast<std::size_t>(options.ptime_ms / 10));

    // The network: each packet lost, doubled, or delayed by up to 0.9 s and moved up to 15 places later.
    std::vector<bool> arrived(model.size(), false);
    std::vector<std::pair<std::size_t, rtp_packet_out>> delivered;  // (place in the capture, packet)
    std::size_t duplicates = 0;
    for (std::size_t k = 0; k < sent.packets.size(); ++k) {
        const std::uint8_t v = in.next();
        rtp_packet_out p = sent.packets[k];
        p.capture_ns += static_cast<std::int64_t>(v >> 4) * 60000000;
        const std::size_t place = 16 * k + (v % 4 == 3 ? (v >> 4) * 16 + 8 : 0);
        if (v % 16 == 0) continue;
        arrived[k] = true;
        delivered.push_back({place, p});
        if (v % 16 == 1) {
            delivered.push_back({place + 1, p});
            ++duplicates;
        }
    }
    std::stable_sort(delivered.begin(), delivered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<rtp_packet_out> in_capture;
    for (const auto& d : delivered) in_capture.push_back(d.second);

    udp_flow flow;
    require(parse_endpoint("192.0.2.1:16384", flow.source) && parse_endpoint("192.0.2.2:16386", flow.destination));
    capture_contents contents;
    std::string error;
    require(read_capture(format_pcap(in_capture, flow, options.payload_type, options.ssrc), {}, contents, error));
    require(contents.stopped.empty());
    if (in_capture.empty()) {
        require(contents.table.streams.empty());
        return 0;
    }
    require(contents.table.streams.size() == 1);
    const rtp_stream& stream = contents.table.streams[0];
    require(stream.packets.size() == in_capture.size());

    const placed_stream placed = place_frames(stream);
    require(same_frames(expected_frames(frames, model, arrived), placed.frames));

    const stream_statistics stats = compute_statistics(stream);
    std::size_t first = model.size();
    std::size_t last = 0;
    std::size_t got = 0;
    for (std::size_t k = 0; k < model.size(); ++k) {
        if (!arrived[k]) continue;
        first = std::min(first, k);
        last = k;
        ++got;
    }
    require(stats.lost == last - first + 1 - got);
    require(stats.duplicates == duplicates);
    require(timestamp_faults(stats) == 0);
    return 0;
}
