// The encoder's two-stage conjugate-structure gain quantizer with candidate pre-selection.
#include "codec/excitation/gain_quantizer.h"

#include "codec/excitation/gain_tables.h"
#include "codec/geometry.h"
#include "codec/kernels/correlation.h"

namespace g729 {

namespace {

// Chooses the quantized pitch and code gains of a subframe and moves the gain predictor on by one
// entry. The code gain is first predicted from the code vector and the memory; the unquantized
// best gains then place a window of 4 by 8 codebook rows, and a kernel searches only that window.
// All five gain terms must be filled before quantizing. The prediction has to precede the memory
// update, which shifts in the chosen pair's error.
constexpr int stage1_candidates = 4;
constexpr int stage2_candidates = 8;

// Both lists ascend, and the number of thresholds passed is the window's first row. Their lengths
// keep the window inside the codebooks: at most 4 + 3 = 7 and 8 + 7 = 15.
constexpr double stage1_thresholds[4] = {0.659681, 0.755274, 1.207205, 1.98774};
constexpr double stage2_thresholds[8] = {0.429912, 0.494045, 0.618737, 0.650676, 0.717949, 0.77005, 0.850628, 0.932089};
// Pre-selection coefficients, row-wise c00, c01, c10, c11.
constexpr double coef00 = 31.134575;
constexpr double coef01 = 1.612322;
constexpr double coef10 = 0.481389;
constexpr double coef11 = 0.053056;
// Agrees to its six decimals with 1 / (coef10 - coef00), so it has to change with them.
constexpr double preselection_scale = -0.032623;

// With taming on, the pitch gain stays clear of the values that let the excitation run away.
constexpr double tamed_preselection_pitch = 0.94;
constexpr double tamed_pitch_limit = 0.9999;

// A codebook column by column, so that neighbouring rows load side by side.
template <int rows>
struct gain_columns {
    double pitch[rows];
    double factor[rows];
};

template <int rows>
constexpr gain_columns<rows> columns_of(const gain_codeword (&codebook)[rows])
{
    gain_columns<rows> columns{};
    for (int j = 0; j < rows; ++j) {
        columns.pitch[j] = codebook[j].pitch;
        columns.factor[j] = codebook[j].factor;
    }
    return columns;
}

constexpr gain_columns<8> stage1_columns = columns_of(gain_stage1_codebook);
constexpr gain_columns<16> stage2_columns = columns_of(gain_stage2_codebook);

}  // namespace

void compute_gain_terms(const double* x, const double* y, const double* z, double* gain_terms)
{
    double zz_xz_yz[3];
    // One pass forms z.z, x.z and y.z. Starting at 0.01 keeps gain_terms[2] above zero even for an
    // all-zero z.
    sums_of_products<3>({0.01, 0.01, 0.01}, {z, x, y}, z, subframe_length, zz_xz_yz);
    gain_terms[2] = zz_xz_yz[0];
    gain_terms[3] = -2.0 * zz_xz_yz[1];
    gain_terms[4] = 2.0 * zz_xz_yz[2];
}

int search_gain_window(double predicted, const double* t, int cand1, int cand2, bool taming, const kernel_set& kernels)
{
    static_assert(stage1_candidates == 4 && stage2_candidates == 8, "the kernel's window");
    const int nearest = kernels.nearest_gain_pair(&stage1_columns.pitch[cand1], &stage1_columns.factor[cand1],
                                                  &stage2_columns.pitch[cand2], &stage2_columns.factor[cand2],
                                                  predicted, t, taming, tamed_pitch_limit);
    // The kernel counts pairs within the window, eight to a first-stage row. With cand1 = 2, cand2
    // = 5 and nearest = 19, the rows are 2 + 2 = 4 and 5 + 3 = 8, giving 72.
    return nearest < 0 ? 0 : 16 * (cand1 + nearest / 8) + cand2 + nearest % 8;
}

quantized_gains quantize_gains(gain_predictor_state& state, const double* code, const double* gain_terms, int length,
                               bool taming, const kernel_set& kernels)
{
    const double predicted = predict_sparse_code_gain(state, code, length);
    const double t0 = gain_terms[0];
    const double t1 = gain_terms[1];
    const double t2 = gain_terms[2];
    const double t3 = gain_terms[3];
    const double t4 = gain_terms[4];

    // The unquantized optimum of the criterion only steers the pre-selection.
    const double k = -1.0 / (4.0 * t0 * t2 - t4 * t4);
    // Both gains come from setting the two partial derivatives of t0 p^2 + t1 p + t2 c^2 + t3 c +
    // t4 p c to zero.
    double best_pitch = (2.0 * t2 * t1 - t4 * t3) * k;
    const double best_code = (2.0 * t0 * t3 - t4 * t1) * k;
    if (taming && best_pitch > tamed_preselection_pitch) {
        best_pitch = tamed_preselection_pitch;
    }

    const double s = coef00 * best_pitch;
    // For predicted = 1, best_pitch = 0.5 and best_code = 1, y is about 0.797 and x about 0.477,
    // so cand1 = 2 and cand2 = 1.
    const double y = (coef10 * (s - coef01) * predicted - coef00 * best_code) * preselection_scale;
    const double x = (best_code - (coef11 + s) * predicted) * preselection_scale;

    int cand1 = 0;
    int cand2 = 0;
    // The thresholds apply to y / predicted and x / predicted; multiplying them out avoids the
    // division, but a negative factor reverses the comparisons.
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

    const int nearest = search_gain_window(predicted, gain_terms, cand1, cand2, taming, kernels);
    const int best_i = nearest / 16;
    const int best_j = nearest % 16;

    const double gain_pitch = gain_stage1_codebook[best_i].pitch + gain_stage2_codebook[best_j].pitch;
    const double gamma = gain_stage1_codebook[best_i].factor + gain_stage2_codebook[best_j].factor;
    const double gain_code = predicted * gamma;
    // The memory's new entry from the table the decoder reads too: 20 log10(gamma) for this pair.
    update_gain_memory_db(state, gain_pair_error_db[best_i][best_j]);
    // Rows become transmitted codes only here: rows 4 and 8 give 3 * 16 + 15 = 63.
    return {gain_stage1_map[best_i] * 16 + gain_stage2_map[best_j], gain_pitch, gain_code};
}

}  // namespace g729
