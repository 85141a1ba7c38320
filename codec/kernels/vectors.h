// Copies and fills of short vectors. Inline: the copies are short and many, and a call costs as
// much as the copy.
#pragma once

namespace g729 {

// Copies in increasing index order, so the destination may lie before an overlapping source.
inline void copy_vector(const double* source, double* destination, int n)
{
    for (int i = 0; i < n; ++i) {
        destination[i] = source[i];
    }
}

inline void zero_vector(double* v, int n)
{
    for (int i = 0; i < n; ++i) {
        v[i] = 0.0;
    }
}

// A clearing of a length known when compiling, in plain stores: as a loop the compiler makes it a
// string instruction, whose start costs more than the stores.
template <int n>
inline void clear_vector(double* v)
{
#pragma GCC unroll 64
    for (int i = 0; i < n; ++i) {
        v[i] = 0.0;
    }
}

// Moves the newest entry into a short history kept newest first; the oldest falls off.
template <class T, int n>
void push_newest(T (&history)[n], T newest)
{
    for (int i = n - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = newest;
}

}  // namespace g729
