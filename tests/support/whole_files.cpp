/*
 * Turns a file into bytes, and bytes into samples, in two separate steps. Reading goes through the
 * tool's own input functions in 64 KiB pieces, and both steps report trouble as false with a text
 * in error.
 */
#include "support/whole_files.h"

#include "tools/media/byte_files.h"

namespace g729::tools {

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& error)
{
    data.clear();
    input_file in;
    if (!open_input(in, path, error)) {
        error = path + ": " + error;
        return false;
    }
    std::uint8_t buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (!read_input(in, buffer, sizeof(buffer), got, error)) {
            // The input is closed here as well as after the loop. Bytes read before the failure
            // stay in data.
            error = path + ": " + error;
            close_input(in);
            return false;
        }
        // A successful read of zero bytes marks the end of the input.
        if (got == 0) {
            break;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
    close_input(in);
    return true;
}

bool parse_raw_samples(const std::vector<std::uint8_t>& data, std::vector<std::int16_t>& samples, std::string& error)
{
    if (data.size() % 2 != 0) {
        // Names the unpaired byte: 5 bytes give "byte 4". samples is left as it was.
        error = "byte " + std::to_string(data.size() - 1) + ": odd length, half a 16-bit sample at the end";
        return false;
    }
    samples.resize(data.size() / 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * n] | (data[2 * n + 1] << 8)));
    }
    return true;
}

}  // namespace g729::tools
