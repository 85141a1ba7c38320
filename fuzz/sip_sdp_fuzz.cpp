// Fuzz target for SIP with SDP as a capture's UDP carries it: any bytes parse or are passed over,
// and what a message adds stays within its bounds.
#include <cstdint>
#include <cstdlib>

#include "tools/analysis/sip_sdp.h"

namespace {

using namespace g729::tools::analysis;

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sip_message message;
    if (!parse_sip_sdp(data, size, message)) return 0;
    require(!message.call_id.empty());
    require(!message.media.empty() && message.media.size() <= max_media_per_message);
    for (const sdp_media& media : message.media) {
        require(media.receiver.port != 0);
        require(media.names.size() <= max_rtpmaps_per_media);
        for (const auto& [type, name] : media.names) {
            require(type >= 0 && type <= 127);
            require(!name.empty() && name.size() <= 32);
        }
    }
    sdp_directory directory;
    add_message(directory, message);
    add_message(directory, message);
    require(directory.by_receiver.size() <= message.media.size());
    return 0;
}
