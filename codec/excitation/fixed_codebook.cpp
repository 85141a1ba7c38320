// The 17-bit algebraic codebook: the correlations of the pulse positions, the depth-first pulse
// search and the pulse decoding.
#include "codec/excitation/fixed_codebook.h"

#include "codec/common/signal_filters.h"
#include "codec/excitation/adaptive_codebook.h"
#include "codec/kernels/pulse_search.h"

namespace g729 {

namespace {

using pulses::pair_slot_table;
using pulses::pair_slots;
using pulses::pulse_count;
using pulses::track_count;

// The slot of the pair (39 - m - distance, 39 - m), whose correlation a running sum of that
// distance holds after m + 1 products, by distance and m.
constexpr pair_slot_table make_running_slots()
{
    pair_slot_table table{};
    for (int distance = 0; distance < subframe_length; ++distance) {
        for (int m = 0; m + distance < subframe_length; ++m) {
            const int later = subframe_length - 1 - m;
            table.slot[distance][m] = pair_slots.slot[later - distance][later];
        }
    }
    return table;
}

constexpr pair_slot_table running_slots = make_running_slots();

struct search_workspace {
    pulses::pulse_correlations correlations;
    double sign[subframe_length];
    double sign_from_end[subframe_length];  // sign[39 - n]: the signs in the order the sums meet them
};

// The running sums of four consecutive distances, in increasing order. A sum of one distance after
// m + 1 products is the entry of the pair (39 - m - distance, 39 - m); it is stored with the signs
// of both pulses folded in, so that the search adds magnitudes only. The four sums advance
// together in pairs of lanes (kernels/lanes.h), each taking its products in increasing m. The products of neighbouring
// distances, and their sign products, read neighbouring entries, hence the signs in reverse order.
void store_running_sums(const double* h, int first_distance, search_workspace& w)
{
    const double* sign_from_end = w.sign_from_end;
    double_pair nearer = splat_pair(0.0);   // distances first_distance and first_distance + 1
    double_pair farther = splat_pair(0.0);  // the next two
    const int all_running = subframe_length - (first_distance + 3);
    for (int m = 0; m < all_running; ++m) {
        const double_pair hm = splat_pair(h[m]);
        nearer = nearer + hm * load_pair(h + m + first_distance);
        farther = farther + hm * load_pair(h + m + first_distance + 2);
        const double_pair later_sign = splat_pair(sign_from_end[m]);
        const double_pair signed_nearer = nearer * (load_pair(sign_from_end + m + first_distance) * later_sign);
        const double_pair signed_farther = farther * (load_pair(sign_from_end + m + first_distance + 2) * later_sign);
        w.correlations.phi[running_slots.slot[first_distance][m]] = signed_nearer[0];
        w.correlations.phi[running_slots.slot[first_distance + 1][m]] = signed_nearer[1];
        w.correlations.phi[running_slots.slot[first_distance + 2][m]] = signed_farther[0];
        w.correlations.phi[running_slots.slot[first_distance + 3][m]] = signed_farther[1];
    }
    // The shorter distances run longer; they finish alone.
    double sum[4] = {nearer[0], nearer[1], farther[0], farther[1]};
    for (int m = all_running; m + first_distance < subframe_length; ++m) {
        const int later = subframe_length - 1 - m;
        for (int k = 0; k < 4 && m + first_distance + k < subframe_length; ++k) {
            const int distance = first_distance + k;
            const int earlier = later - distance;
            sum[k] = sum[k] + h[m] * h[m + distance];
            w.correlations.phi[running_slots.slot[distance][m]] = sum[k] * (w.sign[earlier] * w.sign[later]);
        }
    }
}

// The energies of single pulses, then the cross correlations four distances at a time. Distances
// that are multiples of 5 join positions of one track, which the search never combines: they are
// skipped.
void fill_pulse_correlations(const double* h, search_workspace& w)
{
    double energy = 0.0;
    for (int m = 0; m < subframe_length; ++m) {
        energy = energy + h[m] * h[m];
        w.correlations.half_energy[subframe_length - 1 - m] = 0.5 * energy;
    }
    for (int first_distance = 1; first_distance < subframe_length; first_distance += track_count) {
        store_running_sums(h, first_distance, w);
    }
}

}  // namespace

void sharpen_pitch(double* v, int t0, double sharp)
{
    for (int i = t0; i < subframe_length; ++i) {
        v[i] = v[i - t0] * sharp + v[i];
    }
}

fixed_code_choice search_fixed_codebook(const double* x, double* h, int t0, double sharp, double* code, double* y,
                                        const kernel_set& kernels)
{
    sharpen_pitch(h, t0, sharp);

    search_workspace w;
    backward_filter_target(h, x, w.correlations.d, kernels);
    // Selections rather than branches: the signs follow the target and cannot be predicted.
    for (int n = 0; n < subframe_length; ++n) {
        const bool positive = w.correlations.d[n] >= 0.0;
        w.sign[n] = positive ? 1.0 : -1.0;
        w.correlations.d[n] = positive ? w.correlations.d[n] : -w.correlations.d[n];
    }
    for (int n = 0; n < subframe_length; ++n) {
        w.sign_from_end[n] = w.sign[subframe_length - 1 - n];
    }
    fill_pulse_correlations(h, w);

    int m[pulse_count];
    kernels.pulse_orders(w.correlations, m);
    const double* sign = w.sign;

    for (int n = 0; n < subframe_length; ++n) {
        code[n] = 0.0;
    }
    for (int k = 0; k < pulse_count; ++k) {
        code[m[k]] = sign[m[k]];
    }

    for (int n = 0; n < m[0]; ++n) {
        y[n] = 0.0;
    }
    for (int n = m[0]; n < subframe_length; ++n) {
        y[n] = sign[m[0]] * h[n - m[0]];
    }
    for (int k = 1; k < pulse_count; ++k) {
        if (sign[m[k]] > 0.0) {
            for (int n = m[k]; n < subframe_length; ++n) {
                y[n] = y[n] + h[n - m[k]];
            }
        } else {
            for (int n = m[k]; n < subframe_length; ++n) {
                y[n] = y[n] - h[n - m[k]];
            }
        }
    }

    int sign_index = 0;
    for (int k = 0; k < pulse_count; ++k) {
        if (sign[m[k]] > 0.0) {
            sign_index += 1 << k;
        }
    }
    const int position_index = m[0] / 5 + 8 * (m[1] / 5) + 64 * (m[2] / 5) + 512 * (2 * (m[3] / 5) + m[3] % 5 - 3);

    sharpen_pitch(code, t0, sharp);
    return {position_index, sign_index};
}

void decode_fixed_codebook(int sign_index, int position_index, double* code)
{
    int m[pulse_count];
    m[0] = (position_index & 7) * 5;
    m[1] = ((position_index >> 3) & 7) * 5 + 1;
    m[2] = ((position_index >> 6) & 7) * 5 + 2;
    m[3] = ((position_index >> 10) & 7) * 5 + 3 + ((position_index >> 9) & 1);

    for (int n = 0; n < subframe_length; ++n) {
        code[n] = 0.0;
    }
    for (int k = 0; k < pulse_count; ++k) {
        code[m[k]] = ((sign_index >> k) & 1) ? 1.0 : -1.0;
    }
}

}  // namespace g729
