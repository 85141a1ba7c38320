/*
 * Reads headerless recordings into one run of samples in the order of the file list, then cuts
 * that run to a multiple of 160 samples.
 */
#include "bench/peer/speech_corpus.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace peer {

std::vector<std::string> default_speech_files()
{
    // Speech only: the directory also holds modem and tone recordings, which no speech codec is tuned for.
    return {"hts.raw", "vk5qi.raw", "ve9qrp_10s.raw", "cq_ref.raw", "kristoff.raw", "mmt1.raw"};
}

std::vector<std::int16_t> load_corpus(const std::string& directory, const std::vector<std::string>& files)
{
    std::vector<std::int16_t> corpus;
    for (const std::string& file : files) {
        std::ifstream in(directory + "/" + file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "peer_bench: cannot read %s/%s, left out\n", directory.c_str(), file.c_str());
            continue;
        }
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Stepping by whole pairs ignores an odd last byte.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // The low byte comes first: 0x34, 0x12 gives 0x1234. Going through the unsigned type
            // keeps the bit pattern, so 0xFF, 0xFF becomes -1.
            corpus.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
        }
    }
    return corpus;
}

void trim_to_frames(std::vector<std::int16_t>& corpus)
{
    corpus.resize(corpus.size() / 160 * 160);
}

}  // namespace peer
