// The per-axis rules that carry values from a source grid onto the seal
// grid: linear interpolation between source centres where the source is as
// coarse as the seal cells or coarser, the overlap of each source cell with
// the seal cell where the source is finer.  A seal cell's value is the sum
// over the product of its x and y taps.
#pragma once

#include <vector>

namespace host::geo {

// One source cell's share of a seal cell along one axis.
struct Tap {
    int cell;
    double weight;
};

// For each seal cell along an axis, its taps; the weights sum to 1.
using AxisTaps = std::vector<std::vector<Tap>>;

// Linear interpolation between the two source centres around `x` (ascending
// `centres`), `x` clamped to the outermost centres.  Taps of weight 0 are
// left out.
std::vector<Tap> linearTaps(const std::vector<double>& centres, double x);

// The length of overlap of [lo, hi] with every source cell between
// consecutive `edges`, divided by hi - lo.
std::vector<Tap> overlapTaps(const std::vector<double>& edges, double lo, double hi);

// Taps of `count` seal cells of `cellSize` from `origin`: area-weighted
// (`areaWeighted` set) when the mean spacing of the source centres is less
// than the cell size, linear at each cell's centre otherwise.
AxisTaps axisTaps(const std::vector<double>& centres, const std::vector<double>& edges, double origin,
                  double cellSize, int count, bool& areaWeighted);

}  // namespace host::geo
