// Every refusal of the C interface: the code it returns, and that it changed nothing, neither the state
// nor the caller's buffers. Through g729/g729.h alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "g729/g729.h"
#include "support/test_support.h"

namespace {

// Caller-owned memory, as a server would give it: malloc'd, of exactly the size asked for.
struct owned_memory {
    // Takes exactly the length asked for, with no rounding up, so that a memory checker such as
    // AddressSanitizer can see an access even one byte past the end.
    explicit owned_memory(std::size_t length) : size(length), bytes(static_cast<unsigned char*>(std::malloc(length))) {}
    ~owned_memory()
    {
        std::free(bytes);
    }
    // The destructor frees bytes, so a copied object would free the same block a second time.
    owned_memory(const owned_memory&) = delete;
    owned_memory& operator=(const owned_memory&) = delete;
    // Copies the whole block by value, so a snapshot taken before a call stays as it was and can
    // be compared byte for byte with one taken after it.
    std::vector<unsigned char> snapshot() const
    {
        return std::vector<unsigned char>(bytes, bytes + size);
    }
    std::size_t size;
    unsigned char* bytes;
};

// An encoder and a decoder that have run a second of speech, so that "unchanged" means something.
struct used_states {
    used_states() : encoder_memory(g729_encoder_get_size()), decoder_memory(g729_decoder_get_size())
    {
        // DTX is on so that the run can produce frames of every kind, unsent ones included. The
        // checks here are EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in
        // a constructor.
        EXPECT_EQ(g729_encoder_init(encoder_memory.bytes, encoder_memory.size, G729_DTX), G729_OK);
        EXPECT_EQ(g729_decoder_init(decoder_memory.bytes, decoder_memory.size, 0), G729_OK);
        encoder = reinterpret_cast<g729_encoder*>(encoder_memory.bytes);
        decoder = reinterpret_cast<g729_decoder*>(decoder_memory.bytes);
        const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
        // Steps through whole frames of 80 samples: start goes from 0 to 7920, which is 100
        // frames. The first condition keeps a shorter recording from being read past its end and
        // drops a partial last frame.
        for (std::size_t start = 0; start + G729_FRAME_SAMPLES <= speech.size() && start < 8000;
             start += G729_FRAME_SAMPLES) {
            unsigned char bytes[G729_MAX_FRAME_BYTES];
            std::int16_t pcm[G729_FRAME_SAMPLES];
            const int length = g729_encode(encoder, &speech[start], bytes, sizeof bytes);
            EXPECT_GE(length, 0);
            // A length of 0 means that DTX sent nothing. g729_decode refuses a length of 0, so
            // such a frame goes through g729_decode_missing, which still has to yield a full frame
            // of samples and moves the decoder on.
            EXPECT_EQ(length == 0 ? g729_decode_missing(decoder, pcm) : g729_decode(decoder, bytes, length, pcm),
                      G729_FRAME_SAMPLES);
        }
    }
    owned_memory encoder_memory;
    owned_memory decoder_memory;
    // Typed views into the two blocks above, not owners: they are valid only as long as this
    // object lives.
    g729_encoder* encoder = nullptr;
    g729_decoder* decoder = nullptr;
};

// Runs a table of calls that must fail against one used encoder and decoder, and compares both
// states and both output buffers around each call.
TEST(Refusals, EveryErrorPathReturnsItsCodeAndChangesNothing)
{
    used_states states;
    g729_encoder* const encoder = states.encoder;
    g729_decoder* const decoder = states.decoder;
    // The lambdas below capture both buffers by reference as outputs. bytes is one longer than the
    // largest frame, so a write just past a full frame shows too.
    std::int16_t pcm[G729_FRAME_SAMPLES];
    unsigned char bytes[G729_MAX_FRAME_BYTES + 1];

    // The call is wrapped in a std::function so that functions with different signatures fit one
    // table, and so that it runs only in the loop, after the snapshots are taken.
    struct refusal {
        const char* what;
        int expected;
        std::function<int()> call;
    };
    const std::int16_t input[G729_FRAME_SAMPLES] = {1000, -1000, 500};
    // Ten bytes are given and the rest are zero. Some lengths passed with this array, the largest
    // size_t for one, run far past its end, so those calls must be refused on the length alone,
    // before any byte is read.
    const unsigned char frame[G729_MAX_FRAME_BYTES + 1] = {0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e};
    // Also serves as a frame and a SID: a length of 12 takes the first 10 bytes as speech and the
    // next 2 as the SID, which makes two frames and needs 160 samples of room.
    unsigned char two_frames[2 * G729_SPEECH_FRAME_BYTES];
    std::memcpy(two_frames, frame, G729_SPEECH_FRAME_BYTES);
    std::memcpy(two_frames + G729_SPEECH_FRAME_BYTES, frame, G729_SPEECH_FRAME_BYTES);
    // Where a call is wrong in two ways, the expected code pins the order of the checks. A null
    // frame of 0 bytes gives G729_BAD_LENGTH, so the length comes before the frame pointer; 11
    // bytes with no room also gives G729_BAD_LENGTH, so the length comes before the room. Encoding
    // into 2 bytes is refused even with DTX on, where a frame may be that short: the room must
    // always hold a speech frame.
    const refusal refusals[] = {
        {"encode without an encoder", G729_BAD_ARG, [&] { return g729_encode(nullptr, input, bytes, 10); }},
        {"encode without samples", G729_BAD_ARG, [&] { return g729_encode(encoder, nullptr, bytes, 10); }},
        {"encode without an output", G729_BAD_ARG, [&] { return g729_encode(encoder, input, nullptr, 10); }},
        {"encode into 9 bytes", G729_BUFFER_TOO_SMALL, [&] { return g729_encode(encoder, input, bytes, 9); }},
        {"encode into 2 bytes", G729_BUFFER_TOO_SMALL, [&] { return g729_encode(encoder, input, bytes, 2); }},
        {"encode into no room", G729_BUFFER_TOO_SMALL, [&] { return g729_encode(encoder, input, bytes, 0); }},
        {"encode into negative room", G729_BUFFER_TOO_SMALL, [&] { return g729_encode(encoder, input, bytes, -10); }},
        {"reset without an encoder", G729_BAD_ARG, [&] { return g729_encoder_reset(nullptr); }},
        {"decode without a decoder", G729_BAD_ARG, [&] { return g729_decode(nullptr, frame, 10, pcm); }},
        {"decode into no output", G729_BAD_ARG, [&] { return g729_decode(decoder, frame, 10, nullptr); }},
        {"decode a null speech frame", G729_BAD_ARG, [&] { return g729_decode(decoder, nullptr, 10, pcm); }},
        {"decode a null SID frame", G729_BAD_ARG, [&] { return g729_decode(decoder, nullptr, 2, pcm); }},
        {"decode 0 bytes", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, 0, pcm); }},
        {"decode 1 byte", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, 1, pcm); }},
        {"decode 3 bytes", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, 3, pcm); }},
        {"decode 9 bytes", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, 9, pcm); }},
        {"decode 11 bytes", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, 11, pcm); }},
        {"decode 20 bytes (two frames)", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, 20, pcm); }},
        {"decode -10 bytes", G729_BAD_LENGTH, [&] { return g729_decode(decoder, frame, -10, pcm); }},
        {"decode 0 bytes of nothing", G729_BAD_LENGTH, [&] { return g729_decode(decoder, nullptr, 0, pcm); }},
        {"conceal without a decoder", G729_BAD_ARG, [&] { return g729_decode_missing(nullptr, pcm); }},
        {"conceal into no output", G729_BAD_ARG, [&] { return g729_decode_missing(decoder, nullptr); }},
        {"reset without a decoder", G729_BAD_ARG, [&] { return g729_decoder_reset(nullptr); }},
        {"decode a payload without a decoder", G729_BAD_ARG,
         [&] { return g729_decode_payload(nullptr, frame, 10, pcm, G729_FRAME_SAMPLES); }},
        {"decode a payload into no output", G729_BAD_ARG,
         [&] { return g729_decode_payload(decoder, frame, 10, nullptr, G729_FRAME_SAMPLES); }},
        {"decode a null payload of 10 bytes", G729_BAD_ARG,
         [&] { return g729_decode_payload(decoder, nullptr, 10, pcm, G729_FRAME_SAMPLES); }},
        {"decode a payload of 1 byte", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, 1, pcm, G729_FRAME_SAMPLES); }},
        {"decode a payload of 9 bytes", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, 9, pcm, G729_FRAME_SAMPLES); }},
        {"decode a payload of 11 bytes", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, 11, pcm, G729_FRAME_SAMPLES); }},
        {"decode a payload of two SIDs (4 bytes)", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, 4, pcm, G729_FRAME_SAMPLES); }},
        {"decode a payload of a frame and a half", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, 15, pcm, 2 * G729_FRAME_SAMPLES); }},
        {"decode a payload of 11 bytes into too little room", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, 11, pcm, 0); }},
        {"decode a payload of the largest size_t", G729_BAD_LENGTH,
         [&] { return g729_decode_payload(decoder, frame, static_cast<size_t>(-1), pcm, G729_FRAME_SAMPLES); }},
        {"decode a 10-byte payload into 79 samples", G729_BUFFER_TOO_SMALL,
         [&] { return g729_decode_payload(decoder, frame, 10, pcm, G729_FRAME_SAMPLES - 1); }},
        {"decode a SID payload into no room", G729_BUFFER_TOO_SMALL,
         [&] { return g729_decode_payload(decoder, frame, 2, pcm, 0); }},
        {"decode two frames into room for one", G729_BUFFER_TOO_SMALL,
         [&] { return g729_decode_payload(decoder, two_frames, 20, pcm, G729_FRAME_SAMPLES); }},
        {"decode a frame and a SID into room for one", G729_BUFFER_TOO_SMALL,
         [&] { return g729_decode_payload(decoder, two_frames, 12, pcm, G729_FRAME_SAMPLES); }},
        {"count the frames of a null payload of 2 bytes", G729_BAD_ARG,
         [&] { return g729_payload_frames(nullptr, 2); }},
    };
    // The snapshots are taken again for each entry, so a call that did change a state fails in its
    // own entry and not in those after it.
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::vector<unsigned char> encoder_before = states.encoder_memory.snapshot();
        const std::vector<unsigned char> decoder_before = states.decoder_memory.snapshot();
        // Both bytes of a sample get the same value, so each reads as 0x5a5a whatever the byte
        // order.
        std::memset(pcm, 0x5a, sizeof pcm);
        std::memset(bytes, 0xa5, sizeof bytes);
        EXPECT_EQ(r.call(), r.expected);
        EXPECT_EQ(states.encoder_memory.snapshot(), encoder_before);
        EXPECT_EQ(states.decoder_memory.snapshot(), decoder_before);
        // ASSERT stops at the first changed element instead of reporting each one, but it also
        // ends the test, so later entries do not run.
        for (std::int16_t s : pcm) ASSERT_EQ(s, 0x5a5a) << "the output samples were written";
        for (unsigned char b : bytes) ASSERT_EQ(b, 0xa5) << "the output bytes were written";
    }
}

// init refuses memory it cannot use and flags it does not know, and then leaves the memory as it was.
TEST(Refusals, InitRefusesUnusableMemoryAndUnknownFlags)
{
    using init_call = int (*)(void*, size_t, unsigned);
    // Both init functions share one signature, so the same attempts can run against the encoder
    // and the decoder.
    struct side {
        const char* name;
        init_call init;
        std::size_t size;
        unsigned known_flags;
    };
    const side sides[] = {
        {"encoder", g729_encoder_init, g729_encoder_get_size(), G729_DTX},
        {"decoder", g729_decoder_init, g729_decoder_get_size(), 0},
    };
    for (const side& s : sides) {
        // Room for a state at an offset that breaks the alignment, with a margin to see stray writes.
        std::vector<unsigned char> area(s.size + 64);
        // Moves up to the next aligned address. With an alignment of 16, say, an address with
        // remainder 4 moves by 12; one with remainder 0 gives 16, which the outer modulo turns
        // into 0. The 64 spare bytes have to cover this shift and the offsets of 1 and 8 used
        // below.
        unsigned char* aligned =
            area.data() +
            (G729_ALIGNMENT - reinterpret_cast<std::uintptr_t>(area.data()) % G729_ALIGNMENT) % G729_ALIGNMENT;
        struct attempt {
            const char* what;
            void* memory;
            std::size_t size;
            unsigned flags;
            int expected;
        };
        // The lowest bit above the known flags: known flags of 1 give 2. The decoder knows none,
        // and shifting 0 would give 0, which is a valid argument, so it takes bit 0 instead.
        const unsigned unknown_bit = s.known_flags == 0 ? 1u : s.known_flags << 1;
        // Null memory with a size of 0 is wrong twice and must give G729_BAD_ARG, so the pointer
        // is checked before the size.
        const attempt attempts[] = {
            {"no memory", nullptr, s.size, 0, G729_BAD_ARG},
            {"no memory and no size", nullptr, 0, 0, G729_BAD_ARG},
            {"one byte short", aligned, s.size - 1, 0, G729_BUFFER_TOO_SMALL},
            {"no size", aligned, 0, 0, G729_BUFFER_TOO_SMALL},
            {"misaligned by 1", aligned + 1, s.size, 0, G729_BAD_ALIGNMENT},
            {"misaligned by 8", aligned + 8, s.size, 0, G729_BAD_ALIGNMENT},
            {"the first unknown flag", aligned, s.size, unknown_bit, G729_BAD_FLAGS},
            {"the top flag bit", aligned, s.size, 0x80000000u, G729_BAD_FLAGS},
            {"a known flag with an unknown one", aligned, s.size, s.known_flags | 0x100u, G729_BAD_FLAGS},
        };
        for (const attempt& a : attempts) {
            SCOPED_TRACE(std::string(s.name) + ": " + a.what);
            // Fills the margin as well as the state's own bytes, so the check after the call also
            // catches writes before or after the block.
            std::memset(area.data(), 0xc3, area.size());
            EXPECT_EQ(s.init(a.memory, a.size, a.flags), a.expected);
            for (unsigned char b : area) ASSERT_EQ(b, 0xc3) << "init wrote into memory it refused";
        }
        // The same memory with valid arguments is accepted, which shows that the refusals came
        // from the one thing each attempt changed. It comes after the loop because init writes
        // into the area.
        EXPECT_EQ(s.init(aligned, s.size, s.known_flags), G729_OK) << s.name;
    }
}

TEST(Refusals, CreateReportsItsCodeAndGivesNothing)
{
    for (unsigned flags : {2u, 0x80000000u}) {
        // A value that is no result code, so the check below can tell that create really wrote the
        // error.
        int error = 12345;
        EXPECT_EQ(g729_encoder_create(flags, &error), nullptr);
        EXPECT_EQ(error, G729_BAD_FLAGS);
        EXPECT_EQ(g729_encoder_create(flags, nullptr), nullptr) << "the error pointer is optional";
    }
    int error = 12345;
    // Bit 0 is already unknown here, since the decoder takes no flags at all.
    EXPECT_EQ(g729_decoder_create(1u, &error), nullptr);
    EXPECT_EQ(error, G729_BAD_FLAGS);
    EXPECT_EQ(g729_decoder_create(1u, nullptr), nullptr);
    // Destroying null must do nothing, as with free; the test passes by getting past these calls.
    g729_encoder_destroy(nullptr);
    g729_decoder_destroy(nullptr);
}

TEST(Refusals, EveryCodeHasItsOwnMessage)
{
    // Kept by hand: a new code has to be added here to be covered.
    const int codes[] = {G729_OK,        G729_BAD_ARG,       G729_BUFFER_TOO_SMALL, G729_BAD_LENGTH,
                         G729_BAD_FLAGS, G729_BAD_ALIGNMENT, G729_ALLOC_FAIL};
    // The shared text for unknown codes, taken from a far negative value and then compared with a
    // positive one and with the one just below G729_ALLOC_FAIL. A new code placed there would
    // break that last check.
    const std::string unknown = g729_strerror(-1000);
    EXPECT_EQ(unknown, g729_strerror(1));
    EXPECT_EQ(unknown, g729_strerror(G729_ALLOC_FAIL - 1));
    std::vector<std::string> seen;
    for (int code : codes) {
        const char* message = g729_strerror(code);
        // Fatal, because the next lines read through the pointer.
        ASSERT_NE(message, nullptr) << code;
        EXPECT_NE(message[0], '\0') << code;
        EXPECT_NE(message, unknown) << code;
        // Compares text and not addresses, since other is a std::string. Checking against the
        // earlier messages alone is enough to cover every pair once.
        for (const std::string& other : seen) EXPECT_NE(other, message) << code;
        seen.push_back(message);
    }
}

}  // namespace
