/*
 * Fills, guards and replaces a results folder. A table pairs the result files with a test and a
 * writer, and writeResultFiles walks it in order, gathering the names written. Before the work,
 * refusedResultsPlace turns away an unsuitable target; afterwards publishResultsFolder brings the
 * user's own files from the old folder into the staged one, records digests, writes run.json and
 * only then has the staging put the folder in place. What is the user's is decided in userEntries:
 * entries claimed neither by the old run.json nor by the plug-ins' report names.
 */
#include "host/results/results_folder.h"
#include "host/results/rare_event_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <set>
#include <sstream>

#include "host/results/cell_maps.h"
#include "host/results/site_maps_output.h"
#include "host/results/timeseries_netcdf.h"
#include "host/store/file_error.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"
#include "host/store/staging.h"
#include "pluginhost/plugin_layout.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// One row of the results folder: when it is written and what writes it.
// A writer appends the names of the files it wrote (a row may write none,
// one or several) to `w.names`.
struct ResultFileRow {
    // The top-level names the row may write, separated by spaces (a folder
    // by its name): a file of the user's by one of them is refused before
    // the work, and they are the driver's in a folder whose run.json lists
    // no files (an older driver's).
    const char* names;
    const char* what;  // for the reader of this table
    // Decides from the source alone whether the row runs; a writer may rely on what its test
    // established, such as a rareEvent that is not null.
    bool (*applies)(const FolderSource& s);
    void (*write)(const FolderSource& s, const fs::path& folder, WrittenFiles& w);
};

bool always(const FolderSource&) { return true; }
bool withCells(const FolderSource& s) { return s.cells; }
bool withSamples(const FolderSource& s) { return s.samples; }
bool placedWithCells(const FolderSource& s) { return s.cells && s.scenario.placed(); }
// The analysis across realizations takes them as a sample of the study's
// law, which the levels of a subset study are not.
bool sampleOfTheLaw(const FolderSource& s) { return s.samples && !s.rareEvent; }
// The opposite of sampleOfTheLaw on rareEvent, so of the two rows that name exceedance.csv at most
// one runs for a study.
bool subsetStudy(const FolderSource& s) { return s.rareEvent != nullptr; }

// The rows of the time series: realizations times steps.
long long seriesRows(const FolderSource& s) {
    // Both factors are widened before multiplying: 100000 realizations of 50000 steps make
    // 5000000000 rows, more than a 32-bit integer holds.
    return static_cast<long long>(s.journal.held()) * static_cast<long long>(s.times.size());
}

// Under the automatic form this test and seriesAsNetcdf split at the same limit, one with <= and
// the other with >, so exactly one of the two files is written. Change them together.
bool seriesAsCsv(const FolderSource& s) {
    const SeriesForm f = s.scenario.timeseries;
    return f == SeriesForm::csv || f == SeriesForm::both ||
           (f == SeriesForm::automatic && seriesRows(s) <= csvSeriesRows);
}

bool seriesAsNetcdf(const FolderSource& s) {
    const SeriesForm f = s.scenario.timeseries;
    return f == SeriesForm::netcdf || f == SeriesForm::both ||
           (f == SeriesForm::automatic && seriesRows(s) > csvSeriesRows);
}

// A subset study's realizations carry their level and chain.
RealizationColumns realizationColumns(const FolderSource& s) {
    return s.rareEvent ? levelAndChain(*s.rareEvent) : RealizationColumns{};
}

void timeSeries(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    writeTimeSeries(s.journal, s.times, folder / "timeseries.csv", realizationColumns(s));
    w.names.emplace_back("timeseries.csv");
}

void timeSeriesNetcdf(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    writeTimeSeriesNetcdf(s.journal, s.times, folder / "timeseries.nc", "sealhost",
                          s.rareEvent ? levelAndChainNumbers(*s.rareEvent) : RealizationPlaces{});
    w.names.emplace_back("timeseries.nc");
}

void statistics(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    // Takes the independent realizations only. In a Saltelli design the mixed rows reuse values of
    // the A and B rows and would weigh them again.
    w.rows = writeStatistics(s.journal, independentRealizations(s.journal, s.design), s.times,
                             folder / "statistics.csv", reportSteps(s.scenario), s.scenario.percentiles);
    w.names.emplace_back("statistics.csv");
}

void brineMap(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    writeBrineMap(s.journal, s.reporting, gridSide, s.scenario.fixedValue(P::cellSize), folder / "brine_map.csv",
                  s.active);
    w.names.emplace_back("brine_map.csv");
}

void cellStatistics(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    writeCellStatistics(s.journal, gridSide, s.scenario.fixedValue(P::cellSize), folder / "cell_statistics.csv",
                        s.active);
    w.names.emplace_back("cell_statistics.csv");
}

void samples(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    writeSamples(s.journal, s.sampleColumns, s.statesNames, folder / "samples.csv", realizationColumns(s));
    w.names.emplace_back("samples.csv");
}

// sensitivity.csv and exceedance.csv, as the study has them.
void analysis(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    // The analysis picks its own files, so it gets w.names to append to instead of a name being
    // added here.
    w.analysis = writeAnalysis(s.journal, s.scenario, s.design, reportSteps(s.scenario), s.times, folder, w.names);
}

// maps.nc, maps/<variable>.tif with its style maps/<variable>.qml, and
// the outlines (outlines.geojson, outlines_wgs84.geojson), all from the
// same per-cell statistics.
void siteMaps(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    std::vector<double> reportTimes;
    // Report steps are indices into the source's times, so each must be below their number.
    for (int k : reportSteps(s.scenario)) reportTimes.push_back(s.times[static_cast<std::size_t>(k)]);
    writeSiteMaps(s.journal, s.scenario, s.active, reportTimes, folder, w.names);
}

// rare_event.csv, exceedance.csv, rare_event_realizations.csv,
// exceedance_curve.csv, rare_event_drivers.csv.
void rareEvent(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    // Dereferences rareEvent without a test, relying on subsetStudy having admitted the row.
    writeRareEventLevels(*s.rareEvent, folder / "rare_event.csv");
    w.names.emplace_back("rare_event.csv");
    writeRareEventExceedance(*s.rareEvent, s.scenario.thresholds.injectedCo2Tonnes, folder / "exceedance.csv");
    w.names.emplace_back("exceedance.csv");
    writeRareEventRealizations(*s.rareEvent, folder / "rare_event_realizations.csv");
    w.names.emplace_back("rare_event_realizations.csv");
    writeExceedanceCurve(*s.rareEvent, folder / "exceedance_curve.csv");
    w.names.emplace_back("exceedance_curve.csv");
    std::vector<std::string> keys;
    // The first drawnColumnCount sample columns are the drawn keys. Their order has to match the
    // values stored in each point, because rareEventDrivers pairs names and values by index.
    for (int j = 0; j < drawnColumnCount(s.scenario); ++j) keys.push_back(s.sampleColumns[static_cast<std::size_t>(j)].name);
    writeRareEventDrivers(rareEventDrivers(*s.rareEvent, keys), folder / "rare_event_drivers.csv");
    w.names.emplace_back("rare_event_drivers.csv");
}

void scenarioCopy(const FolderSource& s, const fs::path& folder, WrittenFiles& w) {
    OutputFile copy(folder / "scenario.toml");
    // Writes the text held by the source, not a fresh read of the file, so an edit made to the
    // scenario file during the run doesn't reach the copy.
    copy << s.scenarioText;
    copy.close();
    w.names.emplace_back("scenario.toml");
}

// Every file of a results folder but run.json, in the order written.  A new
// result file is a new row here (and a section of docs/reference/results.md).
const ResultFileRow resultFileRows[] = {
    {"timeseries.csv", "every realization over the steps", seriesAsCsv, timeSeries},
    {"timeseries.nc", "the same as CF NetCDF-4, for large studies", seriesAsNetcdf, timeSeriesNetcdf},
    {"statistics.csv", "mean and percentiles per step", always, statistics},
    {"brine_map.csv", "the reporting realization's cells", withCells, brineMap},
    {"cell_statistics.csv", "per-cell statistics", withCells, cellStatistics},
    {"samples.csv", "each realization's drawn inputs", withSamples, samples},
    {"sensitivity.csv exceedance.csv", "what drives the leakage; exceedance of thresholds", sampleOfTheLaw, analysis},
    {"rare_event.csv exceedance.csv rare_event_realizations.csv exceedance_curve.csv rare_event_drivers.csv",
     "a subset study's levels, its exceedance curve and what the event is made of", subsetStudy, rareEvent},
    {"maps.nc maps outlines.geojson outlines_wgs84.geojson",
     "a placed study's maps and outlines: maps.nc, maps/*.tif, maps/*.qml, outlines.geojson, outlines_wgs84.geojson",
     placedWithCells, siteMaps},
    {"scenario.toml", "the scenario as run", always, scenarioCopy},
};

// Every top-level name a results folder of the driver's may hold.
std::set<fs::path> driverNames() {
    // These two names are written outside the table, so no row supplies them.
    std::set<fs::path> names = {manifestName, earlierFiguresNote};
    for (const ResultFileRow& row : resultFileRows) {
        std::istringstream words(row.names);
        // Splits at white space, which is why a name in the table can't contain a space.
        for (std::string w; words >> w;) names.insert(w);
    }
    for (const std::string& entry : pluginReportEntries()) names.insert(entry);
    return names;
}

bool isFigure(const fs::path& p) {
    std::string ext = p.extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may have for bytes beyond ASCII.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".pdf" || ext == ".svg" || ext == ".jpg" || ext == ".jpeg" || ext == ".eps";
}

// Whether `name` (relative) is under the folder `dir` (relative).
bool under(const fs::path& name, const fs::path& dir) {
    // Compares whole path components, so "maps2/a.tif" is not under "maps" although the text
    // begins alike.
    auto n = name.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++n)
        if (n == name.end() || *n != *d) return false;
    // A path is not under itself: at least one component must remain after `dir`.
    return n != name.end();
}

// A report the writer plug-ins name as their own in brine/ and input/:
// "brine-leakage-at-year_N.txt"; "<site> conditions.txt",
// "<site> permeability-porosity.txt", "<site> thickness grid.txt".
bool pluginReport(const fs::path& name) {
    // Only files directly in the two folders match; "brine/old/brine-leakage-at-year_5.txt" has
    // the parent "brine/old" and stays the user's.
    const std::string folder = name.parent_path().string(), file = name.filename().string();
    if (folder == "brine") return file.starts_with("brine-leakage-at-year_") && file.ends_with(".txt");
    if (folder == "input")
        return file.ends_with(" conditions.txt") || file.ends_with(" permeability-porosity.txt") ||
               file.ends_with(" thickness grid.txt");
    return false;
}

// Walks folder/relative and adds to `user` the paths, relative to `folder`, that neither `ours`
// nor pluginReport claims. A folder with nothing of ours in it is added whole, as one entry; one
// that mixes both is entered, so the result never names a folder that contains a listed file.
void collectUserEntries(const fs::path& folder, const fs::path& relative, const std::set<fs::path>& ours,
                        std::vector<fs::path>& user) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / relative, ec)) {
        const fs::path name = relative / e.path().filename();
        if (ours.count(name) || pluginReport(name)) continue;
        // The report folders are the plug-ins'; what else is in them is the user's.
        if ((name == "brine" || name == "input") && e.is_directory(ec) && !e.is_symlink(ec)) {
            collectUserEntries(folder, name, ours, user);
            continue;
        }
        // With maps/a.tif in `ours`, the folder maps is entered and a user's maps/b.png comes out
        // alone. A symbolic link is never entered but taken as an entry itself.
        const bool holdsOurs = std::any_of(ours.begin(), ours.end(), [&](const fs::path& o) { return under(o, name); });
        if (holdsOurs && e.is_directory(ec) && !e.is_symlink(ec))
            collectUserEntries(folder, name, ours, user);
        else
            user.push_back(name);
    }
    // A folder that can't be opened stops the work; treating it as empty would drop the user's
    // files without a word.
    if (ec) throw FileError("cannot read " + (folder / relative).string() + ": " + ec.message());
}

// Entries are brought into the staged folder before it is published, so throwing from here leaves
// the old results where they were.
[[noreturn]] void cannotCarry(const fs::path& from, const std::string& why) {
    throw FileError("cannot keep " + from.string() + " in the new results (" + why +
                    "); nothing was replaced: move it elsewhere, or mend the cause, and run again");
}

// One file, folder (recursively) or link of the user's, into `to`.
void carryEntry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Asks about the entry itself without following a link, so a link is carried as a link and not
    // as what it points to.
    const fs::file_status st = fs::symlink_status(from, ec);
    // An existing name is never overwritten, and a dangling link at the destination counts as
    // existing too.
    if (fs::exists(fs::symlink_status(to, ec)))
        cannotCarry(from, "the new results hold a file of the same name, " + to.string());
    if (fs::is_symlink(st)) {
        // The link's text is kept as it is, so a relative target is then read from the new place.
        fs::copy_symlink(from, to, ec);
        if (ec) cannotCarry(from, ec.message());
    } else if (fs::is_directory(st)) {
        // Its mode last: a folder the user made read-only still takes its
        // entries first.
        fs::create_directory(to, ec);
        if (ec) cannotCarry(from, ec.message());
        for (const fs::directory_entry& e : fs::directory_iterator(from, ec))
            carryEntry(e.path(), to / e.path().filename());
        if (ec) cannotCarry(from, ec.message());
        fs::permissions(to, st.permissions(), ec);
        // After the entries, because adding them changes the folder's own time.
        fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    } else if (fs::is_regular_file(st)) {
        // A second name for the same bytes: nothing is copied, nothing can
        // differ, and the file outlives the old folder's removal.
        fs::create_hard_link(from, to, ec);
        // Hard links fail across file systems and on those without them; then the bytes are copied
        // and the file's time is set to the original's, as a link would have kept it.
        if (ec) {
            ec.clear();
            fs::copy_file(from, to, ec);
            if (!ec) fs::last_write_time(to, fs::last_write_time(from, ec), ec);
            if (ec) cannotCarry(from, ec.message());
        }
    } else {
        // Sockets, pipes and devices end here and stop the publishing, since they have no contents
        // to copy.
        cannotCarry(from, "neither a file, a folder nor a link");
    }
}

// The earlier note's lines of figures still carried, and a line for each
// carried figure drawn from realizations other than the new ones.
std::vector<std::string> earlierFigureLines(const fs::path& old, const Manifest& before, const Manifest& now,
                                            const std::vector<fs::path>& carried) {
    std::vector<std::string> lines;
    std::set<std::string> named;
    // A figure the earlier note named stays named unless it was drawn again
    // after the results it sat beside were written.
    std::error_code ec;
    // The old run.json's time marks when those results were finished. A figure no newer than that
    // can't have been drawn from them, so its earlier line still holds.
    const auto written = fs::last_write_time(old / manifestName, ec);
    // If there is no earlier note, the stream fails to open and the loop reads nothing.
    std::ifstream note(old / earlierFiguresNote);
    for (std::string line; std::getline(note, line);) {
        // The note's heading lines have no colon followed by a space and are skipped here; the
        // lines built below have one right after the figure's path. Keep the heading and this
        // format in step.
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const fs::path figure = line.substr(0, colon);
        const auto drawn = fs::last_write_time(old / figure, ec);
        // A figure that has since been removed sets `ec`, and its line is dropped.
        if (!ec && drawn <= written) {
            lines.push_back(line);
            named.insert(figure.string());
        }
    }
    // The same realization ranges mean the carried figures need no new line; only lines from the
    // earlier note remain.
    if (before.ranges == now.ranges) return lines;
    for (const fs::path& entry : carried) {
        std::vector<fs::path> figures;
        // A carried entry may be a whole folder, so it is searched at every depth; a link to a
        // folder is not entered.
        if (fs::is_directory(fs::symlink_status(old / entry, ec))) {
            for (auto it = fs::recursive_directory_iterator(old / entry, ec); it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (isFigure(it->path())) figures.push_back(fs::relative(it->path(), old, ec));
        } else if (isFigure(entry)) {
            figures.push_back(entry);
        }
        for (const fs::path& f : figures)
            if (!named.count(f.string()))
                lines.push_back(f.string() + ": drawn from the " + std::to_string(before.held()) +
                                " realizations the folder held before, not the " + std::to_string(now.held()) +
                                " it holds now; draw it again to show them");
    }
    return lines;
}

void writeEarlierFiguresNote(const fs::path& folder, const std::vector<std::string>& lines) {
    OutputFile note(folder / earlierFiguresNote);
    note << "These figures were kept from the results this folder held before; they show those results,\n"
            "not the ones beside this note:\n\n";
    for (const std::string& line : lines) note << line << '\n';
    note.close();
}

}  // namespace

// Rows run in table order, and an exception from a writer leaves the earlier files in `folder`.
// run.json is not written here, so a folder that stopped halfway has no manifest from this
// function.
WrittenFiles writeResultFiles(const FolderSource& source, const fs::path& folder) {
    WrittenFiles written;
    for (const ResultFileRow& row : resultFileRows)
        if (row.applies(source)) row.write(source, folder, written);
    return written;
}

std::string describeResultFiles(const std::vector<std::string>& names, int reporting) {
    std::string text;
    bool geotiffs = false;
    for (const std::string& name : names) {
        // Everything below maps/ is folded into one phrase at its first appearance, however many
        // variables were mapped.
        if (name.rfind("maps/", 0) == 0) {
            if (geotiffs) continue;
            geotiffs = true;
            text += "maps/*.tif (with QGIS styles maps/*.qml), ";
            continue;
        }
        text += name;
        if (name == "brine_map.csv") text += " (realization " + std::to_string(reporting) + ")";
        text += ", ";
    }
    // Each name adds a trailing ", ", so ending with run.json needs no trimming. For
    // statistics.csv and brine_map.csv with reporting 3 the text is "statistics.csv, brine_map.csv
    // (realization 3), run.json".
    return text + manifestName;
}

// The first two entries are folders, which may also hold files of the user's; the logs are taken
// whole. userEntries and carryPluginReports both depend on that difference by name.
const std::vector<std::string>& pluginReportEntries() {
    static const std::vector<std::string> entries = {"brine", "input", "leakwriter.log", "sitewriter.log",
                                                     "porewriter.log", "layerwriter.log"};
    return entries;
}

// Tells whether a folder may be replaced. Whatever can't be shown to be empty or a study's results
// is foreign, so errors fall on the side of keeping it.
FolderKind classifyFolder(const fs::path& folder) {
    std::error_code ec;
    // A link is foreign here even if it points to a results folder; refusedResultsPlace resolves
    // the path before asking.
    const fs::file_status st = fs::symlink_status(folder, ec);
    if (!fs::exists(st)) return FolderKind::absent;
    if (!fs::is_directory(st)) return FolderKind::foreign;
    if (fs::is_empty(folder, ec) && !ec) return FolderKind::empty;
    if (!fs::is_regular_file(fs::symlink_status(folder / manifestName, ec))) return FolderKind::foreign;
    // The name run.json alone proves nothing, since other programs may use it, so the manifest has
    // to parse. Whether it says complete is not asked.
    try {
        readManifest(folder / manifestName);
    } catch (const std::exception&) {
        return FolderKind::foreign;
    }
    return FolderKind::results;
}

namespace {

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and tidies the rest, so a target not yet
    // created can still be compared.
    const fs::path c = fs::weakly_canonical(fs::absolute(p), ec);
    return ec ? fs::absolute(p).lexically_normal() : c;
}

// Whether `inner` is `outer` or lies inside it (both resolved).
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A path written "/a/b/" ends in an empty component; without this stop "/a/b/c" would not
        // count as within it.
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Empty when entries can be made in the folder, otherwise the system's reason. Adding or removing
// an entry takes both write and search permission.
std::string writable(const fs::path& folder) {
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
    return std::strerror(errno);
}

// A staging root of ours holds its journal or the staged folder (the
// plug-ins of a run may leave files of their own beside them).
bool stagingOfOurs(const fs::path& root) {
    std::error_code ec;
    // A root that doesn't exist yet is no obstacle, so it passes.
    if (!fs::exists(fs::symlink_status(root, ec))) return true;
    if (!fs::is_directory(fs::symlink_status(root, ec))) return false;
    return fs::is_empty(root, ec) || fs::exists(root / "journal", ec) || fs::is_directory(root / "Results", ec) ||
           fs::is_directory(root / root.stem(), ec);
}

}  // namespace

// Returns why the target can't be used, or an empty string. The checks run from the path itself to
// the folder's contents, and the first that fails gives the message. Nothing is changed on disk.
std::string refusedResultsPlace(const fs::path& typed, const std::vector<fs::path>& inputs,
                                const std::string& stagingSuffix) {
    if (typed.empty()) return "--output takes a folder";
    const std::string said = "-o " + typed.string() + ": ";
    const fs::path target = resolved(typed);
    const fs::path parent = target.parent_path();
    std::error_code ec;
    if (!fs::exists(parent, ec))
        return said + "its parent folder " + parent.string() + " does not exist; create it first, or name another";
    if (!fs::is_directory(parent, ec)) return said + parent.string() + " is not a folder";
    // Catches a target such as the parent of the working directory. A folder inside the working
    // directory passes.
    if (within(resolved(fs::current_path(ec)), target))
        return said + "the folder is the working directory or holds it, whose files are not a study's results; "
                      "name a folder of its own for them (the default is Results)";
    const FolderKind kind = classifyFolder(target);
    // Inputs that are themselves result files of the old folder, such as a listed scenario.toml,
    // don't count against the target; any other input inside it does.
    std::vector<std::string> listed;
    if (kind == FolderKind::results) {
        try {
            for (const auto& [name, digest] : readManifest(target / manifestName).resultFiles)
                listed.push_back(resolved(target / name).string());
        } catch (const std::exception&) {
        }
    }
    // Comes before the foreign test, so a folder refused on both counts names the input that
    // stands in the way.
    for (const fs::path& input : inputs) {
        const fs::path file = resolved(input);
        if (within(file, target) && std::find(listed.begin(), listed.end(), file.string()) == listed.end())
            return said + "the folder holds " + file.string() +
                   ", an input of the study; the results need a folder of their own";
    }
    if (kind == FolderKind::foreign)
        return fs::is_directory(target, ec)
                   ? said + "the folder holds files that are not a study's results; name an empty or new folder"
                   : said + target.string() + " exists and is not a folder";
    // The staging root is made beside the target, so the parent must be writable even when the
    // target exists.
    if (const std::string why = writable(parent); !why.empty())
        return said + "cannot write in " + parent.string() + " (" + why + "), where the results are built";
    if (kind != FolderKind::absent)
        if (const std::string why = writable(target); !why.empty())
            return said + "cannot write in " + target.string() + " (" + why + "), which the new results replace";
    if (kind == FolderKind::results) {
        try {
            const std::set<fs::path> driver = driverNames();
            // Only entries directly in the folder are looked at: a user's samples.csv that
            // run.json doesn't list is refused now, before the work, instead of failing in
            // carryEntry after it. The full list of driver names is used, including files this
            // study may not write.
            for (const fs::path& entry : userEntries(target, readManifest(target / manifestName)))
                if (std::next(entry.begin()) == entry.end() && driver.count(entry))
                    return said + (target / entry).string() +
                           " is not a file of the results its run.json lists (yours?), and new results write one "
                           "of that name: move it elsewhere first";
        } catch (const std::exception& e) {
            // A manifest or folder that can't be read becomes a refusal with its reason.
            return said + e.what();
        }
    }
    const fs::path root = parent / (target.filename().string() + stagingSuffix);
    if (!stagingOfOurs(root))
        return said + root.string() + " is in the way: it is not a folder sealhost builds results in; move it away";
    return {};
}

// Returns paths relative to `folder`, at the highest level that holds nothing of the driver's,
// ready for carryUserEntries.
std::vector<fs::path> userEntries(const fs::path& folder, const Manifest& m) {
    std::set<fs::path> ours = {manifestName};
    // Normalised because the walk builds plain relative paths and the set compares them component
    // by component.
    for (const auto& [name, digest] : m.resultFiles) ours.insert(fs::path(name).lexically_normal());
    // A manifest that lists no files can't tell whose a file is, so every name the driver may
    // write is taken as its own.
    if (m.resultFiles.empty()) ours = driverNames();
    for (const std::string& name : pluginReportEntries()) ours.insert(name);
    // The report folders themselves are looked into (collectUserEntries).
    ours.erase("brine");
    ours.erase("input");
    std::vector<fs::path> user;
    collectUserEntries(folder, {}, ours, user);
    // Directory order is unspecified; sorting keeps messages and the figures note the same from
    // run to run.
    std::sort(user.begin(), user.end());
    return user;
}

std::string entriesText(const std::vector<fs::path>& entries, const fs::path& folder) {
    std::string text;
    for (const fs::path& e : entries) {
        std::error_code ec;
        const bool dir = fs::is_directory(fs::symlink_status(folder / e, ec));
        // A folder gets a trailing slash, as in "figures/, notes.txt".
        text += (text.empty() ? "" : ", ") + e.string() + (dir ? "/" : "");
    }
    return text;
}

void carryUserEntries(const fs::path& from, const fs::path& to, const std::vector<fs::path>& entries) {
    for (const fs::path& entry : entries) {
        std::error_code ec;
        // An entry such as maps/mine.png needs its parent even when the new study wrote no maps.
        fs::create_directories((to / entry).parent_path(), ec);
        if (ec) cannotCarry(from / entry, ec.message());
        carryEntry(from / entry, to / entry);
    }
}

// Moves no files: the reports stay in `from` and are linked or copied into `to`, replacing what
// `to` held under the same names.
void carryPluginReports(const fs::path& from, const fs::path& to) {
    for (const std::string& entry : pluginReportEntries()) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(from / entry, ec))) continue;
        // Needed because carryEntry refuses a name that already exists.
        fs::remove_all(to / entry, ec);
        if (entry != "brine" && entry != "input") {
            carryEntry(from / entry, to / entry);
            continue;
        }
        // The reports alone: the user's files beside them are carried with
        // the user's other files when the folder is put in place.
        fs::create_directories(to / entry, ec);
        for (const fs::directory_entry& e : fs::directory_iterator(from / entry, ec))
            if (pluginReport(fs::path(entry) / e.path().filename())) carryEntry(e.path(), to / entry / e.path().filename());
        if (ec) cannotCarry(from / entry, ec.message());
    }
}

// Finishes a study. The order matters: carry the user's files, write the figures note, take the
// digests, write run.json, sync, publish. A failure before the last step leaves the old folder in
// place.
Published publishResultsFolder(const StagedFolder& staging, Manifest m, std::vector<std::string> written,
                               const std::string& keep, const fs::path& keptAs) {
    Published done;
    const fs::path staged = staging.staged(), old = staging.target();
    const FolderKind kind = classifyFolder(old);
    // Checked before the work, and again here: files put into an empty
    // folder while the study ran are the user's too.
    if (kind == FolderKind::foreign)
        throw FileError(old.string() + " now holds files that are not a study's results, so the results were not "
                        "put in its place; they are kept in " + staging.root().string());
    if (kind == FolderKind::results) {
        // The old manifest must be read before publishing, as it alone says which files were the
        // driver's. Carried files are not added to `written`, so the new run.json doesn't list
        // them and the next run still knows them as the user's.
        const Manifest before = readManifest(old / manifestName);
        done.carried = userEntries(old, before);
        carryUserEntries(old, staged, done.carried);
        done.earlierFigures = earlierFigureLines(old, before, m, done.carried);
        if (!done.earlierFigures.empty()) {
            writeEarlierFiguresNote(staged, done.earlierFigures);
            // The note is listed as a result file, so the next run treats it as the driver's and
            // doesn't carry it along as the user's.
            written.emplace_back(earlierFiguresNote);
        }
    }
    // Taken once the note exists, so that its digest is included.
    m.resultFiles = digestsOf(staged, written);
    writeManifest(m, staged / manifestName);
    // Asked for before publishing, so that the staged files are flushed before they take the old
    // folder's place.
    syncFolder(staged);
    staging.publish(keep, keptAs);
    return done;
}

}  // namespace host
