// A capture's calls as the report tells them: every RTP stream analysed in arrival order, named by
// payload type (RFC 3551, the call's SDP, or the option), grouped into calls (by SIP Call-ID, else
// by swapped addresses), each G.729 stream decoded as a phone with the playout buffer heard it and
// as the network delivered it, and scored with the E-model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/audio_summary.h"
#include "tools/analysis/emodel.h"
#include "tools/analysis/sip_sdp.h"
#include "tools/analysis/stream_analysis.h"
#include "tools/capture/capture_reader.h"
#include "tools/coding/library_coding.h"

namespace g729::tools::analysis {

enum class placement_choice { automatic, timestamp, sequence };

struct analysis_settings {
    playout_settings playout;
    std::optional<double> network_delay_ms;  // one way; unset: assumed 0 unless RTCP tells
    placement_choice placement = placement_choice::automatic;
    std::optional<int> g729_payload_type;  // --payload-type: this type is G.729, whatever else says
};

enum class name_source { none, static_table, sdp, option };

struct analysed_stream {
    std::size_t index = 0;  // 1-based, as `g729 streams` numbers them
    const capture::rtp_stream* stream = nullptr;
    std::string payload_name;  // empty when nothing names it
    name_source named_by = name_source::none;
    bool g729 = false;
    std::size_t call = 0;  // 1-based call id
    bool second = false;   // B->A of its call
    stream_analysis analysis;
    bool by_sequence = false;  // frames placed by sequence number and payload size
    double packet_ms = 20.0;   // the audio of a packet, as most packets carry
};

struct analysed_call {
    std::size_t id = 0;
    std::string sip_call_id;           // empty when no SIP named it
    std::vector<std::size_t> streams;  // positions in capture_analysis::streams
};

struct capture_analysis {
    analysis_settings settings;
    std::int64_t origin_ns = 0;
    std::vector<analysed_stream> streams;
    std::vector<analysed_call> calls;
};

// Reads every stream of the capture through the analysis; sdp names dynamic types and pairs calls.
[[nodiscard]] capture_analysis analyse_capture(const capture::capture_contents& contents, const sdp_directory& sdp,
                                               const analysis_settings& settings);

// The decoded audio of one G.729 stream: samples go to the sinks a frame at a time (80 samples),
// heard through the playout buffer, delivered with every packet that arrived in its place.
using sample_sink = std::function<bool(const std::int16_t* samples, std::size_t count)>;

struct stream_audio {
    audio_summary heard;  // what the report draws and counts
    std::size_t frames = 0;
    double t0 = 0.0;  // capture time of the first frame, seconds from the origin
    frame_counts delivered_counts;
    frame_counts heard_counts;
};

// Frames the stream decodes to, to choose where its audio goes before decoding it.
[[nodiscard]] std::size_t stream_frame_count(const analysed_stream& stream);

// False when a sink refused its samples.
[[nodiscard]] bool decode_stream(const capture_analysis& capture, const analysed_stream& stream,
                                 const sample_sink& heard, const sample_sink& delivered, stream_audio& audio);

struct stream_score {
    emodel_result model;
    emodel_inputs inputs;
    std::vector<std::string> assumed;
};

// Codec (frame, look-ahead and packetization), mean buffer depth and network delay.
[[nodiscard]] stream_score score_stream(const capture_analysis& capture, const analysed_stream& stream);

}  // namespace g729::tools::analysis
