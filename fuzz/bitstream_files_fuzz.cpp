// Fuzz target for the transcoder's readers of .bit and .g729 files: any bytes must parse or fail
// cleanly, and whatever parses must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/frame_streams.h"
#include "tools/media/frame_formats.h"

namespace {

using g729::tools::coded_frame;

bool same_frames(const std::vector<coded_frame>& a, const std::vector<coded_frame>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (a[n].kind != b[n].kind || a[n].bytes != b[n].bytes) {
            return false;
        }
    }
    return true;
}

void check_bit_reader(const std::vector<std::uint8_t>& data)
{
    std::vector<coded_frame> frames;
    std::string error;
    if (!g729::tools::parse_bit_stream(data, frames, error)) {
        if (error.empty()) {
            std::abort();
        }
        return;
    }
    std::vector<coded_frame> again;
    if (!g729::tools::parse_bit_stream(g729::tools::format_bit_stream(frames), again, error) ||
        !same_frames(frames, again)) {
        std::abort();
    }
}

void check_g729_reader(const std::vector<std::uint8_t>& data)
{
    std::vector<coded_frame> frames;
    std::string error;
    if (!g729::tools::parse_g729_stream(data, frames, error)) {
        if (error.empty()) {
            std::abort();
        }
        return;
    }
    // The packed form has no redundancy: writing what was read gives the same bytes.
    std::vector<std::uint8_t> written;
    if (!g729::tools::format_g729_stream(frames, written, error) || written != data) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    check_bit_reader(bytes);
    check_g729_reader(bytes);
    return 0;
}
