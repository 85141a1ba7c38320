// Series over a call's time that stay within a fixed number of bins however long the call: when a
// value falls past the last bin, neighbouring bins are merged in pairs and the bin width doubles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace g729::tools::analysis {

inline constexpr std::size_t max_series_bins = 4096;

// Bin is a record with `void merge(const Bin&)`; a default-made Bin is an empty one.
template <typename Bin>
struct bounded_series {
    double bin_s = 0.1;
    std::vector<Bin> bins;
};

template <typename Bin>
void start_series(bounded_series<Bin>& series, double bin_s)
{
    series.bin_s = bin_s;
    series.bins.clear();
}

template <typename Bin>
void halve_resolution(bounded_series<Bin>& series)
{
    const std::size_t half = (series.bins.size() + 1) / 2;
    for (std::size_t i = 0; i < half; ++i) {
        Bin merged = series.bins[2 * i];
        if (2 * i + 1 < series.bins.size()) merged.merge(series.bins[2 * i + 1]);
        series.bins[i] = merged;
    }
    series.bins.resize(half);
    series.bin_s *= 2.0;
}

// The bin that holds time t (seconds from the series' start), made when new; null for a time before
// the start or not finite.
template <typename Bin>
Bin* bin_at(bounded_series<Bin>& series, double t)
{
    if (!(t >= 0.0) || !std::isfinite(t)) return nullptr;
    auto index = static_cast<std::size_t>(std::min(t / series.bin_s, 1e15));
    while (index >= max_series_bins) {
        halve_resolution(series);
        index /= 2;
    }
    if (index >= series.bins.size()) series.bins.resize(index + 1);
    return &series.bins[index];
}

// A mean kept as sum and count, so that merged bins weigh each value alike.
struct mean_value {
    double sum = 0.0;
    std::size_t count = 0;

    void add(double value)
    {
        sum += value;
        ++count;
    }
    void merge(const mean_value& other)
    {
        sum += other.sum;
        count += other.count;
    }
    [[nodiscard]] double mean() const
    {
        return count == 0 ? 0.0 : sum / static_cast<double>(count);
    }
};

// Mean, largest and count of a value over a whole call.
struct running_figure {
    mean_value mean;
    double max = 0.0;

    void add(double value)
    {
        max = mean.count == 0 ? value : std::max(max, value);
        mean.add(value);
    }
};

}  // namespace g729::tools::analysis
