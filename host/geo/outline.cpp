/*
 * Turns a mask of grid cells into polygons with GEOS and writes polygons as GeoJSON. outlineCells
 * makes rectangles from runs of marked cells, merges them, drops needless vertices and copies the
 * rings out, so its result no longer depends on the GEOS context. writeOutlinesGeoJson works on a
 * copy of the features, carries it to longitude and latitude through PROJ if asked, and builds the
 * whole text in memory before it opens the file.
 */
#include "host/geo/outline.h"

#include <geos_c.h>
#include <proj.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>

#include "host/geo/crs.h"

namespace host::geo {

namespace {

// A GEOS context of its own per call: the reentrant API, no global state.
class Geos {
public:
    Geos() : h_(GEOS_init_r()) {
        if (!h_) throw WriteError("cannot start GEOS");
        // GEOS keeps the address of error_, which is why a Geos cannot be copied. collect() stores
        // the latest message there for fail() to add.
        GEOSContext_setErrorMessageHandler_r(h_, collect, &error_);
    }
    ~Geos() { GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSContextHandle_t get() const { return h_; }
    [[noreturn]] void fail(const std::string& what) const {
        throw WriteError("the outlines: GEOS cannot " + what + (error_.empty() ? "" : ": " + error_));
    }

private:
    static void collect(const char* message, void* user) {
        if (message) *static_cast<std::string*>(user) = message;
    }
    GEOSContextHandle_t h_;
    std::string error_;
};

// Destroying a geometry needs the context it was made in, so a Geos must be declared before, and
// so outlive, each Geometry that uses it.
struct GeometryDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(h, g); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

// The ring still belongs to its polygon; only its coordinates are copied. GEOS rings are closed,
// so the last point repeats the first, as GeoJSON requires.
Ring ringOf(const Geos& geos, const GEOSGeometry* ring) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos.get(), ring);
    unsigned int n = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(geos.get(), seq, &n)) geos.fail("read a ring");
    Ring out(n);
    for (unsigned int i = 0; i < n; ++i)
        if (!GEOSCoordSeq_getXY_r(geos.get(), seq, i, &out[i][0], &out[i][1])) geos.fail("read a ring");
    return out;
}

OutlinePolygon polygonOf(const Geos& geos, const GEOSGeometry* polygon) {
    OutlinePolygon p;
    // The exterior ring goes first and the holes follow, the order GeoJSON expects. The area is
    // net of the holes.
    p.rings.push_back(ringOf(geos, GEOSGetExteriorRing_r(geos.get(), polygon)));
    const int holes = GEOSGetNumInteriorRings_r(geos.get(), polygon);
    for (int i = 0; i < holes; ++i) p.rings.push_back(ringOf(geos, GEOSGetInteriorRingN_r(geos.get(), polygon, i)));
    if (!GEOSArea_r(geos.get(), polygon, &p.area)) geos.fail("measure a polygon");
    return p;
}

std::string number(double v) {
    char text[32];
    // Gives the shortest text that reads back as the same double, with a point as decimal sign
    // whatever the locale: 0.1 stays 0.1. Such text fits well within 32 characters.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : "0";
}

// The points carried from `crs` to WGS 84 longitude, latitude.
void toLonLat(const std::string& crs, std::vector<OutlineFeature>& features) {
    PJ_CONTEXT* ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    PJ* raw = proj_create_crs_to_crs(ctx, normaliseCrs(crs).wkt2.c_str(), "EPSG:4326", nullptr);
    // EPSG:4326 itself puts latitude first; this step makes the result longitude, latitude. It
    // returns a new object, so raw is destroyed whether it succeeds or not.
    PJ* op = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;
    if (raw) proj_destroy(raw);
    if (!op) {
        proj_context_destroy(ctx);
        throw CrsError("cannot carry the study's CRS to WGS 84 longitude and latitude");
    }
    for (OutlineFeature& f : features)
        for (OutlinePolygon& p : f.polygons)
            for (Ring& ring : p.rings)
                for (Point& point : ring) {
                    const PJ_COORD c = proj_trans(op, PJ_FWD, proj_coord(point[0], point[1], 0, 0));
                    point = {c.xy.x, c.xy.y};
                }
    proj_destroy(op);
    proj_context_destroy(ctx);
}

}  // namespace

std::vector<OutlinePolygon> outlineCells(const GridFrame& grid, const std::vector<unsigned char>& inside) {
    Geos geos;
    GEOSContextHandle_t h = geos.get();
    // Each row's runs of cells as one rectangle, then their union.
    std::vector<GEOSGeometry*> runs;
    for (int row = 0; row < grid.ny; ++row)
        for (int col = 0; col < grid.nx;) {
            // inside needs an entry for each of the nx * ny cells, row by row, with row 0 starting
            // at y0 and y rising with the row.
            if (!inside[static_cast<std::size_t>(row * grid.nx + col)]) {
                ++col;
                continue;
            }
            // The run covers columns from first up to but not including col. A row 0 1 1 0 1 gives
            // two rectangles, from x0 + 1 to x0 + 3 cells and from x0 + 4 to x0 + 5.
            const int first = col;
            while (col < grid.nx && inside[static_cast<std::size_t>(row * grid.nx + col)]) ++col;
            GEOSGeometry* r = GEOSGeom_createRectangle_r(h, grid.x0 + first * grid.cellSize, grid.y0 + row * grid.cellSize,
                                                         grid.x0 + col * grid.cellSize, grid.y0 + (row + 1) * grid.cellSize);
            if (!r) geos.fail("make a rectangle");
            runs.push_back(r);
        }
    // A mask with no marked cell gives no polygons, and GEOS is not asked to merge an empty
    // collection.
    if (runs.empty()) return {};
    Geometry collection(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, runs.data(),
                                                    static_cast<unsigned int>(runs.size())),
                        GeometryDeleter{h});
    if (!collection) {
        for (GEOSGeometry* r : runs) GEOSGeom_destroy_r(h, r);
        geos.fail("collect the cells");
    }
    // The union removes edges shared between rectangles and leaves holes where unmarked cells are
    // enclosed. Cells that touch only at a corner do not join through it.
    Geometry merged(GEOSUnaryUnion_r(h, collection.get()), GeometryDeleter{h});
    if (!merged) geos.fail("merge the cells");
    // Collinear vertices along the cells' edges go; the shape stays.
    Geometry simple(GEOSTopologyPreserveSimplify_r(h, merged.get(), 0.0), GeometryDeleter{h});
    if (!simple) geos.fail("simplify the outline");
    Geometry normal(GEOSGeom_clone_r(h, simple.get()), GeometryDeleter{h});
    // Normalising changes the geometry in place and returns 0 on success. It gives the rings a
    // known direction, which the reversal below relies on.
    if (!normal || GEOSNormalize_r(h, normal.get()) != 0) geos.fail("orient the outline");
    std::vector<OutlinePolygon> out;
    // A single polygon counts as one geometry, so the loop serves one outline and several alike.
    const int n = GEOSGetNumGeometries_r(h, normal.get());
    for (int i = 0; i < n; ++i) out.push_back(polygonOf(geos, GEOSGetGeometryN_r(h, normal.get(), i)));
    // GEOS's normal form runs exteriors clockwise; GeoJSON's runs them
    // counter-clockwise and holes clockwise.
    for (OutlinePolygon& p : out)
        for (Ring& ring : p.rings) std::reverse(ring.begin(), ring.end());
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void writeOutlinesGeoJson(const std::filesystem::path& path, const std::string& crs,
                          const std::vector<OutlineFeature>& features, bool lonLat) {
    // toLonLat overwrites points in place, so it gets a copy and the caller's features stay as
    // they were.
    std::vector<OutlineFeature> shown = features;
    if (lonLat) toLonLat(crs, shown);
    std::string text = "{\n\"type\": \"FeatureCollection\",\n";
    if (!lonLat) {
        const int epsg = normaliseCrs(crs).epsg;
        // The crs member is written only for coordinates left in their own CRS, and only when that
        // CRS has an EPSG code.
        if (epsg > 0)
            text += "\"crs\": {\"type\": \"name\", \"properties\": {\"name\": \"urn:ogc:def:crs:EPSG::" +
                    std::to_string(epsg) + "\"}},\n";
    }
    text += "\"features\": [";
    for (std::size_t f = 0; f < shown.size(); ++f) {
        text += f ? ",\n" : "\n";
        text += "{\"type\": \"Feature\", \"properties\": {";
        // The property's name is quoted and escaped here, but its value goes in as it stands, so
        // the caller must supply it as JSON text, with strings already passed through jsonString.
        for (std::size_t k = 0; k < shown[f].properties.size(); ++k)
            text += (k ? ", " : "") + jsonString(shown[f].properties[k].first) + ": " + shown[f].properties[k].second;
        // A feature is a MultiPolygon even with one polygon, so the brackets nest as polygons,
        // rings, then points.
        text += "}, \"geometry\": {\"type\": \"MultiPolygon\", \"coordinates\": [";
        for (std::size_t p = 0; p < shown[f].polygons.size(); ++p) {
            text += p ? ", [" : "[";
            const std::vector<Ring>& rings = shown[f].polygons[p].rings;
            for (std::size_t r = 0; r < rings.size(); ++r) {
                text += r ? ", [" : "[";
                for (std::size_t i = 0; i < rings[r].size(); ++i)
                    text += (i ? ", [" : "[") + number(rings[r][i][0]) + ", " + number(rings[r][i][1]) + "]";
                text += "]";
            }
            text += "]";
        }
        text += "]}}";
    }
    text += "\n]\n}\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the last bytes, so the test after it also catches a write that fails only
    // then, as on a full disk.
    out.close();
    if (!out) throw WriteError(path.string() + ": cannot write it");
}

}  // namespace host::geo
