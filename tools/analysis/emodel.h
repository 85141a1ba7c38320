// The E-model of ITU-T G.107: the transmission rating R of one direction of a call, and the mean
// opinion score it predicts, from its equipment impairment (the codec), packet loss and its
// burstiness, and mouth-to-ear delay. Every other parameter keeps G.107's default value.
#pragma once

namespace g729::tools::analysis {

// G.113's figures for G.729 Annex A (with or without Annex B): equipment impairment and packet-loss
// robustness.
inline constexpr double g729a_ie = 11.0;
inline constexpr double g729a_bpl = 19.0;

struct emodel_inputs {
    double ie = g729a_ie;
    double bpl = g729a_bpl;
    double ppl = 0.0;       // packet loss, percent
    double burst_r = 1.0;   // 1 for random loss, above for bursty
    double delay_ms = 0.0;  // one-way mouth-to-ear: the absolute delay Ta and the echo paths' mean delay T
};

struct emodel_result {
    double r = 0.0;
    double mos = 0.0;
    double ie_eff = 0.0;
    double ro = 0.0;  // basic signal-to-noise ratio
    double is = 0.0;  // simultaneous impairments
    double id = 0.0;  // delay impairments
};

[[nodiscard]] emodel_result rate_call(const emodel_inputs& inputs);

// Effective equipment impairment: Ie + (95 - Ie) * Ppl / (Ppl / BurstR + Bpl).
[[nodiscard]] double effective_impairment(double ie, double bpl, double ppl, double burst_r);
// Delay impairment Id = Idte + Idle + Idd for delay T = Ta, round trip Tr = 2T, default echo losses.
[[nodiscard]] double delay_impairment(double delay_ms);
// MOS from R: 4.5 above 100, the cubic below, never under 1.
[[nodiscard]] double mos_from_r(double r);

}  // namespace g729::tools::analysis
