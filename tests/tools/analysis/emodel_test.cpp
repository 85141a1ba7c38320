// The E-model against figures worked by hand from G.107's formulas, all other parameters at their
// defaults (SLR 8, RLR 2, STMR 15, LSTR 18, Ds 3, TELR 65, WEPL 110, qdu 1, Ps = Pr = 35 dB(A),
// Nc -70 dBm0p, Nfor -64 dBmp, A 0).
//
// Worked once for every case:
//   Nos = Ps - SLR - Ds - 100 + 0.004 (Ps - OLR - Ds - 14)^2 = -76 + 0.004 * 8^2        = -75.744
//   Pre = Pr + 10 lg(1 + 10^((10 - LSTR)/10)) = 35 + 10 lg 1.158489                    =  35.6389
//   Nor = RLR - 121 + Pre + 0.008 (Pre - 35)^2 = -83.3611 + 0.0033                      = -83.3578
//   Nfo = Nfor + RLR                                                                     = -62
//   No  = 10 lg(10^-7 + 10^-7.5744 + 10^-8.33578 + 10^-6.2)                              = -61.1792
//   Ro  = 15 - 1.5 (SLR + No) = 15 - 1.5 (-53.1792)                                      =  94.7688
//   Is  = Iolr + Ist + Iq = 0.4402 + (-0.0007) + 0.9741                                  =   1.4136
//   (Xolr = OLR + 0.2 (64 + No - RLR) = 10.1642; STMRo = 15.0; Q = 37, G = 93.0298,
//    Y = -5.2092, Z = -0.7924)
#include "tools/analysis/emodel.h"

#include <gtest/gtest.h>

namespace {

using namespace g729::tools::analysis;

TEST(EModel, NoImpairmentAtAllRatesTheDefaultConnection)
{
    // T = 0: Idte = 0 (its factor 1 - e^0), Idd = 0 (Ta <= 100);
    // Idle: Rle = 10.5 (WEPL + 7)(0 + 1)^-1/4 = 1228.5,
    //   (Ro - Rle)/2 = -566.866, sqrt(566.866^2 + 169) = 567.015: Idle = 0.149.
    // R = 94.7688 - 1.4136 - 0.149 - 0 = 93.206, the rating G.107 gives its defaults.
    const emodel_result r = rate_call({0.0, 0.0, 0.0, 1.0, 0.0});
    EXPECT_NEAR(94.769, r.ro, 0.001);
    EXPECT_NEAR(1.414, r.is, 0.001);
    EXPECT_NEAR(0.149, r.id, 0.001);
    EXPECT_NEAR(93.206, r.r, 0.002);
}

struct worked_case {
    const char* what;
    emodel_inputs inputs;
    double ie_eff;
    double r;
    double mos;
};

// Ie,eff = Ie + (95 - Ie) Ppl / (Ppl / BurstR + Bpl);  MOS = 1 + 0.035 R + R (R - 60)(100 - R) 7e-6.
const worked_case worked_cases[] = {
    // Ie,eff = 11. R = 93.206 - 11 = 82.206.
    // MOS = 1 + 2.87721 + 82.206 * 22.206 * 17.794 * 7e-6 = 1 + 2.87721 + 0.22738 = 4.1046.
    {"G.729A, no loss, no delay", {g729a_ie, g729a_bpl, 0.0, 1.0, 0.0}, 11.0, 82.206, 4.1046},
    // Ie,eff = 11 + 84 * 2 / (2 + 19) = 11 + 8 = 19. R = 93.206 - 19 = 74.206.
    // MOS = 1 + 2.59721 + 74.206 * 14.206 * 25.794 * 7e-6 = 1 + 2.59721 + 0.19034 = 3.7876.
    {"2 % random loss", {g729a_ie, g729a_bpl, 2.0, 1.0, 0.0}, 19.0, 74.206, 3.7876},
    // Ie,eff = 11 + 84 * 5 / (5/2 + 19) = 11 + 420 / 21.5 = 30.5349. R = 93.206 - 30.5349 = 62.671.
    // MOS = 1 + 2.19349 + 62.671 * 2.671 * 37.329 * 7e-6 = 1 + 2.19349 + 0.04374 = 3.2372.
    {"5 % loss in bursts (BurstR 2)", {g729a_ie, g729a_bpl, 5.0, 2.0, 0.0}, 30.5349, 62.671, 3.2372},
    // T = 150 ms, no loss.
    // Idte: TERV = 65 - 40 lg(16/2) + 6 e^-6750 = 65 - 36.1236 = 28.8764; Roe = -1.5 (No - RLR) = 94.7688;
    //   Re = 80 + 2.5 (TERV - 14) = 117.191; Idte = (-11.211 + sqrt(125.69 + 100) - 1)(1 - e^-150) = 2.812.
    // Idle: Rle = 1228.5 * 301^-1/4 = 294.94; (Ro - Rle)/2 = -100.085; Idle = -100.085 + 100.926 = 0.841.
    // Idd: X = lg 1.5 / lg 2 = 0.58496; 25 ((1 + X^6)^1/6 - 3 (1 + (X/3)^6)^1/6 + 2)
    //   = 25 (1.006573 - 3.000028 + 2) = 0.164.
    // Id = 3.816; R = 94.7688 - 1.4136 - 3.816 - 11 = 78.539.
    // MOS = 1 + 2.74887 + 78.539 * 18.539 * 21.461 * 7e-6 = 1 + 2.74887 + 0.21874 = 3.9676.
    {"150 ms one way", {g729a_ie, g729a_bpl, 0.0, 1.0, 150.0}, 11.0, 78.539, 3.9676},
};

TEST(EModel, MatchesFiguresWorkedByHand)
{
    for (const worked_case& c : worked_cases) {
        SCOPED_TRACE(c.what);
        const emodel_result r = rate_call(c.inputs);
        EXPECT_NEAR(c.ie_eff, r.ie_eff, 0.001);
        EXPECT_NEAR(c.r, r.r, 0.003);
        EXPECT_NEAR(c.mos, r.mos, 0.001);
    }
}

TEST(EModel, DelayBeyondWhatListenersBearFallsSteeply)
{
    // At 300 ms, Idd = 25 ((1 + 1.585^6)^1/6 - 3 (1 + 0.528^6)^1/6 + 2) = 14.76 on top of the echoes.
    EXPECT_NEAR(20.689, delay_impairment(300.0), 0.01);
    EXPECT_GT(delay_impairment(300.0), 5.0 * delay_impairment(150.0));
}

TEST(EModel, MosIsBoundedAtBothEnds)
{
    EXPECT_EQ(1.0, mos_from_r(-5.0));
    EXPECT_EQ(1.0, mos_from_r(0.0));
    // The cubic alone gives 1 + 0.175 + 5 * (-55) * 95 * 7e-6 = 0.992 at R = 5: held at 1.
    EXPECT_EQ(1.0, mos_from_r(5.0));
    EXPECT_EQ(4.5, mos_from_r(100.0));
    EXPECT_EQ(4.5, mos_from_r(120.0));
    // Total loss: Ie,eff = 11 + 84 * 100 / (100 + 19) = 81.588; R below 12, MOS near 1.
    const emodel_result r = rate_call({g729a_ie, g729a_bpl, 100.0, 1.0, 0.0});
    EXPECT_NEAR(81.588, r.ie_eff, 0.001);
    EXPECT_LT(r.mos, 1.5);
}

}  // namespace
