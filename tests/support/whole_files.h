// Whole files read at once, which only the tests need: the tool streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g729::tools {

// Whole files as bytes ("-" for the standard streams); false with a message naming the file on
// failure.
[[nodiscard]] bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& error);

// Headerless little-endian 16-bit samples; an odd byte count is a fault.
[[nodiscard]] bool parse_raw_samples(const std::vector<std::uint8_t>& data, std::vector<std::int16_t>& samples,
                                     std::string& error);

}  // namespace g729::tools
