// Which codecs this build links: CMake defines G729_PEER_<NAME> for each library it found.
#include "bench/peer/peer_codec.h"

namespace peer {

// Built on the first call and kept for the whole run, so references and pointers into it stay
// valid. The g729 entry has no condition, so the list is never empty.
const std::vector<peer_kind>& linked_kinds()
{
    static const std::vector<peer_kind> kinds = {
#ifdef G729_PEER_GSM
        {"gsm", open_gsm},
#endif
#ifdef G729_PEER_SPEEX
        {"speex", open_speex},
#endif
#ifdef G729_PEER_OPUS
        {"opus-c0", open_opus_c0}, {"opus-c10", open_opus_c10},
#endif
#ifdef G729_PEER_CODEC2
        {"codec2", open_codec2},
#endif
        {"g729", open_g729},
    };
    return kinds;
}

// The conditions mirror those in linked_kinds, inverted, so a new optional codec needs an entry in
// both lists. With all four libraries present this list is empty.
const std::vector<std::string>& skipped_kinds()
{
    static const std::vector<std::string> skipped = {
#ifndef G729_PEER_GSM
        "gsm (libgsm1-dev not found at configure time)",
#endif
#ifndef G729_PEER_SPEEX
        "speex (libspeex-dev not found at configure time)",
#endif
#ifndef G729_PEER_OPUS
        "opus-c0, opus-c10 (libopus-dev not found at configure time)",
#endif
#ifndef G729_PEER_CODEC2
        "codec2 (libcodec2-dev not found at configure time)",
#endif
    };
    return skipped;
}

}  // namespace peer
