// Small fixtures of the map tests: a scratch folder and rasters built in
// the test, written with the library's writers or with libtiff directly.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/geo/raster.h"

namespace host::geo::test {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("hostgeo-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A raster of `values` (rows north first), no cell missing.
inline Raster raster(int width, int height, double left, double top, double cell, std::vector<double> values,
                     std::string crs = "EPSG:32631") {
    Raster r;
    r.width = width;
    r.height = height;
    r.left = left;
    r.top = top;
    r.cellWidth = r.cellHeight = cell;
    r.values = std::move(values);
    r.noData.assign(r.values.size(), 0);
    r.crs = std::move(crs);
    r.file = "map.tif";
    return r;
}

// width x height values v(column, row), rows north first.
template <class F>
std::vector<double> cells(int width, int height, F v) {
    std::vector<double> out;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) out.push_back(v(col, row));
    return out;
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace host::geo::test
