/*
 * Gives the codec tests repeatable input and a short fingerprint of their output. The helpers
 * share no state, so tests may call them in any order.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace g729_test {

std::vector<std::int16_t> load_speech(const std::string& name)
{
    const std::string path = std::string(G729_SPEECH_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    if (!in) {
        // This failure is not fatal: the test runs on with an empty vector, so callers must check
        // the size before indexing.
        ADD_FAILURE() << "speech file missing: " << path << " (the setup script installs codec2-examples)";
        return samples;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped by the division.
    samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

std::vector<double> uniform_noise(int n, unsigned seed, double scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = dist(rng);
    return v;
}

std::string digest(const void* data, std::size_t size)
{
    // With size 0 the loop is skipped and the digest is this start value, "cbf29ce484222325".
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace g729_test
