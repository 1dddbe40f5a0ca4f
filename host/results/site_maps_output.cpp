/*
 * Turns the per-cell values that a journal keeps for each realization into statistics per cell and
 * report time, and writes them as NetCDF, GeoTIFF with QGIS styles, and GeoJSON outlines.
 * writeSiteMaps drives it: it checks the report times, sorts out which realizations can
 * contribute, computes all fields in memory and then hands the same fields to each writer. Fields
 * are addressed by their position in siteMapVariables, so the name list, the statistics and the
 * outlines must change together. A file's name is added to the caller's list only after the file
 * has been written and synced.
 */
#include "host/results/site_maps_output.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/geo/crs.h"
#include "host/geo/geotiff_writer.h"
#include "host/geo/maps_netcdf_writer.h"
#include "host/geo/outline.h"
#include "host/geo/qgis_style.h"
#include "host/numerics/statistics.h"
#include "host/store/file_error.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"
#include "pluginhost/plugin_layout.h"

namespace host {


// The order is relied on by index: cellStatistics writes brine to 0-3, CO2 to 4-7 and the leak
// probability to 8, and outlineFeatures reads 7 and 8. Inserting or moving a name means changing
// those indices.
const std::vector<std::string>& siteMapVariables() {
    static const std::vector<std::string> names = {"brine_mean", "brine_p10", "brine_p50", "brine_p90",
                                                   "co2_mean",   "co2_p10",   "co2_p50",   "co2_p90",
                                                   "co2_leak_probability"};
    return names;
}

namespace {

constexpr double daysPerYear = 365.25;  // the driver's year

// The calendar date `days` after `start` ("YYYY-MM-DD"), proleptic
// Gregorian, to the day (days rounded down).
std::string dateAfter(const std::string& start, double days) {
    int y = 0;
    unsigned m = 0, d = 0;
    std::sscanf(start.c_str(), "%d-%u-%u", &y, &m, &d);
    const std::chrono::sys_days first{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    // The small addend keeps a product that lands just under a whole day from losing that day. One
    // year from 2024-01-01 is 365.25 days, floored to 365, which gives 2024-12-31 because 2024 is
    // a leap year.
    const std::chrono::year_month_day date{first + std::chrono::days{static_cast<long>(std::floor(days + 1e-9))}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

// %g keeps six significant digits and drops trailing zeros: 1.5 gives "1.5", 10 gives "10". It
// also formats the levels and tonnes in the outline descriptions, so it serves as display text,
// not for exact values.
std::string yearsText(double years) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", years);
    return text;
}

// The fields' names, units and descriptions; values per time to come.
std::vector<geo::MapField> emptyFields(int times, int cells) {
    static const std::string tonnes = "t", share = "1";
    static const std::string precision =
        "the last report time from the cells' double-precision values (as cell_statistics.csv); earlier times from the "
        "cells' values as the journal keeps them, rounded to float32";
    static const std::string probability =
        "probability that CO2 leaked through the cell by this time (share of realizations)";
    const std::vector<std::string>& names = siteMapVariables();
    std::vector<geo::MapField> fields(names.size());
    for (std::size_t f = 0; f < names.size(); ++f) {
        geo::MapField& field = fields[f];
        field.name = names[f];
        // The unit "1" set here is also what styleOf goes by to choose a probability style.
        if (names[f] == "co2_leak_probability") {
            field.units = share;
            field.longName = probability;
        } else {
            // For "co2_p90" the part after the underscore is "p90", and its text from position 1
            // is "90", giving "P90 of the cumulative CO2 leaked through the cell by this time". A
            // mean gives "mean cumulative ...".
            const std::string stat = names[f].substr(names[f].find('_') + 1);
            std::string text = stat == "mean" ? std::string("mean") : std::string("P").append(stat, 1) + " of the";
            text.append(" cumulative ").append(names[f].starts_with("brine") ? "brine" : "CO2");
            field.longName = text.append(" leaked through the cell by this time");
            field.units = tonnes;
            field.comment = precision;
        }
        // Indexed by time, then cell. Sizing everything here lets the threads of cellStatistics
        // write elements without resizing, and the zeros stay as the masses when no realization
        // keeps its cells.
        field.values.assign(static_cast<std::size_t>(times), std::vector<double>(static_cast<std::size_t>(cells), 0.0));
    }
    return fields;
}

// The statistics per cell at report time `ti` from every cell-keeping
// realization's cells (realization-major, k x cells, float or double) and
// each cell's count of leaking realizations out of `all`.
template <class T>
void cellStatistics(const std::vector<T>& brine, const std::vector<T>& co2, std::size_t k, int cells,
                    const std::vector<int>& leaks, std::size_t all, std::size_t ti, std::vector<geo::MapField>& fields) {
    // The cells shared among threads, each with its own scratch.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    // Each part writes only the cells of its own range, so the threads share the fields without a
    // lock. The range bounds multiply before dividing, which leaves no gap or overlap: 10 cells in
    // 4 parts split at 0, 2, 5, 7 and 10.
    auto work = [&](std::size_t part) {
        std::vector<double> cb(k), cc(k);
        const std::size_t from = static_cast<std::size_t>(cells) * part / threads,
                          to = static_cast<std::size_t>(cells) * (part + 1) / threads;
        for (std::size_t ci = from; ci < to; ++ci) {
            double sb = 0, sc = 0;
            for (std::size_t r = 0; r < k; ++r) {
                // Gathers one cell across the realizations: its values lie `cells` apart in the
                // input. Float input is widened to double here, so both instantiations compute in
                // double.
                cb[r] = brine[r * cells + ci];
                cc[r] = co2[r * cells + ci];
                sb += cb[r];
                sc += cc[r];
            }
            // Without a cell-keeping realization there is no mean or percentile to take; the guard
            // avoids dividing by zero.
            if (k > 0) {
                fields[0].values[ti][ci] = sb / static_cast<double>(k);
                fields[4].values[ti][ci] = sc / static_cast<double>(k);
                const double ps[] = {0.1, 0.5, 0.9};
                for (std::size_t p = 0; p < 3; ++p) {
                    // With p from 0 to 2 this fills P10, P50 and P90 at fields 1-3 for brine and
                    // 5-7 for CO2.
                    fields[1 + p].values[ti][ci] = selectedPercentile(cb, ps[p]);
                    fields[5 + p].values[ti][ci] = selectedPercentile(cc, ps[p]);
                }
            }
            // Divides by all realizations held, not by the k that keep their cells, because the
            // leak counts cover all of them: 3 leaking out of 12 give 0.25 even if only 5 keep
            // cells.
            fields[8].values[ti][ci] = all == 0 ? 0.0 : static_cast<double>(leaks[ci]) / static_cast<double>(all);
        }
    };
    std::vector<std::thread> pool;
    // The calling thread takes part 0, so a single part starts no thread. The joins must come
    // before the return, as the workers hold references to this function's locals and arguments.
    for (std::size_t part = 1; part < threads; ++part) pool.emplace_back(work, part);
    work(0);
    for (std::thread& th : pool) th.join();
}

// The fields at every report time: the last from the cells' doubles (the
// values cell_statistics.csv reports), the others from the float32 values
// the journal keeps per report time.
std::vector<geo::MapField> computeFields(const Journal& journal, const std::vector<int>& all,
                                         const std::vector<int>& keeping) {
    const int cells = journal.identity().cells;
    const int times = journal.identity().mapTimes;
    std::vector<geo::MapField> fields = emptyFields(times, cells);
    const std::size_t k = keeping.size(), n = k * static_cast<std::size_t>(cells);
    // One bit per cell, rounded up to whole bytes: 10 cells need 2. The lowest bit comes first, so
    // cell 10 is bit 2 of byte 1.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((cells + 7) / 8));
    for (int t = 0; t < times; ++t) {
        // Counted afresh for each report time from that time's own bits.
        std::vector<int> leaks(static_cast<std::size_t>(cells), 0);
        for (int r : all) {
            journal.readMapLeaks(r, t, bits.data());
            for (int c = 0; c < cells; ++c)
                leaks[static_cast<std::size_t>(c)] += (bits[static_cast<std::size_t>(c / 8)] >> (c % 8)) & 1;
        }
        const std::size_t ti = static_cast<std::size_t>(t);
        // Only one report time's cells are in memory at once, two arrays of realizations times
        // cells. With a single report time only the double branch runs.
        if (t + 1 < times) {
            std::vector<float> brine(n), co2(n);
            for (std::size_t r = 0; r < k; ++r)
                journal.readMapCells(keeping[r], t, brine.data() + r * cells, co2.data() + r * cells);
            cellStatistics(brine, co2, k, cells, leaks, all.size(), ti, fields);
        } else {
            std::vector<double> brine(n), co2(n);
            for (std::size_t r = 0; r < k; ++r)
                journal.readCells(keeping[r], 0, cells, brine.data() + r * cells, co2.data() + r * cells);
            cellStatistics(brine, co2, k, cells, leaks, all.size(), ti, fields);
        }
    }
    return fields;
}

// The colour scale of a field's style: the figures' (log for masses).
geo::RasterStyle styleOf(const geo::MapField& field, const std::vector<unsigned char>& active) {
    geo::RasterStyle style;
    // Bands are numbered from 1, so the number of report times is also the number of the last
    // band.
    style.band = static_cast<int>(field.values.size());
    style.label = field.longName + (field.units == "1" ? "" : " (" + field.units + ")");
    if (field.units == "1") {
        style.probability = true;
        return style;
    }
    // The scale follows the largest active value at the last report time, leaving masked cells out
    // of it.
    double high = 0;
    const std::vector<double>& last = field.values.back();
    for (std::size_t c = 0; c < last.size(); ++c)
        if ((active.empty() || active[c]) && last[c] > high) high = last[c];
    style.logarithmic = true;
    // A logarithmic scale needs a positive maximum, so a field without leakage falls back to 1.
    // The minimum lies six decades below: a maximum of 500 t gives 0.0005 t.
    style.max = high > 0 ? high : 1;
    style.min = style.max * 1e-6;
    return style;
}

// The outlines at the last report time: per level, the cells whose CO2
// leak probability exceeds it, and those whose P90 of leaked CO2 exceeds
// the tonnes given.
std::vector<geo::OutlineFeature> outlineFeatures(const Scenario& s, const geo::GridFrame& grid,
                                                 const std::vector<geo::MapField>& fields,
                                                 const std::vector<unsigned char>& active, double years,
                                                 const std::string& date) {
    // Builds one outline from the cells strictly above the level; a cell equal to it stays
    // outside. When no cell exceeds the level the feature is still made, with 0 cells and 0 area.
    auto feature = [&](const std::string& quantity, double level, const std::vector<double>& values,
                       const std::string& description) {
        std::vector<unsigned char> inside(values.size(), 0);
        int count = 0;
        for (std::size_t c = 0; c < values.size(); ++c)
            if ((active.empty() || active[c]) && values[c] > level) {
                inside[c] = 1;
                ++count;
            }
        geo::OutlineFeature f;
        f.polygons = geo::outlineCells(grid, inside);
        char area[32], levelText[32];
        // The area is the cell count times the squared cell size: 12 cells of 50 m give 30000 m2.
        // Seventeen significant digits let area and level read back as the same doubles.
        std::snprintf(area, sizeof area, "%.17g", count * grid.cellSize * grid.cellSize);
        std::snprintf(levelText, sizeof levelText, "%.17g", level);
        // Property values are given as JSON text, so strings go through jsonString while numbers
        // are passed bare.
        f.properties = {{"quantity", geo::jsonString(quantity)},
                        {"level", levelText},
                        {"description", geo::jsonString(description)},
                        {"time_years", yearsText(years)},
                        {"date", geo::jsonString(date)},
                        {"cells", std::to_string(count)},
                        {"area_m2", area}};
        return f;
    };
    std::vector<geo::OutlineFeature> features;
    for (double p : s.outlineProbabilities)
        features.push_back(feature("co2_leak_probability", p, fields[8].values.back(),
                                   "cells whose probability of leaking CO2 by " + date + " exceeds " + yearsText(p)));
    // A P90 limit of zero or less turns this outline off.
    if (s.outlineCo2P90Tonnes > 0)
        features.push_back(feature("co2_p90", s.outlineCo2P90Tonnes, fields[7].values.back(),
                                   "cells whose P90 of the CO2 leaked through them by " + date + " exceeds " +
                                       yearsText(s.outlineCo2P90Tonnes) + " t"));
    return features;
}

// The realizations the journal holds, and those of them that keep their
// cells.
void heldRealizations(const Journal& journal, std::vector<int>& all, std::vector<int>& keeping) {
    // Walks the journal's numbering upwards, so both lists are ascending and `keeping` is a subset
    // of `all`.
    for (int n = journal.identity().first; n < journal.identity().first + journal.identity().count; ++n)
        if (journal.has(n)) {
            all.push_back(n);
            if (journal.keepsCells(n)) keeping.push_back(n);
        }
}

// maps.nc's time axis: days since run.start_date in the proleptic
// Gregorian calendar, with the driver's years beside them.
geo::TimeAxis timeAxis(const Scenario& scenario, const std::vector<double>& reportTimes) {
    geo::TimeAxis axis;
    // Uses the same years-to-days product as the dates of the GeoTIFF bands, which keeps the two
    // outputs on the same calendar.
    for (double years : reportTimes) axis.values.push_back(years * daysPerYear);
    axis.units = "days since " + scenario.startDate + " 00:00:00";
    axis.calendar = "proleptic_gregorian";
    axis.longName = "time since the start of injection (run.start_date)";
    axis.auxiliaryName = "years";
    axis.auxiliaryUnits = "365.25 days";
    axis.auxiliaryLongName = "time since the start of injection in the driver's years of 365.25 days";
    axis.auxiliary = reportTimes;
    return axis;
}

// maps/<field>.tif (one band per report time, in maps.nc's precision) and
// its QGIS style maps/<field>.qml, each synced.
void writeFieldMaps(const geo::MapField& field, const geo::GridFrame& grid, const std::vector<unsigned char>& active,
                    const std::vector<double>& reportTimes, const std::vector<std::string>& dates,
                    const std::filesystem::path& folder, std::vector<std::string>& written) {
    std::vector<geo::Raster> bands;
    geo::GeoTiffOptions options;
    // Raster, description, unit and metadata are appended together so that entry t of each belongs
    // to band t + 1. `dates` and `reportTimes` need an entry for each of the field's times.
    for (std::size_t t = 0; t < field.values.size(); ++t) {
        bands.push_back(geo::gridRaster(grid, field.values[t], active));
        options.descriptions.push_back(field.name + " at " + dates[t] + " (" + yearsText(reportTimes[t]) + " years)");
        options.units.push_back(field.units);
        options.bandItems.push_back({{"DATE", dates[t]}, {"YEARS", yearsText(reportTimes[t])}});
    }
    const std::string name = "maps/" + field.name + ".tif";
    geo::writeGeoTiff(folder / name, bands, options);
    syncFile(folder / name);
    written.push_back(name);
    const std::string style = "maps/" + field.name + ".qml";
    geo::writeQgisStyle(folder / style, styleOf(field, active));
    syncFile(folder / style);
    written.push_back(style);
}

// outlines.geojson (in the site's CRS) and outlines_wgs84.geojson, when
// there are outlines to draw.
void writeOutlines(const std::vector<geo::OutlineFeature>& features, const geo::GridFrame& grid,
                   const std::filesystem::path& folder, std::vector<std::string>& written) {
    // With nothing to outline neither file is written nor listed in `written`.
    if (features.empty()) return;
    geo::writeOutlinesGeoJson(folder / "outlines.geojson", grid.crs, features, false);
    geo::writeOutlinesGeoJson(folder / "outlines_wgs84.geojson", grid.crs, features, true);
    for (const char* name : {"outlines.geojson", "outlines_wgs84.geojson"}) {
        syncFile(folder / name);
        written.push_back(name);
    }
}

}  // namespace

void writeSiteMaps(const Journal& journal, const Scenario& scenario, const std::vector<unsigned char>& active,
                   const std::vector<double>& reportTimes, const std::filesystem::path& folder,
                   std::vector<std::string>& written) {
    const int times = journal.identity().mapTimes;
    // Refusing zero times also protects the later back() calls on the report times, the dates and
    // each field's values, which need at least one entry.
    if (times != static_cast<int>(reportTimes.size()) || times == 0)
        throw FileError(journal.file().string() + " keeps map values at " + std::to_string(times) +
                        " report times, not " + std::to_string(reportTimes.size()));
    std::vector<int> all, keeping;
    heldRealizations(journal, all, keeping);
    std::vector<geo::MapField> fields = computeFields(journal, all, keeping);
    const geo::GridFrame grid = gridFrame(scenario);
    std::vector<std::string> dates;
    for (double years : reportTimes) dates.push_back(dateAfter(scenario.startDate, years * daysPerYear));
    const std::vector<geo::GlobalAttribute> attributes = {
        {"title", "sealflow leakage maps: cumulative brine and CO2 leaked through each seal cell"},
        {"source", "sealhost"},
        {"realizations", std::to_string(all.size()) + " (percentiles and means over the " +
                             std::to_string(keeping.size()) + " that keep their cells)"}};
    // The writers' and the file system's own exceptions become FileError, the type callers are
    // promised. Names already in `written` stay there when a later file fails.
    try {
        geo::writeMapsNetcdf(folder / "maps.nc", grid, timeAxis(scenario, reportTimes), fields, active, attributes,
                             "active");
        syncFile(folder / "maps.nc");
        written.push_back("maps.nc");
        std::filesystem::create_directories(folder / "maps");
        for (const geo::MapField& field : fields) writeFieldMaps(field, grid, active, reportTimes, dates, folder, written);
        // Synced after its files, so that the folder's entries for them are on disk too.
        syncFolder(folder / "maps");
        writeOutlines(outlineFeatures(scenario, grid, fields, active, reportTimes.back(), dates.back()), grid, folder,
                      written);
    } catch (const geo::WriteError& e) {
        throw FileError(e.what());
    } catch (const geo::CrsError& e) {
        throw FileError(std::string("the result maps: ") + e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        throw FileError(e.what());
    }
}

}  // namespace host
