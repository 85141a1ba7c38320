/*
 * Checks frame loss, encoding and decoding by counting frames and comparing samples. Synthetic
 * frames are enough for the loss test, since it looks at frame kinds and not at audio. The
 * transcoding tests load recorded speech, pad it to whole frames of 80 samples, encode it to coded
 * frames and decode those back, so frame n always covers samples 80n to 80n+79. That fixed mapping
 * is what lets a test change a frame's kind and then look at the exact stretch of output it
 * affects.
 */
#include "tools/coding/library_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "quality/quality.h"
#include "support/test_support.h"
#include "tools/media/file_types.h"
#include "tools/media/whole_audio.h"

namespace {

using g729::tools::coded_frame;
using g729::tools::frame_kind;

// Every frame starts as speech, so any missing frame counted later was made so by the loss step.
// The fill byte is the index modulo 256, so frame 256 carries the same bytes as frame 0.
std::vector<coded_frame> speech_frames(std::size_t count)
{
    std::vector<coded_frame> frames(count);
    for (std::size_t n = 0; n < count; ++n) {
        frames[n].kind = frame_kind::speech;
        frames[n].bytes.fill(static_cast<std::uint8_t>(n));
    }
    return frames;
}

TEST(Loss, SharesAndSeedsAreReproducible)
{
    struct loss_case {
        double percent;
        std::size_t low;
        std::size_t high;
    };
    // At 5 percent of 10000 frames about 500 are expected, with a standard deviation near 22 for
    // independent losses, so 420 to 580 leaves room of more than three deviations. The ends, 0 and
    // 100 percent, must be exact.
    for (const loss_case& c :
         std::vector<loss_case>{{0.0, 0, 0}, {100.0, 10000, 10000}, {5.0, 420, 580}, {50.0, 4800, 5200}}) {
        std::vector<coded_frame> frames = speech_frames(10000);
        const std::size_t lost = g729::tools::lose_frames(frames, c.percent, 1);
        EXPECT_GE(lost, c.low) << c.percent;
        EXPECT_LE(lost, c.high) << c.percent;
        EXPECT_EQ(lost, g729::tools::count_frames(frames).missing);
    }
    // Three equal inputs, so a difference in the pattern can come only from the seed: a and b
    // share seed 7, c has seed 8.
    std::vector<coded_frame> a = speech_frames(2000);
    std::vector<coded_frame> b = speech_frames(2000);
    std::vector<coded_frame> c = speech_frames(2000);
    g729::tools::lose_frames(a, 10.0, 7);
    g729::tools::lose_frames(b, 10.0, 7);
    g729::tools::lose_frames(c, 10.0, 8);
    bool same_ab = true;
    bool same_ac = true;
    for (std::size_t n = 0; n < a.size(); ++n) {
        same_ab = same_ab && a[n].kind == b[n].kind;
        same_ac = same_ac && a[n].kind == c[n].kind;
    }
    EXPECT_TRUE(same_ab);
    EXPECT_FALSE(same_ac);
}

TEST(Transcode, RealSpeechRoundTripsWithTheCodecsDelay)
{
    // kristoff's voice is the one that a lag search as wide as its pitch period aligned wrongly.
    for (const char* name : {"hts1a.raw", "kristoff.raw"}) {
        std::vector<std::int16_t> speech = g729_test::load_speech(name);
        ASSERT_FALSE(speech.empty());
        // Padding comes before encoding because the comparisons below need a length that divides
        // by 80 exactly.
        g729::tools::pad_to_frames(speech);
        const std::vector<coded_frame> frames = g729::tools::encode_samples(speech, false);
        ASSERT_EQ(speech.size() / 80, frames.size());
        EXPECT_EQ(frames.size(), g729::tools::count_frames(frames).speech);
        const std::vector<std::int16_t> decoded = g729::tools::decode_frames(frames);
        ASSERT_EQ(speech.size(), decoded.size());
        const g729::quality::quality_figure quality = g729::quality::measure_quality(speech, decoded);
        // 40 samples are 5 ms at 8 kHz, the look-ahead of G.729.
        EXPECT_EQ(40, quality.lag) << name;
        EXPECT_GT(quality.snr_db, 3.0) << name;
        EXPECT_LT(quality.distance_db, 10.0) << name;
    }
}

TEST(Transcode, MissingAndUntransmittedFramesAreConcealedNotSkipped)
{
    std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    g729::tools::pad_to_frames(speech);
    std::vector<coded_frame> frames = g729::tools::encode_samples(speech, false);
    const std::vector<std::int16_t> clean = g729::tools::decode_frames(frames);
    for (std::size_t n = 100; n < 110; ++n) {
        // Even n becomes untransmitted and odd n missing, so the gap of ten frames opens with an
        // untransmitted one and alternates, covering both kinds in one run.
        frames[n].kind = n % 2 ? frame_kind::missing : frame_kind::untransmitted;
    }
    const std::vector<std::int16_t> concealed = g729::tools::decode_frames(frames);
    ASSERT_EQ(clean.size(), concealed.size());
    // Identical before the gap, different in it.
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 100 * 80, concealed.begin()));
    // The gap of frames 100 to 109 is samples 8000 to 8799. Output after it is not compared,
    // because decoder state changed by the gap can carry on into later frames.
    EXPECT_FALSE(std::equal(clean.begin() + 100 * 80, clean.begin() + 110 * 80, concealed.begin() + 100 * 80));
}

TEST(Transcode, DtxSendsSilenceAsSidOrNothing)
{
    // Speech followed by two seconds of digital silence.
    std::vector<std::int16_t> samples = g729_test::load_speech("hts1a.raw");
    g729::tools::pad_to_frames(samples);
    // 16000 zeros are 200 frames. At least 151 of them or of the speech's own pauses must be sent
    // as SID or nothing, which leaves room for the detector to hold on to speech for a while.
    samples.insert(samples.end(), 16000, 0);
    const auto with_dtx = g729::tools::count_frames(g729::tools::encode_samples(samples, true));
    const auto without = g729::tools::count_frames(g729::tools::encode_samples(samples, false));
    EXPECT_EQ(samples.size() / 80, without.speech);
    EXPECT_EQ(samples.size() / 80, with_dtx.total());
    EXPECT_GT(with_dtx.sid + with_dtx.untransmitted, 150u);
    EXPECT_GT(with_dtx.untransmitted, with_dtx.sid);
    EXPECT_EQ(0u, with_dtx.missing);
}

}  // namespace
