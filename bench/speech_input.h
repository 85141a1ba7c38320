// The benchmarks' inputs drawn from the real speech files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench_input {

// The 16-bit little-endian samples of a file in the speech directory; empty when it is missing.
std::vector<std::int16_t> load_speech(const std::string& name);

// The same samples as doubles, as the codec's analysis reads them.
std::vector<double> load_speech_as_doubles(const std::string& name);

// The order-10 filter a[0..10] of the 240-sample window starting at window, analysed as the encoder
// does (windowed autocorrelation, lag window, recursion).
void analyse_window(const double* window, double* a);

}  // namespace bench_input
