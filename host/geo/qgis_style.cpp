/*
 * Builds a raster layer style as one string and writes it to a file in a single go. The range and
 * the logarithmic flag settle the spacing, the loop turns it into nine stops of value and colour,
 * and these go into an XML document with the band and the legend's label. Only the label is
 * escaped, as the other inserted parts are numbers and fixed strings.
 */
#include "host/geo/qgis_style.h"

#include <cmath>
#include <cstdio>
#include <fstream>


namespace host::geo {

namespace {

// Nine stops of matplotlib's colour maps, from 0 to 1.
constexpr const char* viridis[] = {"#440154", "#472d7b", "#3b528b", "#2c728e", "#21918c",
                                   "#28ae80", "#5ec962", "#addc30", "#fde725"};
constexpr const char* magma[] = {"#000004", "#1c1044", "#4f127b", "#812581", "#b5367a",
                                 "#e55064", "#fb8761", "#fec287", "#fcfdbf"};
constexpr int stops = 9;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string xml(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

void writeQgisStyle(const std::filesystem::path& path, const RasterStyle& s) {
    // A logarithm needs a positive lower end and a range of some width; otherwise the stops are
    // spaced linearly.
    const bool log = s.logarithmic && s.min > 0 && s.max > s.min;
    // An empty or inverted range is widened to 1, so min = max = 5 gives a scale from 5 to 6.
    const double low = s.min, high = s.max > s.min ? s.max : s.min + 1;
    std::string items;
    for (int i = 0; i < stops; ++i) {
        const double f = static_cast<double>(i) / (stops - 1);
        // From 1 to 10000 the middle stop (f = 0.5) is 100 on the logarithmic scale and 5000.5 on
        // the linear one.
        const double v = log ? std::exp(std::log(low) + f * (std::log(high) - std::log(low))) : low + f * (high - low);
        // magma reversed: dark for the most leaked.
        const char* colour = s.probability ? viridis[i] : magma[stops - 1 - i];
        items += "          <item value=\"" + number(v) + "\" color=\"" + colour + "\" alpha=\"255\" label=\"" +
                 number(v) + "\"/>\n";
    }
    const std::string text =
        "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
        "<qgis version=\"3.22\" styleCategories=\"Symbology\">\n"
        "  <pipe>\n"
        "    <rasterrenderer type=\"singlebandpseudocolor\" band=\"" + std::to_string(s.band) +
        "\" opacity=\"1\" alphaBand=\"-1\" classificationMin=\"" + number(low) + "\" classificationMax=\"" +
        number(high) + "\">\n"
        "      <rasterTransparency/>\n"
        "      <rastershader>\n"
        "        <colorrampshader colorRampType=\"INTERPOLATED\" classificationMode=\"1\" clip=\"" +
        std::string(log ? "1" : "0") + "\" minimumValue=\"" + number(low) + "\" maximumValue=\"" + number(high) +
        "\" labelPrecision=\"4\">\n" + items +
        "        </colorrampshader>\n"
        "      </rastershader>\n"
        "    </rasterrenderer>\n"
        "  </pipe>\n"
        "  <customproperties><Option type=\"Map\"><Option name=\"legend\" type=\"QString\" value=\"" + xml(s.label) +
        "\"/></Option></customproperties>\n"
        "</qgis>\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Closing first flushes the buffer, so this one test catches a failed open, write or flush.
    if (!out) throw WriteError(path.string() + ": cannot write it");
}

}  // namespace host::geo
