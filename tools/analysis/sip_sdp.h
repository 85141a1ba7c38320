// SIP messages on UDP with an SDP body: what a capture's signalling says of its media, so that the
// report can name dynamic payload types by their rtpmap and pair the two directions of a call. The
// bytes come from the network: every length is bounded, anything unexpected is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/capture/packet_layers.h"

namespace g729::tools::analysis {

struct sdp_media {
    capture::endpoint receiver;        // where this side wants its RTP: c= address, m= port
    std::map<int, std::string> names;  // payload type -> encoding name from a=rtpmap, upper case
};

struct sip_message {
    std::string call_id;
    std::vector<sdp_media> media;  // audio media lines only
};

// Bounds on what one message may add.
inline constexpr std::size_t max_sip_bytes = 65535;
inline constexpr std::size_t max_media_per_message = 16;
inline constexpr std::size_t max_rtpmaps_per_media = 64;

// True when payload is a SIP request or response carrying SDP with at least one audio medium.
[[nodiscard]] bool parse_sip_sdp(const std::uint8_t* payload, std::size_t size, sip_message& message);

// The media of a capture's calls, by where each side receives.
struct sdp_directory {
    std::map<capture::endpoint, sdp_media> by_receiver;
    std::map<capture::endpoint, std::string> call_of_receiver;
};

inline constexpr std::size_t max_directory_receivers = 4096;

void add_message(sdp_directory& directory, const sip_message& message);

}  // namespace g729::tools::analysis
