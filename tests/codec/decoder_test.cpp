// The decoder's frame driver: refusals, concealment, frame-type transitions, rounding, long
// random streams, and recovery from streams that overflow the arithmetic.
#include "codec/decoder/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "codec/common/bitstream.h"
#include "codec/common/lsf_tables.h"
#include "codec/common/random_generator.h"
#include "codec/common/signal_filters.h"
#include "codec/decoder/postfilter.h"
#include "codec/encoder/encoder.h"
#include "codec/excitation/gain_tables.h"
#include "reference/staged_decoder.h"
#include "support/test_support.h"

namespace {

using g729::decoder_state;

constexpr int frame = 80;

// Decoder records are a few kilobytes; keep them off the test's stack.
std::unique_ptr<decoder_state> fresh_decoder()
{
    auto s = std::make_unique<decoder_state>();
    g729::decoder_init(*s);
    return s;
}

bool same_state(const decoder_state& a, const decoder_state& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const std::uint8_t sample_payload[5][10] = {
    {0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e},
    {0x0f, 0xb6, 0x73, 0xb9, 0x33, 0x62, 0xb8, 0x2b, 0x1a, 0x57},
    {0x31, 0xf8, 0x37, 0xc4, 0xe0, 0x5a, 0xf0, 0x8c, 0x8d, 0x50},
    {0xa3, 0xb7, 0xc1, 0x9d, 0xb5, 0x60, 0x70, 0x36, 0x39, 0x1e},
    {0x09, 0x4c, 0x2f, 0xc2, 0xa7, 0xb7, 0xee, 0x37, 0x18, 0x52},
};

// A speech frame's bytes from its slots; p0 is made to pass the parity check.
std::vector<std::uint8_t> speech_bytes(const int (&slots)[11])
{
    g729::codec_params params{};
    params.frame_type = g729::frame_speech;
    for (int i = 0; i < 11; ++i) params.slots[i] = slots[i];
    params.slots[g729::slot_p0] = g729::pitch_parity(slots[g729::slot_p1]);
    std::vector<std::uint8_t> bytes(10);
    EXPECT_EQ(g729::pack_frame(params, bytes.data()), 10);
    return bytes;
}

std::vector<std::uint8_t> sid_bytes(int predictor, int stage1, int stage2, int energy)
{
    g729::codec_params params{};
    params.frame_type = g729::frame_sid;
    params.slots[g729::slot_sid_predictor] = predictor;
    params.slots[g729::slot_sid_lsf_stage1] = stage1;
    params.slots[g729::slot_sid_lsf_stage2] = stage2;
    params.slots[g729::slot_sid_energy] = energy;
    std::vector<std::uint8_t> bytes(2);
    EXPECT_EQ(g729::pack_frame(params, bytes.data()), 2);
    return bytes;
}

// The doubles of the record that carry signal; a non-finite value in any of them would spread.
bool state_is_finite(const decoder_state& s)
{
    auto finite = [](const double* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(v[i])) return false;
        }
        return true;
    };
    return finite(s.excitation_history, g729::decoder_excitation_length) && finite(s.lsp.previous_lsp_q, 10) &&
           finite(s.synthesis_filter_memory, 10) && std::isfinite(s.concealment.pitch_sharpening) &&
           std::isfinite(s.concealment.decoded_code_gain) && std::isfinite(s.concealment.decoded_pitch_gain) &&
           finite(s.synthesis_buffer, g729::synthesis_buffer_length) &&
           finite(s.postfilter_state.residual_history,
                  static_cast<int>(std::size(s.postfilter_state.residual_history))) &&
           finite(s.postfilter_state.denominator_memory, 10) && std::isfinite(s.postfilter_state.preemphasis_memory) &&
           std::isfinite(s.postfilter_state.agc_gain) && std::isfinite(s.postprocess_state.x1) &&
           std::isfinite(s.postprocess_state.x2) && std::isfinite(s.postprocess_state.y1) &&
           std::isfinite(s.postprocess_state.y2) && std::isfinite(s.comfort_noise_state.current_gain) &&
           finite(s.gain_predictor_state.past_error_db, 4);
}

bool silent(const std::int16_t* out)
{
    for (int n = 0; n < frame; ++n) {
        if (out[n] != 0) return false;
    }
    return true;
}

TEST(Decoder, InitIsReproducibleAndMatchesInitialValues)
{
    auto a = fresh_decoder();
    auto b = std::make_unique<decoder_state>();
    std::memset(b.get(), 0xa5, sizeof *b);
    g729::decoder_init(*b);
    EXPECT_TRUE(same_state(*a, *b));
    EXPECT_EQ(a->concealment.previous_lag, 60);
    EXPECT_EQ(a->concealment.pitch_sharpening, 0.2);
    EXPECT_EQ(a->concealment.erasure_seed, 21845);
    EXPECT_EQ(a->noise_seed, 11111);
    EXPECT_EQ(a->concealment.previous_frame_type, 1);
    EXPECT_EQ(a->postfilter_state.agc_gain, 1.0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a->lsp.previous_lsp_q[i], g729::initial_lsp[i]);
}

// Refused lengths leave the record byte for byte as it was and do not write the output; the
// stream then goes on as if they had never come.
TEST(Decoder, RefusesOtherLengthsWithoutTouchingState)
{
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0x3c + 17 * i);
    for (int length : {0, 1, 3, 9, 11}) {
        auto s = fresh_decoder();
        auto reference = fresh_decoder();
        std::int16_t out[frame], ref_out[frame];
        // Advance both by one real frame so the refusal is checked on a live state.
        ASSERT_EQ(g729::decode_frame(*s, out, sample_payload[0], 10), 0);
        ASSERT_EQ(g729::decode_frame(*reference, ref_out, sample_payload[0], 10), 0);

        const auto before = std::make_unique<decoder_state>(*s);
        std::int16_t guard[frame];
        for (int n = 0; n < frame; ++n) out[n] = guard[n] = static_cast<std::int16_t>(n * 7 - 300);
        EXPECT_EQ(g729::decode_frame(*s, out, bytes, length), -1) << length;
        EXPECT_TRUE(same_state(*s, *before)) << length;
        EXPECT_EQ(std::memcmp(out, guard, sizeof out), 0) << length;

        ASSERT_EQ(g729::decode_frame(*s, out, sample_payload[1], 10), 0);
        ASSERT_EQ(g729::decode_frame(*reference, ref_out, sample_payload[1], 10), 0);
        EXPECT_EQ(std::memcmp(out, ref_out, sizeof out), 0) << length;
        EXPECT_TRUE(same_state(*s, *reference)) << length;
    }
}

TEST(Decoder, SamplePayloadDecodesToFourHundredSamples)
{
    auto s = fresh_decoder();
    std::vector<std::int16_t> pcm;
    for (const auto& f : sample_payload) {
        std::int16_t out[frame];
        ASSERT_EQ(g729::decode_frame(*s, out, f, 10), 0);
        pcm.insert(pcm.end(), out, out + frame);
    }
    EXPECT_EQ(pcm.size(), 400u);
    int nonzero = 0;
    for (std::int16_t v : pcm) nonzero += v != 0;
    EXPECT_GT(nonzero, 200);
    EXPECT_TRUE(state_is_finite(*s));
}

// Rounding halves away from zero, saturating to 16 bits.
TEST(Decoder, RoundsHalfAwayFromZeroAndSaturates)
{
    struct row {
        double v;
        std::int16_t expect;
    };
    for (const row& r : {row{0.5, 1}, row{-0.5, -1}, row{1.49, 1}, row{-1.5, -2}, row{32767.6, 32767},
                         row{-40000.0, -32768}, row{0.0, 0}, row{-0.49, 0}, row{32766.5, 32767}, row{-32768.4, -32768},
                         row{-32768.6, -32768}, row{1e300, 32767}, row{-1e300, -32768}}) {
        EXPECT_EQ(g729::round_to_pcm(r.v), r.expect) << r.v;
    }
}

// Runs decode_params on one frame's parameters; keeps what the driver hands to the postfilter.
struct decoded {
    int lags[2];
    int frame_type;  // as decoded: an erasure resolved to speech or untransmitted
    double synth[80];
};

decoded decode_params_of(decoder_state& s, g729::received_params rp)
{
    double synth_area[90] = {};
    decoded d{};
    const g729::frame_control control = g729_reference::decode_params(s, rp, synth_area + 10);
    d.frame_type = control.frame_type;
    d.lags[0] = control.lags[0];
    d.lags[1] = control.lags[1];
    for (int n = 0; n < frame; ++n) d.synth[n] = synth_area[10 + n];
    return d;
}

TEST(Decoder, FirstFrameErasedIsConcealedAsSpeech)
{
    auto s = fresh_decoder();
    const decoded d = decode_params_of(*s, g729::unpack_frame(nullptr, 0));
    EXPECT_EQ(d.frame_type, 1);
    EXPECT_EQ(d.lags[0], 60);
    EXPECT_EQ(d.lags[1], 61);
    EXPECT_EQ(s->concealment.previous_lag, 62);
    EXPECT_EQ(s->concealment.previous_frame_type, 1);
    EXPECT_NE(s->concealment.erasure_seed, 21845);  // four draws for the random pulses
}

TEST(Decoder, ErasedRunStopsLagAt143)
{
    auto s = fresh_decoder();
    s->concealment.previous_lag = 142;
    std::vector<int> lags;
    for (int f = 0; f < 3; ++f) {
        const decoded d = decode_params_of(*s, g729::unpack_frame(nullptr, 0));
        lags.push_back(d.lags[0]);
        lags.push_back(d.lags[1]);
        EXPECT_EQ(s->concealment.previous_lag, 143);
    }
    EXPECT_EQ(lags, (std::vector<int>{142, 143, 143, 143, 143, 143}));
}

// The erased path draws positions, then signs, twice per frame from the erasure seed: two
// decoders that differ only in the seed must differ in their output.
TEST(Decoder, ErasedFramesUseTheErasureSeed)
{
    auto a = fresh_decoder();
    auto b = fresh_decoder();
    std::int16_t out_a[frame], out_b[frame];
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(g729::decode_frame(*a, out_a, sample_payload[f], 10), 0);
        ASSERT_EQ(g729::decode_frame(*b, out_b, sample_payload[f], 10), 0);
    }
    b->concealment.erasure_seed = 1234;
    g729::decode_missing_frame(*a, out_a);
    g729::decode_missing_frame(*b, out_b);
    EXPECT_NE(std::memcmp(out_a, out_b, sizeof out_a), 0);
}

// An erased subframe takes random pulses from the erasure seed, positions then signs, into the
// frame's control record; the received parameters stay as they came.
TEST(Decoder, ErasedSubframesDrawPositionsThenSigns)
{
    auto s = fresh_decoder();
    std::int16_t seed = 21845;
    std::int16_t draws[4];
    for (auto& v : draws) v = g729::draw_random(seed);
    const g729::received_params rp = g729::unpack_frame(nullptr, 0);
    const g729::received_params as_received = rp;
    double synth_area[90] = {};
    const g729::frame_control control = g729_reference::decode_params(*s, rp, synth_area + 10);
    EXPECT_EQ(control.positions[0], draws[0] & 0x1fff);
    EXPECT_EQ(control.signs[0], draws[1] & 0xf);
    EXPECT_EQ(control.positions[1], draws[2] & 0x1fff);
    EXPECT_EQ(control.signs[1], draws[3] & 0xf);
    EXPECT_EQ(std::memcmp(&rp, &as_received, sizeof rp), 0);
    EXPECT_EQ(s->concealment.erasure_seed, seed);
}

// The next subframe's sharpening is the decoded pitch gain bounded to [0.2, 0.7945].
TEST(Decoder, SharpeningFollowsBoundedPitchGain)
{
    for (int index = 0; index < 128; ++index) {
        auto s = fresh_decoder();
        g729::received_params rp = g729::unpack_frame(sample_payload[0], 1);
        rp.params.slots[g729::slot_ga2_gb2] = index;
        decode_params_of(*s, rp);
        const double g = s->concealment.decoded_pitch_gain;
        const double expect = g > 0.7945 ? 0.7945 : (g < 0.2 ? 0.2 : g);
        ASSERT_EQ(s->concealment.pitch_sharpening, expect) << index;
    }
}

// A parity error conceals only the first subframe's lag; the second is decoded relative to it.
TEST(Decoder, ParityErrorConcealsFirstLagOnly)
{
    struct row {
        int p1;
        int parity_error;
        int p2;
        int lag0;
        int lag1;
        int previous_lag_after;
    };
    // p1 = 200 decodes to 88; p2 = 29 is relative lag index 9 from t0_min = lag0 - 5 (frac 0).
    for (const row& r : {row{200, 0, 29, 88, 92, 92}, row{200, 1, 29, 60, 64, 64}, row{200, 1, 2, 60, 55, 55}}) {
        auto s = fresh_decoder();
        g729::received_params rp{};
        rp.params.frame_type = g729::frame_speech;
        rp.params.slots[g729::slot_l0_l1] = 0x23;
        rp.params.slots[g729::slot_l2_l3] = 0x155;
        rp.params.slots[g729::slot_p1] = r.p1;
        rp.params.slots[g729::slot_p0] = g729::pitch_parity(r.p1) ^ r.parity_error;
        rp.params.slots[g729::slot_p2] = r.p2;
        rp.params.slots[g729::slot_ga1_gb1] = 0x41;
        rp.params.slots[g729::slot_ga2_gb2] = 0x41;
        const decoded d = decode_params_of(*s, rp);
        EXPECT_EQ(d.lags[0], r.lag0) << r.parity_error;
        EXPECT_EQ(d.lags[1], r.lag1) << r.parity_error;
        EXPECT_EQ(s->concealment.previous_lag, r.previous_lag_after);
        EXPECT_EQ(s->concealment.erasure_seed, 21845);  // no random pulses: only the lag is concealed
    }
}

// Everything but the first lag is decoded normally under a parity error: the LSP decoder takes the
// frame's indices just as with good parity.
TEST(Decoder, ParityErrorDecodesTheRestOfTheFrame)
{
    auto good = fresh_decoder();
    auto bad = fresh_decoder();
    g729::received_params rp = g729::unpack_frame(sample_payload[0], 1);
    ASSERT_EQ(g729::check_pitch_parity(rp.params.slots[g729::slot_p1], rp.params.slots[g729::slot_p0]), 0);
    decode_params_of(*good, rp);
    rp.params.slots[g729::slot_p0] ^= 1;
    decode_params_of(*bad, rp);
    EXPECT_EQ(std::memcmp(&good->lsp_decoder_state, &bad->lsp_decoder_state, sizeof good->lsp_decoder_state), 0);
    EXPECT_EQ(std::memcmp(good->lsp.previous_lsp_q, bad->lsp.previous_lsp_q, sizeof good->lsp.previous_lsp_q), 0);
    EXPECT_EQ(std::memcmp(&good->gain_predictor_state, &bad->gain_predictor_state, sizeof good->gain_predictor_state),
              0);
}

// Frame-type transitions: SID after speech, an erasure during silence, speech again.
TEST(Decoder, NonSpeechFramesKeepLagAndResetSharpening)
{
    auto s = fresh_decoder();
    for (int f = 0; f < 3; ++f) decode_params_of(*s, g729::unpack_frame(sample_payload[f], 1));
    const int lag = s->concealment.previous_lag;
    ASSERT_NE(lag, 60);

    const std::vector<std::uint8_t> sid = sid_bytes(1, 9, 4, 12);
    decoded d = decode_params_of(*s, g729::unpack_frame(sid.data(), 2));
    EXPECT_EQ(d.frame_type, 2);
    EXPECT_EQ(d.lags[0], lag);
    EXPECT_EQ(d.lags[1], lag);
    EXPECT_EQ(s->concealment.previous_lag, lag);
    EXPECT_EQ(s->concealment.pitch_sharpening, 0.2);
    EXPECT_EQ(s->concealment.previous_frame_type, 2);
    // The synthesis memory takes the last ten outputs as they are (no flushing of tiny values).
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s->synthesis_filter_memory[i], d.synth[70 + i]);
    const std::int16_t seed_after_sid = s->noise_seed;
    EXPECT_NE(seed_after_sid, 11111);

    // An erasure during silence continues the noise as an untransmitted frame.
    const std::int16_t erasure_seed = s->concealment.erasure_seed;
    d = decode_params_of(*s, g729::unpack_frame(nullptr, 0));
    EXPECT_EQ(d.frame_type, 0);
    EXPECT_EQ(d.lags[0], lag);
    EXPECT_EQ(s->concealment.previous_frame_type, 0);
    EXPECT_EQ(s->concealment.erasure_seed, erasure_seed);
    EXPECT_NE(s->noise_seed, seed_after_sid);

    // Speech resets the noise seed.
    d = decode_params_of(*s, g729::unpack_frame(sample_payload[3], 1));
    EXPECT_EQ(d.frame_type, 1);
    EXPECT_EQ(s->noise_seed, 11111);
    EXPECT_EQ(s->concealment.previous_frame_type, 1);
}

// A missing frame is the same as decoding an unpacked type-0 frame through the driver.
TEST(Decoder, MissingFrameMatchesErasedFrameThroughDriver)
{
    auto a = fresh_decoder();
    auto b = fresh_decoder();
    std::int16_t out_a[frame], out_b[frame];
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(g729::decode_frame(*a, out_a, sample_payload[f], 10), 0);
        ASSERT_EQ(g729::decode_frame(*b, out_b, sample_payload[f], 10), 0);
    }
    g729::decode_missing_frame(*a, out_a);

    g729_reference::staged_decode(*b, g729::unpack_frame(nullptr, 0), out_b);

    EXPECT_EQ(std::memcmp(out_a, out_b, sizeof out_a), 0);
    EXPECT_TRUE(same_state(*a, *b));
}

// Long random streams of speech, SID and missing frames: every call succeeds, the record stays
// finite, and the output is deterministic.
TEST(Decoder, LongRandomStreamsStayFinite)
{
    std::mt19937 gen(729);
    auto s = fresh_decoder();
    auto twin = fresh_decoder();
    std::uint8_t bytes[10];
    std::int16_t out[frame], twin_out[frame];
    const auto initial = fresh_decoder();
    int resets = 0;
    for (int f = 0; f < 100000; ++f) {
        const unsigned kind = gen() % 8;  // 5 speech, 2 SID, 1 missing of 8
        for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
        if (kind < 5) {
            ASSERT_EQ(g729::decode_frame(*s, out, bytes, 10), 0);
            ASSERT_EQ(g729::decode_frame(*twin, twin_out, bytes, 10), 0);
        } else if (kind < 7) {
            ASSERT_EQ(g729::decode_frame(*s, out, bytes, 2), 0);
            ASSERT_EQ(g729::decode_frame(*twin, twin_out, bytes, 2), 0);
        } else {
            g729::decode_missing_frame(*s, out);
            g729::decode_missing_frame(*twin, twin_out);
        }
        ASSERT_TRUE(state_is_finite(*s)) << "frame " << f;
        ASSERT_EQ(std::memcmp(out, twin_out, sizeof out), 0) << "frame " << f;
        resets += same_state(*s, *initial);
    }
    // Random frames do not hold the pitch loop open long enough to overflow.
    EXPECT_EQ(resets, 0);
}

// The gain index whose codebook rows give the largest pitch gain, through the inverse maps.
int largest_pitch_gain_index()
{
    int best = 0;
    double best_gain = -1.0;
    for (int index = 0; index < 128; ++index) {
        const double gain = g729::gain_stage1_codebook[g729::gain_stage1_inverse_map[index >> 4]].pitch +
                            g729::gain_stage2_codebook[g729::gain_stage2_inverse_map[index & 15]].pitch;
        if (gain > best_gain) {
            best_gain = gain;
            best = index;
        }
    }
    return best;
}

// Holds the pitch gain at its largest value at the shortest lag: P1 = 0 is 19 1/3, and P2 = 0
// relative to it is again 19 1/3 (t0_min is raised to 20).
std::vector<std::uint8_t> hostile_frame(int variant)
{
    const int gain = largest_pitch_gain_index();
    const int slots[11] = {variant & 0xff,           (variant * 37) & 0x3ff, 0,    0,
                           (variant * 911) & 0x1fff, variant & 15,           gain, 0,
                           (variant * 577) & 0x1fff, (variant >> 4) & 15,    gain};
    return speech_bytes(slots);
}

TEST(Decoder, HostileGainIndexIsTheLargestPitchGain)
{
    const int index = largest_pitch_gain_index();
    EXPECT_EQ(index, 5);  // imap1[0] = 5 (0.197901), imap2[5] = 15 (1.158039)
    g729::received_params rp = g729::unpack_frame(hostile_frame(0).data(), 1);
    EXPECT_EQ(g729::check_pitch_parity(rp.params.slots[g729::slot_p1], rp.params.slots[g729::slot_p0]), 0);
    auto s = fresh_decoder();
    const decoded d = decode_params_of(*s, rp);
    EXPECT_EQ(d.lags[0], 19);
    EXPECT_EQ(d.lags[1], 19);
    EXPECT_DOUBLE_EQ(s->concealment.decoded_pitch_gain, 0.197901 + 1.158039);
}

// Good frames to follow the hostile part: real speech through the encoder.
std::vector<std::vector<std::uint8_t>> encoded_speech(const char* name, int max_frames)
{
    const std::vector<std::int16_t> pcm = g729_test::load_speech(name);
    auto enc = std::make_unique<g729::encoder_state>();
    g729::encoder_init(*enc, 0);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i + frame <= pcm.size() && static_cast<int>(frames.size()) < max_frames; i += frame) {
        std::vector<std::uint8_t> bytes(10);
        EXPECT_EQ(g729::encode_frame(*enc, pcm.data() + i, bytes.data()), 10);
        frames.push_back(bytes);
    }
    return frames;
}

// The overflow guard: a frame whose output is not finite comes out silent, the record is left
// exactly as decoder_init leaves it, and what follows decodes like a fresh decoder would.
// decode_frame runs its recursive filters grouped across subframes for speed; the stages one after
// another (the staged twin: synthesis, postfilter_frame, postprocess, rounding) must give the same
// samples and leave the same record, on every kind of frame.
TEST(Decoder, GroupedFilteringMatchesTheStagesInTheirOrder)
{
    std::mt19937 gen(2729);
    auto grouped = fresh_decoder();
    auto staged = fresh_decoder();
    const std::vector<std::vector<std::uint8_t>> speech = encoded_speech("hts1a.raw", 300);
    ASSERT_FALSE(speech.empty());
    for (int f = 0; f < 3000; ++f) {
        const unsigned kind = gen() % 10;  // 6 real speech, 1 random speech, 2 SID, 1 missing of 10
        std::vector<std::uint8_t> bytes = speech[static_cast<std::size_t>(f) % speech.size()];
        int type = g729::frame_speech;
        if (kind == 6) {
            for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
        } else if (kind >= 7 && kind <= 8) {
            bytes = sid_bytes(static_cast<int>(gen() & 1), static_cast<int>(gen() & 31), static_cast<int>(gen() & 15),
                              static_cast<int>(gen() & 31));
            type = g729::frame_sid;
        } else if (kind == 9) {
            type = g729::frame_untransmitted;
        }

        std::int16_t out[frame];
        if (type == g729::frame_untransmitted) {
            g729::decode_missing_frame(*grouped, out);
        } else {
            ASSERT_EQ(g729::decode_frame(*grouped, out, bytes.data(), static_cast<int>(bytes.size())), 0);
        }

        std::int16_t staged_out[frame];
        g729_reference::staged_decode(*staged, g729::unpack_frame(bytes.data(), type), staged_out);
        for (int n = 0; n < frame; ++n) {
            ASSERT_EQ(out[n], staged_out[n]) << "frame " << f << ", sample " << n;
        }
        ASSERT_TRUE(same_state(*grouped, *staged)) << "frame " << f;
    }
}

TEST(Decoder, HostileStreamResetsAndRecovers)
{
    const auto speech = encoded_speech("hts1a.raw", 300);
    ASSERT_FALSE(speech.empty());
    const auto initial = fresh_decoder();
    auto s = fresh_decoder();
    std::int16_t out[frame];

    int first_reset = -1;
    int resets = 0;
    for (int f = 0; f < 2000; ++f) {  // 20 seconds
        ASSERT_EQ(g729::decode_frame(*s, out, hostile_frame(f).data(), 10), 0);
        if (same_state(*s, *initial)) {
            EXPECT_TRUE(silent(out)) << "frame " << f;
            if (first_reset < 0) first_reset = f;
            ++resets;
        }
        ASSERT_TRUE(state_is_finite(*s)) << "frame " << f;
    }
    EXPECT_GT(first_reset, 100);  // it takes seconds of growth, not a few frames
    EXPECT_GE(resets, 1);
    std::printf("hostile stream: first reset at frame %d, %d resets in 2000 frames\n", first_reset, resets);

    // Then real speech: non-silent output, finite throughout.
    long long energy = 0;
    for (const auto& f : speech) {
        ASSERT_EQ(g729::decode_frame(*s, out, f.data(), 10), 0);
        ASSERT_TRUE(state_is_finite(*s));
        for (int n = 0; n < frame; ++n) energy += static_cast<long long>(out[n]) * out[n];
    }
    EXPECT_GT(energy, 0);
}

TEST(Decoder, AfterResetDecodesLikeAFreshDecoder)
{
    const auto speech = encoded_speech("hts1a.raw", 200);
    ASSERT_FALSE(speech.empty());
    const auto initial = fresh_decoder();
    auto s = fresh_decoder();
    std::int16_t out[frame], fresh_out[frame];
    int f = 0;
    for (; f < 2000; ++f) {
        ASSERT_EQ(g729::decode_frame(*s, out, hostile_frame(f).data(), 10), 0);
        if (same_state(*s, *initial)) break;
    }
    ASSERT_LT(f, 2000) << "the hostile stream never overflowed";
    EXPECT_TRUE(silent(out));

    auto fresh = fresh_decoder();
    bool audible = false;
    for (const auto& frame_bytes : speech) {
        ASSERT_EQ(g729::decode_frame(*s, out, frame_bytes.data(), 10), 0);
        ASSERT_EQ(g729::decode_frame(*fresh, fresh_out, frame_bytes.data(), 10), 0);
        ASSERT_EQ(std::memcmp(out, fresh_out, sizeof out), 0);
        audible |= !silent(out);
    }
    EXPECT_TRUE(audible);
}

// Real speech through the encoder and back: the decoded signal follows the original.
TEST(Decoder, EncodedSpeechDecodesCloseToOriginal)
{
    const std::vector<std::int16_t> pcm = g729_test::load_speech("hts1a.raw");
    const auto speech = encoded_speech("hts1a.raw", 1 << 30);
    ASSERT_FALSE(speech.empty());
    auto s = fresh_decoder();
    std::vector<std::int16_t> decoded_pcm;
    for (const auto& f : speech) {
        std::int16_t out[frame];
        ASSERT_EQ(g729::decode_frame(*s, out, f.data(), 10), 0);
        decoded_pcm.insert(decoded_pcm.end(), out, out + frame);
    }
    // The encoder codes each frame 40 samples behind its input (the LPC look-ahead).
    constexpr std::size_t delay = 40;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = delay; i < decoded_pcm.size(); ++i) {
        xy += static_cast<double>(pcm[i - delay]) * decoded_pcm[i];
        xx += static_cast<double>(pcm[i - delay]) * pcm[i - delay];
        yy += static_cast<double>(decoded_pcm[i]) * decoded_pcm[i];
    }
    const double correlation = xy / std::sqrt(xx * yy);
    EXPECT_GT(correlation, 0.7);
    std::printf("hts1a round trip: correlation %.4f, digest %s\n", correlation,
                g729_test::digest(decoded_pcm.data(), decoded_pcm.size() * 2).c_str());
}

}  // namespace
