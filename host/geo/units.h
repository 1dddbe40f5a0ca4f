// The unit a map file states for its values, converted to the unit the
// driver reads the key in, through UDUNITS-2 (its unit database, with the
// darcy's symbols D and mD that permeability maps use).
#pragma once

#include <string>

#include "host/geo/raster.h"

namespace host::geo {

// Converts the values of `r` (no-data cells aside) from r.units to `unit`
// ("" for a dimensionless quantity) and sets r.units to it.  A map that
// states no unit is taken to be in `unit`; one whose unit is the same is
// left bit for bit as read.  Throws MapError naming the file, its unit and
// the one expected for `quantity` when the two are not of one dimension or
// the file's unit is not one UDUNITS-2 reads.
void convertUnits(Raster& r, const std::string& unit, const std::string& quantity);

// Whether `text` is a unit UDUNITS-2 reads (with D and mD).
bool knownUnit(const std::string& text);

}  // namespace host::geo
