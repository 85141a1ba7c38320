// The algebraic codebook's correlations of pulse positions (the layout below) and its search over
// the four orders of pulse placement. Both are kernels (kernel_set.h): the same code is built for
// each path, where wider targets take four lanes in one register and a selection in one
// instruction.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/lane_masks.h"
#include "codec/kernels/lanes.h"

// Four-lane values never cross a call here either (lanes.h).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace g729 {
namespace pulses {

inline constexpr int track_count = 5;
inline constexpr int track_positions = 8;
inline constexpr int pulse_count = 4;

// The cross blocks of the track pairs the search combines; the energies of single positions are
// kept apart, halved, by position. Tracks 3 and 4 hold the same pulse, so they are never combined
// and have no block.
inline constexpr int block_size = track_positions * track_positions;
inline constexpr int cross_block_count = 9;
inline constexpr int correlation_matrix_size = cross_block_count * block_size;  // 576
inline constexpr int no_block = -1;
inline constexpr int cross_block_of[track_count][track_count] = {
    {no_block, 0, 1, 2, 3},        {0, no_block, 4, 5, 6},        {1, 4, no_block, 7, 8},
    {2, 5, 7, no_block, no_block}, {3, 6, 8, no_block, no_block},
};

// Entry of the pair (p, q) from different tracks; a block is stored with its lower track as the row,
// so the pairs of one position with all positions of a higher track lie side by side.
constexpr int cross_index(int p, int q)
{
    if (p % track_count > q % track_count) {
        const int t = p;
        p = q;
        q = t;
    }
    const int block = cross_block_of[p % track_count][q % track_count];
    return block * block_size + (p / track_count) * track_positions + q / track_count;
}

// Where the correlation of each pair of positions lives, worked out once: the search asks for
// entries in its innermost loops. Pairs the search never combines, a position with itself among
// them, share a slot past the matrix that is written and never read.
inline constexpr int unused_slot = correlation_matrix_size;

struct pair_slot_table {
    short slot[subframe_length][subframe_length];
};

constexpr pair_slot_table make_pair_slots()
{
    pair_slot_table table{};
    for (int p = 0; p < subframe_length; ++p) {
        for (int q = 0; q < subframe_length; ++q) {
            int slot = unused_slot;
            if (cross_block_of[p % track_count][q % track_count] != no_block) {
                slot = cross_index(p, q);
            }
            table.slot[p][q] = static_cast<short>(slot);
        }
    }
    return table;
}

inline constexpr pair_slot_table pair_slots = make_pair_slots();

// What the search reads: the cross correlations of pulse pairs with both signs folded in, the
// magnitudes of the backward-filtered target and half the energy of each pulse alone.
struct pulse_correlations {
    double phi[correlation_matrix_size + 1];  // the last entry is the unused slot
    double d[subframe_length];
    double half_energy[subframe_length];
};

G729_ALWAYS_INLINE double cross(const pulse_correlations& w, int p, int q)
{
    return w.phi[pair_slots.slot[p][q]];
}

// The slot of the pair (39 - m - distance, 39 - m), whose correlation a running sum of that
// distance holds after m + 1 products, by distance and m; the unused slot where m + distance
// passes the subframe.
constexpr pair_slot_table make_running_slots()
{
    pair_slot_table table{};
    for (int distance = 0; distance < subframe_length; ++distance) {
        for (int m = 0; m < subframe_length; ++m) {
            const int later = subframe_length - 1 - m;
            const int slot = m + distance < subframe_length ? pair_slots.slot[later - distance][later] : unused_slot;
            table.slot[distance][m] = static_cast<short>(slot);
        }
    }
    return table;
}

inline constexpr pair_slot_table running_slots = make_running_slots();

// Room past the subframe for the reads of the longest group of running sums.
inline constexpr int running_spare = 4;

// The running sums of four consecutive distances, in increasing order, one to a lane, each taking
// its products in increasing m. A sum of one distance after m + 1 products is the entry of the
// pair (39 - m - distance, 39 - m); it is stored with the signs of both pulses folded in, so that
// the search adds magnitudes only. The products of neighbouring distances, and their sign products,
// read neighbouring entries, hence the signs in reverse order. h and the signs are padded with
// zeros: the lanes of shorter sums add zero products, which keeps them exact, and store into the
// unused slot once they are done.
G729_ALWAYS_INLINE void store_running_sums(const double* h, const double* sign_from_end, int first_distance,
                                           pulse_correlations& w)
{
    lanes<4> sum = splat_lanes<4>(0.0);
    for (int m = 0; m + first_distance < subframe_length; ++m) {
        sum = sum + splat_lanes<4>(h[m]) * load_lanes<4>(h + m + first_distance);
        const lanes<4> sign = load_lanes<4>(sign_from_end + m + first_distance) * splat_lanes<4>(sign_from_end[m]);
        const lanes<4> signed_sum = sum * sign;
        for (int k = 0; k < 4; ++k) w.phi[running_slots.slot[first_distance + k][m]] = signed_sum[k];
    }
}

// The energies of single pulses, halved, then the cross correlations four distances at a time, of
// h, the impulse response (finite), and the signs of the backward-filtered target. Distances that
// are multiples of 5 join positions of one track, which the search never combines: they are
// skipped.
G729_ALWAYS_INLINE void fill_pulse_correlations(const double* h, const double* sign, pulse_correlations& w)
{
    double energy = 0.0;
    for (int m = 0; m < subframe_length; ++m) {
        energy = energy + h[m] * h[m];
        w.half_energy[subframe_length - 1 - m] = 0.5 * energy;
    }
    double padded_h[subframe_length + running_spare] = {};
    double sign_from_end[subframe_length + running_spare] = {};
    for (int n = 0; n < subframe_length; ++n) {
        padded_h[n] = h[n];
        sign_from_end[n] = sign[subframe_length - 1 - n];
    }
    for (int first_distance = 1; first_distance < subframe_length; first_distance += track_count) {
        store_running_sums(padded_h, sign_from_end, first_distance, w);
    }
}

// Lane k holds k, exact as a double: indices and positions ride in lanes beside the values.
inline constexpr int most_candidates = track_positions * track_positions;

struct index_table {
    double at[most_candidates];
};

constexpr index_table make_lane_indices()
{
    index_table table{};
    for (int i = 0; i < most_candidates; ++i) table.at[i] = i;
    return table;
}

inline constexpr index_table lane_indices = make_lane_indices();

// What the search reads of single positions, a track to a row: the values of one track at
// neighbouring positions lie side by side.
struct track_terms {
    double d[track_count][track_positions];
    double half_energy[track_count][track_positions];
};

G729_ALWAYS_INLINE void gather_track_terms(const pulse_correlations& w, track_terms& t)
{
    for (int k = 0; k < track_positions; ++k) {
        for (int track = 0; track < track_count; ++track) {
            t.d[track][k] = w.d[track + track_count * k];
            t.half_energy[track][k] = w.half_energy[track + track_count * k];
        }
    }
}

// The correlations of the position at index j of track own with the positions k .. k + n - 1 of
// another track combined with it: a row of their block when own is the lower track, a column
// otherwise.
template <int n, int own, int track>
G729_ALWAYS_INLINE lanes<n> cross_with_track(const pulse_correlations& w, int j, int k)
{
    const double* block = w.phi + cross_block_of[own][track] * block_size;
    if (own < track) return load_lanes<n>(block + j * track_positions + k);
    lanes<n> x = splat_lanes<n>(0.0);
    for (int l = 0; l < n; ++l) x[l] = block[(k + l) * track_positions + j];
    return x;
}

// The two largest magnitudes of each track from 1 to 4, a track to a lane; equal values keep the
// lower position. Only the positions of tracks 2 to 4 are kept. The comparisons are exact (d is
// finite), so selections give what branches would, without their mispredictions.
G729_ALWAYS_INLINE void level1_candidates(const double* d, int (&candidates)[track_count][2])
{
    const lanes<4> first_positions = load_lanes<4>(lane_indices.at + 1);
    lanes<4> excluded = splat_lanes<4>(-1.0);
    for (int c = 0; c < 2; ++c) {
        lanes<4> max = splat_lanes<4>(-1.0);
        lanes<4> best = first_positions;
        for (int k = 0; k < track_positions; ++k) {
            const lanes<4> value = load_lanes<4>(d + track_count * k + 1);
            const lanes<4> position = first_positions + splat_lanes<4>(static_cast<double>(track_count * k));
            const lane_mask<4> elsewhere =
                either_mask<4>(lanes_less<4>(position, excluded), lanes_greater<4>(position, excluded));
            const lane_mask<4> larger = lanes_greater<4>(value - max, splat_lanes<4>(0.0));
            const lane_mask<4> better = select_masks<4>(elsewhere, larger, no_lanes<4>());
            max = select_lanes<4>(better, value, max);
            best = select_lanes<4>(better, position, best);
        }
        for (int track = 2; track < track_count; ++track) candidates[track][c] = static_cast<int>(best[track - 1]);
        excluded = best;
    }
}

// ---- the candidate a scan in order ends on, without running the scan as one chain ----
//
// Each search below scans its candidates (squared_i, energy_i) in order from the best (sq, al) =
// (-1, 1), and takes candidate i in its turn when it improves on the best: squared_i * al -
// energy_i * sq > 0, ties keeping the earlier. The test holds rounded products, so it is not
// transitive, and the winners of parts of the candidates, compared afterwards, need not be the
// winner of the whole. Run as it is, the scan is one chain of dependent tests. Instead, take a guess
// M = (ms, ma), the candidate m, and check that
//   (1) M improves on the start, and
//   (2) for every other candidate X = (s, e), t = ms * e - ma * s > 0.
// For X before M, (2) is the scan's test of M against X: M improves on every candidate before it.
// For X after M, the scan's test of X against M is s * ma - e * ms: the same two products (products
// of doubles commute exactly), subtracted the other way round, and since the rounded difference
// has the sign of the exact one, t > 0 makes it negative: no candidate after M improves on it.
// Whatever the scan holds when it meets M, the start or a candidate before M, M replaces it; every
// later candidate leaves it in place: the scan ends on M. The start itself (m = -1, M = (-1, 1))
// is the answer when (2) holds for every candidate. The check uses the scan's own products of the
// same doubles, so rounding cannot break the argument. t of M against itself is exactly 0, so a
// proven candidate fails (2) in its own lane and in no other. Ties, near ties and wrong guesses
// fail the check, and then the scan runs as it is. The guess comes from independent partial scans,
// a lane each, whose chains are short; the checks are independent of each other.
inline constexpr int start_index = -1;

G729_ALWAYS_INLINE bool improves_on(double squared, double energy, double sq, double al)
{
    return squared * al - energy * sq > 0.0;
}

template <int n>
G729_ALWAYS_INLINE lane_mask<n> lanes_improve_on(lanes<n> squared, lanes<n> energy, lanes<n> sq, lanes<n> al)
{
    return lanes_greater<n>(squared * al - energy * sq, splat_lanes<n>(0.0));
}

// The scan as it is, for the rare inputs that fail the check; not inlined, since it seldom runs.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline int
scan_in_order(const double* squared, const double* energy, int count)
{
    double sq = -1.0;
    double al = 1.0;
    int best = start_index;
    for (int i = 0; i < count; ++i) {
        if (improves_on(squared[i], energy[i], sq, al)) {
            sq = squared[i];
            al = energy[i];
            best = i;
        }
    }
    return best;
}

// Partial scans of the candidates, n lanes at a time, several accumulators so that the chains are
// at most eight steps long; each lane of each accumulator scans every (n * parts)-th candidate. The
// sequence of all candidates is handed over one group of n at a time with the guess so far.
template <int n, int count>
struct partial_scans {
    static constexpr int parts = 1;
    static_assert(count % (n * parts) == 0, "whole groups of candidates");
    lanes<n> sq[parts];
    lanes<n> al[parts];
    lanes<n> at[parts];
};

template <int n, int count>
G729_ALWAYS_INLINE void start_partial_scans(partial_scans<n, count>& scans)
{
    for (int p = 0; p < scans.parts; ++p) {
        scans.sq[p] = splat_lanes<n>(-1.0);
        scans.al[p] = splat_lanes<n>(1.0);
        scans.at[p] = splat_lanes<n>(static_cast<double>(start_index));
    }
}

// Candidates first .. first + n - 1.
template <int n, int count>
G729_ALWAYS_INLINE void scan_part(partial_scans<n, count>& scans, int first, lanes<n> squared, lanes<n> energy)
{
    const int p = (first / n) % scans.parts;
    const lane_mask<n> better = lanes_improve_on<n>(squared, energy, scans.sq[p], scans.al[p]);
    scans.sq[p] = select_lanes<n>(better, squared, scans.sq[p]);
    scans.al[p] = select_lanes<n>(better, energy, scans.al[p]);
    const lanes<n> index = load_lanes<n>(lane_indices.at + first);
    scans.at[p] = select_lanes<n>(better, index, scans.at[p]);
}

// The partial bests played off: a guess, right whenever the scan's test ranks the candidates
// consistently, which is all but always.
template <int n, int count>
G729_ALWAYS_INLINE int guess_of(partial_scans<n, count>& scans)
{
    for (int p = 1; p < scans.parts; ++p) {
        const lane_mask<n> better = lanes_improve_on<n>(scans.sq[p], scans.al[p], scans.sq[0], scans.al[0]);
        scans.sq[0] = select_lanes<n>(better, scans.sq[p], scans.sq[0]);
        scans.al[0] = select_lanes<n>(better, scans.al[p], scans.al[0]);
        scans.at[0] = select_lanes<n>(better, scans.at[p], scans.at[0]);
    }
    double sq = scans.sq[0][0];
    double al = scans.al[0][0];
    double at = scans.at[0][0];
    for (int k = 1; k < n; ++k) {
        const bool better = improves_on(scans.sq[0][k], scans.al[0][k], sq, al);
        sq = better ? scans.sq[0][k] : sq;
        al = better ? scans.al[0][k] : al;
        at = better ? scans.at[0][k] : at;
    }
    return static_cast<int>(at);
}

// Whether the scan over the count candidates ends on candidate m (or the start): (1) and (2) above.
template <int n, int count>
G729_ALWAYS_INLINE bool scan_ends_on(const double* squared, const double* energy, int m)
{
    static_assert(count % n == 0, "whole groups of candidates");
    double ms = -1.0;
    double ma = 1.0;
    bool holds = true;
    double own_lane = 0.0;
    if (m != start_index) {
        ms = squared[m];
        ma = energy[m];
        holds = improves_on(ms, ma, -1.0, 1.0);
        own_lane = 1.0;
    }
    const lanes<n> msv = splat_lanes<n>(ms);
    const lanes<n> mav = splat_lanes<n>(ma);
    const lanes<n> zero = splat_lanes<n>(0.0);
    const lanes<n> one = splat_lanes<n>(1.0);
    // Lanes failing (2), counted lane by lane: small whole numbers, exact.
    lanes<n> failing = zero;
    for (int i = 0; i < count; i += n) {
        const lanes<n> t = msv * load_lanes<n>(energy + i) - mav * load_lanes<n>(squared + i);
        failing = failing + select_lanes<n>(lanes_greater<n>(t, zero), zero, one);
    }
    double failed = 0.0;
    for (int k = 0; k < n; ++k) failed = failed + failing[k];
    return holds && failed == own_lane;
}

// The candidate the scan in order ends on, or start_index, given the partial scans of them all.
template <int n, int count>
G729_ALWAYS_INLINE int scan_winner(partial_scans<n, count>& scans, const double* squared, const double* energy)
{
    const int guess = guess_of(scans);
    if (scan_ends_on<n, count>(squared, energy, guess)) return guess;
    return scan_in_order(squared, energy, count);
}

// The same from the candidates alone.
template <int n, int count>
G729_ALWAYS_INLINE int scan_winner(const double* squared, const double* energy)
{
    partial_scans<n, count> scans;
    start_partial_scans(scans);
    for (int i = 0; i < count; i += n) {
        scan_part(scans, i, load_lanes<n>(squared + i), load_lanes<n>(energy + i));
    }
    return scan_winner(scans, squared, energy);
}

// ---- the four orders of pulse placement ----

// One order of pulse placement: a and b by a full search over two candidates of a, then c and q
// over all 64 pairs with a and b fixed. pulse_of tells which pulse each of a, b, c, q is.
struct placement_order {
    int track_a;
    int track_b;
    int track_c;
    int track_q;
    int pulse_of[pulse_count];
};

// Order A places pulses 2, 3 then 0, 1; order B places 3, 0 then 1, 2; each with pulse 3 on either
// of its two tracks. Their results are compared in this order.
inline constexpr int order_count = 4;
inline constexpr placement_order placement_orders[order_count] = {
    {2, 3, 0, 1, {2, 3, 0, 1}},
    {3, 0, 1, 2, {3, 0, 1, 2}},
    {2, 4, 0, 1, {2, 3, 0, 1}},
    {4, 0, 1, 2, {3, 0, 1, 2}},
};

// The pair a, b of an order and what the second pair adds to: its correlation and energy.
struct first_pair {
    double correlation;
    double energy;
    int a;
    int b;
};

// The search of an order's first pair. Candidates in the scan's order: the two candidates of a,
// each with the positions of b in turn.
template <int n>
struct first_pair_search {
    static constexpr int count = 2 * track_positions;
    partial_scans<n, count> scans;
    double correlation[count];
    double squared[count];
    double energy[count];
};

template <int n, int o>
G729_ALWAYS_INLINE void list_first_pairs(const pulse_correlations& w, const track_terms& t, const int* candidates_a,
                                         first_pair_search<n>& s)
{
    constexpr placement_order order = placement_orders[o];
    start_partial_scans(s.scans);
    for (int ia = 0; ia < 2; ++ia) {
        const int pa = candidates_a[ia];
        const lanes<n> da = splat_lanes<n>(w.d[pa]);
        const lanes<n> half_a = splat_lanes<n>(w.half_energy[pa]);
        for (int k = 0; k < track_positions; k += n) {
            const lanes<n> c2 = load_lanes<n>(t.d[order.track_b] + k) + da;
            const lanes<n> e2 = (cross_with_track<n, order.track_a, order.track_b>(w, pa / track_count, k) + half_a) +
                                load_lanes<n>(t.half_energy[order.track_b] + k);
            const int i = track_positions * ia + k;
            store_lanes<n>(s.correlation + i, c2);
            store_lanes<n>(s.squared + i, c2 * c2);
            store_lanes<n>(s.energy + i, e2);
            scan_part(s.scans, i, c2 * c2, e2);
        }
    }
}

template <int n, int o>
G729_ALWAYS_INLINE first_pair best_first_pair(first_pair_search<n>& s, const int* candidates_a)
{
    constexpr int track_b = placement_orders[o].track_b;
    const int i = scan_winner(s.scans, s.squared, s.energy);
    if (i == start_index) return {0.0, 0.0, candidates_a[0], track_b};
    return {s.correlation[i], s.energy[i], candidates_a[i / track_positions],
            track_b + track_count * (i % track_positions)};
}

struct placed_pulses {
    double sq;                  // squared correlation
    double al;                  // half energy
    int position[pulse_count];  // of a, b, c, q
};

// The search of an order's second pair. Candidates in the scan's order: the positions of c, each
// with the positions of q in turn.
template <int n>
struct second_pair_search {
    static constexpr int count = track_positions * track_positions;
    static constexpr int groups = track_positions / n;
    static_assert(track_positions % n == 0, "rows of whole lanes");
    partial_scans<n, count> scans;
    // What the pairs share by position of c, and by position of q.
    double cc[track_positions];
    double ec[track_positions];
    lanes<n> dq[groups];
    lanes<n> r[groups];
    double squared[count];
    double energy[count];
};

template <int n, int o>
G729_ALWAYS_INLINE void start_second_pairs(const pulse_correlations& w, const track_terms& t, const first_pair& ab,
                                           second_pair_search<n>& s)
{
    constexpr placement_order order = placement_orders[o];
    const int ja = ab.a / track_count;
    const int jb = ab.b / track_count;
    const lanes<n> correlation = splat_lanes<n>(ab.correlation);
    const lanes<n> energy = splat_lanes<n>(ab.energy);
    for (int k = 0; k < track_positions; k += n) {
        store_lanes<n>(s.cc + k, load_lanes<n>(t.d[order.track_c] + k) + correlation);
        store_lanes<n>(s.ec + k, ((cross_with_track<n, order.track_a, order.track_c>(w, ja, k) + energy) +
                                  cross_with_track<n, order.track_b, order.track_c>(w, jb, k)) +
                                     load_lanes<n>(t.half_energy[order.track_c] + k));
        s.dq[k / n] = load_lanes<n>(t.d[order.track_q] + k);
        s.r[k / n] = (cross_with_track<n, order.track_a, order.track_q>(w, ja, k) +
                      cross_with_track<n, order.track_b, order.track_q>(w, jb, k)) +
                     load_lanes<n>(t.half_energy[order.track_q] + k);
    }
    start_partial_scans(s.scans);
}

// The candidates with c at index ic of its track.
template <int n, int o>
G729_ALWAYS_INLINE void list_second_pairs(const pulse_correlations& w, int ic, second_pair_search<n>& s)
{
    constexpr placement_order order = placement_orders[o];
    const lanes<n> c3 = splat_lanes<n>(s.cc[ic]);
    const lanes<n> e3 = splat_lanes<n>(s.ec[ic]);
    for (int k = 0; k < track_positions; k += n) {
        const lanes<n> c4 = s.dq[k / n] + c3;
        const lanes<n> e4 = (cross_with_track<n, order.track_c, order.track_q>(w, ic, k) + e3) + s.r[k / n];
        const int i = track_positions * ic + k;
        store_lanes<n>(s.squared + i, c4 * c4);
        store_lanes<n>(s.energy + i, e4);
        scan_part(s.scans, i, c4 * c4, e4);
    }
}

template <int n, int o>
G729_ALWAYS_INLINE placed_pulses best_second_pair(second_pair_search<n>& s, const first_pair& ab)
{
    constexpr placement_order order = placement_orders[o];
    const int i = scan_winner(s.scans, s.squared, s.energy);
    if (i == start_index) return {-1.0, 1.0, {ab.a, ab.b, order.track_c, order.track_q}};
    return {s.squared[i],
            s.energy[i],
            {ab.a, ab.b, order.track_c + track_count * (i / track_positions),
             order.track_q + track_count * (i % track_positions)}};
}

// The orders' results in their fixed order; a later one replaces the best only when strictly
// better, so on equal criteria the earlier wins.
G729_ALWAYS_INLINE void choose_best_order(const placed_pulses (&placed)[order_count], int* position)
{
    double psk = -1.0;
    double alpk = 1.0;
    for (int k = 0; k < pulse_count; ++k) position[k] = k;
    for (int o = 0; o < order_count; ++o) {
        if (alpk * placed[o].sq - psk * placed[o].al > 0.0) {
            psk = placed[o].sq;
            alpk = placed[o].al;
            for (int k = 0; k < pulse_count; ++k) position[placement_orders[o].pulse_of[k]] = placed[o].position[k];
        }
    }
}

// The positions of the four pulses of the best order. The orders are independent searches until
// their results are compared, so each step runs for all four before the next: their chains
// overlap rather than follow one another.
template <int n>
G729_ALWAYS_INLINE void search_pulse_orders(const pulse_correlations& w, int* position)
{
    track_terms t;
    gather_track_terms(w, t);
    // Orders 0 and 2 both begin on track 2.
    int candidates[track_count][2];
    level1_candidates(w.d, candidates);

    first_pair_search<n> firsts[order_count];
    list_first_pairs<n, 0>(w, t, candidates[placement_orders[0].track_a], firsts[0]);
    list_first_pairs<n, 1>(w, t, candidates[placement_orders[1].track_a], firsts[1]);
    list_first_pairs<n, 2>(w, t, candidates[placement_orders[2].track_a], firsts[2]);
    list_first_pairs<n, 3>(w, t, candidates[placement_orders[3].track_a], firsts[3]);
    first_pair ab[order_count];
    ab[0] = best_first_pair<n, 0>(firsts[0], candidates[placement_orders[0].track_a]);
    ab[1] = best_first_pair<n, 1>(firsts[1], candidates[placement_orders[1].track_a]);
    ab[2] = best_first_pair<n, 2>(firsts[2], candidates[placement_orders[2].track_a]);
    ab[3] = best_first_pair<n, 3>(firsts[3], candidates[placement_orders[3].track_a]);

    second_pair_search<n> seconds[order_count];
    start_second_pairs<n, 0>(w, t, ab[0], seconds[0]);
    start_second_pairs<n, 1>(w, t, ab[1], seconds[1]);
    start_second_pairs<n, 2>(w, t, ab[2], seconds[2]);
    start_second_pairs<n, 3>(w, t, ab[3], seconds[3]);
    for (int ic = 0; ic < track_positions; ++ic) {
        list_second_pairs<n, 0>(w, ic, seconds[0]);
        list_second_pairs<n, 1>(w, ic, seconds[1]);
        list_second_pairs<n, 2>(w, ic, seconds[2]);
        list_second_pairs<n, 3>(w, ic, seconds[3]);
    }
    placed_pulses placed[order_count];
    placed[0] = best_second_pair<n, 0>(seconds[0], ab[0]);
    placed[1] = best_second_pair<n, 1>(seconds[1], ab[1]);
    placed[2] = best_second_pair<n, 2>(seconds[2], ab[2]);
    placed[3] = best_second_pair<n, 3>(seconds[3], ab[3]);
    choose_best_order(placed, position);
}

}  // namespace pulses
}  // namespace g729

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
