/*
 * Computes which source cells feed each seal cell along one axis, and with what weight. axisTaps
 * chooses one rule for the whole axis by comparing spacings, then calls linearTaps or overlapTaps
 * for each cell.
 */
#include "host/geo/axis_taps.h"

#include <algorithm>

namespace host::geo {

std::vector<Tap> linearTaps(const std::vector<double>& centres, double x) {
    const int n = static_cast<int>(centres.size());
    x = std::clamp(x, centres.front(), centres.back());
    const int j = static_cast<int>(std::upper_bound(centres.begin(), centres.end(), x) - centres.begin()) - 1;
    // Reached at the last centre or with a single one, where there is no next centre to
    // interpolate to.
    if (j >= n - 1) return {{n - 1, 1.0}};
    // Centres 0 and 10 with x = 2.5 give t = 0.25, so weights 0.75 and 0.25.
    const double t = (x - centres[j]) / (centres[j + 1] - centres[j]);
    std::vector<Tap> taps;
    if (t < 1) taps.push_back({j, 1 - t});
    if (t > 0) taps.push_back({j + 1, t});
    return taps;
}

std::vector<Tap> overlapTaps(const std::vector<double>& edges, double lo, double hi) {
    std::vector<Tap> taps;
    const int n = static_cast<int>(edges.size()) - 1;
    int k = static_cast<int>(std::upper_bound(edges.begin(), edges.end(), lo) - edges.begin()) - 1;
    for (k = std::max(k, 0); k < n && edges[k] < hi; ++k) {
        // With edges 0, 10, 20 and the cell [5, 15], both source cells overlap by 5 and get 0.5.
        const double overlap = std::min(hi, edges[k + 1]) - std::max(lo, edges[k]);
        if (overlap > 0) taps.push_back({k, overlap / (hi - lo)});
    }
    return taps;
}

AxisTaps axisTaps(const std::vector<double>& centres, const std::vector<double>& edges, double origin,
                  double cellSize, int count, bool& areaWeighted) {
    const double spacing = centres.size() > 1
                               ? (centres.back() - centres.front()) / static_cast<double>(centres.size() - 1)
                               : edges.back() - edges.front();
    // The small tolerance keeps spacings that are equal but for rounding on the linear rule.
    areaWeighted = spacing < cellSize * (1 - 1e-9);
    AxisTaps taps(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double lo = origin + i * cellSize, hi = origin + (i + 1) * cellSize;
        taps[static_cast<std::size_t>(i)] = areaWeighted ? overlapTaps(edges, lo, hi) : linearTaps(centres, 0.5 * (lo + hi));
    }
    return taps;
}

}  // namespace host::geo
