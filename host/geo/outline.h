// Outlines of a set of grid cells as polygons (GEOS), and their GeoJSON:
// the area-of-review outlines of a placed study, in the study's CRS and in
// WGS 84 longitude and latitude.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/geo/resample.h"
#include "host/geo/write_error.h"

namespace host::geo {

using Point = std::array<double, 2>;
using Ring = std::vector<Point>;  // closed: the last point repeats the first

struct OutlinePolygon {
    std::vector<Ring> rings;  // the exterior (counter-clockwise), then its holes (clockwise)
    double area = 0;          // CRS units squared
};

// The union of the cells of `grid` (cell c as in GridFrame) where `inside`
// is non-zero, as polygons whose edges are cell edges: its area is that of
// the cells, exactly.  Empty when no cell is inside.  Throws WriteError when
// GEOS fails.
std::vector<OutlinePolygon> outlineCells(const GridFrame& grid, const std::vector<unsigned char>& inside);

// One feature of a GeoJSON file: a multipolygon and its properties, each a
// name and a JSON value as text (a number, or a quoted string).
struct OutlineFeature {
    std::vector<OutlinePolygon> polygons;
    std::vector<std::pair<std::string, std::string>> properties;
};

// Writes `features` to `path` as a GeoJSON FeatureCollection.  With
// `lonLat` false the coordinates are those of `crs`, named in the "crs"
// member (as GDAL and QGIS read it; RFC 7946 allows another CRS by
// agreement) when it has an EPSG code; with `lonLat` true they are carried
// into WGS 84 longitude and latitude through PROJ (RFC 7946's CRS).
// Throws WriteError naming the file; CrsError when `crs` cannot be read.
void writeOutlinesGeoJson(const std::filesystem::path& path, const std::string& crs,
                          const std::vector<OutlineFeature>& features, bool lonLat);

// A JSON string literal of `text`, for OutlineFeature's properties.
std::string jsonString(const std::string& text);

}  // namespace host::geo
