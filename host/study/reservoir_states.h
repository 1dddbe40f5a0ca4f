// Reservoir states under the seal from a reservoir simulation: the pressure
// and free-phase CO2 saturation at the base of the seal on the simulator's
// grid, at a series of times, read from a NetCDF file and mapped once onto
// the driver's seal grid.
//
// The file (NetCDF-4; classic NetCDF files are read too):
//   dimensions  time, y, x
//   time(time)  days from the start of injection, units = "days" (or
//               "days since <date>", <date> being the start of injection),
//               ascending
//   y(y), x(x)  cell centres, units = "m", ascending, in the site's frame
//               (the seal grid's corner at 0, 0)
//   pressure(time, y, x)        MPa at the base of the seal, units = "MPa"
//   co2_saturation(time, y, x)  free-phase CO2, 0 to 1, units = "1"
// A value equal to the variable's _FillValue (or NaN where the fill value is
// NaN) marks a cell with no reservoir below it.  The cells so marked are the
// same in both variables and in every record.
//
// A year of the driver is 365.25 days.
//
// A path that is not a regular file (a directory, a device, a FIFO) is
// refused without being opened.  The mapped records and what is read to map
// them may take at most statesMemoryBound, all the states files of a study
// together; a file with more records is refused before they are read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "pluginhost/plugin_layout.h"

namespace host {

inline constexpr double daysPerYear = 365.25;
// Bytes the states of a study may take in memory: 2 GiB.
inline constexpr double statesMemoryBound = 2.0 * 1024 * 1024 * 1024;

// A states file that cannot be used; the message names the file and the
// variable, unit or value at fault.
class StatesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The driver's seal grid: side x side square cells of cellSize m, its corner
// at x0, y0 of the states' coordinates (the site's origin when the grid is
// placed in a CRS, else 0, 0), cell c at column c % side and row c / side.
struct SealGrid {
    int side = gridSide;
    double cellSize = 100;
    double x0 = 0, y0 = 0;
};

// "" for a regular file; else what `file` is, found without opening it (a
// FIFO or a device could block or never end): "does not exist", "is a
// directory", "is a character device, not a file", "is a FIFO (named pipe),
// not a file", ...
std::string notARegularFile(const std::filesystem::path& file);

class ReservoirStates {
public:
    // Reads `file`, checks it and maps every record onto `grid`.  The records
    // must span 0 to `durationYears`, the states grid must cover the seal
    // grid, and some seal cell must have reservoir below.  `takenBefore`:
    // the memoryBytes() of the study's states files loaded before it, which
    // count against statesMemoryBound with this one's.  Throws StatesError.
    // Safe to call from several threads.
    static ReservoirStates load(const std::filesystem::path& file, const SealGrid& grid, double durationYears,
                                double takenBefore = 0);

    // Base-of-seal pressure (MPa) and CO2 saturation of every seal cell at
    // `timeYears`, linear in time between the two records around it (held
    // at the first or last record outside them).  Cells without reservoir
    // below get 0 and 0.  Writes grid.side^2 values to each array; no
    // allocation, safe for concurrent callers.
    void at(double timeYears, double* pressure, double* saturation) const;

    // 1 for a seal cell with reservoir below, 0 where every states cell that
    // contributes to it is fill-valued.
    const std::vector<double>& activity() const { return activity_; }

    const std::filesystem::path& file() const { return file_; }
    // SHA-256 of the file's bytes as read ("sha256:..."), for the manifest.
    const std::string& digest() const { return digest_; }
    std::size_t records() const { return timesDays_.size(); }
    const std::vector<double>& timesDays() const { return timesDays_; }
    // Size of the states grid.
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    // Seal cells with reservoir below.
    int activeCells() const { return activeCells_; }
    // Median pressure (MPa) of the seal cells with reservoir below at the
    // first record: a file of gauge pressures or pressure changes shows here
    // far below the hydrostatic pressure of the seal's depth.
    double medianInitialPressure() const { return medianInitialPressure_; }
    // Bytes the states take in memory as counted against statesMemoryBound.
    double memoryBytes() const { return memoryBytes_; }
    // One line for the run summary: the file, its grid, how it is mapped,
    // its records, the active seal cells and the digest.
    std::string description() const;

private:
    class Loader;  // the steps of load()
    ReservoirStates() = default;

    std::filesystem::path file_;
    std::string digest_;
    int nx_ = 0, ny_ = 0;
    std::string mappingX_, mappingY_;  // "bilinear" or "area-weighted"
    double spacingX_ = 0, spacingY_ = 0;
    int cells_ = 0;  // seal cells
    int activeCells_ = 0;
    double medianInitialPressure_ = 0;
    double memoryBytes_ = 0;
    std::vector<double> timesDays_;
    std::vector<double> activity_;
    // Mapped fields, record after record, cells_ values each.
    std::vector<double> pressure_;
    std::vector<double> saturation_;
};

}  // namespace host
