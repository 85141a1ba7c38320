// The two translators of codec_trelwa through the module file: records, sample frames, buffers, messages and
// frames from the host that cannot be trusted.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"
#include "host/host_layer.h"
#include "support/test_support.h"
#include "tests/host/frame_checks.h"
#include "tests/host/trelwa_fixture.h"

namespace {

using trelwa_test::encoder_private;
using trelwa_test::expect_one_error;
using trelwa_test::LoadedModule;
using trelwa_test::make_instance;

const std::uint8_t g729_sample_bytes[50] = {
    0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e, 0x0f, 0xb6, 0x73, 0xb9, 0x33, 0x62, 0xb8,
    0x2b, 0x1a, 0x57, 0x31, 0xf8, 0x37, 0xc4, 0xe0, 0x5a, 0xf0, 0x8c, 0x8d, 0x50, 0xa3, 0xb7, 0xc1, 0x9d,
    0xb5, 0x60, 0x70, 0x36, 0x39, 0x1e, 0x09, 0x4c, 0x2f, 0xc2, 0xa7, 0xb7, 0xee, 0x37, 0x18, 0x52,
};

// The codec library driven directly, as the translators should drive the module's copy of it.
std::vector<std::uint8_t> reference_encode(const std::int16_t* samples, int count)
{
    g729::encoder_state state;
    g729::encoder_init(state, 0);
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b + 80 <= count; b += 80) {
        std::uint8_t frame[10];
        (void)g729::encode_frame(state, samples + b, frame);
        bytes.insert(bytes.end(), frame, frame + 10);
    }
    return bytes;
}

std::vector<std::int16_t> reference_decode(const std::vector<std::vector<std::uint8_t>>& frames)
{
    g729::decoder_state state;
    g729::decoder_init(state);
    std::vector<std::int16_t> samples;
    for (const auto& frame : frames) {
        std::int16_t out[80];
        EXPECT_EQ(g729::decode_frame(state, out, frame.data(), static_cast<int>(frame.size())), 0);
        samples.insert(samples.end(), out, out + 80);
    }
    return samples;
}

std::vector<std::int16_t> decoded(velhost::Instance& decoder)
{
    const auto* out = reinterpret_cast<const std::int16_t*>(decoder.pvt().outbuf);
    return std::vector<std::int16_t>(out, out + decoder.pvt().samples);
}

std::vector<std::int16_t> speech(int count, int offset = 0)
{
    const std::vector<std::int16_t> all = g729_test::load_speech("hts1a.raw");
    return std::vector<std::int16_t>(all.begin() + offset, all.begin() + offset + count);
}

// ---- records and sample frames ---------------------------------------------------------------------

TEST_F(LoadedModule, TranslatorRecordsDescribeBothDirections)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        std::size_t private_size;
        bool has_frameout;
    } cases[] = {
        {"lintog729", "slin", "g729", sizeof(encoder_private), true},
        {"g729tolin", "g729", "slin", sizeof(g729::decoder_state), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vel_translator* t = velhost::find_translator(c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, c.name);
        EXPECT_STREQ(t->src_codec.name, c.from);
        EXPECT_STREQ(t->dst_codec.name, c.to);
        for (const vel_codec_desc& codec : {t->src_codec, t->dst_codec}) {
            EXPECT_EQ(codec.media_type, VEL_MEDIA_AUDIO);
            EXPECT_EQ(codec.sample_rate, 8000);
        }
        EXPECT_STREQ(t->format, c.to);
        EXPECT_NE(t->newpvt, nullptr);
        EXPECT_NE(t->framein, nullptr);
        EXPECT_EQ(t->frameout != nullptr, c.has_frameout);
        EXPECT_EQ(t->destroy, nullptr);
        EXPECT_NE(t->sample, nullptr);
        EXPECT_EQ(t->buffer_samples, 8000);
        EXPECT_EQ(t->buf_size, 16000);
        EXPECT_EQ(t->desc_size, c.private_size);
    }
}

TEST_F(LoadedModule, SampleFramesFollowTheHostsFormatObjects)
{
    const vel_translator* encoder = velhost::find_translator("lintog729");
    const vel_translator* decoder = velhost::find_translator("g729tolin");
    ASSERT_TRUE(encoder && decoder);

    vel_frame* slin = encoder->sample();
    ASSERT_TRUE(velhost_test::is_voice_frame(slin, {vel_format_slin, 480, 240, "lintog729_sample"}));

    vel_frame* g729 = decoder->sample();
    ASSERT_TRUE(velhost_test::is_voice_frame(g729, {vel_format_g729, 50, 400, "g729tolin_sample"}));
    EXPECT_EQ(std::memcmp(g729->data, g729_sample_bytes, 50), 0);

    // The format objects are read afresh on every request.
    vel_format* const slin_before = vel_format_slin;
    vel_format replacement{"slin", VEL_MEDIA_AUDIO, 8000};
    vel_format_slin = &replacement;
    EXPECT_EQ(encoder->sample(), slin) << "always the same static frame";
    EXPECT_EQ(slin->format, &replacement);
    vel_format_slin = slin_before;
    EXPECT_EQ(encoder->sample()->format, slin_before);
}

TEST_F(LoadedModule, SampleFramesCodeLikeAnyOtherFrame)
{
    auto decoder = make_instance("g729tolin");
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->feed(*velhost::find_translator("g729tolin")->sample()), 0);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int f = 0; f < 5; ++f) frames.emplace_back(g729_sample_bytes + 10 * f, g729_sample_bytes + 10 * f + 10);
    EXPECT_EQ(decoded(*decoder), reference_decode(frames));
    const vel_frame* out = decoder->collect();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->samples, 400);
    EXPECT_EQ(out->datalen, 800);
    EXPECT_EQ(out->format, vel_format_slin);

    // The slin sample is speech, not silence, and codes to three frames.
    const vel_frame* slin = velhost::find_translator("lintog729")->sample();
    const auto* pcm = static_cast<const std::int16_t*>(slin->data);
    double energy = 0.0;
    for (int i = 0; i < 240; ++i) energy += static_cast<double>(pcm[i]) * pcm[i];
    EXPECT_GT(std::sqrt(energy / 240), 500.0);
    auto encoder = make_instance("lintog729");
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->feed(*slin), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(encoder->collect_into(bytes), 1);
    EXPECT_EQ(bytes, reference_encode(pcm, 240));
}

// ---- encoder buffer ----------------------------------------------------------------------------------

TEST_F(LoadedModule, EncoderBuffersUpToEightThousandSamplesAndRefusesWholeFrames)
{
    const std::vector<std::int16_t> pcm = speech(8002);
    auto encoder = make_instance("lintog729");
    ASSERT_TRUE(encoder);
    const auto& area = *static_cast<const encoder_private*>(encoder->pvt().pvt);

    ASSERT_EQ(encoder->feed_samples(pcm.data(), 7999), 0);
    EXPECT_EQ(encoder->feed_samples(pcm.data() + 7999, 2), -1) << "a frame is never taken in part";
    expect_one_error(logs, "Out of buffer space\n", "lintog729_framein");
    EXPECT_EQ(encoder->pvt().samples, 7999);
    EXPECT_EQ(area.input[7999], 0);

    ASSERT_EQ(encoder->feed_samples(pcm.data() + 7999, 1), 0);
    EXPECT_EQ(encoder->pvt().samples, 8000);
    logs.clear();
    EXPECT_EQ(encoder->feed_samples(pcm.data() + 8000, 1), -1);
    expect_one_error(logs, "Out of buffer space\n", "lintog729_framein");
    EXPECT_EQ(encoder->pvt().samples, 8000);
    EXPECT_EQ(encoder->pvt().datalen, 0) << "the encoder's input never touches the data length";
    EXPECT_EQ(std::memcmp(area.input, pcm.data(), 2 * 8000), 0);

    // A full buffer codes to 100 frames in one outgoing frame.
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(encoder->collect_into(bytes), 1);
    EXPECT_EQ(bytes, reference_encode(pcm.data(), 8000));
    EXPECT_EQ(encoder->pvt().samples, 0);
}

// The buffer's limit counts what is waiting in it: samples left over from the last output shrink the largest frame
// the next call takes, to exactly 8000 less the leftovers, and the frame one sample larger is refused whole.
TEST_F(LoadedModule, EncoderLimitCountsTheSamplesLeftFromTheLastCall)
{
    const std::vector<std::int16_t> pcm = speech(80 + 79 + 8001);
    for (const int leftover : {0, 1, 40, 79}) {
        SCOPED_TRACE(leftover);
        logs.clear();
        auto encoder = make_instance("lintog729");
        ASSERT_TRUE(encoder);
        const auto& area = *static_cast<const encoder_private*>(encoder->pvt().pvt);
        // One block and the leftovers, then the block goes out and the leftovers stay.
        ASSERT_EQ(encoder->feed_samples(pcm.data(), 80 + leftover), 0);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(encoder->collect_into(bytes), 1);
        ASSERT_EQ(encoder->pvt().samples, leftover);
        const int largest = 8000 - leftover;
        const std::int16_t* next = pcm.data() + 80 + leftover;

        const std::vector<std::int16_t> input_before(area.input, area.input + 8000);
        EXPECT_EQ(encoder->feed_samples(next, largest + 1), -1);
        expect_one_error(logs, "Out of buffer space\n", "lintog729_framein");
        EXPECT_EQ(encoder->pvt().samples, leftover);
        EXPECT_EQ(std::memcmp(area.input, input_before.data(), 2 * 8000), 0)
            << "nothing of the refused frame was copied";

        logs.clear();
        ASSERT_EQ(encoder->feed_samples(next, largest), 0);
        EXPECT_TRUE(trelwa_test::module_lines(logs, 3).empty());
        EXPECT_EQ(encoder->pvt().samples, 8000);
        EXPECT_EQ(encoder->collect_into(bytes), 1);
        EXPECT_EQ(bytes, reference_encode(pcm.data(), 80 + 8000 + leftover));
        EXPECT_EQ(encoder->pvt().samples, 0);
    }
}

TEST_F(LoadedModule, EncoderCodesWholeBlocksAndKeepsTheRest)
{
    struct Case {
        int buffered;
        int frame_bytes;  // 0: no frame
    } cases[] = {{79, 0}, {80, 10}, {250, 30}, {159, 10}, {160, 20}};
    const std::vector<std::int16_t> pcm = speech(250, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffered);
        auto encoder = make_instance("lintog729");
        ASSERT_TRUE(encoder);
        ASSERT_EQ(encoder->feed_samples(pcm.data(), c.buffered), 0);
        const vel_frame* frame = encoder->collect();
        const int left = c.buffered % 80;
        if (c.frame_bytes == 0) {
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(encoder->pvt().samples, c.buffered);
            continue;
        }
        ASSERT_TRUE(velhost_test::is_voice_frame(frame, {vel_format_g729, c.frame_bytes, 8 * c.frame_bytes, nullptr}));
        EXPECT_EQ(frame->data, encoder->pvt().outbuf);
        const auto* bytes = static_cast<const std::uint8_t*>(frame->data);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + frame->datalen), reference_encode(pcm.data(), c.buffered));
        EXPECT_EQ(encoder->pvt().samples, left);
        const auto& area = *static_cast<const encoder_private*>(encoder->pvt().pvt);
        EXPECT_EQ(std::memcmp(area.input, pcm.data() + c.buffered - left, 2 * static_cast<std::size_t>(left)), 0)
            << "the leftover samples move to the front";
        EXPECT_EQ(encoder->collect(), nullptr);
    }
}

TEST_F(LoadedModule, EncoderStreamDoesNotDependOnHowInputIsCut)
{
    const std::vector<std::int16_t> pcm = speech(4000, 800);
    auto encoder = make_instance("lintog729");
    ASSERT_TRUE(encoder);
    std::vector<std::uint8_t> bytes;
    int fed = 0;
    for (int step = 1; fed < 4000; ++step) {
        const int n = std::min(4000 - fed, (step * 37) % 211);
        ASSERT_EQ(encoder->feed_samples(pcm.data() + fed, n), 0);
        fed += n;
        encoder->collect_into(bytes);
    }
    EXPECT_EQ(bytes, reference_encode(pcm.data(), 4000));
}

// ---- decoder payloads --------------------------------------------------------------------------------

std::vector<std::uint8_t> speech_frames(int count)
{
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < count; ++f)
        bytes.insert(bytes.end(), g729_sample_bytes + 10 * (f % 5), g729_sample_bytes + 10 * (f % 5) + 10);
    return bytes;
}

const std::uint8_t sid_bytes[2] = {0x5a, 0x3c};

TEST_F(LoadedModule, DecoderCutsPayloadsIntoSpeechAndSidFrames)
{
    struct Case {
        int speech;  // 10-byte frames first
        bool sid;    // then one 2-byte frame
        int samples;
    } cases[] = {{1, false, 80}, {2, false, 160}, {0, true, 80}, {1, true, 160}, {2, true, 240}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> payload = speech_frames(c.speech);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int f = 0; f < c.speech; ++f) frames.emplace_back(payload.begin() + 10 * f, payload.begin() + 10 * f + 10);
        if (c.sid) {
            payload.insert(payload.end(), sid_bytes, sid_bytes + 2);
            frames.emplace_back(sid_bytes, sid_bytes + 2);
        }
        SCOPED_TRACE(payload.size());
        auto decoder = make_instance("g729tolin");
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->feed_bytes(payload.data(), static_cast<int>(payload.size())), 0);
        EXPECT_EQ(decoder->pvt().samples, c.samples);
        EXPECT_EQ(decoder->pvt().datalen, 2 * c.samples);
        EXPECT_EQ(decoded(*decoder), reference_decode(frames));
    }
    EXPECT_TRUE(trelwa_test::module_lines(logs, 3).empty());
}

TEST_F(LoadedModule, DecoderRefusesARemainderThatIsNoFrameAfterDecodingWhatFits)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        int decoded_samples;
        const char* message;
    } cases[] = {
        {"two SID frames", {0x5a, 0x3c, 0x5a, 0x3c}, 0, "Invalid data (4 bytes at the end)\n"},
        {"speech and 4 bytes", speech_frames(1), 80, "Invalid data (4 bytes at the end)\n"},
        {"speech and 1 byte", speech_frames(1), 80, "Invalid data (1 bytes at the end)\n"},
        {"one byte", {0x11}, 0, "Invalid data (1 bytes at the end)\n"},
    };
    cases[1].payload.insert(cases[1].payload.end(), {1, 2, 3, 4});
    cases[2].payload.push_back(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        auto decoder = make_instance("g729tolin");
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->feed_bytes(c.payload.data(), static_cast<int>(c.payload.size())), -1);
        expect_one_error(logs, c.message, "g729tolin_framein");
        EXPECT_EQ(decoder->pvt().samples, c.decoded_samples);
        EXPECT_EQ(decoder->pvt().datalen, 2 * c.decoded_samples);
        // What was decoded before the refusal stays and goes out as audio; the bad remainder is dropped.
        const std::vector<std::vector<std::uint8_t>> whole(static_cast<std::size_t>(c.decoded_samples / 80),
                                                           {g729_sample_bytes, g729_sample_bytes + 10});
        EXPECT_EQ(decoded(*decoder), reference_decode(whole));
        const vel_frame* out = decoder->collect();
        if (c.decoded_samples == 0) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->samples, c.decoded_samples);
        }
    }
}

TEST_F(LoadedModule, DecoderFillsItsBufferToEightThousandSamples)
{
    auto decoder = make_instance("g729tolin");
    ASSERT_TRUE(decoder);
    const std::vector<std::uint8_t> frames = speech_frames(100);
    ASSERT_EQ(decoder->feed_bytes(frames.data(), 990), 0);
    EXPECT_EQ(decoder->pvt().samples, 7920);

    // At 7920 one more frame still fits; the one after it does not, and the rest of that payload is dropped.
    EXPECT_EQ(decoder->feed_bytes(frames.data() + 990 - 10, 20), -1);
    expect_one_error(logs, "Out of buffer space\n", "g729tolin_framein");
    EXPECT_EQ(decoder->pvt().samples, 8000);
    EXPECT_EQ(decoder->pvt().datalen, 16000);

    logs.clear();
    EXPECT_EQ(decoder->feed_bytes(sid_bytes, 2), -1);
    expect_one_error(logs, "Out of buffer space\n", "g729tolin_framein");
    EXPECT_EQ(decoder->pvt().samples, 8000);

    const vel_frame* out = decoder->collect();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->samples, 8000);
    EXPECT_EQ(out->datalen, 16000);
    EXPECT_EQ(decoder->pvt().samples, 0);
    EXPECT_EQ(decoder->pvt().datalen, 0);
    EXPECT_EQ(decoder->feed_bytes(frames.data(), 10), 0) << "emptied, the buffer takes frames again";
}

// ---- frames the host should never send ---------------------------------------------------------------

TEST_F(LoadedModule, MalformedHostFramesAreRefusedAndChangeNothing)
{
    const std::vector<std::int16_t> pcm = speech(100);
    const std::vector<std::uint8_t> frames = speech_frames(1);
    struct Case {
        const char* what;
        int samples;
        int datalen;
        bool data;
        const char* message;  // null: the invalid-frame message
        bool encoder_only;    // the decoder counts bytes, not samples
    } cases[] = {
        {"negative sample count", -1, 0, true, nullptr, false},
        {"very negative sample count", INT_MIN, 20, true, nullptr, false},
        {"negative data length", 80, -10, true, nullptr, false},
        {"no data behind a sample count", 80, 0, false, nullptr, false},
        {"no data behind a data length", 0, 10, false, nullptr, false},
        // Sample counts the data cannot hold: the copy would read past the host's buffer.
        {"4000 samples in 10 bytes", 4000, 10, true, nullptr, true},
        {"samples in no bytes", 80, 0, true, nullptr, true},
        {"one sample more than the bytes hold", 51, 100, true, nullptr, true},
        {"an odd byte count one short", 50, 99, true, nullptr, true},
        {"huge sample count in a few bytes", INT_MAX, 20, true, nullptr, true},
        {"huge sample count the data could hold", INT_MAX / 2, INT_MAX - 1, true, "Out of buffer space\n", true},
    };
    for (const char* name : {"lintog729", "g729tolin"}) {
        const bool encoding = std::string(name) == "lintog729";
        auto instance = make_instance(name);
        ASSERT_TRUE(instance);
        vel_trans_pvt& pvt = instance->pvt();
        // Something buffered already, so that "nothing changes" means something.
        ASSERT_EQ(encoding ? instance->feed_samples(pcm.data(), 100) : instance->feed_bytes(frames.data(), 10), 0);
        const std::size_t area_size = pvt.t->desc_size;
        const std::vector<unsigned char> area_before(static_cast<unsigned char*>(pvt.pvt),
                                                     static_cast<unsigned char*>(pvt.pvt) + area_size);
        const std::vector<unsigned char> out_before(pvt.outbuf, pvt.outbuf + pvt.t->buf_size);
        const int samples_before = pvt.samples;
        const int datalen_before = pvt.datalen;
        const std::string function = std::string(name) + "_framein";

        for (const Case& c : cases) {
            if (c.encoder_only && !encoding) continue;
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            logs.clear();
            vel_frame frame{
                VEL_FRAME_VOICE, encoding ? vel_format_slin : vel_format_g729,
                c.datalen,       c.samples,
                "test",          c.data ? (encoding ? static_cast<const void*>(pcm.data()) : frames.data()) : nullptr};
            EXPECT_EQ(instance->feed(frame), -1);
            const auto errors = trelwa_test::module_lines(logs, 3);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].function, function);
            if (c.message != nullptr) {
                EXPECT_EQ(errors[0].message, c.message);
            } else {
                EXPECT_EQ(errors[0].message.rfind("Invalid frame (", 0), 0u) << errors[0].message;
            }
        }
        logs.clear();
        EXPECT_EQ(pvt.t->framein(&pvt, nullptr), -1) << "no frame at all";
        EXPECT_EQ(trelwa_test::module_lines(logs, 3).size(), 1u);

        EXPECT_EQ(pvt.samples, samples_before);
        EXPECT_EQ(pvt.datalen, datalen_before);
        EXPECT_EQ(std::memcmp(pvt.pvt, area_before.data(), area_size), 0);
        EXPECT_EQ(std::memcmp(pvt.outbuf, out_before.data(), out_before.size()), 0);
    }
}

TEST_F(LoadedModule, EmptyFramesAreHarmless)
{
    for (const char* name : {"lintog729", "g729tolin"}) {
        SCOPED_TRACE(name);
        auto instance = make_instance(name);
        ASSERT_TRUE(instance);
        const vel_frame empty{VEL_FRAME_VOICE, vel_format_slin, 0, 0, "test", nullptr};
        EXPECT_EQ(instance->feed(empty), 0);
        EXPECT_EQ(instance->pvt().samples, 0);
        EXPECT_EQ(instance->collect(), nullptr);
    }
    EXPECT_TRUE(trelwa_test::module_lines(logs, 3).empty());
}

}  // namespace
