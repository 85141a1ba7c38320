/*
 * Reads raw speech from a directory fixed at build time and derives prediction filters from
 * windows of it, always on the generic kernels, so the filter does not depend on the path being
 * measured.
 */
#include "bench/speech_input.h"

#include <fstream>
#include <iterator>

#include "codec/common/levinson_durbin.h"
#include "codec/encoder/lpc_analysis.h"
#include "codec/geometry.h"
#include "codec/kernels/kernel_set.h"

namespace bench_input {

std::vector<std::int16_t> load_speech(const std::string& name)
{
    std::ifstream in(std::string(G729_SPEECH_DIR) + "/" + name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1 through the 16-bit
        // cast.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

std::vector<double> load_speech_as_doubles(const std::string& name)
{
    const std::vector<std::int16_t> samples = load_speech(name);
    return std::vector<double>(samples.begin(), samples.end());
}

void analyse_window(const double* window, double* a)
{
    double r[g729::autocorrelation_order + 1];
    double rc[g729::lpc_order];
    g729::window_autocorrelation(window, g729::lpc_order, r, g729::generic_kernels::kernels);
    // Changes r in place, so it must run before the recursion reads r.
    g729::apply_lag_window(r, g729::lpc_order);
    (void)g729::levinson_durbin(r, a, rc);
}

}  // namespace bench_input
