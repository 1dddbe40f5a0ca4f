// A QGIS layer style (.qml) for a result GeoTIFF: the band QGIS shows and
// the colour scale of the driver's figures (magma reversed on a logarithmic
// scale for leaked masses, viridis from 0 to 1 for probabilities).  QGIS
// loads name.qml beside name.tif by itself.
#pragma once

#include <filesystem>
#include <string>

#include "host/geo/write_error.h"

namespace host::geo {

struct RasterStyle {
    int band = 1;              // from 1
    double min = 0, max = 1;   // the colour scale's ends
    bool logarithmic = false;  // stops spaced logarithmically from min (> 0) to max; values below min shown clear
    bool probability = false;  // viridis (else magma reversed)
    std::string label;         // the legend's title, e.g. "P90 of the CO2 leaked (t)"
};

// Writes the style to `path`; throws WriteError naming the file.
void writeQgisStyle(const std::filesystem::path& path, const RasterStyle& style);

}  // namespace host::geo
