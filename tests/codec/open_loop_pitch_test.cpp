#include "codec/encoder/open_loop_pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int past = 143;
constexpr int frame = 80;

// Weighted speech of one frame with its past, addressed relative to the frame's first sample.
struct weighted_frame {
    double buffer[past + frame] = {};
    double& operator[](int n)
    {
        return buffer[past + n];
    }
    const double* start() const
    {
        return buffer + past;
    }
};

struct pulse {
    int position;
    double value;
};

struct pitch_case {
    const char* name;
    std::vector<pulse> pulses;
    int expected;
};

// Sparse pulses make every correlation and energy a hand-checkable sum of a few products.
const pitch_case cases[] = {
    {"silence keeps the first lag of section 1", {}, 20},
    // corr(30) = corr(35) = 1; lag 35 would normalize higher, but the raw comparison keeps 30.
    {"equal correlations within a section keep the shorter lag", {{0, 1}, {-30, 1}, {-35, 1}}, 30},
    // Section 3 (lag 100, 0.894) beats section 2 (lag 50, 0.705) until the double gets its bonus.
    {"a period of 50 wins over its double", {{0, 1}, {-50, 1}, {-100, 2}}, 50},
    // Section 1 (lag 21, 0.639) loses to section 2 (lag 42, 0.705) until it gets its bonus.
    {"a period of 21 wins over its double", {{0, 1}, {-21, 1}, {-1, 1.2}, {-42, 1}}, 21},
    {"section 3 refines the even lag 142 to 143", {{0, 1}, {-142, 0.5}, {-143, 1}}, 143},
    {"section 3 refines an even lag upwards to an odd one", {{0, 1}, {-80, 0.5}, {-81, 1}}, 81},
    {"section 3 refines the even lag 80 to 79", {{0, 1}, {-80, 0.5}, {-79, 1}}, 79},
    // Both neighbours beat the even winner; the lower one is tested against the upper one's value.
    {"section 3 refinement looks below the even winner, not below its upper neighbour",
     {{0, 1}, {-100, 0.5}, {-101, 0.8}, {-99, 1}},
     99},
    {"a lone long lag wins when the short sections see nothing", {{0, 1}, {-120, 1}}, 120},
};

TEST(OpenLoopPitch, SparseSignals)
{
    for (const pitch_case& c : cases) {
        weighted_frame s;
        for (const pulse& p : c.pulses) {
            s[p.position] = p.value;
        }
        EXPECT_EQ(g729::open_loop_pitch(s.start(), frame, g729::generic_kernels::kernels), c.expected) << c.name;
    }
}

TEST(OpenLoopPitch, PeriodicPulseTrainsFindTheirPeriod)
{
    for (const int period : {25, 33, 47, 58, 71}) {
        weighted_frame s;
        for (int n = -past; n < frame; ++n) {
            s[n] = ((n + 1000 * period) % period == 0) ? 1000.0 : 0.0;
        }
        EXPECT_EQ(g729::open_loop_pitch(s.start(), frame, g729::generic_kernels::kernels), period)
            << "period " << period;
    }
}

TEST(OpenLoopPitch, AnyInputGivesALagInRange)
{
    std::mt19937 generator(729);
    std::normal_distribution<double> noise(0.0, 3000.0);
    for (int trial = 0; trial < 500; ++trial) {
        weighted_frame s;
        for (int n = -past; n < frame; ++n) {
            // Every fifth trial is the loudest alternating signal, the rest Gaussian noise.
            s[n] = trial % 5 == 0 ? ((n & 1) != 0 ? -32767.0 : 32767.0) : noise(generator);
        }
        const int lag = g729::open_loop_pitch(s.start(), frame, g729::generic_kernels::kernels);
        EXPECT_GE(lag, 20);
        EXPECT_LE(lag, 143);
    }
}

}  // namespace

namespace {

// The estimate written out plainly: every correlation its own sum in increasing j, one lag after
// another.
double plain_correlation(const double* s, int lag)
{
    double sum = 0.0;
    for (int j = 0; j < frame; j += 2) {
        sum += s[j] * s[j - lag];
    }
    return sum;
}

struct plain_best {
    int lag;
    double value;
};

plain_best plain_section(const double* s, int first, int last, int step)
{
    plain_best best{first, -1e38};
    for (int lag = first; lag <= last; lag += step) {
        const double c = plain_correlation(s, lag);
        if (c > best.value) {
            best = {lag, c};
        }
    }
    return best;
}

void plain_normalize(const double* s, plain_best& best)
{
    double energy = 0.01;
    for (int j = 0; j < frame; j += 2) {
        energy += s[j - best.lag] * s[j - best.lag];
    }
    best.value = best.value * (1.0 / std::sqrt(energy));
}

int plain_open_loop_pitch(const double* s)
{
    plain_best first = plain_section(s, 20, 39, 1);
    plain_normalize(s, first);
    plain_best second = plain_section(s, 40, 79, 1);
    plain_normalize(s, second);
    plain_best third = plain_section(s, 80, 142, 2);
    const int winner = third.lag;
    for (const int lag : {winner + 1, winner - 1}) {
        const double c = plain_correlation(s, lag);
        if (c > third.value) {
            third = {lag, c};
        }
    }
    plain_normalize(s, third);
    if (std::abs(2 * second.lag - third.lag) < 5) second.value += 0.25 * third.value;
    if (std::abs(3 * second.lag - third.lag) < 7) second.value += 0.25 * third.value;
    if (std::abs(2 * first.lag - second.lag) < 5) first.value += 0.2 * second.value;
    if (std::abs(3 * first.lag - second.lag) < 7) first.value += 0.2 * second.value;
    const plain_best& candidate = second.value > first.value ? second : first;
    return third.value > candidate.value ? third.lag : candidate.lag;
}

// Noise with a period in each section, and quantized values so that correlations tie, on every
// path the machine has.
TEST(OpenLoopPitch, MatchesThePlainSearch)
{
    std::mt19937 rng(143);
    std::uniform_real_distribution<double> noise(-1000.0, 1000.0);
    std::uniform_int_distribution<int> period(20, 143);
    std::uniform_int_distribution<int> coarse(-2, 2);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        weighted_frame w;
        const int p = period(rng);
        for (int n = -past; n < frame; ++n) {
            w[n] = trial % 3 == 2 ? coarse(rng) : noise(rng) + (((n + past) % p) == 0 ? 8000.0 : 0.0);
        }
        const int want = plain_open_loop_pitch(w.start());
        for (int k = 0; k < g729::cpu_path_count; ++k) {
            const g729::cpu_path path = static_cast<g729::cpu_path>(k);
            if (!g729::cpu_supports(path)) continue;
            EXPECT_EQ(g729::open_loop_pitch(w.start(), frame, g729::kernels_for(path)), want)
                << g729::cpu_path_name(path);
        }
    }
}

}  // namespace
