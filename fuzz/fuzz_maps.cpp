// libFuzzer target of the driver's map readers (host/geo): the first byte
// picks the format (GeoTIFF, ESRI ASCII grid, or whatever the file's first
// bytes say), the rest is the file.  Every input must either read as a map
// and resample onto a small grid over it, or be refused with a MapError;
// nothing else may escape, and the memory bound holds.
//
// NetCDF files are left out: Debian's NetCDF C library (4.9.0) corrupts its
// heap on some damaged classic headers that pass the reader's own header
// check (found here within a minute or two; glibc and the address sanitizer
// both report it later, at a free), which would make every run of this
// target fail on a fault outside the driver's code.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/geo/map_reader.h"
#include "host/geo/resample.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process for the file, removed at exit.
struct Folder {
    Folder() : path(fs::temp_directory_path() / ("fuzz-maps-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

const fs::path& folder() {
    static const Folder f;
    return f.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const names[] = {"map.tif", "map.asc", "map.dat"};
    const fs::path path = folder() / names[data[0] % 3];
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    host::geo::MapLimits limits;
    limits.maxBytes = 64'000'000;
    try {
        if (host::geo::mapFormat(path) == host::geo::MapFormat::netcdf) {
            fs::remove(path);
            return 0;
        }
        const host::geo::Raster r = host::geo::readMap(path, limits);
        if (r.values.size() != static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) ||
            r.noData.size() != r.values.size())
            __builtin_trap();
        // A 4 x 4 grid inside the map, in the map's own CRS.
        const double cell = std::min(r.right() - r.left, r.top - r.bottom()) / 4;
        if (std::isfinite(cell) && cell > 0) {
            const host::geo::GridFrame grid{r.left, r.bottom(), cell, 4, 4, ""};
            host::geo::resample(r, grid);
        }
    } catch (const host::geo::MapError&) {
    }
    fs::remove(path);
    return 0;
}
