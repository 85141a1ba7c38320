// Sums of products of two vectors, each in index order from a given start.
#pragma once

namespace g729 {

// start + a[0] * b[0] + a[1] * b[1] + ..., added one product at a time.
inline double sum_of_products(double start, const double* a, const double* b, int n)
{
    double sum = start;
    for (int i = 0; i < n; ++i) sum = sum + a[i] * b[i];
    return sum;
}

}  // namespace g729
