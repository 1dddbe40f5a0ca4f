// Coordinate reference systems through PROJ: a user's text ("EPSG:32631",
// WKT1, WKT2 or an ESRI .prj) normalised to the forms files carry, and
// whether two of them are the same system.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host::geo {

// A CRS text that PROJ cannot read; the message quotes the text.
class CrsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Crs {
    std::string wkt2;     // WKT2:2019, for crs_wkt
    std::string wkt1;     // WKT1 as GDAL writes it, for spatial_ref
    std::string esriWkt;  // WKT1 in ESRI's dialect, for .prj files and GeoTIFF citations
    int epsg = 0;         // its EPSG code, 0 when it has none
    bool projected = false;
    bool geographic = false;
    int geodeticEpsg = 0;  // EPSG code of its geodetic (base) CRS, 0 when none
    double semiMajorAxis = 0, inverseFlattening = 0;  // m, of its ellipsoid
};

// Parses `text`; throws CrsError naming it.  Thread-safe (a PROJ context
// per call).
Crs normaliseCrs(const std::string& text);

// Whether `a` and `b` describe the same CRS, axis order of geographic CRSs
// aside.  Throws CrsError when either cannot be read.
bool sameCrs(const std::string& a, const std::string& b);

// "EPSG:n" when the CRS has an EPSG code, else its name, for messages.
std::string describeCrs(const std::string& text);

// The CF grid mapping of a CRS for NetCDF writers: grid_mapping_name and
// its parameters (degrees and metres) for geographic and Transverse
// Mercator CRSs (UTM among them); an empty name for any other, whose
// crs_wkt then stands alone.
struct CfGridMapping {
    std::string name;
    std::vector<std::pair<std::string, double>> parameters;
};
CfGridMapping cfGridMapping(const std::string& text);

// The CRS of a CF grid mapping given by its parameters alone (no crs_wkt):
// grid_mapping_name and its numeric attributes (degrees, metres), the
// ellipsoid from semi_major_axis with inverse_flattening or
// semi_minor_axis, or earth_radius.  Known mappings: latitude_longitude,
// transverse_mercator, lambert_conformal_conic, polar_stereographic,
// albers_conical_equal_area, lambert_azimuthal_equal_area, mercator,
// oblique_mercator, stereographic.  WKT2; throws CrsError naming what is
// missing or unknown.
std::string cfGridMappingCrs(const std::string& gridMappingName,
                             const std::vector<std::pair<std::string, std::vector<double>>>& parameters);

// A Transverse Mercator CRS in metres as WKT2, on the geodetic CRS of EPSG
// code `geodeticEpsg`, or, when that is 0, on an unnamed datum of the given
// ellipsoid; angles in degrees.  Throws CrsError.
std::string transverseMercatorCrs(const std::string& name, int geodeticEpsg, double semiMajorAxis,
                                  double inverseFlattening, double latitudeOfOrigin, double centralMeridian,
                                  double scale, double falseEasting, double falseNorthing);

}  // namespace host::geo
