/*
 * Moves whole signals between memory and audio files by driving the streaming reader and writer
 * from open to close. Reading collects pieces until the reader delivers none, then takes its
 * notes; writing hands over all samples at once and succeeds only if finishing does. Errors from
 * either are prefixed with the path.
 */
#include "tools/media/whole_audio.h"

#include <algorithm>

#include "tools/media/audio_reader.h"
#include "tools/media/audio_writer.h"
#include "tools/media/coded_frame.h"

namespace g729::tools {

std::vector<std::uint8_t> format_raw_samples(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> data(samples.size() * 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        // Going through unsigned gives negative samples a defined byte pattern: -2 becomes 0xFFFE,
        // stored as FE FF.
        const auto value = static_cast<std::uint16_t>(samples[n]);
        data[2 * n] = static_cast<std::uint8_t>(value & 0xFF);
        data[2 * n + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return data;
}

bool read_audio(const std::string& path, const file_type& type, std::vector<std::int16_t>& samples,
                std::vector<std::string>& notes, std::string& error)
{
    // Drops what the caller had. If reading fails midway, samples keeps the pieces read up to
    // then, so use it only on true.
    samples.clear();
    audio_reader reader;
    if (!open_audio_reader(reader, path, type, reader_settings{}, error)) {
        error = path + ": " + error;
        return false;
    }
    std::int16_t piece[4096];
    for (;;) {
        std::size_t got = 0;
        if (!read_audio_samples(reader, piece, 4096, got, error)) {
            error = path + ": " + error;
            close_audio_reader(reader);
            return false;
        }
        // A successful read of zero samples is the end of the audio.
        if (got == 0) {
            break;
        }
        samples.insert(samples.end(), piece, piece + got);
    }
    notes = reader_notes(reader);
    // The assumed rate of a headerless file is this function's promise, not news.
    notes.erase(
        std::remove_if(notes.begin(), notes.end(), [](const std::string& n) { return n.rfind("headerless", 0) == 0; }),
        notes.end());
    close_audio_reader(reader);
    return true;
}

bool write_audio(const std::string& path, const file_type& type, const std::vector<std::int16_t>& samples,
                 std::string& error)
{
    audio_writer writer;
    // The write is tried only if the open succeeded; a failure of either abandons the writer.
    if (!open_audio_writer(writer, path, type, writer_settings{}, error) ||
        !write_audio_samples(writer, samples.data(), samples.size(), error)) {
        abandon_audio_writer(writer);
        error = path + ": " + error;
        return false;
    }
    if (!finish_audio_writer(writer, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

int pad_to_frames(std::vector<std::int16_t>& samples)
{
    const std::size_t rest = samples.size() % frame_length;
    if (rest == 0) {
        return 0;
    }
    // 170 samples leave a rest of 10, so 70 zeros complete the third frame. An empty signal stays
    // empty.
    const int zeros = frame_length - static_cast<int>(rest);
    samples.insert(samples.end(), static_cast<std::size_t>(zeros), 0);
    return zeros;
}

}  // namespace g729::tools
