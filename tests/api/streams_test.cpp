// Streams through the C interface: the pinned output, states in memory of exactly the size asked for,
// reset, copies, independent states, DTX, create/destroy. Through g729/g729.h alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "g729/g729.h"
#include "support/test_support.h"

namespace {

using samples = std::vector<std::int16_t>;

// A state in malloc'd memory of exactly get_size() bytes: under AddressSanitizer any access past the
// size the library asked for is caught.
template <typename State>
struct exact_state {
    exact_state(std::size_t length, int (*init)(void*, size_t, unsigned), unsigned flags)
        : size(length), memory(std::malloc(length))
    {
        EXPECT_EQ(init(memory, size, flags), G729_OK);
    }
    ~exact_state()
    {
        std::free(memory);
    }
    exact_state(const exact_state&) = delete;
    exact_state& operator=(const exact_state&) = delete;
    State* get() const
    {
        return static_cast<State*>(memory);
    }
    std::vector<unsigned char> bytes() const
    {
        const auto* p = static_cast<const unsigned char*>(memory);
        return std::vector<unsigned char>(p, p + size);
    }
    std::size_t size;
    void* memory;
};

struct encoder_memory : exact_state<g729_encoder> {
    explicit encoder_memory(unsigned flags) : exact_state(g729_encoder_get_size(), g729_encoder_init, flags) {}
};
struct decoder_memory : exact_state<g729_decoder> {
    decoder_memory() : exact_state(g729_decoder_get_size(), g729_decoder_init, 0) {}
};

struct coded_stream {
    std::vector<unsigned char> bytes;  // the frames back to back
    std::vector<int> lengths;          // 10, 2 or 0 per frame
    samples decoded;
};

void code_frame(g729_encoder* encoder, g729_decoder* decoder, const std::int16_t* pcm, coded_stream& stream)
{
    unsigned char bytes[G729_MAX_FRAME_BYTES];
    const int length = g729_encode(encoder, pcm, bytes, sizeof bytes);
    ASSERT_TRUE(length == 0 || length == G729_SID_FRAME_BYTES || length == G729_SPEECH_FRAME_BYTES) << length;
    stream.bytes.insert(stream.bytes.end(), bytes, bytes + length);
    stream.lengths.push_back(length);
    std::int16_t out[G729_FRAME_SAMPLES];
    const int decoded = length == 0 ? g729_decode_missing(decoder, out) : g729_decode(decoder, bytes, length, out);
    ASSERT_EQ(decoded, G729_FRAME_SAMPLES);
    stream.decoded.insert(stream.decoded.end(), out, out + G729_FRAME_SAMPLES);
}

coded_stream code_all(g729_encoder* encoder, g729_decoder* decoder, const samples& x)
{
    coded_stream stream;
    for (std::size_t start = 0; start + G729_FRAME_SAMPLES <= x.size(); start += G729_FRAME_SAMPLES) {
        code_frame(encoder, decoder, &x[start], stream);
    }
    return stream;
}

// Speech, then a stretch of quiet noise long enough for DTX to stop sending.
samples speech_then_quiet()
{
    samples x = g729_test::load_speech("hts1a.raw");
    std::uint32_t seed = 7;
    for (int n = 0; n < 200 * G729_FRAME_SAMPLES; ++n) {
        seed = seed * 1664525u + 1013904223u;
        x.push_back(static_cast<std::int16_t>(static_cast<int>(seed >> 29) - 4));
    }
    return x;
}

// The digests the codec's own tests pin for the internal driver: the C calls must give the same bits.
TEST(Streams, PublicCallsInExactSizeMemoryGiveThePinnedOutput)
{
    encoder_memory encoder(0);
    decoder_memory decoder;
    const coded_stream stream = code_all(encoder.get(), decoder.get(), g729_test::load_speech("hts1a.raw"));
    EXPECT_EQ(g729_test::digest(stream.bytes.data(), stream.bytes.size()), "dd258fc8d525884d");
    EXPECT_EQ(g729_test::digest(stream.decoded.data(), stream.decoded.size() * sizeof(std::int16_t)),
              "3035225947658b74");
}

TEST(Streams, DtxFlagDecidesWhetherSilenceIsSent)
{
    const samples x = speech_then_quiet();
    for (unsigned flags : {0u, G729_DTX}) {
        SCOPED_TRACE(flags);
        encoder_memory encoder(flags);
        decoder_memory decoder;
        const coded_stream stream = code_all(encoder.get(), decoder.get(), x);
        int counts[G729_MAX_FRAME_BYTES + 1] = {};
        for (int length : stream.lengths) ++counts[length];
        if (flags == 0) {
            EXPECT_EQ(counts[G729_SPEECH_FRAME_BYTES], static_cast<int>(stream.lengths.size()));
        } else {
            EXPECT_GT(counts[G729_SID_FRAME_BYTES], 0);
            EXPECT_GT(counts[0], 100) << "the quiet stretch should mostly go unsent";
            EXPECT_GT(counts[G729_SPEECH_FRAME_BYTES], 150) << "the speech is still sent";
        }
    }
}

// After reset, a used state is byte for byte a fresh one with the same flags, so the stream that
// follows codes exactly as it would from the start.
TEST(Streams, ResetIsAFreshInit)
{
    const samples x = speech_then_quiet();
    for (unsigned flags : {0u, G729_DTX}) {
        SCOPED_TRACE(flags);
        encoder_memory used_encoder(flags);
        decoder_memory used_decoder;
        const coded_stream first = code_all(used_encoder.get(), used_decoder.get(), x);
        std::int16_t out[G729_FRAME_SAMPLES];
        ASSERT_EQ(g729_decode_missing(used_decoder.get(), out), G729_FRAME_SAMPLES);

        ASSERT_EQ(g729_encoder_reset(used_encoder.get()), G729_OK);
        ASSERT_EQ(g729_decoder_reset(used_decoder.get()), G729_OK);
        encoder_memory fresh_encoder(flags);
        decoder_memory fresh_decoder;
        EXPECT_EQ(used_encoder.bytes(), fresh_encoder.bytes());
        EXPECT_EQ(used_decoder.bytes(), fresh_decoder.bytes());

        const coded_stream again = code_all(used_encoder.get(), used_decoder.get(), x);
        EXPECT_EQ(again.bytes, first.bytes);
        EXPECT_EQ(again.decoded, first.decoded);
    }
}

// A state holds no pointers: a byte copy taken mid-stream goes on exactly as the original.
TEST(Streams, ByteCopyOfAStateContinuesTheStream)
{
    const samples x = speech_then_quiet();
    const std::size_t half = x.size() / G729_FRAME_SAMPLES / 2 * G729_FRAME_SAMPLES;
    encoder_memory encoder(G729_DTX);
    decoder_memory decoder;
    const coded_stream head = code_all(encoder.get(), decoder.get(), samples(x.begin(), x.begin() + half));
    ASSERT_FALSE(head.lengths.empty());
    encoder_memory encoder_copy(0);
    decoder_memory decoder_copy;
    std::memcpy(encoder_copy.memory, encoder.memory, encoder.size);
    std::memcpy(decoder_copy.memory, decoder.memory, decoder.size);

    const samples tail(x.begin() + static_cast<std::ptrdiff_t>(half), x.end());
    const coded_stream original = code_all(encoder.get(), decoder.get(), tail);
    const coded_stream copied = code_all(encoder_copy.get(), decoder_copy.get(), tail);
    EXPECT_EQ(copied.lengths, original.lengths);
    EXPECT_EQ(copied.bytes, original.bytes);
    EXPECT_EQ(copied.decoded, original.decoded);
}

// Two streams interleaved frame by frame code exactly as each does alone: no state is shared.
TEST(Streams, InterleavedStatesAreIndependent)
{
    const samples a = g729_test::load_speech("hts1a.raw");
    const samples b = g729_test::load_speech("hts2a.raw");
    const unsigned flags_a = 0;
    const unsigned flags_b = G729_DTX;
    coded_stream alone_a;
    coded_stream alone_b;
    {
        encoder_memory encoder(flags_a);
        decoder_memory decoder;
        alone_a = code_all(encoder.get(), decoder.get(), a);
    }
    {
        encoder_memory encoder(flags_b);
        decoder_memory decoder;
        alone_b = code_all(encoder.get(), decoder.get(), b);
    }
    encoder_memory encoder_a(flags_a);
    encoder_memory encoder_b(flags_b);
    decoder_memory decoder_a;
    decoder_memory decoder_b;
    coded_stream mixed_a;
    coded_stream mixed_b;
    for (std::size_t start = 0; start + G729_FRAME_SAMPLES <= std::max(a.size(), b.size());
         start += G729_FRAME_SAMPLES) {
        if (start + G729_FRAME_SAMPLES <= a.size()) code_frame(encoder_a.get(), decoder_a.get(), &a[start], mixed_a);
        if (start + G729_FRAME_SAMPLES <= b.size()) code_frame(encoder_b.get(), decoder_b.get(), &b[start], mixed_b);
    }
    EXPECT_EQ(mixed_a.bytes, alone_a.bytes);
    EXPECT_EQ(mixed_a.decoded, alone_a.decoded);
    EXPECT_EQ(mixed_b.bytes, alone_b.bytes);
    EXPECT_EQ(mixed_b.decoded, alone_b.decoded);
}

// The allocating convenience gives the same coder as init in one's own memory; under LeakSanitizer
// destroy must free all of it.
TEST(Streams, CreatedStatesCodeAsInitialisedOnesAndAreFreed)
{
    const samples x = speech_then_quiet();
    for (unsigned flags : {0u, G729_DTX}) {
        SCOPED_TRACE(flags);
        int encoder_error = 1;
        int decoder_error = 1;
        g729_encoder* encoder = g729_encoder_create(flags, &encoder_error);
        g729_decoder* decoder = g729_decoder_create(0, &decoder_error);
        ASSERT_NE(encoder, nullptr);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(encoder_error, G729_OK);
        EXPECT_EQ(decoder_error, G729_OK);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(encoder) % G729_ALIGNMENT, 0u);
        const coded_stream created = code_all(encoder, decoder, x);
        g729_encoder_destroy(encoder);
        g729_decoder_destroy(decoder);

        encoder_memory own_encoder(flags);
        decoder_memory own_decoder;
        const coded_stream initialised = code_all(own_encoder.get(), own_decoder.get(), x);
        EXPECT_EQ(created.bytes, initialised.bytes);
        EXPECT_EQ(created.decoded, initialised.decoded);
    }
}

TEST(Payloads, FrameCountIsWholeFramesAndOneFinalSid)
{
    const unsigned char bytes[32] = {};
    struct count {
        std::size_t length;
        int expected;
    };
    const std::size_t most_frames = static_cast<std::size_t>(INT_MAX / G729_FRAME_SAMPLES);
    const count counts[] = {
        {0, 0},
        {2, 1},
        {10, 1},
        {12, 2},
        {20, 2},
        {22, 3},
        {30, 3},
        {1, G729_BAD_LENGTH},
        {3, G729_BAD_LENGTH},
        {4, G729_BAD_LENGTH},
        {9, G729_BAD_LENGTH},
        {11, G729_BAD_LENGTH},
        {13, G729_BAD_LENGTH},
        {19, G729_BAD_LENGTH},
        {21, G729_BAD_LENGTH},
        // As many samples as an int holds, then one frame more: the count must never wrap.
        {most_frames * G729_SPEECH_FRAME_BYTES, static_cast<int>(most_frames)},
        {(most_frames - 1) * G729_SPEECH_FRAME_BYTES + G729_SID_FRAME_BYTES, static_cast<int>(most_frames)},
        {most_frames * G729_SPEECH_FRAME_BYTES + G729_SID_FRAME_BYTES, G729_BAD_LENGTH},
        {(most_frames + 1) * G729_SPEECH_FRAME_BYTES, G729_BAD_LENGTH},
        {static_cast<std::size_t>(-1), G729_BAD_LENGTH},
        {static_cast<std::size_t>(-8), G729_BAD_LENGTH},  // a remainder of 0 when divided by 10
    };
    for (const count& c : counts) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(g729_payload_frames(bytes, c.length), c.expected);
    }
    EXPECT_EQ(g729_payload_frames(nullptr, 0), 0) << "an empty payload needs no bytes";
}

// RTP-like packets of a DTX stream: up to `per_packet` frames, a SID closing its packet, nothing sent
// in silence. Each packet is the frames' bytes back to back.
std::vector<std::vector<unsigned char>> packets_of(const coded_stream& stream, int per_packet)
{
    std::vector<std::vector<unsigned char>> packets;
    std::vector<unsigned char> packet;
    int in_packet = 0;
    std::size_t offset = 0;
    for (int length : stream.lengths) {
        if (length == 0) continue;
        packet.insert(packet.end(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      stream.bytes.begin() + static_cast<std::ptrdiff_t>(offset) + length);
        offset += static_cast<std::size_t>(length);
        if (++in_packet == per_packet || length == G729_SID_FRAME_BYTES) {
            packets.push_back(packet);
            packet.clear();
            in_packet = 0;
        }
    }
    if (!packet.empty()) packets.push_back(packet);
    return packets;
}

// A payload decodes to exactly the samples, and leaves exactly the state, of its frames decoded one by
// one; an empty payload decodes to nothing and changes nothing.
TEST(Payloads, PayloadDecodesAsItsFramesOneByOne)
{
    for (unsigned flags : {0u, G729_DTX}) {
        for (int per_packet : {1, 2, 3, 7}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + ", frames per packet " + std::to_string(per_packet));
            encoder_memory encoder(flags);
            decoder_memory unused;
            const coded_stream stream = code_all(encoder.get(), unused.get(), speech_then_quiet());
            decoder_memory by_payload;
            decoder_memory by_frame;
            samples from_payloads;
            samples from_frames;
            for (const std::vector<unsigned char>& packet : packets_of(stream, per_packet)) {
                const int frames = g729_payload_frames(packet.data(), packet.size());
                ASSERT_GT(frames, 0);
                samples out(static_cast<std::size_t>(frames) * G729_FRAME_SAMPLES + 5, 0x5a5a);
                ASSERT_EQ(g729_decode_payload(by_payload.get(), packet.data(), packet.size(), out.data(), out.size()),
                          frames * G729_FRAME_SAMPLES);
                EXPECT_EQ(out.back(), 0x5a5a) << "written past the payload's samples";
                from_payloads.insert(from_payloads.end(), out.begin(), out.end() - 5);
                for (std::size_t offset = 0; offset < packet.size(); offset += G729_SPEECH_FRAME_BYTES) {
                    const int length = static_cast<int>(std::min<std::size_t>(packet.size() - offset, 10));
                    std::int16_t pcm[G729_FRAME_SAMPLES];
                    ASSERT_EQ(g729_decode(by_frame.get(), &packet[offset], length, pcm), G729_FRAME_SAMPLES);
                    from_frames.insert(from_frames.end(), pcm, pcm + G729_FRAME_SAMPLES);
                }
                ASSERT_EQ(by_payload.bytes(), by_frame.bytes());
            }
            EXPECT_EQ(from_payloads, from_frames);

            const std::vector<unsigned char> before = by_payload.bytes();
            std::int16_t untouched = 0x5a5a;
            EXPECT_EQ(g729_decode_payload(by_payload.get(), nullptr, 0, &untouched, 0), 0);
            EXPECT_EQ(untouched, 0x5a5a);
            EXPECT_EQ(by_payload.bytes(), before);
        }
    }
}

// The pinned decoder digest of the frame-by-frame calls holds through payloads of three frames; the DTX
// stream's payloads (224 speech frames, 18 SIDs, 58 frames not sent and so not decoded) are pinned too.
TEST(Payloads, PayloadsGiveThePinnedOutput)
{
    struct pinned {
        unsigned flags;
        const char* digest;
    };
    for (const pinned& p : {pinned{0u, "3035225947658b74"}, pinned{G729_DTX, "8b1a03ad8d173281"}}) {
        SCOPED_TRACE(p.flags);
        encoder_memory encoder(p.flags);
        decoder_memory unused;
        const coded_stream stream = code_all(encoder.get(), unused.get(), g729_test::load_speech("hts1a.raw"));
        decoder_memory decoder;
        samples decoded;
        for (const std::vector<unsigned char>& packet : packets_of(stream, 3)) {
            samples out(packet.size() / 2 * G729_FRAME_SAMPLES);
            const int written =
                g729_decode_payload(decoder.get(), packet.data(), packet.size(), out.data(), out.size());
            ASSERT_GT(written, 0);
            decoded.insert(decoded.end(), out.begin(), out.begin() + written);
        }
        EXPECT_EQ(g729_test::digest(decoded.data(), decoded.size() * sizeof(std::int16_t)), p.digest);
    }
}

// The lookahead the header names is the lag at which the decoded speech best matches the input.
TEST(Streams, DecodedSpeechLagsTheInputByTheLookahead)
{
    const samples x = g729_test::load_speech("hts1a.raw");
    encoder_memory encoder(0);
    decoder_memory decoder;
    const coded_stream stream = code_all(encoder.get(), decoder.get(), x);
    int best_lag = -1;
    double best = -1e300;
    for (int lag = 0; lag <= 2 * G729_FRAME_SAMPLES; ++lag) {
        double sum = 0.0;
        for (std::size_t n = static_cast<std::size_t>(lag); n < stream.decoded.size(); ++n) {
            sum += static_cast<double>(x[n - static_cast<std::size_t>(lag)]) * stream.decoded[n];
        }
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    EXPECT_EQ(best_lag, G729_LOOKAHEAD_SAMPLES);
}

TEST(Streams, VersionStringIsTheHeadersVersion)
{
    const std::string expected = std::to_string(G729_VERSION_MAJOR) + "." + std::to_string(G729_VERSION_MINOR) + "." +
                                 std::to_string(G729_VERSION_PATCH);
    EXPECT_EQ(expected, G729_VERSION_STRING);
    EXPECT_EQ(expected, g729_version_string());
}

}  // namespace
