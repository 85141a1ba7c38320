// Coded frames in and out a frame at a time, from and to files or pipes, in either stored format:
// memory stays a frame's worth whatever the length of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"
#include "tools/media/frame_formats.h"

namespace g729::tools {

struct frame_reader {
    input_file in;
    file_format format = file_format::bit;
    std::vector<std::uint8_t> buffer;  // unread bytes start at used
    std::size_t used = 0;
    bool at_end = false;
    std::size_t frames = 0;  // frames read so far
    std::size_t offset = 0;  // byte offset of the next frame
};

// Opens a .bit or .g729 input ("-" for standard input) and refuses one that begins like an audio
// container or an MP3 stream, which was meant for encode.
[[nodiscard]] bool open_frame_reader(frame_reader& reader, const std::string& path, file_format format,
                                     std::string& error);
// The next frame; got is false at the clean end of the stream. Faults name the frame and offset.
[[nodiscard]] bool read_frame(frame_reader& reader, coded_frame& frame, bool& got, std::string& error);
void close_frame_reader(frame_reader& reader);

// The container a stream's first bytes announce ("a WAV file", "an MP3 stream", ...); empty when none.
[[nodiscard]] std::string audio_signature(const std::uint8_t* data, std::size_t size);

struct frame_writer {
    output_file out;
    file_format format = file_format::bit;
    std::vector<std::uint8_t> buffer;
    std::size_t frames = 0;
    bool holding_sid = false;  // a .g729 SID frame, which only the end of the file may follow
    coded_frame held;
};

[[nodiscard]] bool open_frame_writer(frame_writer& writer, const std::string& path, file_format format,
                                     std::string& error);
[[nodiscard]] bool write_frame(frame_writer& writer, const coded_frame& frame, std::string& error);
// Writes what is held and makes the output final; on failure nothing is left under the output name.
[[nodiscard]] bool finish_frame_writer(frame_writer& writer, std::string& error);
void abandon_frame_writer(frame_writer& writer);

}  // namespace g729::tools
