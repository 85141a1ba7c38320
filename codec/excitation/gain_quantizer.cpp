// The encoder's two-stage conjugate-structure gain quantizer with candidate pre-selection.
#include "codec/excitation/gain_quantizer.h"

#include "codec/excitation/gain_tables.h"
#include "codec/geometry.h"
#include "codec/kernels/correlation.h"
#include "codec/kernels/search.h"

namespace g729 {

namespace {

constexpr int stage1_candidates = 4;
constexpr int stage2_candidates = 8;

constexpr double stage1_thresholds[4] = {0.659681, 0.755274, 1.207205, 1.98774};
constexpr double stage2_thresholds[8] = {0.429912, 0.494045, 0.618737, 0.650676, 0.717949, 0.77005, 0.850628, 0.932089};
// Pre-selection coefficients, row-wise c00, c01, c10, c11.
constexpr double coef00 = 31.134575;
constexpr double coef01 = 1.612322;
constexpr double coef10 = 0.481389;
constexpr double coef11 = 0.053056;
constexpr double preselection_scale = -0.032623;

// With taming on, the pitch gain stays clear of the values that let the excitation run away.
constexpr double tamed_preselection_pitch = 0.94;
constexpr double tamed_pitch_limit = 0.9999;

// The second stage column by column, so that neighbouring rows load as a pair.
struct gain_columns {
    double pitch[16];
    double factor[16];
};

constexpr gain_columns columns_of(const gain_codeword (&codebook)[16])
{
    gain_columns columns{};
    for (int j = 0; j < 16; ++j) {
        columns.pitch[j] = codebook[j].pitch;
        columns.factor[j] = codebook[j].factor;
    }
    return columns;
}

constexpr gain_columns stage2_columns = columns_of(gain_stage2_codebook);

constexpr int stage2_pairs = stage2_candidates / 2;

}  // namespace

void compute_gain_terms(const double* x, const double* y, const double* z, double* gain_terms)
{
    double zz_xz_yz[3];
    sums_of_products<3>({0.01, 0.01, 0.01}, {z, x, y}, z, subframe_length, zz_xz_yz);
    gain_terms[2] = zz_xz_yz[0];
    gain_terms[3] = -2.0 * zz_xz_yz[1];
    gain_terms[4] = 2.0 * zz_xz_yz[2];
}

// The errors of the eight second-stage rows run side by side in pairs, each lane keeping its first
// smallest over the first-stage rows in turn; the errors are compared exactly, so the lanes'
// nearest is the scan's.
int search_gain_window(double predicted, const double* t, int cand1, int cand2, bool taming)
{
    constexpr double no_error = 1e38;
    double_pair best[stage2_pairs];
    double_pair best_index[stage2_pairs];
    for (int g = 0; g < stage2_pairs; ++g) {
        best[g] = splat_pair(no_error);
        best_index[g] = splat_pair(0.0);
    }
    for (int i = cand1; i < cand1 + stage1_candidates; ++i) {
        const double pitch = gain_stage1_codebook[i].pitch;
        const double factor = gain_stage1_codebook[i].factor;
        for (int g = 0; g < stage2_pairs; ++g) {
            const int j = cand2 + 2 * g;
            const double_pair gp = pitch + load_pair(&stage2_columns.pitch[j]);
            const double_pair gc = predicted * (factor + load_pair(&stage2_columns.factor[j]));
            double_pair d = ((t[2] * (gc * gc) + (t[1] * gp + t[0] * (gp * gp))) + t[3] * gc) + (gc * gp) * t[4];
            if (taming) {
                // A pitch gain at the limit, or not a number, takes no part.
                d = choose_lanes<2>(lanes_below<2>(gp, splat_pair(tamed_pitch_limit)), d, splat_pair(no_error));
            }
            const double index = 16.0 * i + j;
            keep_nearer<2>(d, make_pair(index, index + 1.0), best[g], best_index[g]);
        }
    }
    return static_cast<int>(nearest_index<2, stage2_pairs>(best, best_index));
}

quantized_gains quantize_gains(gain_predictor_state& state, const double* code, const double* gain_terms, int length,
                               bool taming)
{
    const double predicted = predict_code_gain(state, code, length);
    const double t0 = gain_terms[0];
    const double t1 = gain_terms[1];
    const double t2 = gain_terms[2];
    const double t3 = gain_terms[3];
    const double t4 = gain_terms[4];

    // The unquantized optimum of the criterion only steers the pre-selection.
    const double k = -1.0 / (4.0 * t0 * t2 - t4 * t4);
    double best_pitch = (2.0 * t2 * t1 - t4 * t3) * k;
    const double best_code = (2.0 * t0 * t3 - t4 * t1) * k;
    if (taming && best_pitch > tamed_preselection_pitch) {
        best_pitch = tamed_preselection_pitch;
    }

    const double s = coef00 * best_pitch;
    const double y = (coef10 * (s - coef01) * predicted - coef00 * best_code) * preselection_scale;
    const double x = (best_code - (coef11 + s) * predicted) * preselection_scale;

    int cand1 = 0;
    int cand2 = 0;
    if (predicted > 0.0) {
        while (cand1 < 4 && y > stage1_thresholds[cand1] * predicted) {
            ++cand1;
        }
        while (cand2 < 8 && x > stage2_thresholds[cand2] * predicted) {
            ++cand2;
        }
    } else {
        while (cand1 < 4 && y < stage1_thresholds[cand1] * predicted) {
            ++cand1;
        }
        while (cand2 < 8 && x < stage2_thresholds[cand2] * predicted) {
            ++cand2;
        }
    }

    const int nearest = search_gain_window(predicted, gain_terms, cand1, cand2, taming);
    const int best_i = nearest / 16;
    const int best_j = nearest % 16;

    const double gain_pitch = gain_stage1_codebook[best_i].pitch + gain_stage2_codebook[best_j].pitch;
    const double gamma = gain_stage1_codebook[best_i].factor + gain_stage2_codebook[best_j].factor;
    const double gain_code = predicted * gamma;
    update_gain_memory(state, gamma);
    return {gain_stage1_map[best_i] * 16 + gain_stage2_map[best_j], gain_pitch, gain_code};
}

}  // namespace g729
