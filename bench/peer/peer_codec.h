// One speech codec as the peer benchmark drives it: an encoder and a decoder of its own, fixed-size frames of
// 8 kHz samples in and out, and its packets passed from the one to the other unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

inline constexpr int sample_rate = 8000;

struct peer_codec {
    const char* name = nullptr;
    std::string settings;           // as the library reports them back once they are set
    bool settings_as_asked = true;  // false when what the library reports back is not what the adapter set
    int frame_samples = 0;
    int max_packet_bytes = 0;
    int nominal_bitrate = 0;  // bit/s the settings ask for; the round-trip check holds the packets to it
    // False for a library whose decoders share a hidden state, so that two calls' outputs depend on each other.
    bool decoders_independent = true;
    void* encoder = nullptr;
    void* decoder = nullptr;
    // Returns the packet's byte count, or a negative count when the library refuses the frame.
    int (*encode)(void* encoder, const std::int16_t* pcm, std::uint8_t* packet) = nullptr;
    // Returns false when the library refuses the packet.
    bool (*decode)(void* decoder, const std::uint8_t* packet, int bytes, std::int16_t* pcm) = nullptr;
    void (*close)(peer_codec& codec) = nullptr;
};

// A codec this build can open. open fills a fresh record (encoder and decoder at their initial state) or returns
// false and leaves nothing to close.
struct peer_kind {
    const char* name;
    bool (*open)(peer_codec& codec);
};

// Every codec linked into this build, this codec last, and the names of those that were not.
const std::vector<peer_kind>& linked_kinds();
const std::vector<std::string>& skipped_kinds();

// Each adapter, present only when its library was found at configure time.
bool open_gsm(peer_codec& codec);
bool open_speex(peer_codec& codec);
bool open_opus_c0(peer_codec& codec);
bool open_opus_c10(peer_codec& codec);
bool open_codec2(peer_codec& codec);
bool open_g729(peer_codec& codec);

}  // namespace peer
