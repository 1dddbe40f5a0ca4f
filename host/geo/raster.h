// A north-up raster map as read from a file: a regular grid of cells whose
// rows run from north to south in memory, each cell a double or no data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host::geo {

struct Raster {
    int width = 0;            // columns
    int height = 0;           // rows
    double left = 0;          // x of the west edge of column 0, CRS units
    double top = 0;           // y of the north edge of row 0, CRS units
    double cellWidth = 0;     // > 0
    double cellHeight = 0;    // > 0; row r spans top - (r+1) h to top - r h
    std::vector<double> values;          // width * height, row r at r * width
    std::vector<unsigned char> noData;   // same layout, 1 where the cell has no value
    std::string crs;                     // WKT (or "EPSG:n"), empty when the file has none
    std::string file;                    // where it was read from, for messages
    std::string units;                   // the unit the file states for its values, empty when none

    double right() const { return left + width * cellWidth; }
    double bottom() const { return top - height * cellHeight; }
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
    }
    double at(int column, int row) const { return values[index(column, row)]; }
    bool missing(int column, int row) const { return noData[index(column, row)] != 0; }
};

}  // namespace host::geo
