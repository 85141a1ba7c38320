#include "tools/analysis/emodel.h"

#include <algorithm>
#include <cmath>

namespace g729::tools::analysis {

namespace {

// G.107's default parameters (its Table 1).
constexpr double slr = 8.0;        // send loudness rating, dB
constexpr double rlr = 2.0;        // receive loudness rating, dB
constexpr double stmr = 15.0;      // sidetone masking rating, dB
constexpr double lstr = 18.0;      // listener sidetone rating, dB
constexpr double ds = 3.0;         // D-value of the telephone, send side
constexpr double telr = 65.0;      // talker echo loudness rating, dB
constexpr double wepl = 110.0;     // weighted echo path loss, dB
constexpr double qdu = 1.0;        // quantizing distortion units
constexpr double ps = 35.0;        // room noise at the send side, dB(A)
constexpr double pr = 35.0;        // room noise at the receive side, dB(A)
constexpr double nc = -70.0;       // circuit noise referred to the 0 dBr point, dBm0p
constexpr double nfor = -64.0;     // noise floor at the receive side, dBmp
constexpr double advantage = 0.0;  // A: conventional wirebound

double lg(double x)
{
    return std::log10(x);
}

double power_sum_db(double a, double b, double c, double d)
{
    return 10.0 * lg(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0) + std::pow(10.0, c / 10.0) +
                     std::pow(10.0, d / 10.0));
}

// Total noise No, dBm0p: circuit noise, both rooms' noise and the receiver's noise floor.
double total_noise()
{
    const double olr = slr + rlr;
    const double nos = ps - slr - ds - 100.0 + 0.004 * std::pow(ps - olr - ds - 14.0, 2.0);
    const double pre = pr + 10.0 * lg(1.0 + std::pow(10.0, (10.0 - lstr) / 10.0));
    const double nor = rlr - 121.0 + pre + 0.008 * std::pow(pre - 35.0, 2.0);
    const double nfo = nfor + rlr;
    return power_sum_db(nc, nos, nor, nfo);
}

double basic_ratio(double no)
{
    return 15.0 - 1.5 * (slr + no);
}

double simultaneous_impairment(double ro, double no, double t)
{
    const double olr = slr + rlr;
    const double xolr = olr + 0.2 * (64.0 + no - rlr);
    const double iolr = 20.0 * (std::pow(1.0 + std::pow(xolr / 8.0, 8.0), 1.0 / 8.0) - xolr / 8.0);
    const double stmro = -10.0 * lg(std::pow(10.0, -stmr / 10.0) + std::exp(-t / 4.0) * std::pow(10.0, -telr / 10.0));
    const double ist = 12.0 * std::pow(1.0 + std::pow((stmro - 13.0) / 6.0, 8.0), 1.0 / 8.0) -
                       28.0 * std::pow(1.0 + std::pow((stmro + 1.0) / 19.4, 35.0), 1.0 / 35.0) -
                       13.0 * std::pow(1.0 + std::pow((stmro - 3.0) / 33.0, 13.0), 1.0 / 13.0) + 29.0;
    const double q = 37.0 - 15.0 * lg(qdu);
    const double g = 1.07 + 0.258 * q + 0.0602 * q * q;
    const double y = (ro - 100.0) / 15.0 + 46.0 / 8.4 - g / 9.0;
    const double z = 46.0 / 30.0 - g / 40.0;
    const double iq = 15.0 * lg(1.0 + std::pow(10.0, y) + std::pow(10.0, z));
    return iolr + ist + iq;
}

double talker_echo_impairment(double ro, double no, double t)
{
    const double terv = telr - 40.0 * lg((1.0 + t / 10.0) / (1.0 + t / 150.0)) + 6.0 * std::exp(-0.3 * t * t);
    const double roe = -1.5 * (no - rlr);
    const double re = 80.0 + 2.5 * (terv - 14.0);
    (void)ro;
    return ((roe - re) / 2.0 + std::sqrt((roe - re) * (roe - re) / 4.0 + 100.0) - 1.0) * (1.0 - std::exp(-t));
}

double listener_echo_impairment(double ro, double tr)
{
    const double rle = 10.5 * (wepl + 7.0) * std::pow(tr + 1.0, -0.25);
    return (ro - rle) / 2.0 + std::sqrt((ro - rle) * (ro - rle) / 4.0 + 169.0);
}

double absolute_delay_impairment(double ta)
{
    if (ta <= 100.0) return 0.0;
    const double x = lg(ta / 100.0) / lg(2.0);
    return 25.0 * (std::pow(1.0 + std::pow(x, 6.0), 1.0 / 6.0) -
                   3.0 * std::pow(1.0 + std::pow(x / 3.0, 6.0), 1.0 / 6.0) + 2.0);
}

}  // namespace

double effective_impairment(double ie, double bpl, double ppl, double burst_r)
{
    const double ratio = burst_r > 0.0 ? burst_r : 1.0;
    if (!(ppl > 0.0)) return ie;
    return ie + (95.0 - ie) * ppl / (ppl / ratio + bpl);
}

double delay_impairment(double delay_ms)
{
    const double t = std::max(0.0, delay_ms);
    const double no = total_noise();
    const double ro = basic_ratio(no);
    return talker_echo_impairment(ro, no, t) + listener_echo_impairment(ro, 2.0 * t) + absolute_delay_impairment(t);
}

double mos_from_r(double r)
{
    if (r <= 0.0) return 1.0;
    if (r >= 100.0) return 4.5;
    // The cubic dips below 1 for R under about 6.5: no opinion is worse than "bad".
    return std::max(1.0, 1.0 + 0.035 * r + r * (r - 60.0) * (100.0 - r) * 7e-6);
}

emodel_result rate_call(const emodel_inputs& inputs)
{
    emodel_result result;
    const double t = std::max(0.0, inputs.delay_ms);
    const double no = total_noise();
    result.ro = basic_ratio(no);
    result.is = simultaneous_impairment(result.ro, no, t);
    result.id = delay_impairment(t);
    result.ie_eff = effective_impairment(inputs.ie, inputs.bpl, std::clamp(inputs.ppl, 0.0, 100.0), inputs.burst_r);
    result.r = result.ro - result.is - result.id - result.ie_eff + advantage;
    result.mos = mos_from_r(result.r);
    return result;
}

}  // namespace g729::tools::analysis
