/*
 * Reduces the leaked amounts per cell in the journal to maps of means, percentiles and leak
 * probability, then writes them as one NetCDF file with every report time and one GeoTIFF per
 * variable. siteMapVariables fixes the names and the order of the fields, and the calculation
 * addresses them by position. For each report time the journal is read on the calling thread,
 * after which threads share the cells. Each file is synced before its name goes into the caller's
 * list.
 */
#include "host/results/site_maps_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "host/geo/crs.h"
#include "host/geo/geotiff_writer.h"
#include "host/geo/maps_netcdf_writer.h"
#include "host/numerics/statistics.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"
#include "host/store/results_error.h"
#include "pluginhost/plugin_layout.h"

namespace host {

namespace {

// The geo writers close their files without syncing them; a result file
// must be on disk before the folder is published.
void syncFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // The text is taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw ResultsError("cannot sync " + file.string() + ": " + reason);
    }
    ::close(fd);
}

}  // namespace

// The order is a contract with the indices in writeSiteMaps: 0 is the brine mean, 1 to 3 its
// percentiles, 4 the CO2 mean, 5 to 7 its percentiles and 8 the leak probability. Inserting a name
// shifts them.
const std::vector<std::string>& siteMapVariables() {
    static const std::vector<std::string> names = {"brine_mean", "brine_p10", "brine_p50", "brine_p90",
                                                   "co2_mean",   "co2_p10",   "co2_p50",   "co2_p90",
                                                   "co2_leak_probability"};
    return names;
}

// Appends to `written` the names relative to `folder`, keeping what is already there. After an
// exception the list still holds the files finished before it. At least one report time is
// required, as the GeoTIFFs show the last.
void writeSiteMaps(const Journal& journal, const Scenario& scenario, const std::vector<unsigned char>& active,
                   const std::vector<double>& reportTimes, const std::filesystem::path& folder,
                   std::vector<std::string>& written) {
    const int cells = journal.identity().cells;
    const int times = journal.identity().mapTimes;
    if (times != static_cast<int>(reportTimes.size()))
        throw ResultsError(journal.file().string() + " keeps map values at " + std::to_string(times) +
                           " report times, not " + std::to_string(reportTimes.size()));
    // Two populations: every held realization counts for the leak probability, but only those that
    // keep their cells enter means and percentiles.
    std::vector<int> all, keeping;
    for (int n = journal.identity().first; n < journal.identity().first + journal.identity().count; ++n)
        if (journal.has(n)) {
            all.push_back(n);
            if (journal.keepsCells(n)) keeping.push_back(n);
        }

    const std::vector<std::string>& names = siteMapVariables();
    std::vector<geo::MapField> fields(names.size());
    for (std::size_t f = 0; f < names.size(); ++f) {
        geo::MapField& field = fields[f];
        field.name = names[f];
        const bool brine = names[f].starts_with("brine");
        const std::string what = brine ? "brine" : "CO2";
        if (names[f] == "co2_leak_probability") {
            field.units = "1";
            field.longName = "probability that CO2 leaked through the cell by this time (share of realizations)";
        } else {
            field.units = "t";
            // "co2_p90" gives "p90" and so "P90 of the cumulative CO2 leaked ...".
            const std::string stat = names[f].substr(names[f].find('_') + 1);
            field.longName = (stat == "mean" ? std::string("mean") : "P" + stat.substr(1) + " of the") + " cumulative " +
                             what + " leaked through the cell by this time";
        }
        // Sized in full before any thread starts, so the threads only assign to existing elements.
        // The zeros remain as mean and percentiles if no realization keeps its cells.
        field.values.assign(static_cast<std::size_t>(times), std::vector<double>(static_cast<std::size_t>(cells), 0.0));
    }

    // One report time at a time: every cell-keeping realization's cells, then
    // the statistics per cell.
    const std::size_t k = keeping.size();
    // One row of cells per realization: cell c of the r-th is at r * cells + c. Holding a single
    // report time, 200 realizations of 10000 cells take 16 MB for both arrays.
    std::vector<float> brine(k * static_cast<std::size_t>(cells)), co2(brine.size());
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((cells + 7) / 8));
    // hardware_concurrency may return 0, which the lower bound turns into one thread.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    for (int t = 0; t < times; ++t) {
        const std::size_t ti = static_cast<std::size_t>(t);
        for (std::size_t r = 0; r < k; ++r)
            journal.readMapCells(keeping[r], t, brine.data() + r * cells, co2.data() + r * cells);
        std::vector<int> leaks(static_cast<std::size_t>(cells), 0);
        for (int n : all) {
            journal.readMapLeaks(n, t, bits.data());
            // One bit per cell, lowest bit first: cell 13 is bit 5 of byte 1.
            for (int c = 0; c < cells; ++c) leaks[static_cast<std::size_t>(c)] += (bits[static_cast<std::size_t>(c / 8)] >> (c % 8)) & 1;
        }
        // The cells shared among threads, each with its own scratch.
        auto work = [&](std::size_t part) {
            std::vector<double> cb(k), cc(k);
            // Neighbouring parts share a bound, so they cover every cell once: 10 cells on 4
            // threads give 0-2, 2-5, 5-7 and 7-10, ends excluded. No two threads write the same
            // element, so no lock is needed.
            const std::size_t from = static_cast<std::size_t>(cells) * part / threads,
                              to = static_cast<std::size_t>(cells) * (part + 1) / threads;
            for (std::size_t ci = from; ci < to; ++ci) {
                double sb = 0, sc = 0;
                for (std::size_t r = 0; r < k; ++r) {
                    cb[r] = brine[r * cells + ci];
                    cc[r] = co2[r * cells + ci];
                    sb += cb[r];
                    sc += cc[r];
                }
                if (k > 0) {
                    fields[0].values[ti][ci] = sb / static_cast<double>(k);
                    fields[4].values[ti][ci] = sc / static_cast<double>(k);
                    const double ps[] = {0.1, 0.5, 0.9};
                    for (std::size_t p = 0; p < 3; ++p) {
                        fields[1 + p].values[ti][ci] = selectedPercentile(cb, ps[p]);
                        fields[5 + p].values[ti][ci] = selectedPercentile(cc, ps[p]);
                    }
                }
                // Divides by all held realizations, not by k as the means do.
                fields[8].values[ti][ci] =
                    all.empty() ? 0.0 : static_cast<double>(leaks[ci]) / static_cast<double>(all.size());
            }
        };
        std::vector<std::thread> pool;
        // Part 0 runs on the calling thread. The joins must come before the next report time,
        // because the threads use `leaks` and the two arrays by reference.
        for (std::size_t part = 1; part < threads; ++part) pool.emplace_back(work, part);
        work(0);
        for (std::thread& th : pool) th.join();
    }

    const geo::GridFrame grid = gridFrame(scenario);
    geo::TimeAxis axis;
    axis.values = reportTimes;
    const std::vector<geo::GlobalAttribute> attributes = {
        {"title", "sealflow leakage maps: cumulative brine and CO2 leaked through each seal cell"},
        {"source", "sealhost"},
        {"realizations", std::to_string(all.size()) + " (percentiles and means over the " + std::to_string(k) +
                             " that keep their cells)"}};
    try {
        geo::writeMapsNetcdf(folder / "maps.nc", grid, axis, fields, active, attributes, "active");
        syncFile(folder / "maps.nc");
        written.push_back("maps.nc");
        std::filesystem::create_directories(folder / "maps");
        geo::GeoTiffOptions options;
        options.sample = geo::GeoTiffOptions::Sample::float32;
        for (const geo::MapField& field : fields) {
            const std::string name = "maps/" + field.name + ".tif";
            // A GeoTIFF holds only the last report time; the earlier ones are in maps.nc.
            geo::writeGeoTiff(folder / name, geo::gridRaster(grid, field.values.back(), active), options);
            syncFile(folder / name);
            written.push_back(name);
        }
        // Syncing a file does not cover its directory entry, so the folder is synced once all its
        // files exist.
        syncFolder(folder / "maps");
    } catch (const geo::WriteError& e) {
        throw ResultsError(e.what());
    } catch (const geo::CrsError& e) {
        throw ResultsError(std::string("the result maps: ") + e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        throw ResultsError(e.what());
    }
}

}  // namespace host
