// The results folder of a study: what it holds, in what order its files are
// written and put in place, and which of its files are the user's.
//
// THE ONE PLACE TO ADD A RESULT FILE: a row of the table `resultFileRows`
// in results_folder.cpp (its name, when it is written, the function that
// writes it).  Run, merge and extension (--resume) all write through
// writeResultFiles and put the folder in place through publishResultsFolder,
// so a new row is written, listed in run.json with its digest, named in the
// summary and told apart from the user's files everywhere at once.
//
// The sequence, each step of it here:
//   1. the rows of the table, in its order, into the staged folder
//      (store/README.md rule 2), each file synced when closed (rule 6);
//   2. the user's files of the folder being replaced linked into the staged
//      one (carryUserEntries): never deleted, never rewritten;
//   3. run.json last, listing every file of step 1 with its digest (rule 7);
//   4. the staged folder exchanged with the old one (rule 8).
//
// What is the driver's in a results folder: run.json, every file it lists,
// and the plug-ins' reports (pluginReportEntries).  Everything else is the
// user's: figures, notes, sub-folders, hidden files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/results/manifest.h"
#include "host/results/series_tables.h"
#include "host/results/study_analysis.h"
#include "host/run/subset_study.h"
#include "host/study/scenario.h"
#include "host/study/study_design.h"

namespace host {

class Journal;
class StagedFolder;

// What the result files are written from.
struct FolderSource {
    FolderSource(const Journal& j, const Scenario& s, const StudyDesign& d) : journal(j), scenario(s), design(d) {}
    const Journal& journal;
    const Scenario& scenario;
    const StudyDesign& design;
    std::vector<double> times;  // end of each step, years
    std::string scenarioText;   // written as scenario.toml
    int reporting = 0;          // the realization of brine_map.csv
    bool cells = false;         // the records keep their cells (a run's; a merge's do not)
    bool samples = false;       // the records hold their drawn inputs
    std::vector<SampleColumn> sampleColumns;
    std::vector<std::string> statesNames;  // for samples.csv's states_file column
    std::vector<unsigned char> active;     // a placed study's active-cell mask (empty: all)
    // A subset-simulation study's levels (null for the other designs, whose
    // realizations are a sample of the study's law).
    const RareEventOutcome* rareEvent = nullptr;
};

// What was written: the names (relative to the folder, in the order
// written, run.json not among them), the statistics at the report times
// and what the summary says of the analysis.
struct WrittenFiles {
    std::vector<std::string> names;
    std::vector<StatisticsRow> rows;
    AnalysisFacts analysis;
};

// Step 1: every row of the table that applies to `source`, in order, into
// `folder`.  Throws FileError naming the file.
WrittenFiles writeResultFiles(const FolderSource& source, const std::filesystem::path& folder);

// The names for the summary's "results in" line: maps/*.tif for the
// GeoTIFFs and their styles, brine_map.csv with its realization, run.json last.
std::string describeResultFiles(const std::vector<std::string>& names, int reporting);

// The plug-ins' reports in a results folder (written by the plug-ins
// themselves, not listed in run.json, the driver's all the same).
const std::vector<std::string>& pluginReportEntries();

// What stands at the place of a results folder.
enum class FolderKind {
    absent,   // nothing: made by the publishing rename
    empty,    // an empty folder
    results,  // a results folder of ours: its run.json says so
    foreign,  // anything else holding files: never replaced
};
FolderKind classifyFolder(const std::filesystem::path& folder);

// Why `typed` (as given to -o) cannot take a study's results, as the
// message of a refusal, or empty when it can.  Refused, before any work:
// no name at all; a parent folder that does not exist or cannot be written;
// the working directory or a folder holding it; a folder holding one of
// `inputs` (the study's files), unless it is a file the folder's run.json
// lists as a result (Results/scenario.toml run again); a folder that is
// neither empty nor a results folder of ours; one of ours that cannot be
// written; a staging root beside it that is not ours (`stagingSuffix`).
std::string refusedResultsPlace(const std::filesystem::path& typed, const std::vector<std::filesystem::path>& inputs,
                                const std::string& stagingSuffix);

// The user's entries of a results folder of ours (`m` its run.json),
// relative to it: the top-most entry of each (a folder of the user's is one
// entry), hidden ones too, sorted.
std::vector<std::filesystem::path> userEntries(const std::filesystem::path& folder, const Manifest& m);

// The entries as the summary names them: "figures/, notes.txt".
std::string entriesText(const std::vector<std::filesystem::path>& entries, const std::filesystem::path& folder);

// Step 2: links `entries` of `from` into `to` (copies where the system
// cannot link), keeping their bytes, times and modes; symbolic links are
// recreated as they are.  Throws FileError when one cannot be, or when
// the new results hold a file of the same name; nothing of `from` changes.
void carryUserEntries(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::vector<std::filesystem::path>& entries);

// The plug-ins' reports of the results folder `from` linked into `to` in
// place of those there: a finished study recomputed without its reporting
// realization keeps them.
void carryPluginReports(const std::filesystem::path& from, const std::filesystem::path& to);

// What publishResultsFolder did, for the summary.
struct Published {
    std::vector<std::filesystem::path> carried;  // the user's entries kept from the replaced folder
    std::vector<std::string> earlierFigures;     // carried figures drawn from another set of realizations
};

// Steps 2-4: the user's files of the folder being replaced carried into the
// staged folder, a note beside figures drawn from other realizations, then
// run.json (`m`, its result files the digests of `written`), the folder
// synced and put in place; `keep` (the journal) moved to `keptAs` once it
// is.  Throws FileError.
Published publishResultsFolder(const StagedFolder& staging, Manifest m, std::vector<std::string> written,
                               const std::string& keep = {}, const std::filesystem::path& keptAs = {});

// The note beside earlier figures (listed in run.json as the driver's).
inline constexpr const char* earlierFiguresNote = "FIGURES_ARE_EARLIER.txt";

}  // namespace host
