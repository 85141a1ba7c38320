// Shared helpers of the codec tests: real speech, digests and stream generators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g729_test {

// 16-bit little-endian mono samples of a file in the speech directory; fails the test when missing.
std::vector<std::int16_t> load_speech(const std::string& name);
// n values uniform in [-scale, scale) from a Mersenne twister seeded with seed.
std::vector<double> uniform_noise(int n, unsigned seed, double scale);
// FNV-1a over bytes, printed as 16 hex digits.
std::string digest(const void* data, std::size_t size);

}  // namespace g729_test
