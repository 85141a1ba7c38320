// Sums of products, many at a time: correlations, backward filtering, codebook distances and the
// pitch interpolation. Each output is one sum taking its terms in increasing index, exactly as a
// plain loop would; the sums of neighbouring outputs advance side by side in the lanes of an
// n-wide type (lanes.h), so that no addition waits on the one before it. Any n gives the same
// results. Outputs beyond the ones asked for may be formed in spare lanes and dropped; the reads
// they need are stated with each kernel.
#pragma once

#include "codec/geometry.h"
#include "codec/kernels/lanes.h"

G729_WIDE_LANES_BEGIN

namespace g729 {

// start + a[0] * b[0] + a[1] * b[1] + ..., added one product at a time.
inline double sum_of_products(double start, const double* a, const double* b, int n)
{
    double sum = start;
    for (int i = 0; i < n; ++i) sum = sum + a[i] * b[i];
    return sum;
}

// sum[k] = start[k] + a[k][0] * b[0] + a[k][1] * b[1] + ..., each exactly as sum_of_products forms
// it: a few sums over one shared vector in one pass, so that their chains of additions overlap
// instead of each waiting for the one before to finish.
template <int count>
G729_ALWAYS_INLINE void sums_of_products(const double (&start)[count], const double* const (&a)[count], const double* b,
                                         int n, double (&sum)[count])
{
    double s[count];
    for (int k = 0; k < count; ++k) s[k] = start[k];
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < count; ++k) s[k] = s[k] + a[k][i] * b[i];
    }
    for (int k = 0; k < count; ++k) sum[k] = s[k];
}

// The lane groups of the autocorrelation sums: lags n * g .. n * g + n - 1 in group g.
template <int n, int lag_count>
inline constexpr int autocorrelation_groups = (lag_count + n - 1) / n;

// Row i of the autocorrelation, y[i] * y[i + k], added to the sum of every lag k in the groups.
// Reads y[i .. i + n * groups - 1].
template <int n, int lag_count>
G729_ALWAYS_INLINE void add_autocorrelation_row(const double* y, int i,
                                                lanes<n> (&sum)[autocorrelation_groups<n, lag_count>])
{
    const lanes<n> yi = splat_lanes<n>(y[i]);
    for (int g = 0; g < autocorrelation_groups<n, lag_count>; ++g) {
        sum[g] = sum[g] + yi * load_lanes<n>(y + i + n * g);
    }
}

// r[k] = y[0] * y[k] + y[1] * y[k + 1] + ... + y[length - 1 - k] * y[length - 1], k < lag_count.
// Reads y up to y[length - 1 + spare], spare = lag_count rounded up to n, less lag_count; those
// samples must be finite.
template <int n, int lag_count>
G729_ALWAYS_INLINE void autocorrelation(const double* y, int length, double* r)
{
    constexpr int groups = autocorrelation_groups<n, lag_count>;
    lanes<n> sum[groups] = {};
    const int full_rows = length - (lag_count - 1);
    for (int i = 0; i < full_rows; ++i) add_autocorrelation_row<n, lag_count>(y, i, sum);
    double s[groups * n];
    for (int g = 0; g < groups; ++g) store_lanes<n>(s + n * g, sum[g]);
    // The last rows hold fewer lags; they finish alone.
    for (int i = full_rows; i < length; ++i) {
        for (int k = 0; k < length - i; ++k) s[k] += y[i] * y[i + k];
    }
    for (int k = 0; k < lag_count; ++k) r[k] = s[k];
}

// d[k] = x[k] * h[0] + x[k + 1] * h[1] + ... + x[39] * h[39 - k] for the 40 k of a subframe.
// The target is copied after a block of zeros, so that every sum of a block runs as long as the
// block's longest: the products past x[39] are zeros, and a sum that starts at +0 and adds a zero
// keeps its value and sign, so the lanes give the triangular sums bit for bit. h must be finite.
template <int n>
G729_ALWAYS_INLINE void backward_correlation(const double* h, const double* x, double* d)
{
    constexpr int block = 8;
    static_assert(block % n == 0 && subframe_length % block == 0, "lanes fill the blocks, blocks the subframe");
    // Copied and padded element by element: a cleared array and a block copy cost string
    // instructions whose start outweighs the copy.
    double padded[subframe_length + block];
    for (int i = 0; i < subframe_length; ++i) padded[i] = x[i];
    for (int i = subframe_length; i < subframe_length + block; ++i) padded[i] = 0.0;
    for (int k0 = 0; k0 < subframe_length; k0 += block) {
        lanes<n> sum[block / n] = {};
        for (int i = 0; k0 + i < subframe_length; ++i) {
            const lanes<n> hi = splat_lanes<n>(h[i]);
            for (int g = 0; g < block / n; ++g) sum[g] = sum[g] + load_lanes<n>(padded + k0 + n * g + i) * hi;
        }
        for (int g = 0; g < block / n; ++g) store_lanes<n>(d + k0 + n * g, sum[g]);
    }
}

// backward_correlation formed as x arrives: x[m]'s terms, d[k] += x[m] * h[m - k] for k <= m, need
// only x[m] and h[0..m], so a filter forming x (or h) can carry them one sample at a time. Each
// d[k] then still takes its terms in increasing index, from +0 (d starts at zero). Reads
// h_reversed[i] = h[39 - i] and, past it, n - 1 zeros: the lanes past k = m add x[m] times a zero,
// which leaves a sum still at +0 at +0. x and h must be finite.
template <int n>
G729_ALWAYS_INLINE void add_backward_terms(const double* h_reversed, double x_m, int m, double* d)
{
    static_assert(subframe_length % n == 0, "lanes fill the subframe");
    const lanes<n> xm = splat_lanes<n>(x_m);
    const double* h_behind = h_reversed + (subframe_length - 1 - m);  // h_behind[k] = h[m - k]
    for (int k = 0; k <= m; k += n) store_lanes<n>(d + k, load_lanes<n>(d + k) + xm * load_lanes<n>(h_behind + k));
}

// c[j] = start + a[0] * b[j] + a[s] * b[j + s] + a[2s] * b[j + 2s] + ... over i = 0, s, 2s, ... below
// length (s the stride), for j < count. Reads b[j + i] for j up to count rounded up to n, less one.
// A block of sums advances together; wider blocks keep more additions in flight, for many sums.
template <int n, int stride, int block = (8 > n ? 8 : n)>
G729_ALWAYS_INLINE void sliding_correlations(const double* a, const double* b, int length, int count, double start,
                                             double* c)
{
    static_assert(block % n == 0, "lanes fill the blocks");
    for (int j0 = 0; j0 < count; j0 += block) {
        lanes<n> sum[block / n];
        for (lanes<n>& s : sum) s = splat_lanes<n>(start);
        const int groups = (count - j0 + n - 1) / n < block / n ? (count - j0 + n - 1) / n : block / n;
        if (groups == block / n) {
            for (int i = 0; i < length; i += stride) {
                const lanes<n> ai = splat_lanes<n>(a[i]);
                for (int g = 0; g < block / n; ++g) sum[g] = sum[g] + ai * load_lanes<n>(b + j0 + n * g + i);
            }
        } else {
            for (int i = 0; i < length; i += stride) {
                const lanes<n> ai = splat_lanes<n>(a[i]);
                for (int g = 0; g < groups; ++g) sum[g] = sum[g] + ai * load_lanes<n>(b + j0 + n * g + i);
            }
        }
        // Groups that end within c are stored whole, the one that crosses its end lane by lane.
        for (int g = 0; g < block / n; ++g) {
            const int j = j0 + n * g;
            if (j + n <= count) {
                store_lanes<n>(c + j, sum[g]);
            } else {
                for (int k = 0; j + k < count; ++k) c[j + k] = sum[g][k];
            }
        }
    }
}

// The codebook distances of the block rows r0 .. r0 + block - 1, n to a lane group: for each row r,
// the sum over j = first..last of (t[j] - column[j][r])^2, or of (w[j] * d) * d with d = t[j] -
// column[j][r] when w is given; columns holds the codebook column by column.
template <int n, int block>
G729_ALWAYS_INLINE void codebook_block_distances(const double* columns, int rows, int r0, const double* t,
                                                 const double* w, int first, int last, lanes<n> (&sum)[block / n])
{
    static_assert(block % n == 0, "lanes fill the blocks");
    for (lanes<n>& s : sum) s = lanes<n>{};
    // The weighting is chosen once, not at every column.
    if (w == nullptr) {
        for (int j = first; j <= last; ++j) {
            const lanes<n> tj = splat_lanes<n>(t[j]);
            const double* column = columns + j * rows + r0;
            for (int g = 0; g < block / n; ++g) {
                const lanes<n> d = tj - load_lanes<n>(column + n * g);
                sum[g] = sum[g] + d * d;
            }
        }
        return;
    }
    for (int j = first; j <= last; ++j) {
        const lanes<n> tj = splat_lanes<n>(t[j]);
        const lanes<n> wj = splat_lanes<n>(w[j]);
        const double* column = columns + j * rows + r0;
        for (int g = 0; g < block / n; ++g) {
            const lanes<n> d = tj - load_lanes<n>(column + n * g);
            sum[g] = sum[g] + (wj * d) * d;
        }
    }
}

// Rows of codebook distances taken at a time: a column adds one term to each sum, so with few sums
// in flight each waits on its own additions: wide lanes take sixteen rows at a time, pairs (whose
// registers would not hold sixteen) eight.
template <int n>
inline constexpr int codebook_block = n < 4 ? 8 : 16;

// y[i] = x[i] + a[1] * x[i - 1] + ... + a[10] * x[i - 10] for i < count: x through A(z), reading
// x[-10..count-1]. Blocks of eight outputs run in lanes, the rest one by one.
template <int n>
G729_ALWAYS_INLINE void lpc_residual(const double* a, const double* x, double* y, int count)
{
    constexpr int block = 8;
    static_assert(block % n == 0, "lanes fill the block");
    int i0 = 0;
    for (; i0 + block <= count; i0 += block) {
        lanes<n> s[block / n];
        for (int g = 0; g < block / n; ++g) s[g] = load_lanes<n>(x + i0 + n * g);
        for (int j = 1; j <= lpc_order; ++j) {
            const lanes<n> aj = splat_lanes<n>(a[j]);
            for (int g = 0; g < block / n; ++g) s[g] += aj * load_lanes<n>(x + i0 + n * g - j);
        }
        for (int g = 0; g < block / n; ++g) store_lanes<n>(y + i0 + n * g, s[g]);
    }
    for (int i = i0; i < count; ++i) {
        double s = x[i];
        for (int j = 1; j <= lpc_order; ++j) s += a[j] * x[i - j];
        y[i] = s;
    }
}

// The interpolated samples y[m] = sum over i < taps of (ahead[i] * x[m + 1 + i] + behind[i] * x[m - i])
// for m < 8, each in increasing i: eight outputs of the fractional-delay filter.
template <int n>
G729_ALWAYS_INLINE void interpolate_eight(const double* ahead, const double* behind, int taps, const double* x,
                                          double* y)
{
    constexpr int block = 8;
    static_assert(block % n == 0, "lanes fill the block");
    lanes<n> s[block / n] = {};
    for (int i = 0; i < taps; ++i) {
        const lanes<n> a = splat_lanes<n>(ahead[i]);
        const lanes<n> b = splat_lanes<n>(behind[i]);
        for (int g = 0; g < block / n; ++g) {
            const int m = n * g;
            s[g] = s[g] + (a * load_lanes<n>(x + m + 1 + i) + b * load_lanes<n>(x + m - i));
        }
    }
    for (int g = 0; g < block / n; ++g) store_lanes<n>(y + n * g, s[g]);
}

// interpolate_eight over count samples (a multiple of 8), all of them side by side: when no sample
// reads another's output (a delay reaching back past all of them), the sums of the whole run share
// the waits instead of eight at a time.
template <int n, int count>
G729_ALWAYS_INLINE void interpolate_apart(const double* ahead, const double* behind, int taps, const double* x,
                                          double* y)
{
    static_assert(count % 8 == 0 && count % n == 0, "lanes fill the run");
    lanes<n> s[count / n] = {};
    for (int i = 0; i < taps; ++i) {
        const lanes<n> a = splat_lanes<n>(ahead[i]);
        const lanes<n> b = splat_lanes<n>(behind[i]);
        for (int g = 0; g < count / n; ++g) {
            const int m = n * g;
            s[g] = s[g] + (a * load_lanes<n>(x + m + 1 + i) + b * load_lanes<n>(x + m - i));
        }
    }
    for (int g = 0; g < count / n; ++g) store_lanes<n>(y + n * g, s[g]);
}

}  // namespace g729

G729_WIDE_LANES_END
