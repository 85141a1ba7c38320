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

int diagonal_index(int p) { return (p % track_count) * track_positions + p / track_count; }

// Entry of the pair (p, q) from different tracks; a block is stored with its lower track as the row.
int cross_index(int p, int q) {
    if (p % track_count > q % track_count) {
        const int t = p;
        p = q;
        q = t;
    }
    const int block = cross_block_of[p % track_count][q % track_count];
    return diagonal_size + block * block_size + (p / track_count) * track_positions + q / track_count;
}

// One running sum per distance gives every correlation of that distance, from the end of the subframe back.
void fill_pulse_correlations(const double* h, double* phi) {
    for (int distance = 0; distance < subframe_size; ++distance) {
        double sum = 0.0;
        for (int m = 0; m + distance < subframe_size; ++m) {
            sum = sum + h[m] * h[m + distance];
            const int later = subframe_size - 1 - m;
            const int earlier = later - distance;
            if (distance == 0) {
                phi[diagonal_index(later)] = sum;
            } else if (cross_block_of[earlier % track_count][later % track_count] != no_block) {
                phi[cross_index(earlier, later)] = sum;
            }
        }
    }
}

// Folds the signs into the cross blocks so that the search adds magnitudes only.
void fold_signs(const double* sign, double* phi) {
    for (int t = 0; t < track_count; ++t) {
        for (int u = t + 1; u < track_count; ++u) {
            if (cross_block_of[t][u] == no_block) {
                continue;
            }
            for (int r = 0; r < track_positions; ++r) {
                for (int k = 0; k < track_positions; ++k) {
                    const int p = t + track_count * r;
                    const int q = u + track_count * k;
                    double& entry = phi[cross_index(p, q)];
                    entry = entry * (sign[p] * sign[q]);
                }
            }
        }
    }
}

struct search_workspace {
    double phi[correlation_matrix_size];
    double d[subframe_size];  // magnitudes of the backward-filtered target
};

double half_energy(const search_workspace& w, int p) { return 0.5 * w.phi[diagonal_index(p)]; }
double cross(const search_workspace& w, int p, int q) { return w.phi[cross_index(p, q)]; }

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
            const double e2 = (cross(w, pa, pb) + half_energy(w, pa)) + half_energy(w, pb);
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

    double r[track_positions];
    for (int k = 0; k < track_positions; ++k) {
        const int pq = track_q + track_count * k;
        r[k] = (cross(w, a, pq) + cross(w, b, pq)) + half_energy(w, pq);
    }
    sq = -1.0;
    al = 1.0;
    int c = track_c;
    int q = track_q;
    for (int pc = track_c; pc < subframe_size; pc += track_count) {
        const double cc = d[pc] + c1;
        const double ec = ((cross(w, a, pc) + e1) + cross(w, b, pc)) + half_energy(w, pc);
        for (int k = 0; k < track_positions; ++k) {
            const int pq = track_q + track_count * k;
            const double c4 = d[pq] + cc;
            const double e4 = (cross(w, pc, pq) + ec) + r[k];
            if (c4 * c4 * al - e4 * sq > 0.0) {
                sq = c4 * c4;
                al = e4;
                c = pc;
                q = pq;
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
    fill_pulse_correlations(h, w.phi);

    double sign[subframe_size];
    backward_filter_target(h, x, w.d);
    for (int n = 0; n < subframe_size; ++n) {
        if (w.d[n] >= 0.0) {
            sign[n] = 1.0;
        } else {
            sign[n] = -1.0;
            w.d[n] = -w.d[n];
        }
    }
    fold_signs(sign, w.phi);

    // Order A places pulses 2, 3 then 0, 1; order B places 3, 0 then 1, 2.
    constexpr int order_a_pulses[4] = {2, 3, 0, 1};
    constexpr int order_b_pulses[4] = {3, 0, 1, 2};
    tree_best best = {-1.0, 1.0, {0, 1, 2, 3}};
    for (int t3 = 3; t3 <= 4; ++t3) {
        search_order(w, 2, t3, 0, 1, order_a_pulses, best);
        search_order(w, t3, 0, 1, 2, order_b_pulses, best);
    }
    const int* m = best.position;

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
