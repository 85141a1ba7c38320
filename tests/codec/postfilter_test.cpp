// The postfilter with a flat LPC filter (A(z) = 1) is the long-term filter followed by the gain
// control: the residual is the synthesis itself, the tilt factor is 0 and 1/A(z/0.7) passes p
// through. That makes the long-term decisions and the gain control visible in the output.
#include "codec/decoder/postfilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "reference/staged_decoder.h"
#include "support/test_support.h"

namespace {

using g729::postfilter_state;

constexpr int frame = 80;
constexpr int sub = 40;
constexpr double agc_step = 0.09999999999999998;

struct lpc_pair {
    double a[22];
};

lpc_pair flat_lpc()
{
    lpc_pair p{};
    p.a[0] = 1.0;
    p.a[11] = 1.0;
    return p;
}

// A synthesis buffer: 10 samples of history, then the frame.
struct synth_buffer {
    double v[90] = {};
    double* frame_start()
    {
        return v + 10;
    }
};

// Gain control of one subframe as the postfilter applies it, from the gain g.
std::vector<double> apply_agc(const double* x, const double* p, double& g)
{
    double gout = 0.0;
    for (int n = 0; n < sub; ++n) gout += p[n] * p[n];
    std::vector<double> y(p, p + sub);
    if (gout == 0.0) {
        g = 0.0;
        return y;
    }
    double gin = 0.0;
    for (int n = 0; n < sub; ++n) gin += x[n] * x[n];
    const double ga = gin == 0.0 ? 0.0 : agc_step * std::sqrt(gin / gout);
    for (int n = 0; n < sub; ++n) {
        g = 0.9 * g + ga;
        y[n] = g * y[n];
    }
    return y;
}

TEST(Postfilter, InitSetsZeroMemoriesAndUnitGain)
{
    postfilter_state s;
    std::memset(&s, 0x5a, sizeof s);
    g729::init_postfilter(s);
    for (double v : s.residual_history) EXPECT_EQ(v, 0.0);
    for (double v : s.denominator_memory) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(s.preemphasis_memory, 0.0);
    EXPECT_EQ(s.agc_gain, 1.0);
}

// Non-speech frames skip only the long-term step; with a flat filter and a matched power the rest
// is an identity, down to the bit. Any stray gain, tilt or history error shows as a difference.
TEST(Postfilter, FlatFilterWithoutLongTermStepIsIdentity)
{
    for (const g729::frame_type frame_type : {g729::frame_untransmitted, g729::frame_sid}) {
        postfilter_state s;
        g729::init_postfilter(s);
        const lpc_pair lpc = flat_lpc();
        const int lags[2] = {60, 60};
        synth_buffer buf;
        for (int f = 0; f < 5; ++f) {
            const std::vector<double> x = g729_test::uniform_noise(frame, 100 + f, 3000.0);
            for (int n = 0; n < frame; ++n) buf.frame_start()[n] = x[n];
            g729_reference::postfilter_frame(s, buf.frame_start(), lpc.a, lags, frame_type);
            for (int n = 0; n < frame; ++n) ASSERT_EQ(buf.frame_start()[n], x[n]) << "class " << frame_type;
            for (int i = 0; i < 10; ++i) ASSERT_EQ(buf.v[i], x[70 + i]);
            EXPECT_EQ(s.agc_gain, 1.0);
        }
    }
}

// The history keeps the unfiltered synthesis even when the output differs from it.
TEST(Postfilter, HistoryKeepsUnfilteredSynthesis)
{
    postfilter_state s;
    g729::init_postfilter(s);
    lpc_pair lpc{};
    const double a[11] = {1.0, -1.2, 0.5, -0.1, 0.05, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 11; ++i) lpc.a[i] = lpc.a[11 + i] = a[i];
    const int lags[2] = {40, 41};
    synth_buffer buf;
    const std::vector<double> x = g729_test::uniform_noise(frame, 7, 1000.0);
    for (int n = 0; n < frame; ++n) buf.frame_start()[n] = x[n];
    g729_reference::postfilter_frame(s, buf.frame_start(), lpc.a, lags, g729::frame_speech);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buf.v[i], x[70 + i]);
    bool changed = false;
    for (int n = 0; n < frame; ++n) changed |= buf.frame_start()[n] != x[n];
    EXPECT_TRUE(changed);
    for (double v : buf.v) EXPECT_TRUE(std::isfinite(v));
}

// One long-term case: a first frame puts an impulse of height `past` at frame position
// past_pos; the second frame has an impulse `now` at position 40 + now_pos (second subframe, the
// first is silent so the gain control restarts from 0). The decoded lag picks the search window.
struct long_term_case {
    const char* name;
    int lag;
    int past_pos;  // in the first frame
    int now_pos;   // within the second subframe of the second frame
    double past;
    double now;
    int expect_delay;  // 0: long-term step off
    bool fixed_weights;
};

class LongTerm : public ::testing::TestWithParam<long_term_case> {};

TEST_P(LongTerm, ChoosesDelayAndWeights)
{
    const long_term_case& c = GetParam();
    postfilter_state s;
    g729::init_postfilter(s);
    const lpc_pair lpc = flat_lpc();
    synth_buffer buf;

    // Frame 1: not speech, so it only fills the residual history (flat filter: residual = input).
    buf.frame_start()[c.past_pos] = c.past;
    const int lags_first[2] = {c.lag, c.lag};
    g729_reference::postfilter_frame(s, buf.frame_start(), lpc.a, lags_first, g729::frame_untransmitted);

    // The whole residual as the second subframe of frame 2 sees it: a silent frame 0, frame 1,
    // then frame 2.
    std::vector<double> r(3 * frame, 0.0);
    r[frame + c.past_pos] = c.past;
    r[2 * frame + sub + c.now_pos] = c.now;
    const double* current = r.data() + 2 * frame + sub;

    for (double& v : buf.v) v = 0.0;
    buf.frame_start()[sub + c.now_pos] = c.now;
    const int lags[2] = {c.lag, c.lag};
    g729_reference::postfilter_frame(s, buf.frame_start(), lpc.a, lags, g729::frame_speech);

    for (int n = 0; n < sub; ++n) ASSERT_EQ(buf.frame_start()[n], 0.0);

    std::vector<double> p(current, current + sub);
    if (c.expect_delay != 0) {
        const double* delayed = current - c.expect_delay;
        double cmax = 0.0, ener = 0.5;
        for (int n = 0; n < sub; ++n) cmax += current[n] * delayed[n];
        for (int n = 0; n < sub; ++n) ener += delayed[n] * delayed[n];
        double g0, g;
        if (c.fixed_weights) {
            ASSERT_GT(cmax, ener);
            g0 = 0.6666666666666666;
            g = 0.3333333333333333;
        } else {
            ASSERT_LE(cmax, ener);
            g = 0.5 * cmax * (1 / (ener + 0.5 * cmax));
            g0 = 1 - g;
        }
        for (int n = 0; n < sub; ++n) p[n] = g * delayed[n] + g0 * current[n];
    }
    double gain = 0.0;
    const std::vector<double> y = apply_agc(current, p.data(), gain);
    for (int n = 0; n < sub; ++n) EXPECT_EQ(buf.frame_start()[sub + n], y[n]) << c.name << " n=" << n;
    EXPECT_EQ(s.agc_gain, gain);
}

// Delay from frame-1 position P to frame-2 position 40 + Q is 120 + Q - P.
INSTANTIATE_TEST_SUITE_P(Cases, LongTerm,
                         ::testing::Values(
                             // delay 140: in the window 137..143 that every lag of 141 or more gets
                             long_term_case{"lag141_fixed", 141, 10, 30, 100.0, 200.0, 140, true},
                             long_term_case{"lag143_fixed", 143, 10, 30, 100.0, 200.0, 140, true},
                             long_term_case{"lag141_adaptive", 141, 10, 30, 200.0, 100.0, 140, false},
                             // lag 136 searches 133..139 and misses the delay 140
                             long_term_case{"lag136_misses", 136, 10, 30, 100.0, 200.0, 0, false},
                             // delay 137 and 143 are the window's edges
                             long_term_case{"edge137", 142, 13, 30, 100.0, 200.0, 137, true},
                             long_term_case{"edge143", 142, 7, 30, 100.0, 200.0, 143, true},
                             // a negative best correlation switches the step off
                             long_term_case{"negative", 141, 10, 30, -100.0, 200.0, 0, false},
                             // prediction gain below 3 dB: off
                             long_term_case{"weak", 141, 10, 30, 0.5, 100.0, 0, false},
                             // just above 3 dB: on (and the correlation still exceeds the delayed energy)
                             long_term_case{"weak_on", 141, 10, 30, 1.0, 100.0, 140, true},
                             // lag 141 searches 137..143, not 136
                             long_term_case{"lag141_misses136", 141, 14, 30, 100.0, 200.0, 0, false},
                             // lag 20 searches 17..23 and misses the delay 60
                             long_term_case{"lag20_misses", 20, 60, 0, 100.0, 200.0, 0, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Short lags search within the current subframe: lag 20 gives the window 17..23.
TEST(Postfilter, ShortLagWindow)
{
    struct row {
        int lag;
        int delay;
        bool on;
    };
    for (const row& c : {row{20, 17, true}, row{20, 23, true}, row{20, 24, false}, row{20, 16, false},
                         row{26, 23, true}, row{27, 23, false}}) {
        postfilter_state s;
        g729::init_postfilter(s);
        const lpc_pair lpc = flat_lpc();
        synth_buffer buf;
        double* x = buf.frame_start();
        // Second subframe: impulse 100 at 10, impulse 200 `delay` later (its own echo falls beyond
        // the subframe); the first subframe is silent.
        x[sub + 10] = 100.0;
        x[sub + 10 + c.delay] = 200.0;
        std::vector<double> cur(x + sub, x + frame);
        const int lags[2] = {c.lag, c.lag};
        g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_speech);

        std::vector<double> p = cur;
        if (c.on) {
            // correlation 100*200 against ener 0.5 + 100^2: on, with the fixed weights
            for (int n = 0; n < sub; ++n) {
                const double delayed = n - c.delay >= 0 ? cur[n - c.delay] : 0.0;
                p[n] = 0.3333333333333333 * delayed + 0.6666666666666666 * cur[n];
            }
        }
        double gain = 0.0;
        const std::vector<double> y = apply_agc(cur.data(), p.data(), gain);
        for (int n = 0; n < sub; ++n)
            EXPECT_EQ(x[sub + n], y[n]) << "lag " << c.lag << " delay " << c.delay << " n=" << n;
    }
}

// Equal correlations: the smallest delay of the window wins. Frame 1 leaves impulses 56 and 60
// samples before frame 2; frame 2 starts with one impulse at 2, so the delays 58 and 62 of the
// window 57..63 (lag 60) correlate equally. With delay 58 the delayed vector holds only the impulse
// at -56 (energy 0.5 + 100^2 < 20000): the fixed weights apply. Delay 62 would put the echo of the
// impulse at -60 into the output instead.
TEST(Postfilter, TiesKeepSmallestDelay)
{
    postfilter_state s;
    g729::init_postfilter(s);
    const lpc_pair lpc = flat_lpc();
    std::vector<double> r(frame + sub, 0.0);  // frame 1, then subframe 0 of frame 2
    r[frame - 60] = 100.0;
    r[frame - 56] = 100.0;
    r[frame + 2] = 200.0;

    synth_buffer buf;
    double* x = buf.frame_start();
    const int lags[2] = {60, 60};
    for (int n = 0; n < frame; ++n) x[n] = r[n];
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_untransmitted);

    for (double& v : buf.v) v = 0.0;
    x[2] = 200.0;
    double gain = s.agc_gain;
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_speech);

    const double* cur = r.data() + frame;
    std::vector<double> p(sub);
    for (int n = 0; n < sub; ++n) p[n] = 0.3333333333333333 * cur[n - 58] + 0.6666666666666666 * cur[n];
    const std::vector<double> y = apply_agc(cur, p.data(), gain);
    for (int n = 0; n < sub; ++n) EXPECT_EQ(x[n], y[n]) << n;
}

// When every delay of the window correlates negatively, the best correlation is clamped to 0 and
// the step is off. Unclamped, the best (-20000 at delay 137) would pass the 3 dB test and give a
// gain of -20000. Frame 1 holds the history 137..143 samples before frame 3's first sample.
TEST(Postfilter, NegativeBestCorrelationIsClamped)
{
    postfilter_state s;
    g729::init_postfilter(s);
    const lpc_pair lpc = flat_lpc();
    const int lags[2] = {141, 141};
    synth_buffer buf;
    double* x = buf.frame_start();
    const int start = 2 * frame;  // frame 3's first sample
    x[start - 137] = -100.0;
    for (int t = 138; t <= 143; ++t) x[start - t] = -200.0;
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_untransmitted);
    for (double& v : buf.v) v = 0.0;
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_untransmitted);
    // A small second impulse, untouched by the long-term step, makes the output's shape (not
    // only its level, which the gain control restores) depend on the step.
    x[0] = 200.0;
    x[39] = 1.0;
    double gain = s.agc_gain;
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_speech);

    std::vector<double> cur(sub, 0.0);
    cur[0] = 200.0;
    cur[39] = 1.0;
    const std::vector<double> y = apply_agc(cur.data(), cur.data(), gain);
    for (int n = 0; n < sub; ++n) EXPECT_EQ(x[n], y[n]) << n;
}

// The delay choice against a plain sequential search (the first strictly larger correlation from
// -1e38 wins) on random sums drawn from a few values, so that ties, values at and below -1e38,
// infinities and NaN all meet each other in every position.
TEST(Postfilter, DelayChoiceMatchesSequentialSearch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {nan, -inf, -1e39, -1e38, -3.0, 0.0, 2.0, 2.0, 5.0, 800.0, inf};
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(values)) - 1);
    std::uniform_real_distribution<double> energy(0.5, 1000.0);
    std::vector<double> residual(g729::pitch_past_length + g729::frame_length, 1.0);
    const double* r = residual.data() + g729::pitch_past_length;
    const int t_min = 57;
    for (int trial = 0; trial < 20000; ++trial) {
        g729::long_term_sums sums{};
        for (int d = 0; d < g729::long_term_window; ++d) {
            sums.correlation[d] = values[pick(gen)];
            sums.delayed_energy[d] = energy(gen);
        }
        sums.energy = energy(gen);

        double best = -1e38;
        int best_delay = t_min;
        for (int d = 0; d < g729::long_term_window; ++d) {
            if (sums.correlation[d] > best) {
                best = sums.correlation[d];
                best_delay = t_min + d;
            }
        }
        const double cmax = best < 0 ? 0.0 : best;
        const double ener = sums.delayed_energy[best_delay - t_min];
        g729::long_term_choice expected{r, r, 0.0, 0.0, false};
        if (!(sums.energy * ener * 0.5 > cmax * cmax)) {
            expected = {r, r - best_delay, 0.3333333333333333, 0.6666666666666666, true};
            if (!(cmax > ener)) {
                expected.g = 0.5 * cmax * (1 / (ener + 0.5 * cmax));
                expected.g0 = 1 - expected.g;
            }
        }

        const g729::long_term_choice got = g729::choose_long_term(sums, r, t_min);
        ASSERT_EQ(got.on, expected.on) << trial;
        ASSERT_EQ(got.delayed, expected.delayed) << trial;
        ASSERT_EQ(std::memcmp(&got.g, &expected.g, sizeof got.g), 0) << trial;
        ASSERT_EQ(std::memcmp(&got.g0, &expected.g0, sizeof got.g0), 0) << trial;
    }
}

// A plain transcription of the short-term part (residual, tilt, 1/A(z/0.7), gain control) for
// frames without the long-term step, kept apart from the codec's filter primitives.
struct short_term_model {
    double x_past[10] = {};
    double y_past[10] = {};  // oldest first
    double tilt_memory = 0.0;
    double gain = 1.0;

    void run(const double* a, const double* x, double* out)
    {
        double an[11], ad[11];
        an[0] = ad[0] = a[0];
        double fn = 0.55, fd = 0.7;
        for (int i = 1; i < 11; ++i) {
            an[i] = a[i] * fn;
            ad[i] = a[i] * fd;
            fn *= 0.55;
            fd *= 0.7;
        }
        double ext[50];
        for (int i = 0; i < 10; ++i) ext[i] = x_past[i];
        for (int n = 0; n < sub; ++n) ext[10 + n] = x[n];
        double p[sub];
        for (int n = 0; n < sub; ++n) {
            double v = ext[10 + n];
            for (int i = 1; i <= 10; ++i) v += an[i] * ext[10 + n - i];
            p[n] = v;
        }
        // impulse response of A(z/0.55)/A(z/0.7), 22 samples
        double h[22];
        for (int n = 0; n < 22; ++n) {
            double v = n <= 10 ? an[n] : 0.0;
            for (int i = 1; i <= 10 && i <= n; ++i) v -= ad[i] * h[n - i];
            h[n] = v;
        }
        double s0 = 0.0, s1 = 0.0;
        for (int i = 0; i < 22; ++i) s0 += h[i] * h[i];
        for (int i = 0; i < 21; ++i) s1 += h[i] * h[i + 1];
        const double k = s1 > 0 ? 0.8 * s1 / s0 : 0.0;
        double unfiltered[sub];
        for (int n = 0; n < sub; ++n) unfiltered[n] = p[n];
        for (int n = 0; n < sub; ++n) p[n] = unfiltered[n] - k * (n == 0 ? tilt_memory : unfiltered[n - 1]);
        tilt_memory = unfiltered[sub - 1];
        double yext[50];
        for (int i = 0; i < 10; ++i) yext[i] = y_past[i];
        for (int n = 0; n < sub; ++n) {
            double v = p[n];
            for (int i = 1; i <= 10; ++i) v -= ad[i] * yext[10 + n - i];
            yext[10 + n] = v;
        }
        for (int i = 0; i < 10; ++i) {
            const double v = yext[40 + i];
            y_past[i] = std::fabs(v) < 2e-5 ? 0.0 : v;
        }
        for (int i = 0; i < 10; ++i) x_past[i] = ext[40 + i];
        const std::vector<double> y = apply_agc(x, yext + 10, gain);
        for (int n = 0; n < sub; ++n) out[n] = y[n];
    }
};

TEST(Postfilter, ShortTermPathMatchesTranscription)
{
    postfilter_state s;
    g729::init_postfilter(s);
    short_term_model model;
    // Two stable filters: a resonance and a gentle high-pass tilt (negative s1).
    const double a1[11] = {1.0, -1.6, 0.9, -0.2, 0.1, -0.05, 0.02, 0.0, 0.01, 0.0, -0.01};
    const double a2[11] = {1.0, 0.7, 0.2, 0.05, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    lpc_pair lpc{};
    for (int i = 0; i < 11; ++i) {
        lpc.a[i] = a1[i];
        lpc.a[11 + i] = a2[i];
    }
    const int lags[2] = {70, 70};
    synth_buffer buf;
    for (int f = 0; f < 6; ++f) {
        const std::vector<double> x = g729_test::uniform_noise(frame, 40 + f, 2000.0);
        for (int n = 0; n < frame; ++n) buf.frame_start()[n] = x[n];
        double expect[frame];
        model.run(lpc.a, x.data(), expect);
        model.run(lpc.a + 11, x.data() + sub, expect + sub);
        g729_reference::postfilter_frame(s, buf.frame_start(), lpc.a, lags, g729::frame_sid);
        for (int n = 0; n < frame; ++n) ASSERT_EQ(buf.frame_start()[n], expect[n]) << "frame " << f << " n " << n;
        EXPECT_EQ(s.agc_gain, model.gain);
    }
}

// A silent output sets the gain to 0; the next subframe starts from ga on its first sample.
TEST(Postfilter, SilentSubframeRestartsGainFromZero)
{
    postfilter_state s;
    g729::init_postfilter(s);
    const lpc_pair lpc = flat_lpc();
    synth_buffer buf;
    double* x = buf.frame_start();
    const std::vector<double> second = g729_test::uniform_noise(sub, 3, 500.0);
    for (int n = 0; n < sub; ++n) x[sub + n] = second[n];
    const int lags[2] = {50, 50};
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_untransmitted);

    for (int n = 0; n < sub; ++n) EXPECT_EQ(x[n], 0.0);
    EXPECT_EQ(x[sub], agc_step * second[0]);
    double g = 0.0;
    for (int n = 0; n < sub; ++n) {
        g = 0.9 * g + agc_step;
        EXPECT_EQ(x[sub + n], g * second[n]) << n;
    }
    EXPECT_EQ(s.agc_gain, g);
}

// Zero input power with a non-zero output (from the filter memories): ga = 0, so the gain decays
// by 0.9 per sample from where it was.
TEST(Postfilter, ZeroInputPowerDecaysGain)
{
    postfilter_state s;
    g729::init_postfilter(s);
    lpc_pair lpc = flat_lpc();
    lpc.a[12] = 0.5;  // second subframe: A(z) = 1 + 0.5 z^-1
    synth_buffer buf;
    double* x = buf.frame_start();
    const std::vector<double> first = g729_test::uniform_noise(sub, 11, 800.0);
    for (int n = 0; n < sub; ++n) x[n] = first[n];
    const int lags[2] = {50, 50};
    g729_reference::postfilter_frame(s, x, lpc.a, lags, g729::frame_untransmitted);

    for (int n = 0; n < sub; ++n) EXPECT_EQ(x[n], first[n]);  // identity, gain stays 1
    bool nonzero = false;
    for (int n = sub; n < frame; ++n) nonzero |= x[n] != 0.0;
    EXPECT_TRUE(nonzero);
    double g = 1.0;
    for (int n = 0; n < sub; ++n) g = 0.9 * g + 0.0;
    EXPECT_EQ(s.agc_gain, g);
}

// The gain control in parts, with the energies summed by the caller, against the plain
// end_postfilter_subframe: ordinary, silent input (gin 0) and silent output (gout 0).
TEST(GainControlParts, MatchEndPostfilterSubframe)
{
    struct gain_case {
        const char* name;
        double x_scale;
        double y_scale;
    };
    for (const gain_case c : {gain_case{"ordinary", 1000.0, 300.0}, gain_case{"silent_input", 0.0, 300.0},
                              gain_case{"silent_output", 1000.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        postfilter_state whole;
        g729::init_postfilter(whole);
        const std::vector<double> history =
            g729_test::uniform_noise(static_cast<int>(std::size(whole.residual_history)), 41, 500.0);
        std::copy(history.begin(), history.end(), whole.residual_history);
        whole.agc_gain = 0.83;
        postfilter_state parts = whole;
        const std::vector<double> x = g729_test::uniform_noise(g729::subframe_length, 43, c.x_scale);
        std::vector<double> y_whole = g729_test::uniform_noise(g729::subframe_length, 47, c.y_scale);
        std::vector<double> y_parts = y_whole;

        g729_reference::end_postfilter_subframe(whole, x.data(), y_whole.data());

        double gout = 0.0;
        double gin = 0.0;
        for (int n = 0; n < g729::subframe_length; ++n) {
            gout += y_parts[static_cast<std::size_t>(n)] * y_parts[static_cast<std::size_t>(n)];
            gin += x[static_cast<std::size_t>(n)] * x[static_cast<std::size_t>(n)];
        }
        g729::gain_control control = g729::begin_gain_control(parts, gin, gout);
        for (double& v : y_parts) v = g729::scale_sample(control, v);
        g729::end_gain_control(parts, control);

        EXPECT_TRUE(std::memcmp(y_whole.data(), y_parts.data(), sizeof(double) * y_whole.size()) == 0);
        EXPECT_EQ(std::memcmp(&whole, &parts, sizeof whole), 0);
    }
}

}  // namespace
