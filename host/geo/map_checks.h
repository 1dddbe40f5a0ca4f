// Checks and placement shared by the map readers (not part of the
// library's interface).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "host/geo/map_reader.h"

namespace host::geo::detail {

[[noreturn]] inline void refuse(const std::string& file, const std::string& message) {
    throw MapError(file + ": " + message);
}

// Refuses a size that is empty or whose doubles would exceed the bound.
inline void checkSize(const std::string& file, long long width, long long height, const MapLimits& limits) {
    if (width <= 0 || height <= 0)
        refuse(file, "has no cells (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    const double bytes = static_cast<double>(width) * static_cast<double>(height) * sizeof(double);
    if (bytes > static_cast<double>(limits.maxBytes)) {
        char text[160];
        std::snprintf(text, sizeof text, "%lld x %lld cells would take %.3g bytes as doubles, more than the %.3g bytes a map may take",
                      width, height, bytes, static_cast<double>(limits.maxBytes));
        refuse(file, std::string(text) + ": cut it to the site (e.g. gdal_translate -projwin) or coarsen it");
    }
}

// Places `r` from an affine transform x = g0 + col g1 + row g2,
// y = g3 + col g4 + row g5 (of cell corners); refuses rotation and shear,
// flips rows that run south to north.
inline void place(Raster& r, const double g[6]) {
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(g[i])) refuse(r.file, "its georeferencing holds a value that is not finite");
    if (g[2] != 0 || g[4] != 0)
        refuse(r.file, "the grid is rotated or sheared (transform terms " + std::to_string(g[2]) + ", " +
                           std::to_string(g[4]) + "): warp it north-up first, e.g. with gdalwarp");
    if (!(g[1] > 0)) refuse(r.file, "its columns do not run west to east (cell width " + std::to_string(g[1]) + ")");
    if (g[5] == 0) refuse(r.file, "its cell height is 0");
    r.left = g[0];
    r.cellWidth = g[1];
    if (g[5] < 0) {
        r.top = g[3];
        r.cellHeight = -g[5];
    } else {
        // Row 0 in the south: store rows north first.
        r.cellHeight = g[5];
        r.top = g[3] + r.height * g[5];
        const std::size_t w = static_cast<std::size_t>(r.width);
        for (int a = 0, b = r.height - 1; a < b; ++a, --b)
            for (std::size_t i = 0; i < w; ++i) {
                std::swap(r.values[a * w + i], r.values[b * w + i]);
                std::swap(r.noData[a * w + i], r.noData[b * w + i]);
            }
    }
}

}  // namespace host::geo::detail
