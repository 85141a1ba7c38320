/*
 * Scalar double-precision loops for the numeric steps of the speech codec: filtering, correlation,
 * codebook search, pulse placement and conversion between LPC and LSP coefficients. All history
 * lives in buffers and state that the caller passes in. The pulse search needs
 * plain_pulse_correlations to fill the energies and cross terms, and the caller to fill w.d,
 * before plain_pulse_orders runs plain_order on each placement order and keeps the best result.
 * Floating-point addition is not associative, so regrouping any of these sums can change the last
 * bits of a result.
 */
#include "reference/plain_kernels.h"

#include <cmath>

#include "codec/common/lsp_grid.h"

namespace g729_reference {

namespace {

// Clenshaw recurrence for T5(x) + f[1]T4(x) + ... + f[4]T1(x) + f[5]/2. f[0] is never read: the
// leading coefficient is taken as 1.
double plain_chebyshev(double x, const double* f)
{
    const double t = 2.0 * x;
    const double b1 = t + f[1];
    const double b2 = (t * b1 - 1.0) + f[2];
    const double b3 = (t * b2 - b1) + f[3];
    const double b4 = (t * b3 - b2) + f[4];
    return (x * b4 - b3) + 0.5 * f[5];
}

}  // namespace

// The comparison is strict, so a value exactly at the threshold is kept, and a NaN passes through
// unchanged.
double plain_flush(double v)
{
    return std::fabs(v) < g729::filter_flush_threshold ? 0.0 : v;
}

// All-pole filter 1/A(z). memory holds the last lpc_order outputs, oldest first, and n may not
// exceed frame_length, the room left in past.
void plain_synthesis_filter(const double* a, const double* x, double* y, int n, double* memory, bool update)
{
    constexpr int m = g729::lpc_order;
    double past[m + g729::frame_length];
    for (int j = 0; j < m; ++j) past[j] = memory[j];
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int j = 1; j <= m; ++j) s -= a[j] * past[m + i - j];
        past[m + i] = s;
    }
    // Written only after every x[i] has been read, so x and y may be the same buffer.
    for (int i = 0; i < n; ++i) y[i] = past[m + i];
    if (update) {
        // Only the carried memory is flushed, not y. Starting at past[n] also works for n below
        // lpc_order: the newest old entries then move down to the front.
        for (int j = 0; j < m; ++j) memory[j] = plain_flush(past[n + j]);
    }
}

// Lag k sums length - k products, so a lag of length or more gives 0.
void plain_autocorrelation(const double* y, int length, int lag_count, double* r)
{
    for (int k = 0; k < lag_count; ++k) {
        double sum = 0.0;
        for (int i = 0; i + k < length; ++i) sum += y[i] * y[i + k];
        r[k] = sum;
    }
}

// start is the first term of the running sum, not added at the end, which affects rounding.
double plain_sum_of_products(double start, const double* a, const double* b, int n)
{
    double sum = start;
    for (int i = 0; i < n; ++i) sum = sum + a[i] * b[i];
    return sum;
}

void plain_backward_correlation(const double* h, const double* x, double* d)
{
    for (int k = 0; k < g729::subframe_length; ++k) {
        double sum = 0.0;
        for (int i = 0; k + i < g729::subframe_length; ++i) sum = sum + x[k + i] * h[i];
        d[k] = sum;
    }
}

// Each c[j] begins from start and uses every stride-th product: length 5 and stride 2 take i = 0,
// 2, 4.
void plain_sliding_correlations(const double* a, const double* b, int length, int stride, int count, double start,
                                double* c)
{
    for (int j = 0; j < count; ++j) {
        double sum = start;
        for (int i = 0; i < length; i += stride) sum = sum + a[i] * b[j + i];
        c[j] = sum;
    }
}

// The table is stored by column: element j of row r is at j * rows + r. Both first and last are
// included, and t and w are indexed by the same j, not relative to first. A null w means
// unweighted.
void plain_codebook_distances(const double* columns, int rows, const double* t, const double* w, int first, int last,
                              double* distance)
{
    for (int r = 0; r < rows; ++r) {
        double sum = 0.0;
        for (int j = first; j <= last; ++j) {
            const double d = t[j] - columns[j * rows + r];
            sum = sum + (w == nullptr ? d * d : (w[j] * d) * d);
        }
        distance[r] = sum;
    }
}

// Reads x from x[1 - taps] to x[7 + taps], so the caller must provide samples on both sides.
void plain_interpolate_eight(const double* ahead, const double* behind, int taps, const double* x, double* y)
{
    for (int m = 0; m < 8; ++m) {
        double s = 0.0;
        for (int i = 0; i < taps; ++i) s = s + (ahead[i] * x[m + 1 + i] + behind[i] * x[m - i]);
        y[m] = s;
    }
}

// The inverse of plain_synthesis_filter, with its history taken from the lpc_order samples before
// x[0]. Unlike there, y must not overlap x, since later outputs still read earlier inputs.
void plain_lpc_residual(const double* a, const double* x, double* y, int count)
{
    for (int i = 0; i < count; ++i) {
        double s = x[i];
        for (int j = 1; j <= g729::lpc_order; ++j) s += a[j] * x[i - j];
        y[i] = s;
    }
}

// The strict comparison keeps the lowest index on ties. If nothing is below 1e38, or count is 0,
// the result is 0.
int plain_first_nearest(const double* distance, int count)
{
    double best = 1e38;
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (distance[i] < best) {
            best = distance[i];
            index = i;
        }
    }
    return index;
}

int plain_nearest_codebook_row(const double* columns, int rows, const double* t, const double* w, int first, int last)
{
    // Limits rows to 128.
    double distance[128];
    plain_codebook_distances(columns, rows, t, w, first, last, distance);
    return plain_first_nearest(distance, rows);
}

// Minimises t[0]gp² + t[1]gp + t[2]gc² + t[3]gc + t[4]gp·gc over 32 pairs. The index packs both
// choices: i = 2, j = 3 gives 19. When tamed, pairs whose pitch gain reaches limit are skipped; if
// that removes all of them, the result is -1.
int plain_nearest_gain_pair(const double* pitch1, const double* factor1, const double* pitch2, const double* factor2,
                            double predicted, const double* t, bool tamed, double limit)
{
    double best = 1e38;
    int nearest = -1;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 8; ++j) {
            const double gp = pitch1[i] + pitch2[j];
            if (tamed && !(gp < limit)) continue;
            const double gc = predicted * (factor1[i] + factor2[j]);
            const double d = ((t[2] * (gc * gc) + (t[1] * gp + t[0] * (gp * gp))) + t[3] * gc) + (gc * gp) * t[4];
            if (d < best) {
                best = d;
                nearest = 8 * i + j;
            }
        }
    }
    return nearest;
}

// Filters signal in place. The denominator terms are added, so their coefficients must already
// carry the negated sign; denominator[0] is not used.
void plain_second_order(const g729::second_order_section& section, g729::second_order_state& state, double* signal,
                        int n)
{
    for (int i = 0; i < n; ++i) {
        const double input = signal[i];
        double y = section.denominator[1] * state.y1;
        y = y + section.denominator[2] * state.y2;
        y = y + section.numerator[0] * input;
        y = y + section.numerator[1] * state.x1;
        y = y + section.numerator[2] * state.x2;
        // x2 must take the old x1 before x1 is overwritten, and likewise y2 before y1.
        state.x2 = state.x1;
        state.x1 = input;
        state.y2 = section.flushes ? plain_flush(state.y1) : state.y1;
        state.y1 = section.flushes ? plain_flush(y) : y;
        signal[i] = state.y1;
    }
}

namespace {

using g729::pulses::cross;
using g729::pulses::placement_order;
using g729::pulses::pulse_correlations;
using g729::pulses::track_count;
using g729::pulses::track_positions;

// Whether (squared, energy) beats (sq, al): a strict improvement of squared / energy.
bool beats(double squared, double energy, double sq, double al)
{
    // Cross-multiplied to avoid a division, which is valid only while both energies are positive.
    return squared * al - energy * sq > 0.0;
}

struct placed_pulses {
    double sq;
    double al;
    int position[g729::pulses::pulse_count];  // of a, b, c, q
};

// Places a and b first, trying two positions for a against the whole track of b, then fixes them
// and searches c and q jointly.
placed_pulses plain_order(const pulse_correlations& w, const placement_order& o)
{
    const double* d = w.d;
    const double* half = w.half_energy;

    // The two largest magnitudes on the track of a, the lower position on ties.
    int candidates[2];
    for (int c = 0; c < 2; ++c) {
        double max = -1.0;
        candidates[c] = o.track_a;
        for (int j = o.track_a; j < g729::subframe_length; j += track_count) {
            if (d[j] - max > 0.0 && (c == 0 || j != candidates[0])) {
                max = d[j];
                candidates[c] = j;
            }
        }
    }

    // With sq = -1 and al = 1, the first candidate of positive energy wins even if its correlation
    // is 0.
    double sq = -1.0;
    double al = 1.0;
    double correlation = 0.0;
    double energy = 0.0;
    int a = candidates[0];
    int b = o.track_b;
    for (int pa : candidates) {
        for (int k = 0; k < track_positions; ++k) {
            const int pb = o.track_b + track_count * k;
            const double c2 = d[pb] + d[pa];
            // Half of the pair's energy: the diagonal terms are halved, so the cross term counts
            // once. The common factor does not affect which candidate wins.
            const double e2 = (cross(w, pa, pb) + half[pa]) + half[pb];
            if (beats(c2 * c2, e2, sq, al)) {
                sq = c2 * c2;
                al = e2;
                correlation = c2;
                energy = e2;
                a = pa;
                b = pb;
            }
        }
    }

    placed_pulses best = {-1.0, 1.0, {a, b, o.track_c, o.track_q}};
    for (int ic = 0; ic < track_positions; ++ic) {
        const int pc = o.track_c + track_count * ic;
        const double c3 = d[pc] + correlation;
        const double e3 = ((cross(w, a, pc) + energy) + cross(w, b, pc)) + half[pc];
        for (int k = 0; k < track_positions; ++k) {
            const int pq = o.track_q + track_count * k;
            const double c4 = d[pq] + c3;
            const double e4 = (cross(w, pc, pq) + e3) + ((cross(w, a, pq) + cross(w, b, pq)) + half[pq]);
            if (beats(c4 * c4, e4, best.sq, best.al)) {
                best.sq = c4 * c4;
                best.al = e4;
                best.position[2] = pc;
                best.position[3] = pq;
            }
        }
    }
    return best;
}

}  // namespace

void plain_pulse_correlations(const double* h, const double* sign, pulse_correlations& w)
{
    constexpr int n = g729::subframe_length;
    for (int p = 0; p < n; ++p) {
        double energy = 0.0;
        for (int i = 0; i + p < n; ++i) energy += h[i] * h[i];
        // A pulse at p leaves room for only n - p samples of h; at p = n - 1 just h[0] remains.
        w.half_energy[p] = 0.5 * energy;
        for (int q = p + 1; q < n; ++q) {
            const int slot = g729::pulses::pair_slots.slot[p][q];
            // Pairs without a slot are skipped and have no entry in phi.
            if (slot == g729::pulses::unused_slot) continue;
            double sum = 0.0;
            for (int i = 0; i + q < n; ++i) sum += h[i] * h[i + q - p];
            w.phi[slot] = sum * (sign[p] * sign[q]);
        }
    }
}

void plain_pulse_orders(const pulse_correlations& w, int* position)
{
    double psk = -1.0;
    double alpk = 1.0;
    // Result if no order wins. On equal scores the earlier order stays.
    for (int k = 0; k < g729::pulses::pulse_count; ++k) position[k] = k;
    for (const placement_order& o : g729::pulses::placement_orders) {
        const placed_pulses p = plain_order(w, o);
        if (alpk * p.sq - psk * p.al > 0.0) {
            psk = p.sq;
            alpk = p.al;
            // pulse_of maps the search roles a, b, c, q back to pulse numbers.
            for (int k = 0; k < g729::pulses::pulse_count; ++k) position[o.pulse_of[k]] = p.position[k];
        }
    }
}

void plain_chebyshev_pairs(const double* f1, const double* f2, const double* x, int pairs, double* y)
{
    for (int m = 0; m < pairs; ++m) {
        y[2 * m] = plain_chebyshev(x[2 * m], f1);
        y[2 * m + 1] = plain_chebyshev(x[2 * m + 1], f2);
    }
}

// Finds the roots of the sum and difference polynomials by sign changes along the grid, switching
// polynomial after each root because their roots interlace.
void plain_lpc_to_lsp(const double* a, const double* previous_lsp, double* lsp)
{
    double f1[6];
    double f2[6];
    f1[0] = 1.0;
    f2[0] = 1.0;
    for (int i = 1; i <= 5; ++i) {
        // Divides out the fixed factors 1 + z^-1 and 1 - z^-1 as it forms each polynomial.
        f1[i] = a[i] + a[11 - i] - f1[i - 1];
        f2[i] = a[i] - a[11 - i] + f2[i - 1];
    }
    const double* polynomial = f1;
    int found = 0;
    int j = 0;
    double xlow = g729::lsp_grid[0];
    double ylow = plain_chebyshev(xlow, polynomial);
    double roots[g729::lpc_order];
    while (found < g729::lpc_order && j < g729::lsp_grid_points - 1) {
        ++j;
        double xhigh = xlow;
        double yhigh = ylow;
        xlow = g729::lsp_grid[j];
        ylow = plain_chebyshev(xlow, polynomial);
        if (ylow * yhigh <= 0.0) {
            // Makes the next pass visit the same grid point again. After a root at j = 7, it
            // searches from that root to lsp_grid[7] with the other polynomial, which may cross
            // there too.
            --j;
            for (int step = 0; step < 2; ++step) {
                const double xmid = 0.5 * (xlow + xhigh);
                const double ymid = plain_chebyshev(xmid, polynomial);
                if (ylow * ymid <= 0.0) {
                    xhigh = xmid;
                    yhigh = ymid;
                } else {
                    xlow = xmid;
                    ylow = ymid;
                }
            }
            // Two halvings leave a quarter of the grid interval; linear interpolation places the
            // root within it.
            const double xint = xlow - ((xhigh - xlow) * ylow) / (yhigh - ylow);
            roots[found] = xint;
            ++found;
            polynomial = polynomial == f1 ? f2 : f1;
            xlow = xint;
            ylow = plain_chebyshev(xlow, polynomial);
        }
    }
    // All or nothing: if any root is missing, the whole previous set is used.
    const double* source = found < g729::lpc_order ? previous_lsp : roots;
    for (int i = 0; i < g729::lpc_order; ++i) lsp[i] = source[i];
}

namespace {

// Multiplies out the factors 1 - 2qz^-1 + z^-2 for every second LSP, keeping only the first half
// of the symmetric result. For two values of 0.5, f becomes 1, -2, 3.
void plain_lsp_polynomial(const double* lsp_first, double* f)
{
    f[0] = 1.0;
    f[1] = -2.0 * lsp_first[0];
    for (int i = 2; i <= 5; ++i) {
        const double b = -2.0 * lsp_first[2 * (i - 1)];
        // By symmetry the missing f[i] equals f[i - 2], hence the 2.
        f[i] = b * f[i - 1] + 2.0 * f[i - 2];
        // Runs downward so that f[k - 1] and f[k - 2] are still the old values.
        for (int k = i - 1; k >= 2; --k) f[k] = f[k] + b * f[k - 1] + f[k - 2];
        f[1] = f[1] + b;
    }
}

}  // namespace

void plain_lsp_to_lpc(const double* lsp, double* a)
{
    double f1[6];
    double f2[6];
    plain_lsp_polynomial(&lsp[0], f1);
    plain_lsp_polynomial(&lsp[1], f2);
    // Restores the factors that plain_lpc_to_lsp divides out, again downward to read old values.
    for (int i = 5; i >= 1; --i) {
        f1[i] = f1[i] + f1[i - 1];
        f2[i] = f2[i] - f2[i - 1];
    }
    a[0] = 1.0;
    for (int i = 1; i <= 5; ++i) {
        a[i] = 0.5 * (f1[i] + f2[i]);
        a[11 - i] = 0.5 * (f1[i] - f2[i]);
    }
}

}  // namespace g729_reference
