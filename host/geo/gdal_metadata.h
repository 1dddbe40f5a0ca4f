// GDAL's per-band metadata in a GeoTIFF (the XML of TIFF tag 42112):
// <GDALMetadata><Item name="SCALE" sample="0" role="scale">0.25</Item>...
// Read for the scale, offset and unit of a map's values; written so that
// GIS tools show each result band's description and unit (not part of the
// library's interface).
#pragma once

#include <string>
#include <vector>

namespace host::geo::detail {

struct MetadataItem {
    std::string name;   // SCALE, OFFSET, UNITTYPE, DESCRIPTION or a dataset item's own name
    int sample = -1;    // band from 0; -1 for an item of the whole dataset
    std::string role;   // scale, offset, unittype, description; empty for a plain item
    std::string value;  // the text, entities decoded
};

// The items of the XML; malformed items are left out.
std::vector<MetadataItem> parseGdalMetadata(const std::string& xml);

// The XML of `items`, entities encoded.
std::string gdalMetadataXml(const std::vector<MetadataItem>& items);

}  // namespace host::geo::detail
