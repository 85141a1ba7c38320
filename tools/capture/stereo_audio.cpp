#include "tools/capture/stereo_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "tools/media/byte_files.h"
#include "tools/media/whole_audio.h"

namespace g729::tools::capture {

namespace {

// libsndfile writes into memory through its virtual I/O, so the file is then written in one
// piece under its name by the tool's own atomic writer.
struct memory_file {
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user)
{
    return static_cast<sf_count_t>(static_cast<memory_file*>(user)->bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<memory_file*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->position
                                                 : static_cast<sf_count_t>(file->bytes.size());
    file->position = std::max<sf_count_t>(0, base + offset);
    return file->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user)
{
    auto* file = static_cast<memory_file*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, static_cast<sf_count_t>(file->bytes.size()) - file->position);
    const sf_count_t n = std::min(count, available);
    std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

sf_count_t memory_write(const void* in, sf_count_t count, void* user)
{
    auto* file = static_cast<memory_file*>(user);
    const auto end = static_cast<std::size_t>(file->position + count);
    if (file->bytes.size() < end) {
        file->bytes.resize(end);
    }
    std::memcpy(file->bytes.data() + file->position, in, static_cast<std::size_t>(count));
    file->position += count;
    return count;
}

sf_count_t memory_tell(void* user)
{
    return static_cast<memory_file*>(user)->position;
}

}  // namespace

std::vector<std::int16_t> interleave_channels(const std::vector<std::int16_t>& left, std::size_t left_offset,
                                              const std::vector<std::int16_t>& right, std::size_t right_offset)
{
    const std::size_t length = std::max(left_offset + left.size(), right_offset + right.size());
    std::vector<std::int16_t> interleaved(2 * length, 0);
    for (std::size_t i = 0; i < left.size(); ++i) interleaved[2 * (left_offset + i)] = left[i];
    for (std::size_t i = 0; i < right.size(); ++i) interleaved[2 * (right_offset + i) + 1] = right[i];
    return interleaved;
}

bool write_stereo_audio(const std::string& path, const file_type& type, const std::vector<std::int16_t>& interleaved,
                        std::string& error)
{
    if (type.format == file_format::raw) {
        return write_file_atomically(path, format_raw_samples(interleaved), error);
    }
    const int major = type.sndfile_major != 0 ? type.sndfile_major : SF_FORMAT_WAV;
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 2;
    info.format = major | (major == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_PCM_16);
    if (sf_format_check(&info) == 0) {
        error = path + ": this format cannot hold 8000 Hz stereo";
        return false;
    }
    memory_file file;
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // In pieces: libvorbis takes stack in proportion to one call, and minutes in one call overflow it.
    constexpr std::size_t piece_frames = 4096;
    const std::size_t frames = interleaved.size() / 2;
    bool written = true;
    for (std::size_t done = 0; done < frames && written; done += piece_frames) {
        const auto count = static_cast<sf_count_t>(std::min(piece_frames, frames - done));
        written = sf_writef_short(sound, interleaved.data() + 2 * done, count) == count;
    }
    sf_close(sound);
    if (!written) {
        error = path + ": cannot encode the stereo audio";
        return false;
    }
    return write_file_atomically(path, file.bytes, error);
}

}  // namespace g729::tools::capture
