#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "host/geo/map_checks.h"
#include "host/geo/map_reader.h"

namespace host::geo {

namespace {

using detail::refuse;

std::string lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next whitespace-separated word from `pos`, empty at the end.
std::string_view word(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    // The view returned points into `text`, which must outlive it.
    const std::size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    return std::string_view(text).substr(start, pos - start);
}

// True only when the whole word is a number: "12abc" fails. from_chars does not depend on the
// locale and takes no leading plus, hence the step before it.
bool number(std::string_view w, double& v) {
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    return ec == std::errc() && end == w.data() + w.size();
}

// A word such as "1,5": a decimal comma, which the grid's format does not
// take.
std::string decimalCommaHint(std::string_view w) {
    double v = 0;
    std::string dotted(w);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (w.find(',') != std::string_view::npos && number(dotted, v))
        return " (a decimal comma: the grid's numbers take a decimal point)";
    return "";
}

using Header = std::map<std::string, double>;

// The whole file as text. Text takes at most a few dozen characters a
// cell: a larger file cannot be a map within the bound, and is not read
// into memory.
std::string readText(const std::filesystem::path& path, const std::string& file, const MapLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(file, "cannot open it");
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (!ec && static_cast<double>(bytes) > 4.0 * static_cast<double>(limits.maxBytes))
        refuse(file, "its " + std::to_string(bytes) + " bytes are more than an ASCII grid within the bound on a "
                     "map's memory can take: cut it to the site or convert it to GeoTIFF (gdal_translate)");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) refuse(file, "cannot read it");
    return text;
}

// The header: keyword value pairs while the word is one of the grid's
// keywords; the first other word starts the values, at `pos` on return.
Header readHeader(const std::string& file, const std::string& text, std::size_t& pos) {
    static const char* const keywords[] = {"ncols",     "nrows",     "xllcorner", "yllcorner", "xllcenter",
                                           "yllcenter", "cellsize",  "dx",        "dy",        "nodata_value"};
    Header header;
    for (;;) {
        const std::size_t before = pos;
        const std::string name = lower(std::string(word(text, pos)));
        if (std::find(std::begin(keywords), std::end(keywords), name) == std::end(keywords)) {
            pos = before;
            return header;
        }
        double v = 0;
        const std::string_view value = word(text, pos);
        if (!number(value, v))
            refuse(file, "header keyword " + name + " has \"" + std::string(value.substr(0, 40)) +
                             "\" after it, not a number" + decimalCommaHint(value));
        if (!header.emplace(name, v).second) refuse(file, "header keyword " + name + " appears twice");
    }
}

double need(const std::string& file, const Header& header, const char* key) {
    const auto it = header.find(key);
    if (it == header.end()) refuse(file, std::string("is not an ESRI ASCII grid: its header has no ") + key);
    return it->second;
}

// ncols and nrows, whole and within the bound on a map's size.
void readSize(const Header& header, const MapLimits& limits, Raster& r) {
    const double ncols = need(r.file, header, "ncols"), nrows = need(r.file, header, "nrows");
    if (!(ncols == std::floor(ncols) && nrows == std::floor(nrows) && ncols >= 1 && nrows >= 1 && ncols <= 1e9 &&
          nrows <= 1e9))
        refuse(r.file, "ncols and nrows must be whole numbers from 1 to 1e9");
    detail::checkSize(r.file, static_cast<long long>(ncols), static_cast<long long>(nrows), limits);
    r.width = static_cast<int>(ncols);
    r.height = static_cast<int>(nrows);
}

// The lower-left corner and the cell size, from cellsize or dx and dy and
// from the corner or the centre of the lower-left cell.
struct Placement {
    double x = 0, y = 0, dx = 0, dy = 0;
};

Placement readPlacement(const std::string& file, const Header& header) {
    Placement at;
    if (header.count("cellsize")) {
        at.dx = at.dy = header.at("cellsize");
    } else if (header.count("dx") && header.count("dy")) {
        at.dx = header.at("dx");
        at.dy = header.at("dy");
    } else {
        refuse(file, "its header has neither cellsize nor dx and dy");
    }
    if (!(at.dx > 0) || !(at.dy > 0) || !std::isfinite(at.dx) || !std::isfinite(at.dy))
        refuse(file, "its cell size must be positive");
    at.x = header.count("xllcenter") ? header.at("xllcenter") - 0.5 * at.dx : need(file, header, "xllcorner");
    at.y = header.count("yllcenter") ? header.at("yllcenter") - 0.5 * at.dy : need(file, header, "yllcorner");
    return at;
}

// The ncols x nrows values from `pos`, row by row from the north, and
// nothing after them; a value equal to nodata_value is no data.
void readValues(const std::string& text, std::size_t pos, const Header& header, Raster& r) {
    const bool hasNodata = header.count("nodata_value") != 0;
    const double nodata = hasNodata ? header.at("nodata_value") : 0;
    const std::size_t n = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    r.values.resize(n);
    r.noData.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view w = word(text, pos);
        if (w.empty())
            refuse(r.file, "is truncated: " + std::to_string(i) + " values of the " + std::to_string(n) + " its header announces");
        double v = 0;
        if (!number(w, v))
            refuse(r.file, "not a number at row " + std::to_string(i / r.width + 1) + ", column " +
                               std::to_string(i % r.width + 1) + ": \"" + std::string(w.substr(0, 40)) + "\"" +
                               decimalCommaHint(w));
        r.values[i] = v;
        r.noData[i] = hasNodata && v == nodata;
    }
    if (!word(text, pos).empty())
        refuse(r.file, "holds more values than the " + std::to_string(n) + " its header announces");
}

// The CRS from the .prj file beside the grid, "" without one.
std::string readPrj(const std::filesystem::path& path) {
    std::filesystem::path prj = path;
    prj.replace_extension(".prj");
    if (!std::filesystem::exists(prj)) return "";
    std::ifstream p(prj, std::ios::binary);
    std::string wkt((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
    while (!wkt.empty() && isSpace(wkt.back())) wkt.pop_back();
    return wkt;
}

}  // namespace

Raster readAsciiGrid(const std::filesystem::path& path, const MapLimits& limits) {
    Raster r;
    r.file = path.string();
    const std::string text = readText(path, r.file, limits);
    std::size_t pos = 0;
    const Header header = readHeader(r.file, text, pos);
    readSize(header, limits, r);
    const Placement at = readPlacement(r.file, header);
    readValues(text, pos, header, r);
    r.crs = readPrj(path);
    const double g[6] = {at.x, at.dx, 0, at.y + r.height * at.dy, 0, -at.dy};
    detail::place(r, g);
    return r;
}

}  // namespace host::geo
