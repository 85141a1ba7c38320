/*
 * Walks a whole buffer or frame list through the tool's one-frame parse and append functions. Each
 * parsing step gets the bytes left, the frame index and the byte offset, and reports in used how
 * far to advance. The first step that fails ends the walk, and its error text reaches the caller
 * unchanged.
 */
#include "support/frame_streams.h"

namespace g729::tools {

bool parse_bit_stream(const std::vector<std::uint8_t>& data, std::vector<coded_frame>& frames, std::string& error)
{
    frames.clear();
    std::size_t offset = 0;
    while (offset < data.size()) {
        coded_frame frame;
        std::size_t used = 0;
        if (!parse_bit_frame(data.data() + offset, data.size() - offset, frames.size(), offset, frame, used, error)) {
            return false;
        }
        frames.push_back(frame);
        offset += used;
    }
    return true;
}

std::vector<std::uint8_t> format_bit_stream(const std::vector<coded_frame>& frames)
{
    std::vector<std::uint8_t> data;
    // Only a capacity hint, sized as if each frame were speech; it does not limit what is
    // appended.
    data.reserve(frames.size() * (4 + 2 * bit_speech_size));
    for (const coded_frame& frame : frames) {
        append_bit_frame(frame, data);
    }
    return data;
}

bool parse_g729_stream(const std::vector<std::uint8_t>& data, std::vector<coded_frame>& frames, std::string& error)
{
    frames.clear();
    std::size_t offset = 0;
    while (offset < data.size()) {
        coded_frame frame;
        std::size_t used = 0;
        if (!parse_g729_frame(data.data() + offset, data.size() - offset, frames.size(), offset, frame, used, error)) {
            return false;
        }
        frames.push_back(frame);
        offset += used;
    }
    return true;
}

bool format_g729_stream(const std::vector<coded_frame>& frames, std::vector<std::uint8_t>& data, std::string& error)
{
    data.clear();
    data.reserve(frames.size() * 10);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        // The third argument is true for the final frame only, which is how the rule that a SID
        // may stand only at the end can be checked. After a failure data is not cleared, so use it
        // only when the result is true.
        if (!append_g729_frame(frames[n], n, n + 1 == frames.size(), data, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace g729::tools
