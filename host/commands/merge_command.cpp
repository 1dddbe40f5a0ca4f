#include "host/commands/merge_command.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

#include "host/commands/exit_codes.h"
#include "host/commands/scenario_differences.h"
#include "host/results/field_warnings.h"
#include "host/results/manifest.h"
#include "host/results/series_tables.h"
#include "host/results/stored_realizations.h"
#include "host/results/results_folder.h"
#include "host/results/study_analysis.h"
#include "host/results/summary.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"
#include "host/store/run_lock.h"
#include "host/store/staging.h"
#include "host/study/scenario.h"
#include "host/study/study_design.h"
#include "host/util/digest.h"
#include "host/util/double_text.h"
#include "host/util/host_info.h"

#ifndef SEALFLOW_VERSION
// Used when the build passes no version; the text ends up in the merged manifest as the driver's
// version.
#define SEALFLOW_VERSION "unknown"
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

// One input after readShard has accepted it. The folder is the directory even if a file in it was
// named, and scenarioText holds the exact bytes, since they are hashed and later copied into the
// merged folder.
struct Shard {
    fs::path folder;
    Manifest manifest;
    std::string scenarioText;
};

// Binary mode keeps line ends as they are on disk; a translated CRLF would change the digest. A
// file that cannot be opened gives an empty string, not an exception, so the digest comparison in
// readShard has to catch it.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The output folder need not exist yet, so the weak form is used: it resolves links in the part
// that exists and keeps the rest. If that fails, the path is only made absolute and tidied,
// without following links.
fs::path canonicalOrAbsolute(const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(p, ec);
    return ec ? fs::absolute(p).lexically_normal() : c;
}

// Compares whole path components, so /d/results is not inside /d/res, as a comparison of text
// prefixes would claim. /d/a/b is inside /d/a, and a path is inside itself. The test for
// inner.end() stops the walk when inner is the shorter path.
bool inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin(), o = outer.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

// Ranges (1,10) and (12,12) become "1-10, 12".
std::string rangesText(const std::vector<std::pair<int, int>>& ranges) {
    std::string text;
    for (const auto& [a, b] : ranges) text += (text.empty() ? "" : ", ") + (a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b));
    return text;
}

// A scenario's text without its [reservoir] section: the states files it
// names need not be where they were when the shards ran.
std::string withoutStates(const std::string& text) {
    // The match starts at the newline before the header, so `at + 1` is where the header begins.
    // Without a match the text goes back unchanged.
    const std::size_t at = text.find("\n[reservoir]\n");
    if (at == std::string::npos) return text;
    // The section is taken to end at the first blank line; with none, everything to the end of the
    // text goes. Of the two newlines found, the second is kept: "a\n[reservoir]\nx\n\nb" becomes
    // "a\n\nb".
    const std::size_t end = text.find("\n\n", at + 1);
    return text.substr(0, at + 1) + (end == std::string::npos ? std::string() : text.substr(end + 1));
}

Shard readShard(const fs::path& input) {
    std::error_code ec;
    Shard s;
    if (!fs::exists(input, ec)) throw FileError(input.string() + " does not exist");
    s.folder = fs::is_directory(input, ec) ? input : input.parent_path();
    const std::string name = s.folder.string();
    if (!fs::exists(s.folder / manifestName))
        throw FileError(name + " has no run.json: not the results folder of a finished run");
    s.manifest = readManifest(s.folder / manifestName);
    if (!s.manifest.complete)
        throw FileError(name + " is incomplete (its run was interrupted or failed; finish it with --resume first)");
    if (s.manifest.partial) throw FileError(name + " is a partial merge: merge its shards instead");
    if (s.manifest.sampling == "subset")
        throw FileError(name + " holds a subset-simulation study, whose levels are one run: it has no shards to "
                               "merge (to share it out, run it whole under mpirun)");
    if (!fs::is_regular_file(s.folder / "scenario.toml"))
        throw FileError(name + " has no scenario.toml, so it cannot be checked to belong to the study");
    s.scenarioText = readText(s.folder / "scenario.toml");
    if (sha256Digest(s.scenarioText) != s.manifest.scenarioDigest)
        throw FileError(name + ": its scenario.toml is not the one its run.json names (edited after the run?)");
    // The seed of run.json against the one of the study its digest checked.
    const std::string seed = scenarioValue(s.scenarioText, "run.seed");
    if (!seed.empty() && seed != std::to_string(s.manifest.seed))
        throw FileError(name + ": its run.json says seed " + std::to_string(s.manifest.seed) +
                        ", its scenario.toml (the one the digest names) seed " + seed +
                        ": run.json edited after the run");
    return s;
}

// The study's shards, the largest first: the merged study is the largest of
// its shards' (shards of a study that more realizations extend may come from
// runs of several sizes), whatever the order they are named in; its shard
// comes first, and its scenario is the one written.
void orderLargestFirst(std::vector<Shard>& shards) {
    std::stable_sort(shards.begin(), shards.end(), [](const Shard& a, const Shard& b) {
        const int fa = a.manifest.ranges.empty() ? 0 : a.manifest.ranges.front().first;
        const int fb = b.manifest.ranges.empty() ? 0 : b.manifest.ranges.front().first;
        return std::tie(b.manifest.realizationsTotal, fa) < std::tie(a.manifest.realizationsTotal, fb);
    });
}

void refuseOutputAmongInputs(const std::vector<Shard>& shards, const fs::path& target) {
    for (const Shard& s : shards) {
        const fs::path folder = canonicalOrAbsolute(s.folder);
        if (inside(target, folder) || inside(folder, target))
            throw FileError("the output folder " + target.string() + " is (or holds) the input " +
                            s.folder.string() + ": choose another with -o");
    }
}

// Refuses a shard of another study than the first shard's: other inputs by
// content (named with both digests), design, scenario, seed or plug-ins.
void checkSameStudy(const Shard& s, const Shard& firstShard) {
    const Manifest& m = s.manifest;
    const Manifest& m0 = firstShard.manifest;
    const std::string& first = firstShard.folder.string();
    if (m.inputFiles.size() == m0.inputFiles.size())
        for (std::size_t i = 0; i < m.inputFiles.size(); ++i)
            if (m.inputFiles[i].second != m0.inputFiles[i].second)
                throw FileError(s.folder.string() + " read " + m.inputFiles[i].first + " (" +
                                m.inputFiles[i].second + "), " + first + " read " +
                                m0.inputFiles[i].first + " (" + m0.inputFiles[i].second +
                                "): the shards ran on different input files");
    if (m.sampling != m0.sampling)
        throw FileError(s.folder.string() + " is a shard of a " + m.sampling + " design, " + first +
                        " of a " + m0.sampling + " one: shards of one study share its design");
    if (m.study() != m0.study() || m.seed != m0.seed)
        throw FileError(s.folder.string() + " comes from another scenario or seed than " + first +
                        " (seed " + std::to_string(m.seed) + " against " + std::to_string(m0.seed) +
                        ", scenario " + m.study() + " against " + m0.study() + ")");
    for (const auto& [name, version] : m.plugins)
        for (const auto& [name0, version0] : m0.plugins)
            if (name == name0 && version != version0)
                throw FileError(s.folder.string() + " was computed with " + name + " " +
                                formatDouble(version) + ", " + first + " with " + name0 + " " +
                                formatDouble(version0) + ": shards of one study need the same plug-ins");
}

// Every shard whole and of one study, the largest first, none of them the
// output folder or inside it.
std::vector<Shard> readShards(const std::vector<fs::path>& inputs, const fs::path& target) {
    std::vector<Shard> shards;
    for (const fs::path& input : inputs) shards.push_back(readShard(input));
    orderLargestFirst(shards);
    refuseOutputAmongInputs(shards, target);
    for (const Shard& s : shards) checkSameStudy(s, shards.front());
    return shards;
}

// A shard's series index, checked against its manifest: the realizations
// and steps it lists, every file whole as written (an edited number shows in
// its digest), the time steps of the first shard (`firstTimes`, null for the
// first itself).
SeriesIndex readCheckedSeries(const Shard& s, const std::vector<double>* firstTimes, const Shard& firstShard) {
    SeriesIndex t;
    const std::string seriesFile = seriesFileOf(s.manifest);
    try {
        t = readSeriesIndex(s.folder, s.manifest);
    } catch (const FileError& e) {
        throw FileError(s.folder.string() + ": truncated or damaged " + seriesFile + " (" + e.what() + ")");
    }
    const std::vector<int>& held = t.realizations;
    if (rangesOf(held) != s.manifest.ranges || static_cast<int>(t.times.size()) != s.manifest.timeSteps)
        throw FileError(s.folder.string() + ": " + seriesFile + " is truncated: it holds realizations " +
                        rangesText(rangesOf(held)) + " of " + std::to_string(t.times.size()) +
                        " steps, its run.json lists " + rangesText(s.manifest.ranges) + " of " +
                        std::to_string(s.manifest.timeSteps));
    if (const std::string altered = alteredResultFile(s.manifest, s.folder); !altered.empty()) throw FileError(altered);
    if (firstTimes && t.times != *firstTimes)
        throw FileError(s.folder.string() + " has other time steps than " + firstShard.folder.string());
    return t;
}

// What the shards hold together: each one's series, the realizations of
// all of them ascending, the study's size and the realizations of it that
// no shard holds.
struct ShardRows {
    std::vector<SeriesIndex> series;  // each shard's realizations and times
    std::vector<int> numbers;
    int total = 0;
    std::vector<int> missing;
};

// The realizations of all shards ascending; refuses one held by two shards.
std::vector<int> heldOnce(const std::vector<Shard>& shards, const std::vector<SeriesIndex>& series) {
    std::vector<std::pair<int, std::size_t>> owner;  // realization, shard
    for (std::size_t i = 0; i < series.size(); ++i)
        for (int n : series[i].realizations) owner.emplace_back(n, i);
    std::sort(owner.begin(), owner.end());
    for (std::size_t i = 1; i < owner.size(); ++i)
        if (owner[i].first == owner[i - 1].first)
            throw FileError("realization " + std::to_string(owner[i].first) + " is in both " +
                            shards[owner[i - 1].second].folder.string() + " and " +
                            shards[owner[i].second].folder.string() + " (overlapping shards)");
    std::vector<int> numbers;
    for (const auto& [n, i] : owner) numbers.push_back(n);
    return numbers;
}

// The realizations 1..total not among `numbers` (ascending).
std::vector<int> gapsOf(const std::vector<int>& numbers, int total) {
    std::vector<int> missing;
    for (int n = 1, j = 0; n <= total; ++n) {
        while (j < static_cast<int>(numbers.size()) && numbers[static_cast<std::size_t>(j)] < n) ++j;
        if (j >= static_cast<int>(numbers.size()) || numbers[static_cast<std::size_t>(j)] != n) missing.push_back(n);
    }
    return missing;
}

// Each shard's rows as its manifest says, no realization twice, and none of
// the study's missing unless `partial`.
ShardRows readRows(const std::vector<Shard>& shards, bool partial) {
    ShardRows rows;
    for (const Shard& s : shards)
        rows.series.push_back(
            readCheckedSeries(s, rows.series.empty() ? nullptr : &rows.series.front().times, shards.front()));
    rows.numbers = heldOnce(shards, rows.series);
    // Shards of a study whose realizations do not depend on their number
    // may come from runs of several sizes: the study is the largest.
    for (const Shard& s : shards) rows.total = std::max(rows.total, s.manifest.realizationsTotal);
    rows.missing = gapsOf(rows.numbers, rows.total);
    if (!rows.missing.empty() && !partial)
        throw FileError("realizations " + rangesText(rangesOf(rows.missing)) + " of the study's " +
                        std::to_string(rows.total) +
                        " are in none of the shards; --partial merges what is there and marks it partial");
    return rows;
}

// The merged journal's identity: the study's, over the realizations held,
// without cells (a shard's result files keep none).
JournalIdentity mergedIdentity(const Manifest& m0, const std::vector<int>& numbers) {
    JournalIdentity id;
    id.scenarioDigest = m0.scenarioDigest;
    id.seed = m0.seed;
    id.first = numbers.front();
    id.count = numbers.back() - numbers.front() + 1;
    id.steps = m0.timeSteps;
    id.cells = 0;
    return id;
}

// Each shard's samples beside its series (a shard of an older driver has
// none).
bool shardsHaveSamples(const std::vector<Shard>& shards) {
    return std::all_of(shards.begin(), shards.end(), [](const Shard& s) {
        return !s.manifest.sampleColumns.empty() && fs::is_regular_file(s.folder / "samples.csv");
    });
}

// A shard's series rows (and its samples' inputs) appended to the journal.
void journalShard(Journal& journal, const Shard& s, const SeriesIndex& series, bool withSamples,
                  std::size_t sampleColumns) {
    SampleRows samples;
    const std::string seriesFile = seriesFileOf(s.manifest);
    if (withSamples) {
        samples = readSamples(s.folder / "samples.csv", sampleColumns);
        if (samples.realizations.size() != series.realizations.size())
            throw FileError(s.folder.string() + ": samples.csv holds " +
                            std::to_string(samples.realizations.size()) + " realizations, " + seriesFile +
                            " " + std::to_string(series.realizations.size()));
    }
    std::size_t k = 0;
    forEachSeriesRow(s.folder, s.manifest, [&](const SeriesRow& row) {
        RealizationRecord r;
        r.realization = row.realization;
        r.brineFlow = row.brineFlow;
        r.co2Flow = row.co2Flow;
        r.cumulativeBrine = row.cumulativeBrine;
        r.cumulativeCo2 = row.cumulativeCo2;
        if (withSamples) {
            if (samples.realizations[k] != row.realization)
                throw FileError(s.folder.string() + ": samples.csv and " + seriesFile + " list other realizations");
            r.inputs = samples.inputs[k];
        }
        ++k;
        journal.append(r);
    });
}

// The result files of the merged journal into `staged`, as a run writes
// them, from the first shard's scenario.
WrittenFiles writeMergedFiles(const Journal& journal, const Scenario& scenario, const StudyDesign& design,
                              const std::vector<Shard>& shards, const ShardRows& rows, bool withSamples,
                              const fs::path& staged) {
    const Manifest& m0 = shards.front().manifest;
    FolderSource source(journal, scenario, design);
    source.times = rows.series.front().times;
    source.scenarioText = shards.front().scenarioText;
    source.samples = withSamples;
    for (const auto& [name, unit] : m0.sampleColumns) source.sampleColumns.push_back(sampleColumn(name, unit));
    for (const auto& [file, digest] : m0.inputFiles) source.statesNames.push_back(fs::path(file).filename().string());
    return writeResultFiles(source, staged);
}

// The first shard's manifest made the merge's: the study's size, the
// realizations held, this command and machine.
Manifest mergedManifest(const MergeOptions& o, const Manifest& m0, const ShardRows& rows) {
    Manifest m = m0;
    m.realizationsTotal = rows.total;
    m.kind = "merge";
    m.complete = true;
    m.partial = !rows.missing.empty();
    m.ranges = rangesOf(rows.numbers);
    m.commandLine = o.commandLine;
    m.driverVersion = SEALFLOW_VERSION;
    m.startTime = m.endTime = utcTimestamp();
    m.host = hostName();
    return m;
}

// The shards' realizations out of range, together, and the highest
// permeability of all.
void gatherFieldWarnings(Manifest& m, const std::vector<Shard>& shards) {
    m.fieldWarnings.clear();
    m.highestPermeability = 0;
    for (const Shard& s : shards) {
        for (const auto& [kind, list] : s.manifest.fieldWarnings) {
            std::vector<int>& all = m.fieldWarnings[kind];
            all.insert(all.end(), list.begin(), list.end());
        }
        m.highestPermeability = std::max(m.highestPermeability, s.manifest.highestPermeability);
    }
    for (auto& [kind, list] : m.fieldWarnings) std::sort(list.begin(), list.end());
}

// The warnings recomputed for the whole: fields out of range, the mean's
// error, the analysis, the maps a merge cannot draw, the missing part.
void mergedWarnings(Manifest& m, const WrittenFiles& written, const Scenario& scenario, Sampling sampling,
                    const ShardRows& rows, bool withSamples) {
    m.warnings = fieldWarningTexts(m.fieldWarnings, m.highestPermeability, rows.numbers.size());
    if (!written.rows.empty())
        for (const std::string& w : meanErrorWarnings(written.rows.back(), sampling)) m.warnings.push_back(w);
    if (withSamples)
        for (const std::string& w : analysisWarnings(written.analysis, scenario)) m.warnings.push_back(w);
    if (scenario.placed())
        m.warnings.push_back("no maps: the merged folder has no maps.nc and no maps/*.tif, since the per-cell "
                             "values they are made from stay in each shard's journal, not in its result files; "
                             "each shard's own maps cover its realizations");
    if (m.partial)
        m.warnings.push_back("partial: realizations " + rangesText(rangesOf(rows.missing)) + " are missing");
}

// The model's notes of the study, not of one shard's realizations (the
// range of a fit's residual is): those every shard has.
void keepStudyNotes(Manifest& m, const std::vector<Shard>& shards) {
    std::erase_if(m.modelNotes, [&](const std::string& note) {
        return std::any_of(shards.begin(), shards.end(), [&](const Shard& s) {
            return std::find(s.manifest.modelNotes.begin(), s.manifest.modelNotes.end(), note) ==
                   s.manifest.modelNotes.end();
        });
    });
}

void reportMerge(std::ostream& out, const std::vector<Shard>& shards, const ShardRows& rows, const fs::path& target,
                 const Published& published) {
    out << "merged " << rows.numbers.size() << " realizations (" << rangesText(rangesOf(rows.numbers)) << ") from "
        << shards.size() << " shards into " << target.string();
    if (!rows.missing.empty()) out << "; partial: " << rows.missing.size() << " of the study's realizations are missing";
    out << "\n";
    if (!published.carried.empty())
        out << "kept in " << target.string() << ", as they were: " << entriesText(published.carried, target) << "\n";
    if (!published.earlierFigures.empty())
        out << "figures drawn from the earlier results are named in " << earlierFiguresNote << "\n";
}

// The merged folder, built aside and put in place whole: the shards' rows
// into a journal, the result files from it, run.json, then the folder in
// place of `target`.
void writeMerged(const MergeOptions& o, const std::vector<Shard>& shards, const ShardRows& rows,
                 const fs::path& target, std::ostream& out) {
    const StagedFolder staging(target, ".merging");
    staging.discard();
    staging.create({});
    const Manifest& m0 = shards.front().manifest;
    std::optional<Journal> journal;
    journal.emplace(Journal::create(staging.root() / "journal", mergedIdentity(m0, rows.numbers)));
    const bool withSamples = shardsHaveSamples(shards);
    for (std::size_t i = 0; i < shards.size(); ++i)
        journalShard(*journal, shards[i], rows.series[i], withSamples, m0.sampleColumns.size());
    // The study's design, percentiles and thresholds from its scenario (the
    // states files' paths left out: the inputs are known by their digests).
    const Scenario scenario = parseScenario(withoutStates(shards.front().scenarioText),
                                            (shards.front().folder / "scenario.toml").string());
    const StudyDesign design(scenario);
    const WrittenFiles written =
        writeMergedFiles(*journal, scenario, design, shards, rows, withSamples, staging.staged());
    Manifest m = mergedManifest(o, m0, rows);
    gatherFieldWarnings(m, shards);
    mergedWarnings(m, written, scenario, design.sampling(), rows, withSamples);
    keepStudyNotes(m, shards);
    for (const Shard& s : shards) m.shards.push_back(canonicalOrAbsolute(s.folder).string());
    journal.reset();
    reportMerge(out, shards, rows, target, publishResultsFolder(staging, m, written.names));
}

}  // namespace

int mergeCommand(const MergeOptions& o, std::ostream& out, std::ostream& err) {
    if (const std::string why = refusedResultsPlace(o.output, {}, ".merging"); !why.empty()) {
        err << "error: " << why << "\n";
        return exitBadInput;
    }
    const fs::path target = canonicalOrAbsolute(o.output);
    // The output folder is ours alone from the start, as a run's is.
    std::unique_ptr<RunLock> lock;
    try {
        lock = std::make_unique<RunLock>(target);
    } catch (const std::exception& e) {
        err << "error: " << e.what() << "\n";
        return exitFailure;
    }
    bool writing = false;  // past the checks: a failure now is one of the file system
    try {
        const std::vector<Shard> shards = readShards(o.inputs, target);
        const ShardRows rows = readRows(shards, o.partial);
        writing = true;
        writeMerged(o, shards, rows, target, out);
    } catch (const std::exception& e) {
        err << "error: " << e.what() << "\n";
        return writing ? exitFailure : exitBadInput;
    }
    return exitSuccess;
}

}  // namespace host
