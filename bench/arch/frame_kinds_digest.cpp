// Not a timing: the aarch64 CI stage builds this for both machines, runs both and compares their lines, so that
// every kind of frame (speech, SID, untransmitted, lost, hostile) is held to the same bits on each, not only the
// speech that the pinned digests cover. It prints one line per stream: frames of each kind, a digest of the
// encoder's bytes and one of the decoder's samples; and, in the second file, what the codec's calls into the C
// library's transcendental functions returned (see libm_calls.h).
//   frame_kinds_digest SPEECH_DIR LIBM_REPORT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/arch/libm_calls.h"
#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"

namespace {

using samples = std::vector<std::int16_t>;

struct fnv1a {
    std::uint64_t hash = 1469598103934665603ull;
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
};

// A fixed generator, so that both machines draw the same hostile bytes and noise.
struct lcg {
    std::uint32_t state;
    std::uint32_t next()
    {
        return state = state * 1664525u + 1013904223u;
    }
};

struct stream_digest {
    int speech = 0, sid = 0, untransmitted = 0, lost = 0, refused = 0;
    fnv1a bytes, pcm;
};

samples load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples x(raw.size() / 2 / g729::frame_length * g729::frame_length);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
    }
    return x;
}

void decode_one(g729::decoder_state& decoder, const std::uint8_t* bytes, int length, bool lost, stream_digest& d)
{
    std::int16_t out[g729::frame_length];
    if (lost || length == 0) {
        g729::decode_missing_frame(decoder, out);
        d.lost += lost ? 1 : 0;
    } else if (g729::decode_frame(decoder, out, bytes, length) != 0) {
        ++d.refused;
        return;
    }
    d.pcm.add(out, sizeof out);
}

// Encodes x (silence compression on or off) and decodes the result with every lose_every-th frame lost.
stream_digest code(const samples& x, int dtx, int lose_every)
{
    auto encoder = std::make_unique<g729::encoder_state>();
    auto decoder = std::make_unique<g729::decoder_state>();
    g729::encoder_init(*encoder, dtx);
    g729::decoder_init(*decoder);
    stream_digest d;
    std::uint8_t bytes[g729::speech_frame_bytes];
    for (std::size_t f = 0; f * g729::frame_length < x.size(); ++f) {
        const int length = g729::encode_frame(*encoder, &x[f * g729::frame_length], bytes);
        d.speech += length == g729::speech_frame_bytes;
        d.sid += length == g729::sid_frame_bytes;
        d.untransmitted += length == 0;
        d.bytes.add(&length, sizeof length);
        d.bytes.add(bytes, static_cast<std::size_t>(length));
        const bool lost =
            lose_every > 0 && f % static_cast<std::size_t>(lose_every) == static_cast<std::size_t>(lose_every - 1);
        decode_one(*decoder, bytes, length, lost, d);
    }
    return d;
}

// Random bytes as speech and SID frames, with missing ones and lengths the decoder must refuse.
stream_digest hostile(std::uint32_t seed, int frames)
{
    auto decoder = std::make_unique<g729::decoder_state>();
    g729::decoder_init(*decoder);
    lcg random{seed};
    stream_digest d;
    std::uint8_t bytes[g729::speech_frame_bytes + 1];
    constexpr int lengths[] = {10, 10, 10, 10, 10, 2, 2, 0, 11, 1};
    for (int f = 0; f < frames; ++f) {
        const int length = lengths[(random.next() >> 16) % 10];
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random.next() >> 24);
        d.speech += length == g729::speech_frame_bytes;
        d.sid += length == g729::sid_frame_bytes;
        d.untransmitted += length == 0;
        d.bytes.add(bytes, sizeof bytes);
        decode_one(*decoder, bytes, length, false, d);
    }
    return d;
}

samples made(int frames, std::int16_t (*sample)(int n, lcg& random))
{
    lcg random{729};
    samples x(static_cast<std::size_t>(frames) * g729::frame_length);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = sample(static_cast<int>(n), random);
    return x;
}

void print(const std::string& name, const stream_digest& d)
{
    std::printf("%-28s speech %5d sid %4d untransmitted %5d lost %4d refused %4d bytes %016llx pcm %016llx\n",
                name.c_str(), d.speech, d.sid, d.untransmitted, d.lost, d.refused,
                static_cast<unsigned long long>(d.bytes.hash), static_cast<unsigned long long>(d.pcm.hash));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: frame_kinds_digest SPEECH_DIR LIBM_REPORT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const char* files[] = {"hts.raw",   "vk5qi.raw", "ve9qrp_10s.raw", "cq_ref.raw", "kristoff.raw", "mmt1.raw",
                           "hts1a.raw", "hts2a.raw", "big_dog.raw",    "forig.raw",  "morig.raw"};
    int missing = 0;
    for (const char* file : files) {
        const samples x = load(dir + "/" + file);
        if (x.empty()) {
            std::fprintf(stderr, "frame_kinds_digest: no speech in %s/%s\n", dir.c_str(), file);
            ++missing;
            continue;
        }
        print(std::string(file) + " plain", code(x, 0, 0));
        print(std::string(file) + " dtx", code(x, 1, 0));
        print(std::string(file) + " lost 1/7", code(x, 0, 7));
        print(std::string(file) + " dtx lost 1/5", code(x, 1, 5));
    }
    const samples silence = made(300, [](int, lcg&) { return std::int16_t{0}; });
    const samples noise = made(300, [](int, lcg& r) { return static_cast<std::int16_t>(r.next() >> 16); });
    const samples quiet_noise = made(300, [](int, lcg& r) { return static_cast<std::int16_t>((r.next() >> 16) % 64); });
    const samples square =
        made(300, [](int n, lcg&) { return static_cast<std::int16_t>(n / 20 % 2 ? 32767 : -32768); });
    for (int dtx = 0; dtx <= 1; ++dtx) {
        const std::string suffix = dtx ? " dtx" : " plain";
        print("silence" + suffix, code(silence, dtx, 0));
        print("full-scale noise" + suffix, code(noise, dtx, 0));
        print("quiet noise" + suffix, code(quiet_noise, dtx, 0));
        print("full-scale square" + suffix, code(square, dtx, 0));
    }
    for (std::uint32_t seed = 1; seed <= 4; ++seed) print("hostile " + std::to_string(seed), hostile(seed, 2000));
    std::FILE* libm_report = std::fopen(argv[2], "w");
    if (libm_report == nullptr) {
        std::fprintf(stderr, "frame_kinds_digest: cannot write %s\n", argv[2]);
        return 1;
    }
    arch::print_libm_calls(libm_report);
    std::fclose(libm_report);
    return missing == 0 ? 0 : 1;
}
