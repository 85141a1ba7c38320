#include "codec/encoder/lpc_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codec/common/levinson_durbin.h"
#include "codec/encoder/analysis_window.h"

namespace {

constexpr int m = g729::autocorrelation_order;

TEST(WindowAutocorrelation, SilenceIsFlooredToUnitEnergy)
{
    const double x[240] = {};
    double r[m + 1];
    g729::window_autocorrelation(x, m, r, g729::generic_kernels::kernels);
    EXPECT_EQ(r[0], 1.0);
    for (int k = 1; k <= m; ++k) {
        EXPECT_EQ(r[k], 0.0) << "lag " << k;
    }
}

TEST(WindowAutocorrelation, WeakSignalRaisesOnlyLagZero)
{
    double x[240] = {};
    x[199] = 0.5;
    x[200] = 0.5;
    double r[m + 1];
    g729::window_autocorrelation(x, m, r, g729::generic_kernels::kernels);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], (0.5 * g729::analysis_window[199]) * (0.5 * g729::analysis_window[200]));
    for (int k = 2; k <= m; ++k) {
        EXPECT_EQ(r[k], 0.0) << "lag " << k;
    }
}

// Two pulses: lag 0 holds both energies, the lag between them their windowed product, the others 0.
TEST(WindowAutocorrelation, PulsePairLandsOnItsLag)
{
    struct pulse_case {
        int first;
        int gap;
    };
    const pulse_case cases[] = {{0, 1}, {100, 7}, {200, 12}, {227, 12}, {238, 1}};
    for (const pulse_case& c : cases) {
        double x[240] = {};
        x[c.first] = 1000.0;
        x[c.first + c.gap] = -2000.0;
        double r[m + 1];
        g729::window_autocorrelation(x, m, r, g729::generic_kernels::kernels);
        const double y0 = 1000.0 * g729::analysis_window[c.first];
        const double y1 = -2000.0 * g729::analysis_window[c.first + c.gap];
        EXPECT_EQ(r[0], y0 * y0 + y1 * y1) << "first " << c.first;
        for (int k = 1; k <= m; ++k) {
            EXPECT_EQ(r[k], k == c.gap ? y0 * y1 : 0.0) << "first " << c.first << " lag " << k;
        }
    }
}

TEST(WindowAutocorrelation, OrderBoundsTheLagsWritten)
{
    double x[240];
    for (int n = 0; n < 240; ++n) {
        x[n] = 1000.0 * std::sin(0.3 * n);
    }
    double full[m + 1];
    g729::window_autocorrelation(x, m, full, g729::generic_kernels::kernels);
    double r[m + 1];
    for (double& v : r) {
        v = -7.0;
    }
    g729::window_autocorrelation(x, 10, r, g729::generic_kernels::kernels);
    for (int k = 0; k <= 10; ++k) {
        EXPECT_EQ(r[k], full[k]) << "lag " << k;
    }
    EXPECT_EQ(r[11], -7.0);
    EXPECT_EQ(r[12], -7.0);
}

// Each lag's sum taken plainly, one product at a time in increasing n, on loud noise and on a
// signal whose energy sits in its last samples (where the shorter lags finish alone).
TEST(WindowAutocorrelation, EveryLagIsItsPlainSequentialSum)
{
    std::mt19937 rng(240);
    std::uniform_real_distribution<double> loud(-32768.0, 32767.0);
    double noise[240];
    double late[240];
    for (int n = 0; n < 240; ++n) {
        noise[n] = loud(rng);
        late[n] = n < 220 ? 1e-3 * loud(rng) : loud(rng);
    }
    for (const double* x : {static_cast<const double*>(noise), static_cast<const double*>(late)}) {
        double y[240];
        for (int n = 0; n < 240; ++n) {
            y[n] = x[n] * g729::analysis_window[n];
        }
        double r[m + 1];
        g729::window_autocorrelation(x, m, r, g729::generic_kernels::kernels);
        for (int k = 0; k <= m; ++k) {
            double sum = 0.0;
            for (int n = 0; n + k < 240; ++n) {
                sum += y[n] * y[n + k];
            }
            EXPECT_EQ(std::memcmp(&r[k], &sum, sizeof sum), 0) << "lag " << k;
        }
    }
}

// The analysis formed around the input high-pass gives exactly the filter followed by the
// one-pass analysis, on every path and for both lag counts: over loud noise, over a frame whose
// energy sits in its last samples (the rows formed after the filter's loop), and over silence
// (the floor). The record carried over frames matches too.
TEST(WindowAutocorrelation, FormedBesideTheHighPassIsTheOnePassAnalysis)
{
    std::mt19937 rng(160);
    std::uniform_real_distribution<double> loud(-32768.0, 32767.0);
    std::vector<double> noise(240 + 3 * 80);
    std::vector<double> late(noise.size());
    std::vector<double> silence(noise.size(), 0.0);
    for (std::size_t n = 0; n < noise.size(); ++n) {
        noise[n] = loud(rng);
        late[n] = n % 80 < 70 ? 1e-3 * loud(rng) : loud(rng);
    }
    for (int p = 0; p < g729::cpu_path_count; ++p) {
        const g729::cpu_path path = static_cast<g729::cpu_path>(p);
        if (!g729::cpu_supports(path)) continue;
        for (const std::vector<double>* input : {&noise, &late, &silence}) {
            for (int order : {10, m}) {
                SCOPED_TRACE(testing::Message() << g729::cpu_path_name(path) << ", order " << order);
                g729::second_order_state apart{};
                g729::second_order_state beside{};
                double x_apart[240] = {};
                double x_beside[240] = {};
                for (std::size_t f = 0; f + 80 <= input->size(); f += 80) {
                    std::memmove(x_apart, x_apart + 80, 160 * sizeof(double));
                    std::memmove(x_beside, x_beside + 80, 160 * sizeof(double));
                    std::memcpy(x_apart + 160, input->data() + f, 80 * sizeof(double));
                    std::memcpy(x_beside + 160, input->data() + f, 80 * sizeof(double));
                    double want[m + 1] = {};
                    g729::preprocess(apart, x_apart + 160, 80);
                    g729::window_autocorrelation(x_apart, order, want, g729::kernels_for(path));
                    double got[m + 1] = {};
                    g729::windowed_buffer w;
                    g729::preprocess_beside_autocorrelation(beside, x_beside, w, g729::kernels_for(path));
                    g729::finish_window_autocorrelation(order, w, got);
                    ASSERT_EQ(std::memcmp(x_beside, x_apart, sizeof x_apart), 0) << "frame " << f / 80;
                    ASSERT_EQ(std::memcmp(&beside, &apart, sizeof apart), 0) << "frame " << f / 80;
                    ASSERT_EQ(std::memcmp(got, want, sizeof want), 0) << "frame " << f / 80;
                }
            }
        }
    }
}

TEST(LagWindow, ScalesEveryLagByItsFactor)
{
    double r[m + 1];
    for (double& v : r) {
        v = 1.0;
    }
    g729::apply_lag_window(r, m);
    EXPECT_EQ(r[0], 1.0001);
    EXPECT_EQ(r[1], 0.99889028);
    EXPECT_EQ(r[12], 0.8522135);
    for (int k = 1; k <= m; ++k) {
        EXPECT_LT(r[k], r[k - 1]) << "the window decreases with the lag";
    }

    double part[m + 1];
    for (double& v : part) {
        v = 2.0;
    }
    g729::apply_lag_window(part, 10);
    EXPECT_EQ(part[10], 2.0 * 0.89490914);
    EXPECT_EQ(part[11], 2.0);
}

TEST(LevinsonDurbin, FlatSpectrumGivesTheIdentityFilter)
{
    double r[m + 1] = {1.0};
    g729::apply_lag_window(r, m);
    double a[11];
    double rc[10];
    EXPECT_EQ(g729::levinson_durbin(r, a, rc), 1.0001);
    EXPECT_EQ(a[0], 1.0);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(a[i], 0.0);
        EXPECT_EQ(rc[i - 1], 0.0);
    }
}

// A first-order process r[k] = rho^k is predicted by a[1] = -rho alone, with error 1 - rho^2.
TEST(LevinsonDurbin, FirstOrderProcess)
{
    for (const double rho : {0.9, -0.5, 0.3}) {
        double r[11];
        r[0] = 1.0;
        for (int k = 1; k <= 10; ++k) {
            r[k] = r[k - 1] * rho;
        }
        double a[11];
        double rc[10];
        const double err = g729::levinson_durbin(r, a, rc);
        EXPECT_NEAR(err, 1.0 - rho * rho, 1e-12) << rho;
        EXPECT_NEAR(a[1], -rho, 1e-12) << rho;
        EXPECT_EQ(rc[0], -rho);
        for (int i = 2; i <= 10; ++i) {
            EXPECT_NEAR(a[i], 0.0, 1e-12) << rho << " a" << i;
            EXPECT_NEAR(rc[i - 1], 0.0, 1e-12) << rho << " rc" << i - 1;
        }
    }
}

// The second-order process x[n] = 1.2 x[n-1] - 0.6 x[n-2] + e[n]: its normalized autocorrelation
// follows from the Yule-Walker equations, and the recursion must give back the two coefficients.
TEST(LevinsonDurbin, SecondOrderProcess)
{
    const double a1 = 1.2;
    const double a2 = -0.6;
    double r[11];
    r[0] = 1.0;
    r[1] = a1 / (1.0 - a2);
    for (int k = 2; k <= 10; ++k) {
        r[k] = a1 * r[k - 1] + a2 * r[k - 2];
    }
    double a[11];
    double rc[10];
    const double err = g729::levinson_durbin(r, a, rc);
    EXPECT_NEAR(a[1], -a1, 1e-12);
    EXPECT_NEAR(a[2], -a2, 1e-12);
    EXPECT_NEAR(rc[1], -a2, 1e-12);
    for (int i = 3; i <= 10; ++i) {
        EXPECT_NEAR(a[i], 0.0, 1e-12) << i;
    }
    EXPECT_NEAR(err, 1.0 - a1 * r[1] - a2 * r[2], 1e-12);
}

// r = 1, 0, 1, 0, ... is no autocorrelation: step 2 meets a reflection coefficient of -1 and an
// error of exactly 0, which is replaced by 0.001 and used as the divisor from then on.
TEST(LevinsonDurbin, NonPositiveErrorIsReplacedAndTheRecursionGoesOn)
{
    double r[11] = {1.0, 0.0, 1.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double a[11];
    double rc[10];
    const double err = g729::levinson_durbin(r, a, rc);
    EXPECT_EQ(rc[0], 0.0);
    EXPECT_EQ(rc[1], -1.0);
    EXPECT_EQ(rc[2], 0.0);
    // s = r[4] + r[2] a[2] = 0.5 - 1 = -0.5 over the replaced error.
    EXPECT_EQ(rc[3], 0.5 / 0.001);
    EXPECT_EQ(err, 0.001);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_TRUE(std::isfinite(a[i])) << i;
    }
}

}  // namespace
