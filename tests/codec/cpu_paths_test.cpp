// Every kernel path the processor runs gives the generic path's bits: the same frames, the same
// decoded samples and the same records after every frame, on speech with and without silence
// compression, on damaged and on hostile streams; and the pinned digests hold on each path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"
#include "codec/path_builds.h"
#include "support/test_support.h"

namespace {

using g729::cpu_path;

constexpr int frame = g729::frame_length;

// One received frame: its bytes, or length -1 for a frame that never arrived.
struct packet {
    int length;
    std::uint8_t bytes[10];
};

// What a path produces on one stream, frame by frame; records with their path set to generic.
struct trace {
    std::vector<std::string> frames;
    std::vector<std::string> records;
};

template <class record>
std::string record_digest(const record& state)
{
    auto copy = std::make_unique<record>();
    std::memcpy(copy.get(), &state, sizeof state);
    copy->cpu = cpu_path::generic;
    return g729_test::digest(copy.get(), sizeof *copy);
}

std::vector<packet> encode(const std::vector<std::int16_t>& pcm, bool dtx, cpu_path path, trace& t)
{
    auto state = std::make_unique<g729::encoder_state>();
    g729::encoder_init(*state, dtx, path);
    std::vector<packet> stream;
    for (std::size_t i = 0; i + frame <= pcm.size(); i += frame) {
        packet p{};
        const int n = g729::encode_frame(*state, pcm.data() + i, p.bytes);
        p.length = n == 0 ? -1 : n;
        t.frames.push_back(g729_test::digest(p.bytes, static_cast<std::size_t>(n)));
        t.records.push_back(record_digest(*state));
        stream.push_back(p);
    }
    return stream;
}

void decode(const std::vector<packet>& stream, cpu_path path, trace& t)
{
    auto state = std::make_unique<g729::decoder_state>();
    g729::decoder_init(*state, path);
    for (const packet& p : stream) {
        std::int16_t out[frame] = {};
        if (p.length < 0) {
            g729::decode_missing_frame(*state, out);
        } else {
            EXPECT_EQ(g729::decode_frame(*state, out, p.bytes, p.length), 0);
        }
        t.frames.push_back(g729_test::digest(out, sizeof out));
        t.records.push_back(record_digest(*state));
    }
}

// Losses in bursts and flipped bits.
std::vector<packet> damage(std::vector<packet> stream, unsigned seed)
{
    std::mt19937 rng(seed);
    for (packet& p : stream) {
        const unsigned roll = rng() % 100;
        if (roll < 8) {
            p.length = -1;
        } else if (roll < 14 && p.length > 0) {
            const unsigned bit = rng() % static_cast<unsigned>(8 * p.length);
            p.bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    }
    return stream;
}

std::vector<packet> hostile_stream(unsigned seed, int frames)
{
    std::mt19937 rng(seed);
    std::vector<packet> stream(static_cast<std::size_t>(frames));
    for (packet& p : stream) {
        const unsigned roll = rng() % 10;
        p.length = roll < 5 ? 10 : roll < 8 ? 2 : -1;
        for (auto& b : p.bytes) b = static_cast<std::uint8_t>(rng());
    }
    return stream;
}

// Narrow resonances: two tones 10 Hz apart gliding up, then a chord of four. Their spectral lines
// lie so close that most roots of the LSP search fall in the grid step of the root before, the case
// its side-by-side refinement leaves to the search (real speech gives it a few per cent of roots).
std::vector<std::int16_t> close_tones()
{
    const double pi = 3.14159265358979323846;
    const int n = 200 * frame;
    std::vector<std::int16_t> x(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / 8000.0;
        const double glide = 2000.0 * i / n;
        x[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(8000.0 * std::sin(2 * pi * (300 + glide) * t) +
                                                                   8000.0 * std::sin(2 * pi * (310 + glide) * t));
        double chord = 0.0;
        for (const double f : {500.0, 1500.0, 2500.0, 3500.0}) chord += std::sin(2 * pi * f * t);
        x[static_cast<std::size_t>(n + i)] = static_cast<std::int16_t>(6000.0 * chord);
    }
    return x;
}

// Everything one path makes of the corpus, stream after stream.
trace run_corpus(cpu_path path)
{
    trace t;
    std::vector<std::int16_t> harsh(400 * frame);
    std::mt19937 rng(13);
    for (std::size_t n = 0; n < harsh.size(); ++n) {
        harsh[n] = n < harsh.size() / 2 ? static_cast<std::int16_t>((n / 20) % 2 ? 32767 : -32768)
                                        : static_cast<std::int16_t>(rng());
    }
    const std::vector<std::vector<std::int16_t>> signals = {
        g729_test::load_speech("hts1a.raw"), g729_test::load_speech("kristoff.raw"), harsh, close_tones()};
    unsigned seed = 1;
    for (const auto& pcm : signals) {
        for (bool dtx : {false, true}) {
            const std::vector<packet> stream = encode(pcm, dtx, path, t);
            decode(stream, path, t);
            decode(damage(stream, ++seed), path, t);
        }
    }
    decode(hostile_stream(29, 3000), path, t);
    return t;
}

std::vector<cpu_path> supported_paths()
{
    std::vector<cpu_path> paths;
    for (int p = 0; p < g729::cpu_path_count; ++p) {
        const auto path = static_cast<cpu_path>(p);
        if (g729::cpu_supports(path)) paths.push_back(path);
    }
    return paths;
}

TEST(CpuPaths, EveryPathGivesTheGenericBitsOnEveryFrameKind)
{
    const trace generic = run_corpus(cpu_path::generic);
    ASSERT_GT(generic.frames.size(), 10000u);
    for (const cpu_path path : supported_paths()) {
        if (path == cpu_path::generic) continue;
        SCOPED_TRACE(g729::cpu_path_name(path));
        const trace t = run_corpus(path);
        ASSERT_EQ(t.frames.size(), generic.frames.size());
        for (std::size_t i = 0; i < t.frames.size(); ++i) {
            ASSERT_EQ(t.frames[i], generic.frames[i]) << "frame " << i;
            ASSERT_EQ(t.records[i], generic.records[i]) << "record after frame " << i;
        }
    }
}

// The digests pinned in encoder_test, on each path.
TEST(CpuPaths, PinnedDigestsHoldOnEveryPath)
{
    const std::vector<std::int16_t> pcm = g729_test::load_speech("hts1a.raw");
    for (const cpu_path path : supported_paths()) {
        SCOPED_TRACE(g729::cpu_path_name(path));
        auto encoder = std::make_unique<g729::encoder_state>();
        auto decoder = std::make_unique<g729::decoder_state>();
        g729::encoder_init(*encoder, false, path);
        g729::decoder_init(*decoder, path);
        std::vector<std::uint8_t> bits;
        std::vector<std::int16_t> decoded;
        for (std::size_t i = 0; i + frame <= pcm.size(); i += frame) {
            std::uint8_t bytes[10];
            ASSERT_EQ(g729::encode_frame(*encoder, pcm.data() + i, bytes), 10);
            bits.insert(bits.end(), bytes, bytes + 10);
            std::int16_t out[frame];
            ASSERT_EQ(g729::decode_frame(*decoder, out, bytes, 10), 0);
            decoded.insert(decoded.end(), out, out + frame);
        }
        EXPECT_EQ(g729_test::digest(bits.data(), bits.size()), "dd258fc8d525884d");
        EXPECT_EQ(g729_test::digest(decoded.data(), decoded.size() * sizeof(std::int16_t)), "3035225947658b74");
    }
}

// A path the processor lacks is never chosen, whatever is asked for; the order of the paths is
// the order of their demands.
TEST(CpuPaths, AnUnsupportedPathFallsBackToOneThatRuns)
{
    for (int p = 0; p < g729::cpu_path_count; ++p) {
        const cpu_path usable = g729::usable_cpu_path(static_cast<cpu_path>(p));
        EXPECT_TRUE(g729::cpu_supports(usable));
        EXPECT_LE(static_cast<int>(usable), p);
    }
    EXPECT_EQ(g729::usable_cpu_path(cpu_path::generic), cpu_path::generic);
}

// Each path the whole codec is built for (G729_PATH_BUILDS) runs its states' frames in its own
// build. Were the hand-over lost, every path would still give the same bits, only slower, and no
// other test would tell.
TEST(CpuPaths, EachPathBuiltApartRunsInItsOwnBuild)
{
    const std::string built = G729_PATH_BUILDS_UNDER_TEST;
    EXPECT_EQ(g729::path_build_of(cpu_path::generic), nullptr);
    const g729::path_build* seen = nullptr;
    for (int p = 1; p < g729::cpu_path_count; ++p) {
        const cpu_path path = static_cast<cpu_path>(p);
        const bool apart =
            ("," + built + ",").find(std::string(",") + g729::cpu_path_name(path) + ",") != std::string::npos;
        const g729::path_build* build = g729::path_build_of(path);
        EXPECT_EQ(build != nullptr, apart) << g729::cpu_path_name(path);
        if (build != nullptr) {
            EXPECT_NE(build, seen) << g729::cpu_path_name(path);
            seen = build;
        }
    }
}

}  // namespace
