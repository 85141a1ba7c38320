#include "codec/encoder/open_loop_pitch.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int past = 143;
constexpr int frame = 80;

// Weighted speech of one frame with its past, addressed relative to the frame's first sample.
struct weighted_frame {
    double buffer[past + frame] = {};
    double& operator[](int n) { return buffer[past + n]; }
    const double* start() const { return buffer + past; }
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
     {{0, 1}, {-100, 0.5}, {-101, 0.8}, {-99, 1}}, 99},
    {"a lone long lag wins when the short sections see nothing", {{0, 1}, {-120, 1}}, 120},
};

TEST(OpenLoopPitch, SparseSignals)
{
    for (const pitch_case& c : cases) {
        weighted_frame s;
        for (const pulse& p : c.pulses) {
            s[p.position] = p.value;
        }
        EXPECT_EQ(g729::open_loop_pitch(s.start(), frame), c.expected) << c.name;
    }
}

TEST(OpenLoopPitch, PeriodicPulseTrainsFindTheirPeriod)
{
    for (const int period : {25, 33, 47, 58, 71}) {
        weighted_frame s;
        for (int n = -past; n < frame; ++n) {
            s[n] = ((n + 1000 * period) % period == 0) ? 1000.0 : 0.0;
        }
        EXPECT_EQ(g729::open_loop_pitch(s.start(), frame), period) << "period " << period;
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
        const int lag = g729::open_loop_pitch(s.start(), frame);
        EXPECT_GE(lag, 20);
        EXPECT_LE(lag, 143);
    }
}

}  // namespace
