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

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct GtifFreer {
    void operator()(GTIF* g) const { GTIFFree(g); }
};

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
    auto param = [&](const char* name) {
        for (const auto& [k, v] : cf.parameters)
            if (k == name) return v;
        throw WriteError(file + ": its Transverse Mercator CRS lacks " + name);
    };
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

}  // namespace

void writeGeoTiff(const std::filesystem::path& path, const Raster& r, const GeoTiffOptions& options) {
    writeGeoTiff(path, std::vector<Raster>{r}, options);
}

void writeGeoTiff(const std::filesystem::path& path, const std::vector<Raster>& bands, const GeoTiffOptions& options) {
    const std::string file = path.string();
    std::string errors;
    auto fail = [&](const std::string& what) {
        throw WriteError(file + ": cannot write " + what + (errors.empty() ? "" : " (" + errors + ")"));
    };
    if (bands.empty()) throw WriteError(file + ": no bands to write");
    const Raster& r = bands.front();
    for (const Raster& b : bands)
        if (b.width != r.width || b.height != r.height || r.width <= 0 || r.height <= 0 ||
            b.values.size() != static_cast<std::size_t>(r.width) * r.height)
            throw WriteError(file + ": a raster has no cells or its values do not match the first band's size");
    const auto spp = static_cast<std::uint16_t>(bands.size());
    const Crs crs = r.crs.empty() ? Crs{} : normaliseCrs(r.crs);

    std::unique_ptr<TIFF, TiffCloser> tif(detail::openTiff(file, "w", errors));
    if (!tif) fail("it");
    TIFF* t = tif.get();
    const bool f32 = options.sample == GeoTiffOptions::Sample::float32;
    const std::uint16_t bits = f32 ? 32 : 64;
    const std::uint16_t compression = options.compression == GeoTiffOptions::Compression::deflate ? COMPRESSION_ADOBE_DEFLATE
                                      : options.compression == GeoTiffOptions::Compression::lzw  ? COMPRESSION_LZW
                                                                                                 : COMPRESSION_NONE;
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(r.width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(r.height)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits) &&
              TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t{SAMPLEFORMAT_IEEEFP}) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                           static_cast<std::uint16_t>(spp > 1 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG)) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_MINISBLACK}) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (ok && compression != COMPRESSION_NONE) ok = TIFFSetField(t, TIFFTAG_PREDICTOR, std::uint16_t{PREDICTOR_FLOATINGPOINT});
    if (ok && options.tileSize > 0)
        ok = TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(options.tileSize)) &&
             TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(options.tileSize));
    else if (ok)
        ok = TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(std::max(options.rowsPerStrip, 1)));
    const double scale[3] = {r.cellWidth, r.cellHeight, 0};
    const double tie[6] = {0, 0, 0, r.left, r.top, 0};
    if (ok) ok = TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, std::uint16_t{3}, scale) &&
                 TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, std::uint16_t{6}, tie);
    const std::string nodataText = shortest(options.nodata);
    if (ok) ok = TIFFSetField(t, detail::gdalNodataTag, nodataText.c_str());
    if (spp > 1 && ok) ok = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(spp - 1),
                                         std::vector<std::uint16_t>(spp - 1, EXTRASAMPLE_UNSPECIFIED).data());
    const std::string metadata = bandMetadata(options, bands.size());
    if (ok && !metadata.empty()) ok = TIFFSetField(t, detail::gdalMetadataTag, metadata.c_str());
    if (!ok) fail("its tags");

    if (!crs.wkt2.empty()) {
        std::unique_ptr<GTIF, GtifFreer> gt(GTIFNew(t));
        if (!gt) fail("its GeoKeys");
        GTIFKeySet(gt.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
        if (crs.geographic) {
            GTIFKeySet(gt.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic);
            if (crs.epsg == 0) throw WriteError(file + ": a geographic CRS without an EPSG code cannot be written");
            GTIFKeySet(gt.get(), GeographicTypeGeoKey, TYPE_SHORT, 1, crs.epsg);
        } else {
            GTIFKeySet(gt.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
            if (crs.epsg > 0 && crs.epsg < KvUserDefined) {
                GTIFKeySet(gt.get(), ProjectedCSTypeGeoKey, TYPE_SHORT, 1, crs.epsg);
            } else {
                writeTransverseMercatorKeys(gt.get(), r.crs, crs, file);
            }
        }
        if (!GTIFWriteKeys(gt.get())) fail("its GeoKeys");
    }

    // Cells in the file's layout, band by band, no-data cells as the
    // no-data value.
    const std::size_t w = static_cast<std::size_t>(r.width), bytes = bits / 8;
    auto put = [&](std::vector<unsigned char>& buf, std::size_t at, double v) {
        if (f32) {
            const float f = static_cast<float>(v);
            std::memcpy(buf.data() + at * bytes, &f, bytes);
        } else {
            std::memcpy(buf.data() + at * bytes, &v, bytes);
        }
    };
    for (std::uint16_t band = 0; band < spp; ++band) {
        const Raster& b = bands[band];
        auto cell = [&](std::size_t i) { return !b.noData.empty() && b.noData[i] ? options.nodata : b.values[i]; };
        if (options.tileSize > 0) {
            const std::size_t ts = static_cast<std::size_t>(options.tileSize);
            std::vector<unsigned char> buf(ts * ts * bytes);
            for (std::size_t y0 = 0; y0 < static_cast<std::size_t>(r.height); y0 += ts)
                for (std::size_t x0 = 0; x0 < w; x0 += ts) {
                    std::fill(buf.begin(), buf.end(), 0);
                    for (std::size_t y = y0; y < std::min<std::size_t>(r.height, y0 + ts); ++y)
                        for (std::size_t x = x0; x < std::min(w, x0 + ts); ++x)
                            put(buf, (y - y0) * ts + (x - x0), cell(y * w + x));
                    const ttile_t tile = TIFFComputeTile(t, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), 0, band);
                    if (TIFFWriteEncodedTile(t, tile, buf.data(), static_cast<tmsize_t>(buf.size())) < 0) fail("a tile");
                }
        } else {
            std::vector<unsigned char> buf(w * bytes);
            for (std::size_t y = 0; y < static_cast<std::size_t>(r.height); ++y) {
                for (std::size_t x = 0; x < w; ++x) put(buf, x, cell(y * w + x));
                if (TIFFWriteScanline(t, buf.data(), static_cast<std::uint32_t>(y), band) < 0)
                    fail("row " + std::to_string(y));
            }
        }
    }
    if (!TIFFFlush(t)) fail("its directory");
    TIFF* raw = tif.release();
    TIFFClose(raw);
    if (!errors.empty()) fail("it");
}

}  // namespace host::geo
