// The yardstick of the transcoder's overhead: the bare library on a whole input already in memory.
// `bare_coding encode IN.raw OUT.g729` reads 8 kHz 16-bit little-endian mono whole, encodes it and
// writes the 10-byte frames; `bare_coding decode IN.g729 OUT.raw` the reverse. No conversion, no
// streaming, no summary: what is left of the tool's CPU time beyond this is the tool's own.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "g729/g729.h"

namespace {

std::vector<unsigned char> read_whole(const char* path)
{
    std::vector<unsigned char> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    unsigned char piece[65536];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
        bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(file);
    return bytes;
}

bool write_whole(const char* path, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<unsigned char> encode(const std::vector<unsigned char>& pcm_bytes)
{
    std::vector<std::int16_t> pcm((pcm_bytes.size() / 160 + 1) * 80, 0);
    for (std::size_t n = 0; n + 1 < pcm_bytes.size(); n += 2) {
        pcm[n / 2] = static_cast<std::int16_t>(pcm_bytes[n] | (pcm_bytes[n + 1] << 8));
    }
    const std::size_t frames = (pcm_bytes.size() / 2 + 79) / 80;
    int error = 0;
    g729_encoder* encoder = g729_encoder_create(0, &error);
    std::vector<unsigned char> out(frames * 10);
    std::size_t used = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const int bytes = g729_encode(encoder, pcm.data() + f * 80, out.data() + used, 10);
        used += bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    }
    g729_encoder_destroy(encoder);
    out.resize(used);
    return out;
}

std::vector<unsigned char> decode(const std::vector<unsigned char>& frames)
{
    int error = 0;
    g729_decoder* decoder = g729_decoder_create(0, &error);
    std::vector<unsigned char> out((frames.size() / 10) * 160);
    std::int16_t pcm[80];
    for (std::size_t f = 0; f < frames.size() / 10; ++f) {
        g729_decode(decoder, frames.data() + f * 10, 10, pcm);
        for (int n = 0; n < 80; ++n) {
            out[f * 160 + 2 * n] = static_cast<unsigned char>(pcm[n] & 0xFF);
            out[f * 160 + 2 * n + 1] = static_cast<unsigned char>((pcm[n] >> 8) & 0xFF);
        }
    }
    g729_decoder_destroy(decoder);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fprintf(stderr, "usage: bare_coding encode|decode IN OUT\n");
        return 2;
    }
    const std::vector<unsigned char> in = read_whole(argv[2]);
    const bool encoding = std::strcmp(argv[1], "encode") == 0;
    return write_whole(argv[3], encoding ? encode(in) : decode(in)) ? 0 : 1;
}
