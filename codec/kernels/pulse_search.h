// The algebraic codebook's correlations of pulse positions (the layout below) and its search over
// the four orders of pulse placement. Both are kernels (kernel_set.h): the same code is built for
// each path, where wider targets take four lanes in one register and a selection in one
// instruction.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/lanes.h"

G729_WIDE_LANES_BEGIN

namespace g729 {
namespace pulses {

inline constexpr int track_count = 5;
inline constexpr int track_positions = 8;
inline constexpr int pulse_count = 4;

// The cross correlations are kept in the order the fill makes them (fill_pulse_correlations):
// running sums of products of h, four distances at a time, one to a lane, so that each step of
// the fill stores its four sums in one piece. Group g holds the distances 5g + 1 .. 5g + 4; its
// step m, the sums after m + 1 products, is the entry of the pairs (39 - m - distance, 39 - m).
// Distances that are multiples of 5 join positions of one track, which the search never
// combines: they have no group. The energies of single positions are kept apart, halved, by
// position.
inline constexpr int lanes_per_step = 4;
inline constexpr int distance_group_count = 8;

constexpr int first_distance_of(int group)
{
    return 1 + track_count * group;
}

// A group's steps: as many as its first lane's sum has products. The later lanes' sums end sooner;
// their lanes go on storing a few sums past their ends, which no pair reads.
constexpr int steps_of(int group)
{
    return subframe_length - first_distance_of(group);
}

struct group_offset_table {
    int offset[distance_group_count + 1];
};

constexpr group_offset_table make_group_offsets()
{
    group_offset_table table{};
    for (int g = 0; g < distance_group_count; ++g) {
        table.offset[g + 1] = table.offset[g] + lanes_per_step * steps_of(g);
    }
    return table;
}

inline constexpr group_offset_table group_offsets = make_group_offsets();
inline constexpr int correlation_slot_count = group_offsets.offset[distance_group_count];  // 688

// Where the correlation of each pair of positions lives, worked out once: the search asks for
// entries in its innermost loops. Pairs of one track, a position with itself among them, share a
// slot past the others that is never written or read.
inline constexpr int unused_slot = correlation_slot_count;

constexpr int running_slot(int p, int q)
{
    if (p > q) {
        const int t = p;
        p = q;
        q = t;
    }
    const int distance = q - p;
    const int group = (distance - 1) / track_count;
    const int lane = (distance - 1) % track_count;
    const int m = subframe_length - 1 - q;
    return group_offsets.offset[group] + lanes_per_step * m + lane;
}

struct pair_slot_table {
    short slot[subframe_length][subframe_length];
};

constexpr pair_slot_table make_pair_slots()
{
    pair_slot_table table{};
    for (int p = 0; p < subframe_length; ++p) {
        for (int q = 0; q < subframe_length; ++q) {
            const bool one_track = (q - p) % track_count == 0;
            table.slot[p][q] = static_cast<short>(one_track ? unused_slot : running_slot(p, q));
        }
    }
    return table;
}

inline constexpr pair_slot_table pair_slots = make_pair_slots();

// What the search reads: the cross correlations of pulse pairs with both signs folded in, the
// magnitudes of the backward-filtered target and half the energy of each pulse alone.
struct pulse_correlations {
    // The last entry is the unused slot. Aligned so that no step's four entries straddle two cache
    // lines.
    alignas(lanes_per_step * sizeof(double)) double phi[correlation_slot_count + 1];
    double d[subframe_length];
    double half_energy[subframe_length];
};

G729_ALWAYS_INLINE double cross(const pulse_correlations& w, int p, int q)
{
    return w.phi[pair_slots.slot[p][q]];
}

// The energies of single pulses, halved, and the cross correlations, of h, the impulse response
// (finite), and the signs of the backward-filtered target. Each is a running sum, each lane of a
// group taking its products in increasing m. The sums need h alone, the signs only the target, so
// the sums are formed first (where the caller has a chain to run them beside) and the signs folded
// in after: the cross correlation of each pair is stored times the signs of both pulses, so that
// the search adds magnitudes only. Each stored sum is multiplied by the same product of two signs
// as if the signs were folded in as it is formed (a product with plus or minus one is exact). The
// products of neighbouring distances, and their sign products, read neighbouring entries, hence
// the signs in reverse order. h and the signs are padded with zeros: the lanes past their ends
// add zero products, and what they store no pair reads.
//
// A step's four lanes go width at a time, width being the lanes a register holds where the code
// runs: four lanes in two registers, as a single value, would pass through memory at every store.
G729_ALWAYS_INLINE void add_energy_step(const double* h, int m, double& energy, pulse_correlations& w)
{
    energy = energy + h[m] * h[m];
    w.half_energy[subframe_length - 1 - m] = 0.5 * energy;
}

G729_ALWAYS_INLINE double* group_step_entries(pulse_correlations& w, int group, int m)
{
    return w.phi + group_offsets.offset[group] + lanes_per_step * m;
}

// Room past the subframe for the reads of the lanes that run past their ends.
inline constexpr int running_spare = lanes_per_step;

// Step m of every sum, for running beside a chain one step to its sample (energy starts at zero):
// each group's sum so far is read back from where its previous step stored it, so that the
// chain's registers stay its own. h is padded with running_spare zeros.
template <int width>
G729_ALWAYS_INLINE void add_correlation_step(const double* h, int m, double& energy, pulse_correlations& w)
{
    static_assert(lanes_per_step % width == 0, "a step's lanes in whole registers");
    add_energy_step(h, m, energy, w);
#pragma GCC unroll 8
    for (int group = 0; group < distance_group_count; ++group) {
        // Later groups have fewer steps.
        if (m >= steps_of(group)) break;
        double* entries = group_step_entries(w, group, m);
        const double* far = h + m + first_distance_of(group);
#pragma GCC unroll 4
        for (int k = 0; k < lanes_per_step; k += width) {
            const lanes<width> sum = m == 0 ? splat_lanes<width>(0.0) : load_lanes<width>(entries - lanes_per_step + k);
            store_lanes<width>(entries + k, sum + h[m] * load_lanes<width>(far + k));
        }
    }
}

// Every step in turn, where there is no chain to run them beside.
template <int width>
G729_ALWAYS_INLINE void add_correlation_steps(const double* h, pulse_correlations& w)
{
    double energy = 0.0;
    for (int m = 0; m < subframe_length; ++m) add_correlation_step<width>(h, m, energy, w);
}

// The signs of both pulses into every stored sum. Step m of each group holds the pairs of position
// 39 - m, whose sign all its groups share, with positions below it at the group's distances: the
// steps go m by m, all groups of a step in turn.
template <int width>
G729_ALWAYS_INLINE void fold_pulse_signs(const double* sign, pulse_correlations& w)
{
    double sign_from_end[subframe_length + running_spare];
    for (int n = 0; n < subframe_length; ++n) sign_from_end[n] = sign[subframe_length - 1 - n];
    for (int n = subframe_length; n < subframe_length + running_spare; ++n) sign_from_end[n] = 0.0;
    for (int m = 0; m < subframe_length; ++m) {
#pragma GCC unroll 8
        for (int group = 0; group < distance_group_count; ++group) {
            if (m >= steps_of(group)) break;
            double* entries = group_step_entries(w, group, m);
            const double* far = sign_from_end + m + first_distance_of(group);
#pragma GCC unroll 4
            for (int k = 0; k < lanes_per_step; k += width) {
                const lanes<width> signs = load_lanes<width>(far + k) * sign_from_end[m];
                store_lanes<width>(entries + k, load_lanes<width>(entries + k) * signs);
            }
        }
    }
}

// The sums and the signs at once, where there is no chain to form the sums beside.
template <int width>
G729_ALWAYS_INLINE void fill_pulse_correlations(const double* h, const double* sign, pulse_correlations& w)
{
    // Only the padding is cleared: clearing the whole array costs a string instruction whose start
    // outweighs the rest of the copy.
    double padded_h[subframe_length + running_spare];
    for (int n = 0; n < subframe_length; ++n) padded_h[n] = h[n];
    for (int n = subframe_length; n < subframe_length + running_spare; ++n) padded_h[n] = 0.0;
    add_correlation_steps<width>(padded_h, w);
    fold_pulse_signs<width>(sign, w);
}

// The two largest magnitudes of each of tracks 1 to 4, two tracks to a pair of lanes; equal values
// keep the lower position. d[j] - max > 0 is tested as d[j] > max, as in improves (below). The
// comparisons are taken by selections: which position wins follows the data, and branches on it
// would be mispredicted.
G729_ALWAYS_INLINE void level1_candidates(const double* d, int (&candidates)[track_count][2])
{
    for (int first_track = 1; first_track < track_count; first_track += 2) {
        const double_pair tracks = make_pair(first_track, first_track + 1);
        double_pair excluded = splat_pair(-1.0);
        for (int c = 0; c < 2; ++c) {
            double_pair max = splat_pair(-1.0);
            double_pair best = tracks;
            for (int k = 0; k < track_positions; ++k) {
                const double_pair position = tracks + splat_pair(track_count * k);
                const double_pair value = load_pair(d + track_count * k + first_track);
                // The excluded position takes part as -1, which never beats the start.
                const double_pair eligible = select_lanes(position < excluded, value,
                                                          select_lanes(position > excluded, value, splat_pair(-1.0)));
                const pair_mask larger = eligible > max;
                max = select_lanes(larger, eligible, max);
                best = select_lanes(larger, position, best);
            }
            candidates[first_track][c] = static_cast<int>(best[0]);
            candidates[first_track + 1][c] = static_cast<int>(best[1]);
            excluded = best;
        }
    }
}

struct tree_best {
    double psk;   // squared correlation
    double alpk;  // half energy
    int position[pulse_count];
};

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

// The four orders are independent searches over the same correlations until their results are
// compared, so they advance side by side, an order to a lane, each keeping its own sequence of
// candidates and comparisons. Positions are carried as doubles so that they ride in the same lanes.
inline constexpr int lane_count = 2;
inline constexpr int group_count = order_count / lane_count;

// The best first pairs of pulses of two orders: the numerator sq and denominator al of the
// criterion, the pair, and its correlation and energy.
struct pair_best {
    double_pair sq;
    double_pair al;
    double_pair correlation;
    double_pair energy;
    double_pair first;
    double_pair second;
};

// Whether a candidate of the given correlation and energy beats the best so far (sq, al) in each
// lane: a strict improvement, squared * al - energy * sq > 0, replaces the best, on a tie the
// earlier candidate stays. The rounded difference of two doubles is positive exactly when the
// first is the larger (subnormals are kept, as the codec requires throughout, and a NaN fails
// both), so the two products are compared directly: the same decisions, with a subtraction fewer
// on the chain of comparisons that bounds the search. The results are taken by selections rather
// than branches: which candidate wins follows the data and cannot be predicted.
template <int n>
G729_ALWAYS_INLINE lane_mask<n> improves(lanes<n> squared, lanes<n> energy, lanes<n> sq, lanes<n> al)
{
    return lanes_below<n>(energy * sq, squared * al);
}

// The comparison step both pair searches share: the criterion of a candidate against the best so far
// (sq, al), which it replaces where it improves; the mask tells the caller which payloads to take.
template <int n>
G729_ALWAYS_INLINE lane_mask<n> keep_if_better(lanes<n>& sq, lanes<n>& al, lanes<n> correlation, lanes<n> energy)
{
    const lanes<n> squared = correlation * correlation;
    const lane_mask<n> better = improves<n>(squared, energy, sq, al);
    sq = choose_lanes<n>(better, squared, sq);
    al = choose_lanes<n>(better, energy, al);
    return better;
}

// The best first pairs so far of two orders while the search runs: as with the second pairs
// (below), only sq and al take part in the comparisons, so the pair is carried as the number of
// the step that offered it, 8 * (a's candidate) + (b's index on its track), the same for both
// lanes at each step, or -1 while no pair has won; the winners' sums are formed again afterwards.
struct first_pair_search {
    double_pair sq;
    double_pair al;
    double_pair step;
};

G729_ALWAYS_INLINE void consider_first_pairs(first_pair_search& best, double_pair correlation, double_pair energy,
                                             double_pair step)
{
    const lane_mask<lane_count> better = keep_if_better<lane_count>(best.sq, best.al, correlation, energy);
    best.step = choose_lanes<lane_count>(better, step, best.step);
}

// The best second pairs so far of n orders, an order to a lane. Only sq and al take part in the
// comparisons, so the pair is carried as one number, 8 * (c's index on its track) + (q's index on
// its track), the same for every lane at each step: three selections per step rather than six.
template <int n>
struct second_pair_best {
    lanes<n> sq;
    lanes<n> al;
    lanes<n> candidate;
};

template <int n>
G729_ALWAYS_INLINE void consider_second_pairs(second_pair_best<n>& best, lanes<n> correlation, lanes<n> energy,
                                              lanes<n> candidate)
{
    const lane_mask<n> better = keep_if_better<n>(best.sq, best.al, correlation, energy);
    best.candidate = choose_lanes<n>(better, candidate, best.candidate);
}

// The second pair each order chose, an order to an entry.
struct second_pair_choice {
    double sq[order_count];
    double al[order_count];
    double candidate[order_count];
};

struct order_searches {
    pair_best ab[group_count];
    second_pair_choice cq;
};

// Lane l of group g is order lane_count * g + l.
G729_ALWAYS_INLINE const placement_order& order_of(int group, int lane)
{
    return placement_orders[lane_count * group + lane];
}

G729_ALWAYS_INLINE int lane_position(const double_pair& positions, int lane)
{
    return static_cast<int>(positions[lane]);
}

G729_ALWAYS_INLINE double_pair position_pair(int first, int second)
{
    return make_pair(static_cast<double>(first), static_cast<double>(second));
}

// The pair of step ia * 8 + k of lane l of group g: a's candidate ia and b's position k, with
// their correlation and energy; the search and the winner's record both form them here, so the
// record holds the very sums the search compared.
struct first_pair {
    int a;
    int b;
    double correlation;
    double energy;
};

G729_ALWAYS_INLINE first_pair first_pair_of(const pulse_correlations& w, const int (&candidates)[track_count][2], int g,
                                            int l, int ia, int k)
{
    const int a = candidates[order_of(g, l).track_a][ia];
    const int b = order_of(g, l).track_b + track_count * k;
    return {a, b, w.d[b] + w.d[a], (cross(w, a, b) + w.half_energy[a]) + w.half_energy[b]};
}

// The winners of each lane, or where no pair won, a's first candidate with b's first position and
// zero sums.
G729_ALWAYS_INLINE void record_first_pairs(const pulse_correlations& w, const int (&candidates)[track_count][2], int g,
                                           const first_pair_search& search, pair_best& best)
{
    first_pair winner[lane_count];
    for (int l = 0; l < lane_count; ++l) {
        const int step = static_cast<int>(search.step[l]);
        if (step < 0) {
            winner[l] = {candidates[order_of(g, l).track_a][0], order_of(g, l).track_b, 0.0, 0.0};
        } else {
            winner[l] = first_pair_of(w, candidates, g, l, step / track_positions, step % track_positions);
        }
    }
    best = {search.sq,
            search.al,
            make_pair(winner[0].correlation, winner[1].correlation),
            make_pair(winner[0].energy, winner[1].energy),
            position_pair(winner[0].a, winner[1].a),
            position_pair(winner[0].b, winner[1].b)};
}

// Lanes of both groups advance in the same loop: two comparison chains in flight, not one.
G729_ALWAYS_INLINE void search_first_pairs(const pulse_correlations& w, order_searches& s)
{
    // Orders 0 and 2 both begin on track 2.
    int candidates[track_count][2];
    level1_candidates(w.d, candidates);
    first_pair_search search[group_count];
    for (int g = 0; g < group_count; ++g) search[g] = {splat_pair(-1.0), splat_pair(1.0), splat_pair(-1.0)};
    for (int ia = 0; ia < 2; ++ia) {
        for (int k = 0; k < track_positions; ++k) {
            for (int g = 0; g < group_count; ++g) {
                const first_pair first = first_pair_of(w, candidates, g, 0, ia, k);
                const first_pair second = first_pair_of(w, candidates, g, 1, ia, k);
                consider_first_pairs(search[g], make_pair(first.correlation, second.correlation),
                                     make_pair(first.energy, second.energy),
                                     splat_pair(static_cast<double>(track_positions * ia + k)));
            }
        }
    }
    for (int g = 0; g < group_count; ++g) record_first_pairs(w, candidates, g, search[g], s.ab[g]);
}

// The first pair each order chose, an order to an entry.
struct first_pair_choice {
    int a[order_count];
    int b[order_count];
    double correlation[order_count];
    double energy[order_count];
};

G729_ALWAYS_INLINE first_pair_choice chosen_first_pairs(const order_searches& s)
{
    first_pair_choice chosen;
    for (int o = 0; o < order_count; ++o) {
        const pair_best& ab = s.ab[o / lane_count];
        const int l = o % lane_count;
        chosen.a[o] = lane_position(ab.first, l);
        chosen.b[o] = lane_position(ab.second, l);
        chosen.correlation[o] = ab.correlation[l];
        chosen.energy[o] = ab.energy[l];
    }
    return chosen;
}

// What the 64 pairs of each order share, gathered first by position k on the track of q.
// And by position ic on the track of c, all of them before the search: the search loads each set
// whole, which must not wait on the stores of its parts.
struct second_pair_terms {
    double dq[track_positions][order_count];
    double r[track_positions][order_count];
    double cc[track_positions][order_count];
    double ec[track_positions][order_count];
};

G729_ALWAYS_INLINE void gather_second_pair_terms(const pulse_correlations& w, const first_pair_choice& chosen,
                                                 second_pair_terms& t)
{
    for (int o = 0; o < order_count; ++o) {
        for (int k = 0; k < track_positions; ++k) {
            const int pq = placement_orders[o].track_q + track_count * k;
            t.dq[k][o] = w.d[pq];
            t.r[k][o] = (cross(w, chosen.a[o], pq) + cross(w, chosen.b[o], pq)) + w.half_energy[pq];
            const int pc = placement_orders[o].track_c + track_count * k;
            t.cc[k][o] = w.d[pc] + chosen.correlation[o];
            t.ec[k][o] =
                ((cross(w, chosen.a[o], pc) + chosen.energy[o]) + cross(w, chosen.b[o], pc)) + w.half_energy[pc];
        }
    }
}

// The orders advance n to a register: where a register holds all four, one comparison chain carries
// them and each step takes one instruction of each kind rather than two; where it holds two, two
// chains run side by side.
template <int n>
G729_ALWAYS_INLINE void search_second_pairs(const pulse_correlations& w, order_searches& s)
{
    constexpr int groups = order_count / n;
    const first_pair_choice chosen = chosen_first_pairs(s);
    second_pair_terms terms;
    gather_second_pair_terms(w, chosen, terms);
    second_pair_best<n> best[groups];
    for (int g = 0; g < groups; ++g) best[g] = {splat_lanes<n>(-1.0), splat_lanes<n>(1.0), splat_lanes<n>(0.0)};
    // The candidates' numbers, 8 * ic + k, counted in a double as they go by (exact for these
    // integers) rather than converted from the loop counters at every step.
    lanes<n> candidate = splat_lanes<n>(0.0);
    for (int ic = 0; ic < track_positions; ++ic) {
        // The slots of the pairs (pc, q), q along its track.
        const short* row[order_count];
        for (int o = 0; o < order_count; ++o) {
            row[o] = &pair_slots.slot[placement_orders[o].track_c + track_count * ic][placement_orders[o].track_q];
        }
        for (int k = 0; k < track_positions; ++k) {
            for (int g = 0; g < groups; ++g) {
                lanes<n> phi;
                for (int l = 0; l < n; ++l) phi[l] = w.phi[row[n * g + l][track_count * k]];
                const lanes<n> c4 = load_lanes<n>(terms.dq[k] + n * g) + load_lanes<n>(terms.cc[ic] + n * g);
                const lanes<n> e4 = (phi + load_lanes<n>(terms.ec[ic] + n * g)) + load_lanes<n>(terms.r[k] + n * g);
                consider_second_pairs<n>(best[g], c4, e4, candidate);
            }
            candidate = candidate + splat_lanes<n>(1.0);
        }
    }
    for (int g = 0; g < groups; ++g) {
        store_lanes<n>(s.cq.sq + n * g, best[g].sq);
        store_lanes<n>(s.cq.al + n * g, best[g].al);
        store_lanes<n>(s.cq.candidate + n * g, best[g].candidate);
    }
}

// The orders' results in their fixed order; a later one replaces the best only when strictly better.
G729_ALWAYS_INLINE void choose_best_order(const order_searches& s, tree_best& best)
{
    for (int o = 0; o < order_count; ++o) {
        const int g = o / lane_count;
        const int l = o % lane_count;
        const double sq = s.cq.sq[o];
        const double al = s.cq.al[o];
        if (best.alpk * sq - best.psk * al > 0.0) {
            const int* pulse_of = placement_orders[o].pulse_of;
            best.psk = sq;
            best.alpk = al;
            best.position[pulse_of[0]] = lane_position(s.ab[g].first, l);
            best.position[pulse_of[1]] = lane_position(s.ab[g].second, l);
            const int candidate = static_cast<int>(s.cq.candidate[o]);
            best.position[pulse_of[2]] = placement_orders[o].track_c + track_count * (candidate / track_positions);
            best.position[pulse_of[3]] = placement_orders[o].track_q + track_count * (candidate % track_positions);
        }
    }
}

// The orders of the second-pair search that one register carries, of the lanes it holds.
template <int width>
inline constexpr int orders_per_register = width < order_count ? width : order_count;

// The positions of the four pulses of the best order; on equal criteria the earlier order wins.
// width: the lanes a register holds.
template <int width>
G729_ALWAYS_INLINE void search_pulse_orders(const pulse_correlations& w, int* position)
{
    order_searches searches;
    search_first_pairs(w, searches);
    search_second_pairs<orders_per_register<width>>(w, searches);
    tree_best best = {-1.0, 1.0, {0, 1, 2, 3}};
    choose_best_order(searches, best);
    for (int k = 0; k < pulse_count; ++k) position[k] = best.position[k];
}

}  // namespace pulses
}  // namespace g729

G729_WIDE_LANES_END
