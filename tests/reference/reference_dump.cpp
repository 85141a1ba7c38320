// Prints, frame by frame, what the codec produces on a corpus of every frame kind: the bytes of
// each coded frame, a digest of each decoded frame and digests of the whole encoder and decoder
// records after it. Two builds of the codec that print the same lines are the same codec on this
// corpus; the first differing line names the stream and frame where they part.
//
// usage: reference_dump SPEECH_DIR [--no-state]
//   --no-state leaves the record digests out, for comparing builds whose records are laid out
//   differently. G729_CPU chooses the kernels (see codec/kernels/cpu_path.h); the records are
//   digested with their kernel choice set to generic, so that every path prints the same lines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"

namespace {

bool print_state = true;

std::uint64_t fnv(const void* data, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A fixed generator of its own, so that the corpus never depends on the C library.
struct xorshift {
    std::uint64_t s;
    std::uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 16);
    }
    int below(int n)
    {
        return static_cast<int>(next() % static_cast<std::uint32_t>(n));
    }
};

template <class record>
std::uint64_t record_digest(const record& state)
{
    static record copy;
    std::memcpy(&copy, &state, sizeof copy);
    copy.cpu = g729::cpu_path::generic;
    return fnv(&copy, sizeof copy);
}

std::vector<std::int16_t> load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

// One received frame: its bytes, or length -1 for a frame that never arrived.
struct packet {
    int length;
    std::uint8_t bytes[16];
};

std::vector<packet> encode_stream(const std::string& name, const std::vector<std::int16_t>& pcm, bool dtx)
{
    static g729::encoder_state state;
    std::memset(&state, 0xa5, sizeof state);
    g729::encoder_init(state, dtx);
    std::vector<packet> stream;
    const std::size_t frames = pcm.size() / g729::frame_length;
    for (std::size_t f = 0; f < frames; ++f) {
        packet p{};
        const int n = g729::encode_frame(state, pcm.data() + f * g729::frame_length, p.bytes);
        p.length = n == 0 ? -1 : n;
        std::printf("enc %s/%d:%zu ", name.c_str(), dtx ? 1 : 0, f);
        for (int i = 0; i < n; ++i) std::printf("%02x", p.bytes[i]);
        if (print_state) std::printf(" %016llx", static_cast<unsigned long long>(record_digest(state)));
        std::printf("\n");
        stream.push_back(p);
    }
    return stream;
}

void decode_stream(const std::string& name, const std::vector<packet>& stream)
{
    static g729::decoder_state state;
    std::memset(&state, 0x5a, sizeof state);
    g729::decoder_init(state);
    for (std::size_t f = 0; f < stream.size(); ++f) {
        std::int16_t out[g729::frame_length];
        std::memset(out, 0x11, sizeof out);
        int rc = 0;
        if (stream[f].length < 0) {
            g729::decode_missing_frame(state, out);
        } else {
            rc = g729::decode_frame(state, out, stream[f].bytes, stream[f].length);
        }
        std::printf("dec %s:%zu %d %016llx", name.c_str(), f, rc,
                    static_cast<unsigned long long>(rc == 0 ? fnv(out, sizeof out) : 0));
        if (print_state) std::printf(" %016llx", static_cast<unsigned long long>(record_digest(state)));
        std::printf("\n");
    }
}

// Losses in bursts of one to four frames and a few flipped bits, which reach the parity check, the
// lag and gain concealment and the SID paths.
std::vector<packet> damage(std::vector<packet> stream, std::uint64_t seed)
{
    xorshift rng{seed};
    for (std::size_t f = 0; f < stream.size(); ++f) {
        const int roll = rng.below(100);
        if (roll < 6) {
            const int burst = 1 + rng.below(4);
            for (int b = 0; b < burst && f < stream.size(); ++b, ++f) stream[f].length = -1;
        } else if (roll < 10 && stream[f].length > 0) {
            const int flips = 1 + rng.below(3);
            for (int b = 0; b < flips; ++b) {
                const int bit = rng.below(stream[f].length * 8);
                stream[f].bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
    return stream;
}

std::vector<packet> hostile_stream(std::uint64_t seed, int frames)
{
    xorshift rng{seed};
    std::vector<packet> stream;
    for (int f = 0; f < frames; ++f) {
        packet p{};
        const int roll = rng.below(100);
        if (roll < 45) {
            p.length = 10;
        } else if (roll < 65) {
            p.length = 2;
        } else if (roll < 85) {
            p.length = -1;
        } else if (roll < 90) {
            p.length = rng.below(13);
        } else {
            p.length = roll < 95 ? 10 : 2;
            std::memset(p.bytes, roll % 2 ? 0xff : 0x00, sizeof p.bytes);
            stream.push_back(p);
            continue;
        }
        for (auto& b : p.bytes) b = static_cast<std::uint8_t>(rng.next());
        stream.push_back(p);
    }
    return stream;
}

std::vector<std::int16_t> hostile_signal(int kind, int frames)
{
    xorshift rng{0x9e3779b97f4a7c15ull + static_cast<std::uint64_t>(kind)};
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * g729::frame_length);
    for (std::size_t n = 0; n < pcm.size(); ++n) {
        int v = 0;
        switch (kind) {
            case 0:
                v = (n / 20) % 2 ? 32767 : -32768;
                break;  // full-scale square
            case 1:
                v = static_cast<std::int16_t>(rng.next());
                break;  // full-scale noise
            case 2:
                v = n % 400 == 0 ? 32767 : 0;
                break;  // clicks in silence
            case 3:
                v = n % 2 ? 32767 : -32768;
                break;  // Nyquist
            case 4:
                v = (n / 8000) % 2 ? static_cast<std::int16_t>(rng.next()) >> 8 : 0;
                break;  // bursts
            default:
                v = 0;
                break;  // silence
        }
        pcm[n] = static_cast<std::int16_t>(v);
    }
    return pcm;
}

void run_signal(const std::string& name, const std::vector<std::int16_t>& pcm, std::uint64_t seed)
{
    for (bool dtx : {false, true}) {
        const std::vector<packet> stream = encode_stream(name, pcm, dtx);
        const std::string tag = name + "/" + (dtx ? "1" : "0");
        decode_stream(tag, stream);
        decode_stream(tag + "/damaged", damage(stream, seed + (dtx ? 1 : 0)));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SPEECH_DIR [--no-state]\n", argv[0]);
        return 2;
    }
    if (argc > 2 && std::strcmp(argv[2], "--no-state") == 0) print_state = false;
    const std::string dir = argv[1];
    const char* files[] = {"hts1a.raw",  "hts2a.raw", "kristoff.raw",   "big_dog.raw",
                           "cq_ref.raw", "mmt1.raw",  "forig.raw",      "morig.raw",
                           "f2400.raw",  "m2400.raw", "ve9qrp_10s.raw", "vk5qi.raw",
                           "g3plx.raw",  "cross.raw", "hts.raw",        "testframes_700d.raw"};
    std::uint64_t seed = 1;
    for (const char* file : files) {
        const std::vector<std::int16_t> pcm = load(dir + "/" + file);
        if (pcm.empty()) {
            std::fprintf(stderr, "missing %s/%s\n", dir.c_str(), file);
            return 1;
        }
        run_signal(file, pcm, seed += 2);
    }
    for (int kind = 0; kind < 6; ++kind)
        run_signal("signal" + std::to_string(kind), hostile_signal(kind, 600), seed += 2);
    for (int s = 0; s < 4; ++s) decode_stream("hostile" + std::to_string(s), hostile_stream(1000 + s, 3000));
    return 0;
}
