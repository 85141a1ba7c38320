// A capture's calls as the report tells them, in two passes over the capture that keep nothing per
// packet. The first sees every RTP packet through the capture reader's per-stream seam: each stream
// is named by payload type (RFC 3551, the call's SDP, or the option), analysed packet by packet,
// and grouped into calls (by SIP Call-ID, else by swapped addresses). The second decodes each G.729
// stream twice at once: as a phone with the playout buffer heard it, and as the network delivered
// it; the E-model scores each direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/audio_summary.h"
#include "tools/analysis/emodel.h"
#include "tools/analysis/rtcp_round_trip.h"
#include "tools/analysis/sip_sdp.h"
#include "tools/analysis/stream_analysis.h"
#include "tools/capture/capture_reader.h"
#include "tools/capture/stream_statistics.h"
#include "tools/coding/library_coding.h"

namespace g729::tools::analysis {

enum class placement_choice { automatic, timestamp, sequence };

// Streams analysed (and decoded) at most: each holds a few hundred kB of series and a decoder, so a
// capture of thousands of streams must not take gigabytes. The packets of later streams are counted.
inline constexpr std::size_t max_analysed_streams = 64;

struct analysis_settings {
    playout_settings playout;
    std::optional<double> network_delay_ms;  // one way; unset: assumed 0
    placement_choice placement = placement_choice::automatic;
    std::optional<int> g729_payload_type;  // --payload-type: this type is G.729, whatever else says
    capture::reader_options reader;        // the port filter
};

enum class name_source { none, static_table, sdp, option };

struct analysed_stream {
    std::size_t index = 0;  // 1-based, as `g729 streams` numbers them
    capture::stream_key key;
    std::string payload_name;  // empty when nothing names it
    name_source named_by = name_source::none;
    bool g729 = false;
    std::size_t call = 0;  // 1-based call id
    bool second = false;   // B->A of its call
    stream_analysis analysis;
    bool by_sequence = false;         // frames placed by sequence number and payload size
    double packet_ms = 0.0;           // the audio of its first packet of known layout; 0 before
    capture::stream_tracker tracker;  // the capture's own statistics of it, timestamp faults among them
};

struct analysed_call {
    std::size_t id = 0;
    std::string sip_call_id;           // empty when no SIP named it
    std::vector<std::size_t> streams;  // positions in capture_analysis::streams
};

struct capture_analysis {
    analysis_settings settings;
    std::int64_t origin_ns = 0;  // the first RTP packet's capture time
    std::vector<analysed_stream> streams;
    std::vector<analysed_call> calls;
    capture::capture_result result;
    round_trips rtcp;                    // round trips that the capture's RTCP reports show
    std::size_t unanalysed_packets = 0;  // of streams beyond max_analysed_streams
};

// The one-way network delay the score counts (--network-delay, else half the mean RTCP round trip,
// else 0) and where it came from: "option", "rtcp" or "assumed".
struct network_delay {
    double ms = 0.0;
    const char* source = "assumed";
};

[[nodiscard]] network_delay network_delay_of(const capture_analysis& capture);

// The first pass, over stream from where it stands. False (with a message) when it is no capture.
[[nodiscard]] bool analyse_capture(std::FILE* stream, const analysis_settings& settings, capture_analysis& capture,
                                   std::string& error);

// Where one stream's decoded samples go, 80 at a time; false refuses them and ends the decode.
using sample_sink = std::function<bool(const std::int16_t* samples, std::size_t count)>;

struct stream_audio {
    audio_summary heard;  // what the report draws and counts
    std::size_t frames = 0;
    double t0 = 0.0;  // capture time of the first frame, seconds from the origin
    frame_counts delivered_counts;
    frame_counts heard_counts;
};

struct stream_sinks {
    sample_sink heard;
    sample_sink delivered;
};

// The second pass, over stream from its start again (the caller rewinds it): every G.729 stream decoded; audio[i] for
// capture.streams[i] (left empty for the others). False with a message when a sink refused or the
// capture could not be read again.
[[nodiscard]] bool decode_streams(std::FILE* stream, const capture_analysis& capture,
                                  const std::function<stream_sinks(const analysed_stream&)>& sinks_of,
                                  std::vector<stream_audio>& audio, std::string& error);

// The stream's length as the first pass saw it: first to last packet and the last one's audio.
[[nodiscard]] double stream_seconds(const analysed_stream& stream);

struct stream_score {
    emodel_result model;
    emodel_inputs inputs;
    std::vector<std::string> assumed;
};

// Codec (packet, look-ahead), mean buffer depth and network delay; effective loss and its bursts.
[[nodiscard]] stream_score score_stream(const capture_analysis& capture, const analysed_stream& stream);

}  // namespace g729::tools::analysis
