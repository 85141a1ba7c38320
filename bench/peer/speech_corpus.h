// The speech every codec in the benchmark codes: real recordings end to end, cut into chunks of whole frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

// About 65 s of the speech directory's recordings, in this order.
std::vector<std::string> default_speech_files();

// The files' 16-bit little-endian samples end to end; a file that cannot be read is reported and left out.
std::vector<std::int16_t> load_corpus(const std::string& directory, const std::vector<std::string>& files);

// Trims the corpus to a whole number of frames for every frame length (a multiple of 160 samples).
void trim_to_frames(std::vector<std::int16_t>& corpus);

}  // namespace peer
