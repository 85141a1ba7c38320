// The 17-bit algebraic codebook: the depth-first pulse search and the pulse decoding.
#include "codec/excitation/fixed_codebook.h"

#include "codec/excitation/adaptive_codebook.h"

namespace g729 {

namespace {

constexpr int subframe_size = 40;
constexpr int track_count = 5;
constexpr int track_positions = 8;
constexpr int pulse_count = 4;

// Diagonal blocks for the five tracks, then the cross blocks of the track pairs the search combines.
// Tracks 3 and 4 hold the same pulse, so they are never combined and have no block.
constexpr int diagonal_size = track_count * track_positions;
constexpr int block_size = track_positions * track_positions;
constexpr int cross_block_count = 9;
constexpr int correlation_matrix_size = diagonal_size + cross_block_count * block_size;  // 616
constexpr int no_block = -1;
constexpr int cross_block_of[track_count][track_count] = {
    {no_block, 0, 1, 2, 3},
    {0, no_block, 4, 5, 6},
    {1, 4, no_block, 7, 8},
    {2, 5, 7, no_block, no_block},
    {3, 6, 8, no_block, no_block},
};

constexpr int diagonal_index(int p) { return (p % track_count) * track_positions + p / track_count; }

// Entry of the pair (p, q) from different tracks; a block is stored with its lower track as the row,
// so the pairs of one position with all positions of a higher track lie side by side.
constexpr int cross_index(int p, int q) {
    if (p % track_count > q % track_count) {
        const int t = p;
        p = q;
        q = t;
    }
    const int block = cross_block_of[p % track_count][q % track_count];
    return diagonal_size + block * block_size + (p / track_count) * track_positions + q / track_count;
}

// Where the correlation of each pair of positions lives, worked out once: the search asks for
// entries in its innermost loops. Pairs the search never combines share a slot past the matrix that
// is written and never read.
constexpr int unused_slot = correlation_matrix_size;

struct pair_slot_table {
    short slot[subframe_size][subframe_size];
};

constexpr pair_slot_table make_pair_slots() {
    pair_slot_table table{};
    for (int p = 0; p < subframe_size; ++p) {
        for (int q = 0; q < subframe_size; ++q) {
            int slot = unused_slot;
            if (p == q) {
                slot = diagonal_index(p);
            } else if (cross_block_of[p % track_count][q % track_count] != no_block) {
                slot = cross_index(p, q);
            }
            table.slot[p][q] = static_cast<short>(slot);
        }
    }
    return table;
}

constexpr pair_slot_table pair_slots = make_pair_slots();

struct search_workspace {
    double phi[correlation_matrix_size + 1];  // the last entry is the unused slot
    double d[subframe_size];                  // magnitudes of the backward-filtered target
    double sign[subframe_size];
    double half_energy[subframe_size];        // half the diagonal, by position
};

double cross(const search_workspace& w, int p, int q) { return w.phi[pair_slots.slot[p][q]]; }

// The running sums of `lanes` consecutive distances from first_distance. A sum of one distance after
// m + 1 products is the entry of the pair (39 - m - distance, 39 - m); it is stored with the signs of
// both pulses folded in, so that the search adds magnitudes only. The sums advance together so that
// each addition does not wait on the previous one of its own sum; each sum still takes its products
// one at a time in increasing m.
template <int lanes>
void store_running_sums(const double* h, int first_distance, search_workspace& w) {
    double sum[lanes] = {};
    const int all_running = subframe_size - (first_distance + lanes - 1);
    for (int m = 0; m < all_running; ++m) {
        const int later = subframe_size - 1 - m;
        for (int k = 0; k < lanes; ++k) {
            const int earlier = later - first_distance - k;
            sum[k] = sum[k] + h[m] * h[m + first_distance + k];
            w.phi[pair_slots.slot[earlier][later]] = sum[k] * (w.sign[earlier] * w.sign[later]);
        }
    }
    // The shorter distances run longer; they finish alone.
    for (int m = all_running; m + first_distance < subframe_size; ++m) {
        const int later = subframe_size - 1 - m;
        for (int k = 0; k < lanes && later - first_distance - k >= 0; ++k) {
            const int earlier = later - first_distance - k;
            sum[k] = sum[k] + h[m] * h[m + first_distance + k];
            w.phi[pair_slots.slot[earlier][later]] = sum[k] * (w.sign[earlier] * w.sign[later]);
        }
    }
}

// The energies on the diagonal, then the cross correlations four distances at a time. Distances that
// are multiples of 5 join positions of one track, which the search never combines: they are skipped.
void fill_pulse_correlations(const double* h, search_workspace& w) {
    double energy = 0.0;
    for (int m = 0; m < subframe_size; ++m) {
        energy = energy + h[m] * h[m];
        const int later = subframe_size - 1 - m;
        w.phi[diagonal_index(later)] = energy;
    }
    for (int first_distance = 1; first_distance < subframe_size; first_distance += track_count) {
        store_running_sums<track_count - 1>(h, first_distance, w);
    }
    for (int p = 0; p < subframe_size; ++p) {
        w.half_energy[p] = 0.5 * w.phi[diagonal_index(p)];
    }
}

// The two largest magnitudes of a track; equal values keep the lower position.
void level1_candidates(const double* d, int track, int candidates[2]) {
    int excluded = -1;
    for (int c = 0; c < 2; ++c) {
        double max = -1.0;
        int best = track;
        for (int j = track; j < subframe_size; j += track_count) {
            if (d[j] - max > 0.0 && j != excluded) {
                max = d[j];
                best = j;
            }
        }
        candidates[c] = best;
        excluded = best;
    }
}

struct tree_best {
    double psk;   // squared correlation
    double alpk;  // half energy
    int position[pulse_count];
};

// One order of pulse placement: a and b by a full search over two candidates of a, then c and q
// over all 64 pairs with a and b fixed. pulse_of tells which pulse each of a, b, c, q is.
void search_order(const search_workspace& w, int track_a, int track_b, int track_c, int track_q,
                  const int pulse_of[4], tree_best& best) {
    const double* d = w.d;
    const double* half = w.half_energy;
    int candidates[2];
    level1_candidates(d, track_a, candidates);

    double sq = -1.0;
    double al = 1.0;
    int a = candidates[0];
    int b = track_b;
    double c1 = 0.0;
    double e1 = 0.0;
    for (int ia = 0; ia < 2; ++ia) {
        const int pa = candidates[ia];
        for (int pb = track_b; pb < subframe_size; pb += track_count) {
            const double c2 = d[pb] + d[pa];
            const double e2 = (cross(w, pa, pb) + half[pa]) + half[pb];
            if (c2 * c2 * al - e2 * sq > 0.0) {
                sq = c2 * c2;
                al = e2;
                a = pa;
                b = pb;
                c1 = c2;
                e1 = e2;
            }
        }
    }

    // What the 64 pairs share is gathered first, by position k on the track of q.
    double dq[track_positions];
    double r[track_positions];
    for (int k = 0; k < track_positions; ++k) {
        const int pq = track_q + track_count * k;
        dq[k] = d[pq];
        r[k] = (cross(w, a, pq) + cross(w, b, pq)) + half[pq];
    }
    sq = -1.0;
    al = 1.0;
    int c = track_c;
    int q = track_q;
    for (int pc = track_c; pc < subframe_size; pc += track_count) {
        const double cc = d[pc] + c1;
        const double ec = ((cross(w, a, pc) + e1) + cross(w, b, pc)) + half[pc];
        // The track of c lies below that of q: the pairs (pc, q) form one row of their block.
        const double* row = w.phi + pair_slots.slot[pc][track_q];
        for (int k = 0; k < track_positions; ++k) {
            const double c4 = dq[k] + cc;
            const double e4 = (row[k] + ec) + r[k];
            if (c4 * c4 * al - e4 * sq > 0.0) {
                sq = c4 * c4;
                al = e4;
                c = pc;
                q = track_q + track_count * k;
            }
        }
    }

    if (best.alpk * sq - best.psk * al > 0.0) {
        best.psk = sq;
        best.alpk = al;
        best.position[pulse_of[0]] = a;
        best.position[pulse_of[1]] = b;
        best.position[pulse_of[2]] = c;
        best.position[pulse_of[3]] = q;
    }
}

}  // namespace

void sharpen_pitch(double* v, int t0, double sharp) {
    for (int i = t0; i < subframe_size; ++i) {
        v[i] = v[i - t0] * sharp + v[i];
    }
}

int search_fixed_codebook(const double* x, double* h, int t0, double sharp, double* code, double* y,
                          int& sign_index) {
    sharpen_pitch(h, t0, sharp);

    search_workspace w;
    backward_filter_target(h, x, w.d);
    // Selections rather than branches: the signs follow the target and cannot be predicted.
    for (int n = 0; n < subframe_size; ++n) {
        const bool positive = w.d[n] >= 0.0;
        w.sign[n] = positive ? 1.0 : -1.0;
        w.d[n] = positive ? w.d[n] : -w.d[n];
    }
    fill_pulse_correlations(h, w);

    // Order A places pulses 2, 3 then 0, 1; order B places 3, 0 then 1, 2.
    constexpr int order_a_pulses[4] = {2, 3, 0, 1};
    constexpr int order_b_pulses[4] = {3, 0, 1, 2};
    tree_best best = {-1.0, 1.0, {0, 1, 2, 3}};
    for (int t3 = 3; t3 <= 4; ++t3) {
        search_order(w, 2, t3, 0, 1, order_a_pulses, best);
        search_order(w, t3, 0, 1, 2, order_b_pulses, best);
    }
    const int* m = best.position;
    const double* sign = w.sign;

    for (int n = 0; n < subframe_size; ++n) {
        code[n] = 0.0;
    }
    for (int k = 0; k < pulse_count; ++k) {
        code[m[k]] = sign[m[k]];
    }

    for (int n = 0; n < m[0]; ++n) {
        y[n] = 0.0;
    }
    for (int n = m[0]; n < subframe_size; ++n) {
        y[n] = sign[m[0]] * h[n - m[0]];
    }
    for (int k = 1; k < pulse_count; ++k) {
        if (sign[m[k]] > 0.0) {
            for (int n = m[k]; n < subframe_size; ++n) {
                y[n] = y[n] + h[n - m[k]];
            }
        } else {
            for (int n = m[k]; n < subframe_size; ++n) {
                y[n] = y[n] - h[n - m[k]];
            }
        }
    }

    sign_index = 0;
    for (int k = 0; k < pulse_count; ++k) {
        if (sign[m[k]] > 0.0) {
            sign_index += 1 << k;
        }
    }
    const int position_index = m[0] / 5 + 8 * (m[1] / 5) + 64 * (m[2] / 5) + 512 * (2 * (m[3] / 5) + m[3] % 5 - 3);

    sharpen_pitch(code, t0, sharp);
    return position_index;
}

void decode_fixed_codebook(int sign_index, int position_index, double* code) {
    int m[pulse_count];
    m[0] = (position_index & 7) * 5;
    m[1] = ((position_index >> 3) & 7) * 5 + 1;
    m[2] = ((position_index >> 6) & 7) * 5 + 2;
    m[3] = ((position_index >> 10) & 7) * 5 + 3 + ((position_index >> 9) & 1);

    for (int n = 0; n < subframe_size; ++n) {
        code[n] = 0.0;
    }
    for (int k = 0; k < pulse_count; ++k) {
        code[m[k]] = ((sign_index >> k) & 1) ? 1.0 : -1.0;
    }
}

}  // namespace g729
