// Taming: which zones of the excitation-error memory a delay looks at, and how the memory grows.
#include "codec/excitation/excitation_error.h"

#include <gtest/gtest.h>

namespace {

constexpr double above_threshold = 60000.5;

struct zone_case {
    int lag;
    int frac;
    int first_zone;  // lowest entry examined
    int last_zone;   // highest entry examined
};

TEST(ExcitationErrorTest, ExaminesTheZonesTheDelayReaches)
{
    const zone_case cases[] = {
        {20, 0, 0, 0},  {20, 1, 0, 0},  {31, 0, 0, 0},  {31, 1, 0, 1},  {32, 0, 0, 1},   {50, 0, 0, 1},
        {71, 0, 0, 1},  {71, 1, 0, 2},  {72, 0, 0, 2},  {89, 0, 0, 2},  {89, 1, 1, 2},   {90, -1, 1, 2},
        {111, 1, 1, 3}, {129, 0, 1, 3}, {130, 0, 2, 3}, {143, 1, 2, 3}, {143, -1, 2, 3},
    };
    for (const zone_case& c : cases) {
        for (int entry = 0; entry < 4; ++entry) {
            g729::excitation_error_state s;
            g729::init_excitation_error(s);
            s.error[entry] = above_threshold;
            const int expected = entry >= c.first_zone && entry <= c.last_zone ? 1 : 0;
            EXPECT_EQ(g729::test_excitation_error(s, c.lag, c.frac), expected)
                << "lag " << c.lag << " frac " << c.frac << " entry " << entry;
        }
    }
}

TEST(ExcitationErrorTest, ThresholdIsStrict)
{
    g729::excitation_error_state s = {{60000.0, 60000.0, 60000.0, 60000.0}};
    EXPECT_EQ(g729::test_excitation_error(s, 100, 0), 0);
    s.error[1] = 60000.000001;
    EXPECT_EQ(g729::test_excitation_error(s, 100, 0), 1);
    g729::excitation_error_state fresh;
    g729::init_excitation_error(fresh);
    for (double e : fresh.error) {
        EXPECT_EQ(e, 1.0);
    }
    EXPECT_EQ(g729::test_excitation_error(fresh, 143, 1), 0);
}

struct update_case {
    int lag;
    double gain;
    double before[4];
    double expected_newest;
};

TEST(ExcitationErrorUpdate, WorstCaseOfTheZonesTheLagFeedsFrom)
{
    const update_case cases[] = {
        // Lags below 40 feed the subframe back into itself: two steps on the newest entry only.
        {20, 0.5, {4.0, 1000.0, 1000.0, 1000.0}, 3.0},  // 1 + 0.5*4 = 3, then 1 + 0.5*3 = 2.5
        {39, 1.0, {1.0, 1000.0, 1000.0, 1000.0}, 3.0},  // 2, then 3
        {39, 0.0, {50.0, 50.0, 50.0, 50.0}, 1.0},
        // Lags of 40 and more read the zones their 40 samples come from.
        {40, 1.0, {2.0, 1000.0, 1000.0, 1000.0}, 3.0},
        {41, 1.0, {2.0, 7.0, 1000.0, 1000.0}, 8.0},
        {80, 0.5, {1000.0, 10.0, 6.0, 1000.0}, 6.0},
        {81, 0.5, {1000.0, 10.0, 6.0, 1000.0}, 6.0},
        {143, 2.0, {1000.0, 1000.0, 3.0, 5.0}, 11.0},
    };
    for (const update_case& c : cases) {
        g729::excitation_error_state s;
        for (int k = 0; k < 4; ++k) {
            s.error[k] = c.before[k];
        }
        g729::update_excitation_error(s, c.lag, c.gain);
        EXPECT_EQ(s.error[0], c.expected_newest) << "lag " << c.lag;
        EXPECT_EQ(s.error[1], c.before[0]) << "lag " << c.lag;
        EXPECT_EQ(s.error[2], c.before[1]) << "lag " << c.lag;
        EXPECT_EQ(s.error[3], c.before[2]) << "lag " << c.lag;
    }
}

TEST(ExcitationErrorUpdate, SustainedHighGainAtShortLagTriggersTaming)
{
    // A pitch gain above 1 at a short lag grows the error until the test asks for taming; below 1 the
    // error settles at 1 / (1 - gain) and never does.
    for (double gain : {1.2, 0.99}) {
        g729::excitation_error_state s;
        g729::init_excitation_error(s);
        int first_tamed = -1;
        for (int step = 0; step < 1000 && first_tamed < 0; ++step) {
            if (g729::test_excitation_error(s, 30, 0) == 1) {
                first_tamed = step;
            }
            g729::update_excitation_error(s, 30, gain);
        }
        if (gain > 1.0) {
            EXPECT_GT(first_tamed, 0);
        } else {
            EXPECT_EQ(first_tamed, -1);
        }
    }
}

}  // namespace
