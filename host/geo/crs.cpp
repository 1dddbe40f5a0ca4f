/*
 * Translates coordinate reference systems between free text, WKT dialects, EPSG codes and CF
 * grid-mapping attributes, with PROJ doing the interpretation. Text goes through one parsing step
 * that rejects anything but a CRS and strips an attached datum transformation, so later type tests
 * and code lookups see the plain CRS. Going the other way, a CRS is assembled from CF attributes
 * or Transverse Mercator parameters and written as WKT 2. Each public function that needs PROJ
 * creates its own context, and no PROJ object outlives the call. Failures surface as CrsError,
 * except in the description used for messages, which falls back to quoting the text.
 */
#include "host/geo/crs.h"

#include <proj.h>
#include <proj_experimental.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string_view>

namespace host::geo {

namespace {

// The text quoted in messages, cut short when it is a long WKT.
std::string quoted(const std::string& text) {
    constexpr std::size_t shown = 80;
    return "\"" + (text.size() > shown ? text.substr(0, shown) + "..." : text) + "\"";
}

// PROJ hands out raw pointers that the caller must free. Functions here declare the Context before
// any Object, so that reverse destruction order frees the objects while their context still
// exists.
struct ContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
struct ObjectDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Object = std::unique_ptr<PJ, ObjectDeleter>;

Context newContext() {
    Context ctx(proj_context_create());
    if (!ctx) throw CrsError("cannot start PROJ");
    // No messages on stderr: failures come back as exceptions.
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    return ctx;
}

// proj_create also accepts things that are not a CRS, such as ellipsoids and coordinate
// operations. "+proj=utm +zone=32" without +type=crs is an operation, for example, and gives false
// here.
bool isCrs(PJ* p) {
    switch (proj_get_type(p)) {
        case PJ_TYPE_GEODETIC_CRS: case PJ_TYPE_GEOCENTRIC_CRS: case PJ_TYPE_GEOGRAPHIC_CRS:
        case PJ_TYPE_GEOGRAPHIC_2D_CRS: case PJ_TYPE_GEOGRAPHIC_3D_CRS: case PJ_TYPE_VERTICAL_CRS:
        case PJ_TYPE_PROJECTED_CRS: case PJ_TYPE_COMPOUND_CRS: case PJ_TYPE_TEMPORAL_CRS:
        case PJ_TYPE_ENGINEERING_CRS: case PJ_TYPE_BOUND_CRS: case PJ_TYPE_OTHER_CRS:
            return true;
        default:
            return false;
    }
}

Object parse(PJ_CONTEXT* ctx, const std::string& text) {
    if (text.empty()) throw CrsError("an empty CRS text");
    Object p(proj_create(ctx, text.c_str()));
    if (!p) {
        // The error number belongs to the context, so it is read before any other PROJ call on it.
        // It can be 0 even after a failure, and then the message carries no reason.
        const int err = proj_context_errno(ctx);
        throw CrsError("cannot read the CRS " + quoted(text) + (err ? std::string(": ") + proj_context_errno_string(ctx, err) : ""));
    }
    if (!isCrs(p.get())) throw CrsError(quoted(text) + " is not a coordinate reference system");
    // A CRS with a transformation to WGS 84 attached (WKT1 TOWGS84) is the
    // CRS it is bound to.
    if (proj_get_type(p.get()) == PJ_TYPE_BOUND_CRS) {
        // Without this step a bound CRS would count as neither projected nor geographic in the
        // callers' type tests. If PROJ gives no source CRS, the bound one is returned as it is.
        Object base(proj_get_source_crs(ctx, p.get()));
        if (base) return base;
    }
    return p;
}

// Gives "" when PROJ cannot express the CRS in the requested dialect. PROJ owns the returned
// characters, so they are copied into a string here.
std::string wkt(PJ_CONTEXT* ctx, PJ* p, PJ_WKT_TYPE type) {
    // The option list must end with a null pointer, which is how PROJ finds its end.
    const char* options[] = {"MULTILINE=NO", nullptr};
    const char* s = proj_as_wkt(ctx, p, type, options);
    return s ? s : "";
}

// Returns 0 when no EPSG code is found. An EPSG identifier carried by the object itself is taken
// at once, without a database search.
int epsgCode(PJ_CONTEXT* ctx, PJ* p) {
    const char* auth = proj_get_id_auth_name(p, 0);
    const char* code = proj_get_id_code(p, 0);
    if (auth && code && std::string_view(auth) == "EPSG") return std::atoi(code);
    // A WKT without an authority: the EPSG entry equivalent to it, if any.
    int* confidence = nullptr;
    // PROJ allocates both the list and the confidence array, entry i of one belonging to entry i
    // of the other. They are freed separately below.
    PJ_OBJ_LIST* list = proj_identify(ctx, p, "EPSG", nullptr, &confidence);
    int found = 0;
    if (list) {
        for (int i = 0; i < proj_list_get_count(list) && !found; ++i) {
            // A confidence of 70 or more is not enough by itself: the candidate must also pass the
            // equivalence test before its code is taken.
            if (confidence[i] < 70) continue;
            Object candidate(proj_list_get(ctx, list, i));
            // Axis order of geographic CRSs is ignored, so a WKT with longitude first can still
            // match EPSG:4326, which has latitude first.
            if (candidate && proj_is_equivalent_to_with_ctx(ctx, candidate.get(), p,
                                                            PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS)) {
                const char* c = proj_get_id_code(candidate.get(), 0);
                if (c) found = std::atoi(c);
            }
        }
        proj_list_destroy(list);
    }
    proj_int_list_destroy(confidence);
    return found;
}

}  // namespace

Crs normaliseCrs(const std::string& text) {
    Context ctx = newContext();
    Object p = parse(ctx.get(), text);
    Crs crs;
    crs.wkt2 = wkt(ctx.get(), p.get(), PJ_WKT2_2019);
    crs.wkt1 = wkt(ctx.get(), p.get(), PJ_WKT1_GDAL);
    crs.esriWkt = wkt(ctx.get(), p.get(), PJ_WKT1_ESRI);
    // Only WKT 2 is required. wkt1 and esriWkt may stay empty for a CRS those dialects cannot
    // hold, so users of them must allow for that.
    if (crs.wkt2.empty()) throw CrsError("cannot write the CRS " + quoted(text) + " as WKT");
    crs.epsg = epsgCode(ctx.get(), p.get());
    // A geocentric, vertical or compound CRS sets neither flag.
    const PJ_TYPE type = proj_get_type(p.get());
    crs.projected = type == PJ_TYPE_PROJECTED_CRS;
    crs.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
                     type == PJ_TYPE_GEOGRAPHIC_CRS;
    if (Object geodetic{proj_crs_get_geodetic_crs(ctx.get(), p.get())}) {
        // A geographic CRS is its own geodetic CRS, so a code already found is reused instead of
        // searched for again. For a projected CRS this is the code of its base, such as 4258 for
        // EPSG:25832.
        crs.geodeticEpsg = crs.geographic && crs.epsg ? crs.epsg : epsgCode(ctx.get(), geodetic.get());
        if (Object ellipsoid{proj_get_ellipsoid(ctx.get(), geodetic.get())}) {
            double b = 0;
            int computed = 0;
            // The semi-minor axis and the computed flag are received but not kept; the axis and
            // inverse flattening go straight into the result.
            proj_ellipsoid_get_parameters(ctx.get(), ellipsoid.get(), &crs.semiMajorAxis, &b, &computed,
                                          &crs.inverseFlattening);
        }
    }
    return crs;
}

bool sameCrs(const std::string& a, const std::string& b) {
    // Identical texts are equal without being parsed, so this holds even for two equal unreadable
    // texts. Differing texts must both parse, otherwise CrsError is thrown.
    if (a == b) return true;
    Context ctx = newContext();
    Object pa = parse(ctx.get(), a), pb = parse(ctx.get(), b);
    return proj_is_equivalent_to_with_ctx(ctx.get(), pa.get(), pb.get(),
                                          PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS) != 0;
}

// Meant to be usable while another failure is being reported: a CrsError raised here is caught and
// the text itself is quoted. The order of preference is EPSG code, then PROJ's name, then the
// shortened text.
std::string describeCrs(const std::string& text) {
    try {
        Context ctx = newContext();
        Object p = parse(ctx.get(), text);
        if (const int code = epsgCode(ctx.get(), p.get())) return "EPSG:" + std::to_string(code);
        const char* name = proj_get_name(p.get());
        if (!name) return quoted(text);
        std::string named = "\"";
        named.append(name).append("\"");
        return named;
    } catch (const CrsError&) {
        return quoted(text);
    }
}

namespace {

using CfParameters = std::vector<std::pair<std::string, double>>;

// The Transverse Mercator parameters (EPSG method 9807) of a projected CRS
// in metres, under their CF names, angles in degrees; false for any other
// projection or unit.
bool transverseMercatorParameters(PJ_CONTEXT* ctx, PJ* crs, CfParameters& params) {
    // Only a CRS in metres: the parameters and coordinates are written in them.
    Object axes(proj_crs_get_coordinate_system(ctx, crs));
    // Conversion factor of the first axis's unit: 1 for metres, 0.3048 for international feet,
    // which is therefore turned down.
    double toMetres = 0;
    if (!axes || !proj_cs_get_axis_info(ctx, axes.get(), 0, nullptr, nullptr, nullptr, &toMetres, nullptr, nullptr,
                                        nullptr) ||
        toMetres != 1)
        return false;
    Object op(proj_crs_get_coordoperation(ctx, crs));
    const char* code = nullptr;
    if (!op || !proj_coordoperation_get_method_info(ctx, op.get(), nullptr, nullptr, &code) || !code ||
        std::string_view(code) != "9807")
        return false;
    // EPSG parameter codes against CF attribute names. Matching by code avoids depending on how a
    // WKT spells its parameter names.
    const std::pair<const char*, const char*> names[] = {{"8801", "latitude_of_projection_origin"},
                                                         {"8802", "longitude_of_central_meridian"},
                                                         {"8805", "scale_factor_at_central_meridian"},
                                                         {"8806", "false_easting"},
                                                         {"8807", "false_northing"}};
    for (int i = 0; i < proj_coordoperation_get_param_count(ctx, op.get()); ++i) {
        const char* paramCode = nullptr;
        const char* category = nullptr;
        double value = 0, factor = 1;
        // A parameter that cannot be read or has no code is skipped, so the result may hold fewer
        // than the five entries.
        if (!proj_coordoperation_get_param(ctx, op.get(), i, nullptr, nullptr, &paramCode, &value, nullptr, &factor,
                                           nullptr, nullptr, nullptr, &category) || !paramCode)
            continue;
        for (const auto& [c, name] : names)
            if (std::string_view(paramCode) == c) {
                const std::string_view unit = category ? category : "";
                // The factor converts to radians, and the rest to degrees: 10 grads times pi/200
                // times 180/pi is 9 degrees. A linear value becomes metres, and a scale factor
                // passes unchanged.
                if (unit == "angular") value = value * factor * 180 / std::numbers::pi;
                else if (unit == "linear") value *= factor;
                params.emplace_back(name, value);
            }
    }
    // Each false return comes before the first append, so `params` is untouched unless the result
    // is true.
    return true;
}

// The ellipsoid's semi-major axis and inverse flattening and the prime
// meridian's longitude in degrees, where PROJ gives them.
void earthParameters(PJ_CONTEXT* ctx, PJ* crs, CfParameters& params) {
    Object ellipsoid(proj_get_ellipsoid(ctx, crs));
    double a = 0, b = 0, inverseFlattening = 0;
    int computed = 0;
    if (ellipsoid && proj_ellipsoid_get_parameters(ctx, ellipsoid.get(), &a, &b, &computed, &inverseFlattening)) {
        params.emplace_back("semi_major_axis", a);
        params.emplace_back("inverse_flattening", inverseFlattening);
    }
    // The longitude is in the meridian's own unit and goes through radians to degrees. Paris at
    // 2.5969213 grads becomes 2.33722917.
    Object meridian(proj_get_prime_meridian(ctx, crs));
    double longitude = 0, factor = 1;
    if (meridian && proj_prime_meridian_get_parameters(ctx, meridian.get(), &longitude, &factor, nullptr))
        params.emplace_back("longitude_of_prime_meridian", longitude * factor * 180 / std::numbers::pi);
}

}  // namespace

CfGridMapping cfGridMapping(const std::string& text) {
    Context ctx = newContext();
    Object p = parse(ctx.get(), text);
    CfGridMapping cf;
    const PJ_TYPE type = proj_get_type(p.get());
    CfParameters params;
    if (type == PJ_TYPE_PROJECTED_CRS) {
        // An unsupported projection returns the default-constructed mapping, with no name or
        // parameters set here, rather than a partial description.
        if (!transverseMercatorParameters(ctx.get(), p.get(), params)) return cf;
        cf.name = "transverse_mercator";
    } else if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS) {
        cf.name = "latitude_longitude";
    } else {
        return cf;
    }
    // Runs for both accepted kinds, so the earth's shape follows the projection parameters, or
    // stands alone for a geographic CRS.
    earthParameters(ctx.get(), p.get(), params);
    cf.parameters = std::move(params);
    return cf;
}

namespace {

// CF grid-mapping attributes and the PROJ parameters they give; a
// standard_parallel of two values gives lat_1 and lat_2.
struct CfProjection {
    // The CF grid_mapping_name, matched exactly, case included.
    const char* cf;
    // The value for +proj=. Two CF names may share one, as both stereographic entries do.
    const char* proj;
    // Pairs of CF attribute and PROJ key. The same attribute can map to different keys:
    // standard_parallel is lat_1 for conics but lat_ts for mercator.
    std::vector<std::pair<const char*, const char*>> parameters;
};

const std::vector<CfProjection>& cfProjections() {
    static const std::vector<std::pair<const char*, const char*>> common = {
        {"false_easting", "x_0"}, {"false_northing", "y_0"}};
    // Appends the false easting and northing shared by every entry except latitude_longitude,
    // which has neither.
    auto with = [&](std::vector<std::pair<const char*, const char*>> p) {
        p.insert(p.end(), common.begin(), common.end());
        return p;
    };
    static const std::vector<CfProjection> table = {
        {"latitude_longitude", "longlat", {}},
        {"transverse_mercator", "tmerc",
         with({{"latitude_of_projection_origin", "lat_0"},
               {"longitude_of_central_meridian", "lon_0"},
               {"scale_factor_at_central_meridian", "k_0"}})},
        {"lambert_conformal_conic", "lcc",
         with({{"latitude_of_projection_origin", "lat_0"},
               {"longitude_of_central_meridian", "lon_0"},
               {"standard_parallel", "lat_1"}})},
        {"albers_conical_equal_area", "aea",
         with({{"latitude_of_projection_origin", "lat_0"},
               {"longitude_of_central_meridian", "lon_0"},
               {"standard_parallel", "lat_1"}})},
        {"polar_stereographic", "stere",
         with({{"latitude_of_projection_origin", "lat_0"},
               {"straight_vertical_longitude_from_pole", "lon_0"},
               {"standard_parallel", "lat_ts"},
               {"scale_factor_at_projection_origin", "k_0"}})},
        {"stereographic", "stere",
         with({{"latitude_of_projection_origin", "lat_0"},
               {"longitude_of_projection_origin", "lon_0"},
               {"scale_factor_at_projection_origin", "k_0"}})},
        {"lambert_azimuthal_equal_area", "laea",
         with({{"latitude_of_projection_origin", "lat_0"}, {"longitude_of_projection_origin", "lon_0"}})},
        {"mercator", "merc",
         with({{"longitude_of_projection_origin", "lon_0"},
               {"standard_parallel", "lat_ts"},
               {"scale_factor_at_projection_origin", "k_0"}})},
        {"oblique_mercator", "omerc",
         with({{"latitude_of_projection_origin", "lat_0"},
               {"longitude_of_projection_origin", "lonc"},
               {"azimuth_of_central_line", "alpha"},
               {"scale_factor_at_projection_origin", "k_0"}})},
    };
    return table;
}

using CfValues = std::vector<std::pair<std::string, std::vector<double>>>;

// The values of the CF attribute `name`, nullptr where it is absent or empty.
const std::vector<double>* cfValue(const CfValues& parameters, const std::string& name) {
    // Skipping empty lists lets callers read element 0 of a non-null result without checking the
    // size.
    for (const auto& [n, v] : parameters)
        if (n == name && !v.empty()) return &v;
    return nullptr;
}

std::string projNumber(double v) {
    char text[40];
    // 17 significant digits are enough for a double to be read back as the same value.
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
}

// "+proj=..." and the projection's parameters the attributes give (a
// second standard parallel as lat_2).
std::string projectionTerms(const CfProjection& projection, const CfValues& parameters) {
    std::string proj = "+proj=" + std::string(projection.proj);
    for (const auto& [cf, name] : projection.parameters) {
        const std::vector<double>* v = cfValue(parameters, cf);
        // An absent attribute adds no term, which leaves the choice of a default to PROJ.
        if (!v) continue;
        proj += " +" + std::string(name) + "=" + projNumber((*v)[0]);
        // With standard_parallel of 49 and 44, the lcc entry yields "+lat_1=49 +lat_2=44".
        if (std::string_view(cf) == "standard_parallel" && v->size() > 1) proj += " +lat_2=" + projNumber((*v)[1]);
    }
    return proj;
}

// The ellipsoid or sphere and the prime meridian as PROJ terms. The WGS 84
// ellipsoid is taken as the WGS 84 datum, as GIS tools read CF files: CF
// parameters name no datum, and a datum unknown but for its ellipsoid would
// match no CRS a site is placed in.
std::string earthTerms(const std::string& gridMappingName, const CfValues& parameters) {
    std::string proj;
    const std::vector<double>* invf = cfValue(parameters, "inverse_flattening");
    // The axis must match exactly and the flattening within 1e-9. GRS 80, at 298.257222101,
    // differs by about 1.5e-6 and so keeps explicit +a and +rf terms.
    if (const std::vector<double>* a = cfValue(parameters, "semi_major_axis");
        a && (*a)[0] == 6378137 && invf && std::abs((*invf)[0] - 298.257223563) < 1e-9) {
        proj += " +datum=WGS84";
    } else if (a) {
        // The second shape term is the inverse flattening if given, else the semi-minor axis, else
        // the same axis again, which makes a sphere.
        proj += " +a=" + projNumber((*a)[0]);
        if (invf) proj += " +rf=" + projNumber((*invf)[0]);
        else if (const std::vector<double>* b = cfValue(parameters, "semi_minor_axis"))
            proj += " +b=" + projNumber((*b)[0]);
        else proj += " +b=" + projNumber((*a)[0]);
    } else if (const std::vector<double>* r = cfValue(parameters, "earth_radius")) {
        proj += " +R=" + projNumber((*r)[0]);
    } else {
        throw CrsError("its grid mapping \"" + gridMappingName +
                       "\" gives no ellipsoid (semi_major_axis with inverse_flattening, or earth_radius)");
    }
    // Greenwich is PROJ's default, so a zero longitude needs no term.
    if (const std::vector<double>* pm = cfValue(parameters, "longitude_of_prime_meridian"); pm && (*pm)[0] != 0)
        proj += " +pm=" + projNumber((*pm)[0]);
    return proj;
}

}  // namespace

std::string cfGridMappingCrs(const std::string& gridMappingName, const CfValues& parameters) {
    const CfProjection* projection = nullptr;
    for (const CfProjection& p : cfProjections())
        if (gridMappingName == p.cf) projection = &p;
    if (!projection)
        throw CrsError("its grid mapping \"" + gridMappingName +
                       "\" is not one whose parameters can be read here: add the CRS as WKT (crs_wkt)");
    std::string proj = projectionTerms(*projection, parameters) + earthTerms(gridMappingName, parameters);
    // Projected coordinates are declared in metres; longlat stays in degrees. The string_view
    // makes this compare characters, since two const char* would compare addresses.
    if (projection->proj != std::string_view("longlat")) proj += " +units=m";
    // Without +type=crs PROJ would read the string as an operation, and parse would reject it.
    proj += " +no_defs +type=crs";
    Context ctx = newContext();
    Object p = parse(ctx.get(), proj);
    return wkt(ctx.get(), p.get(), PJ_WKT2_2019);
}

std::string transverseMercatorCrs(const std::string& name, int geodeticEpsg, double semiMajorAxis,
                                  double inverseFlattening, double latitudeOfOrigin, double centralMeridian,
                                  double scale, double falseEasting, double falseNorthing) {
    Context ctx = newContext();
    Object geodetic;
    // A positive code decides the datum and ellipsoid, and the two ellipsoid arguments are then
    // ignored. Otherwise they define a geographic CRS whose datum is named "unknown".
    if (geodeticEpsg > 0) {
        geodetic.reset(proj_create_from_database(ctx.get(), "EPSG", std::to_string(geodeticEpsg).c_str(),
                                                 PJ_CATEGORY_CRS, 0, nullptr));
        if (!geodetic) throw CrsError("no geodetic CRS EPSG:" + std::to_string(geodeticEpsg));
    } else {
        // Written as a negation so that NaN is refused along with zero and negative axes.
        if (!(semiMajorAxis > 0)) throw CrsError("a Transverse Mercator CRS without its ellipsoid");
        Object cs(proj_create_ellipsoidal_2D_cs(ctx.get(), PJ_ELLPS2D_LONGITUDE_LATITUDE, nullptr, 0));
        geodetic.reset(proj_create_geographic_crs(ctx.get(), "unknown", "unknown", "unknown", semiMajorAxis,
                                                  inverseFlattening, "Greenwich", 0, "degree",
                                                  std::numbers::pi / 180, cs.get()));
    }
    // Angles are in degrees and lengths in metres, each unit passed with its factor to radians or
    // metres. UTM zone 32 north would be latitude 0, meridian 9, scale 0.9996, easting 500000 and
    // northing 0.
    Object conversion(proj_create_conversion_transverse_mercator(ctx.get(), latitudeOfOrigin, centralMeridian, scale,
                                                                 falseEasting, falseNorthing, "degree",
                                                                 std::numbers::pi / 180, "metre", 1));
    Object cs(proj_create_cartesian_2D_cs(ctx.get(), PJ_CART2D_EASTING_NORTHING, "metre", 1));
    // All three parts are checked together before use, since any creation call may return null.
    if (!geodetic || !conversion || !cs) throw CrsError("cannot build the Transverse Mercator CRS \"" + name + "\"");
    Object crs(proj_create_projected_crs(ctx.get(), name.c_str(), geodetic.get(), conversion.get(), cs.get()));
    if (!crs) throw CrsError("cannot build the Transverse Mercator CRS \"" + name + "\"");
    // The new CRS carries no EPSG identifier of its own, so a later code lookup on this WKT
    // depends on PROJ identifying an equivalent entry.
    return wkt(ctx.get(), crs.get(), PJ_WKT2_2019);
}

}  // namespace host::geo
