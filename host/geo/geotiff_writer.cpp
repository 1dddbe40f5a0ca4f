/*
 * Turns one or more rasters of equal size into a single GeoTIFF. The bands are checked and the
 * storage layout and the CRS settled before the file is opened, so a refusal at that stage leaves
 * a file already there untouched. Then come the tags, the GeoKeys and the cells band by band, in
 * that order, because libtiff fixes the image's layout once cells are written. The steps share one
 * string that gathers libtiff's messages, and Failure quotes it in the WriteError it throws. The
 * single-raster overload forwards to the one for several bands.
 */
#include "host/geo/geotiff_writer.h"

#include <geotiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/geo/crs.h"
#include "host/geo/gdal_metadata.h"
#include "host/geo/geotiff_tags.h"

namespace host::geo {

namespace {

// Lets a unique_ptr own the handle, so a WriteError thrown halfway still closes the file.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
// Frees the key set alone; the TIFF it was made from stays open and belongs to its own pointer.
struct GtifFreer {
    void operator()(GTIF* g) const { GTIFFree(g); }
};

// Seventeen significant digits bring a finite double back exactly: -9999 gives "-9999", 0.1 gives
// "0.10000000000000001". The longest result, such as -1.7976931348623157e+308, has 24 characters
// and fits the buffer.
std::string shortest(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A CRS without an EPSG code as the GeoKeys of a user-defined projected
// CRS, as GDAL writes them; Transverse Mercator in metres only.
void writeTransverseMercatorKeys(GTIF* gt, const std::string& text, const Crs& crs, const std::string& file) {
    const CfGridMapping cf = cfGridMapping(text);
    if (cf.name != "transverse_mercator")
        throw WriteError(file + ": its CRS has no EPSG code and is not Transverse Mercator in metres, which GeoTIFF keys "
                                "cannot carry here; the NetCDF maps carry any CRS as crs_wkt");
    // Finds a parameter by its CF name. A missing one throws instead of taking a default, since a
    // wrong origin or scale would silently place the map elsewhere.
    auto param = [&](const char* name) {
        for (const auto& [k, v] : cf.parameters)
            if (k == name) return v;
        throw WriteError(file + ": its Transverse Mercator CRS lacks " + name);
    };
    // User-defined in both keys tells a reader to build the CRS from the keys that follow instead
    // of looking up a code.
    GTIFKeySet(gt, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, KvUserDefined);
    GTIFKeySet(gt, ProjectionGeoKey, TYPE_SHORT, 1, KvUserDefined);
    GTIFKeySet(gt, ProjCoordTransGeoKey, TYPE_SHORT, 1, CT_TransverseMercator);
    GTIFKeySet(gt, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
    GTIFKeySet(gt, ProjNatOriginLatGeoKey, TYPE_DOUBLE, 1, param("latitude_of_projection_origin"));
    GTIFKeySet(gt, ProjNatOriginLongGeoKey, TYPE_DOUBLE, 1, param("longitude_of_central_meridian"));
    GTIFKeySet(gt, ProjScaleAtNatOriginGeoKey, TYPE_DOUBLE, 1, param("scale_factor_at_central_meridian"));
    GTIFKeySet(gt, ProjFalseEastingGeoKey, TYPE_DOUBLE, 1, param("false_easting"));
    GTIFKeySet(gt, ProjFalseNorthingGeoKey, TYPE_DOUBLE, 1, param("false_northing"));
    GTIFKeySet(gt, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree);
    // Codes below 32767, the user-defined marker, go in directly, as 4326 does; 0 or a larger code
    // falls to the ellipsoid's axis and flattening.
    if (crs.geodeticEpsg > 0 && crs.geodeticEpsg < KvUserDefined) {
        GTIFKeySet(gt, GeographicTypeGeoKey, TYPE_SHORT, 1, crs.geodeticEpsg);
    } else {
        GTIFKeySet(gt, GeographicTypeGeoKey, TYPE_SHORT, 1, KvUserDefined);
        GTIFKeySet(gt, GeogGeodeticDatumGeoKey, TYPE_SHORT, 1, KvUserDefined);
        GTIFKeySet(gt, GeogSemiMajorAxisGeoKey, TYPE_DOUBLE, 1, crs.semiMajorAxis);
        GTIFKeySet(gt, GeogInvFlatteningGeoKey, TYPE_DOUBLE, 1, crs.inverseFlattening);
    }
}

// GDAL's metadata of the bands: their descriptions, units and items.
std::string bandMetadata(const GeoTiffOptions& o, std::size_t bands) {
    // The size tests let the option vectors be empty or shorter than the band count, and an empty
    // description or unit makes no item. With no items the result is an empty string, which
    // writeGeoTags takes as no tag to write.
    std::vector<detail::MetadataItem> items;
    for (std::size_t b = 0; b < bands; ++b) {
        const int sample = static_cast<int>(b);
        if (b < o.descriptions.size() && !o.descriptions[b].empty())
            items.push_back({"DESCRIPTION", sample, "description", o.descriptions[b]});
        if (b < o.units.size() && !o.units[b].empty()) items.push_back({"UNITTYPE", sample, "unittype", o.units[b]});
        if (b < o.bandItems.size())
            for (const auto& [name, value] : o.bandItems[b]) {
                // GDAL gives its own band items a role.
                const std::string role = name == "SCALE" ? "scale" : name == "OFFSET" ? "offset" : "";
                items.push_back({name, sample, role, value});
            }
    }
    return items.empty() ? std::string() : detail::gdalMetadataXml(items);
}

// The refusal of a write: the file, what could not be written and
// libtiff's own messages about it.
struct Failure {
    // Both are references to strings of writeGeoTiff: messages that libtiff adds after this object
    // is built still show up, and the strings must outlive it.
    const std::string& file;
    const std::string& errors;
    [[noreturn]] void operator()(const std::string& what) const {
        throw WriteError(file + ": cannot write " + what + (errors.empty() ? "" : " (" + errors + ")"));
    }
};

// Every band of the same, non-empty size, holding a value per cell.
void checkBands(const std::string& file, const std::vector<Raster>& bands) {
    // Has to come first, as front() on an empty vector is undefined.
    if (bands.empty()) throw WriteError(file + ": no bands to write");
    const Raster& r = bands.front();
    // The first band is compared with itself too, which checks its own value count: 3 x 2 cells
    // need 6 values. The sign tests stand before the cast, which would turn a negative width into
    // a huge size.
    for (const Raster& b : bands)
        if (b.width != r.width || b.height != r.height || r.width <= 0 || r.height <= 0 ||
            b.values.size() != static_cast<std::size_t>(r.width) * r.height)
            throw WriteError(file + ": a raster has no cells or its values do not match the first band's size");
}

// How the cells are stored: one sample a band, planar where there are
// several bands.
struct Layout {
    bool f32 = true;
    std::uint16_t bits = 32, compression = COMPRESSION_NONE, bands = 1;
};

Layout layoutOf(const GeoTiffOptions& options, std::size_t bands) {
    Layout l;
    l.f32 = options.sample == GeoTiffOptions::Sample::float32;
    l.bits = l.f32 ? 32 : 64;
    // A compression other than deflate or lzw is stored uncompressed.
    l.compression = options.compression == GeoTiffOptions::Compression::deflate ? COMPRESSION_ADOBE_DEFLATE
                    : options.compression == GeoTiffOptions::Compression::lzw  ? COMPRESSION_LZW
                                                                               : COMPRESSION_NONE;
    l.bands = static_cast<std::uint16_t>(bands);
    return l;
}

// The image's size, sample layout, compression and tiles or strips.
bool writeImageTags(TIFF* t, const Raster& r, const Layout& l, const GeoTiffOptions& options) {
    // TIFFSetField is variadic and converts nothing, so the casts give each value the type its tag
    // expects. The chain stops at the first failure. Separate planes for several bands let the
    // cells be written one whole band after another.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(r.width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(r.height)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.bands) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits) &&
              TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t{SAMPLEFORMAT_IEEEFP}) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                           static_cast<std::uint16_t>(l.bands > 1 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG)) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_MINISBLACK}) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    // The predictor tag belongs to the LZW and deflate codecs, so libtiff accepts it only once the
    // compression is set.
    if (ok && l.compression != COMPRESSION_NONE)
        ok = TIFFSetField(t, TIFFTAG_PREDICTOR, std::uint16_t{PREDICTOR_FLOATINGPOINT});
    // Tiles and strips exclude each other. A rowsPerStrip of 0 or less becomes 1.
    if (ok && options.tileSize > 0)
        ok = TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(options.tileSize)) &&
             TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(options.tileSize));
    else if (ok)
        ok = TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(std::max(options.rowsPerStrip, 1)));
    return ok;
}

// The cell size and the top-left corner, GDAL's no-data value, the extra
// bands and GDAL's metadata of the bands.
bool writeGeoTags(TIFF* t, const Raster& r, const Layout& l, const GeoTiffOptions& options) {
    const double scale[3] = {r.cellWidth, r.cellHeight, 0};
    // Ties the raster's corner (0, 0) to (left, top); the scale's height is positive although rows
    // run south. With left 0, top 200 and 100 m cells, the corner of column 2, row 1 lies at (200,
    // 100).
    const double tie[6] = {0, 0, 0, r.left, r.top, 0};
    bool ok = TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, std::uint16_t{3}, scale) &&
              TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, std::uint16_t{6}, tie);
    // The tag holds text and is written even when no cell is flagged; the default NaN becomes
    // "nan".
    const std::string nodataText = shortest(options.nodata);
    if (ok) ok = TIFFSetField(t, detail::gdalNodataTag, nodataText.c_str());
    // The photometric tag accounts for one sample, so the others must be declared extra: 3 bands
    // give 2 entries. The temporary vector lives until the call returns.
    if (l.bands > 1 && ok)
        ok = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(l.bands - 1),
                          std::vector<std::uint16_t>(l.bands - 1, EXTRASAMPLE_UNSPECIFIED).data());
    const std::string metadata = bandMetadata(options, l.bands);
    if (ok && !metadata.empty()) ok = TIFFSetField(t, detail::gdalMetadataTag, metadata.c_str());
    return ok;
}

// The CRS as GeoKeys: a geographic or projected CRS by its EPSG code, a
// projected one without a code as its Transverse Mercator definition.
void writeGeoKeys(TIFF* t, const std::string& text, const Crs& crs, const std::string& file, const Failure& fail) {
    // Keys gather in memory and reach the TIFF's tags at GTIFWriteKeys, so a throw in between
    // leaves none of them set.
    std::unique_ptr<GTIF, GtifFreer> gt(GTIFNew(t));
    if (!gt) fail("its GeoKeys");
    // Says that the tie point is the outer corner of the first cell; as a point raster the map
    // would be read half a cell off.
    GTIFKeySet(gt.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    if (crs.geographic) {
        GTIFKeySet(gt.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic);
        if (crs.epsg == 0) throw WriteError(file + ": a geographic CRS without an EPSG code cannot be written");
        GTIFKeySet(gt.get(), GeographicTypeGeoKey, TYPE_SHORT, 1, crs.epsg);
    } else {
        GTIFKeySet(gt.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
        // EPSG:32631 lies below 32767 and is written as it is; a code of 0 or one too large for
        // the key goes to the full definition.
        if (crs.epsg > 0 && crs.epsg < KvUserDefined) {
            GTIFKeySet(gt.get(), ProjectedCSTypeGeoKey, TYPE_SHORT, 1, crs.epsg);
        } else {
            writeTransverseMercatorKeys(gt.get(), text, crs, file);
        }
    }
    if (!GTIFWriteKeys(gt.get())) fail("its GeoKeys");
}

// The band's cell i as stored: its value, or the no-data value.
double storedValue(const Raster& band, std::size_t i, const GeoTiffOptions& options) {
    // The noData vector is either empty, meaning no flagged cells, or holds one entry per cell. A
    // flagged cell's own value is ignored.
    return !band.noData.empty() && band.noData[i] ? options.nodata : band.values[i];
}

// Cell `at` of the buffer set to v in the file's sample type.
void put(const Layout& l, std::vector<unsigned char>& buf, std::size_t at, double v) {
    // The position counts cells, not bytes; memcpy spares the byte buffer any alignment rule.
    const std::size_t bytes = l.bits / 8;
    if (l.f32) {
        const float f = static_cast<float>(v);
        std::memcpy(buf.data() + at * bytes, &f, bytes);
    } else {
        std::memcpy(buf.data() + at * bytes, &v, bytes);
    }
}

// One band as square tiles, the cells beyond the raster's edge 0.
void writeTiles(TIFF* t, const Raster& b, std::uint16_t band, const Layout& l, const GeoTiffOptions& options,
                const Failure& fail) {
    const std::size_t w = static_cast<std::size_t>(b.width), ts = static_cast<std::size_t>(options.tileSize);
    std::vector<unsigned char> buf(ts * ts * (l.bits / 8));
    for (std::size_t y0 = 0; y0 < static_cast<std::size_t>(b.height); y0 += ts)
        for (std::size_t x0 = 0; x0 < w; x0 += ts) {
            // Cleared for each tile, or an edge tile would carry cells of the tile before. At
            // width 300 and tile size 256 the second tile has 44 columns of data and zeros beyond.
            std::fill(buf.begin(), buf.end(), 0);
            for (std::size_t y = y0; y < std::min<std::size_t>(b.height, y0 + ts); ++y)
                for (std::size_t x = x0; x < std::min(w, x0 + ts); ++x)
                    put(l, buf, (y - y0) * ts + (x - x0), storedValue(b, y * w + x, options));
            // Tile numbers run on from band to band: a 300 x 300 raster in tiles of 256 has 4 per
            // band, so band 1 starts at tile 4.
            const ttile_t tile =
                TIFFComputeTile(t, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), 0, band);
            if (TIFFWriteEncodedTile(t, tile, buf.data(), static_cast<tmsize_t>(buf.size())) < 0) fail("a tile");
        }
}

// One band row by row.
void writeRows(TIFF* t, const Raster& b, std::uint16_t band, const Layout& l, const GeoTiffOptions& options,
               const Failure& fail) {
    const std::size_t w = static_cast<std::size_t>(b.width);
    std::vector<unsigned char> buf(w * (l.bits / 8));
    // Rows go in from the top down, since compressed strips cannot be filled out of order. The
    // buffer needs no clearing because each row overwrites it whole.
    for (std::size_t y = 0; y < static_cast<std::size_t>(b.height); ++y) {
        for (std::size_t x = 0; x < w; ++x) put(l, buf, x, storedValue(b, y * w + x, options));
        if (TIFFWriteScanline(t, buf.data(), static_cast<std::uint32_t>(y), band) < 0) fail("row " + std::to_string(y));
    }
}

}  // namespace

void writeGeoTiff(const std::filesystem::path& path, const Raster& r, const GeoTiffOptions& options) {
    writeGeoTiff(path, std::vector<Raster>{r}, options);
}

void writeGeoTiff(const std::filesystem::path& path, const std::vector<Raster>& bands, const GeoTiffOptions& options) {
    const std::string file = path.string();
    std::string errors;
    const Failure fail{file, errors};
    checkBands(file, bands);
    const Raster& r = bands.front();
    const Layout layout = layoutOf(options, bands.size());
    // Done before the open, so a CRS that cannot be read throws without creating a file.
    const Crs crs = r.crs.empty() ? Crs{} : normaliseCrs(r.crs);

    // Declared after the message string, so on a throw the handle closes while that string still
    // exists.
    std::unique_ptr<TIFF, TiffCloser> tif(detail::openTiff(file, "w", errors));
    if (!tif) fail("it");
    TIFF* t = tif.get();
    if (!writeImageTags(t, r, layout, options) || !writeGeoTags(t, r, layout, options)) fail("its tags");
    if (!crs.wkt2.empty()) writeGeoKeys(t, r.crs, crs, file, fail);
    for (std::uint16_t band = 0; band < layout.bands; ++band) {
        if (options.tileSize > 0)
            writeTiles(t, bands[band], band, layout, options, fail);
        else
            writeRows(t, bands[band], band, layout, options, fail);
    }
    // TIFFFlush reports whether the remaining data and the directory were written; TIFFClose
    // returns nothing.
    if (!TIFFFlush(t)) fail("its directory");
    // Closed by hand instead of at scope end, so messages from closing are in the string before
    // the last check. A message left by any earlier step also fails the write.
    TIFF* raw = tif.release();
    TIFFClose(raw);
    if (!errors.empty()) fail("it");
}

}  // namespace host::geo
