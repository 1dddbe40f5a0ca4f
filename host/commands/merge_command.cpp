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
#define SEALFLOW_VERSION "unknown"
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

struct Shard {
    fs::path folder;
    Manifest manifest;
    std::string scenarioText;
};

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path canonicalOrAbsolute(const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(p, ec);
    return ec ? fs::absolute(p).lexically_normal() : c;
}

bool inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin(), o = outer.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

std::string rangesText(const std::vector<std::pair<int, int>>& ranges) {
    std::string text;
    for (const auto& [a, b] : ranges) text += (text.empty() ? "" : ", ") + (a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b));
    return text;
}

// A scenario's text without its [reservoir] section: the states files it
// names need not be where they were when the shards ran.
std::string withoutStates(const std::string& text) {
    const std::size_t at = text.find("\n[reservoir]\n");
    if (at == std::string::npos) return text;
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

}  // namespace

int mergeCommand(const MergeOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<Shard> shards;
    std::vector<SeriesIndex> series;  // each shard's realizations and times
    bool writing = false;  // past the checks: a failure now is one of the file system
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
    try {
        // 1. Every shard whole and of one study.
        for (const fs::path& input : o.inputs) shards.push_back(readShard(input));
        // The merged study is the largest of its shards' (shards of a study
        // that more realizations extend may come from runs of several
        // sizes), whatever the order they are named in: its shard comes
        // first, and its scenario is the one written.
        std::stable_sort(shards.begin(), shards.end(), [](const Shard& a, const Shard& b) {
            const int fa = a.manifest.ranges.empty() ? 0 : a.manifest.ranges.front().first;
            const int fb = b.manifest.ranges.empty() ? 0 : b.manifest.ranges.front().first;
            return std::tie(b.manifest.realizationsTotal, fa) < std::tie(a.manifest.realizationsTotal, fb);
        });
        for (const Shard& s : shards) {
            const fs::path folder = canonicalOrAbsolute(s.folder);
            if (inside(target, folder) || inside(folder, target))
                throw FileError("the output folder " + target.string() + " is (or holds) the input " +
                                s.folder.string() + ": choose another with -o");
        }
        const Manifest& m0 = shards.front().manifest;
        const std::string& first = shards.front().folder.string();
        for (const Shard& s : shards) {
            const Manifest& m = s.manifest;
            // The same inputs by content, named with both digests.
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

        // 2. Each shard's rows as its manifest says.
        std::vector<int> numbers;
        std::vector<std::pair<int, std::size_t>> owner;  // realization, shard
        for (std::size_t i = 0; i < shards.size(); ++i) {
            const Shard& s = shards[i];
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
            // Every file whole as written: an edited number shows in its digest.
            if (const std::string altered = alteredResultFile(s.manifest, s.folder); !altered.empty())
                throw FileError(altered);
            if (!series.empty() && t.times != series.front().times)
                throw FileError(s.folder.string() + " has other time steps than " + shards.front().folder.string());
            for (int n : held) owner.emplace_back(n, i);
            series.push_back(std::move(t));
        }
        std::sort(owner.begin(), owner.end());
        for (std::size_t i = 1; i < owner.size(); ++i)
            if (owner[i].first == owner[i - 1].first)
                throw FileError("realization " + std::to_string(owner[i].first) + " is in both " +
                                shards[owner[i - 1].second].folder.string() + " and " +
                                shards[owner[i].second].folder.string() + " (overlapping shards)");
        for (const auto& [n, i] : owner) numbers.push_back(n);
        // Gaps: realizations of the study that no shard holds.
        std::vector<int> missing;
        // Shards of a study whose realizations do not depend on their number
        // may come from runs of several sizes: the study is the largest.
        int total = 0;
        for (const Shard& s : shards) total = std::max(total, s.manifest.realizationsTotal);
        for (int n = 1, j = 0; n <= total; ++n) {
            while (j < static_cast<int>(numbers.size()) && numbers[static_cast<std::size_t>(j)] < n) ++j;
            if (j >= static_cast<int>(numbers.size()) || numbers[static_cast<std::size_t>(j)] != n) missing.push_back(n);
        }
        if (!missing.empty() && !o.partial)
            throw FileError("realizations " + rangesText(rangesOf(missing)) + " of the study's " +
                            std::to_string(total) +
                            " are in none of the shards; --partial merges what is there and marks it partial");

        // 3. The merged folder, built aside and put in place whole.
        writing = true;
        const StagedFolder staging(target, ".merging");
        staging.discard();
        staging.create({});
        JournalIdentity id;
        id.scenarioDigest = m0.scenarioDigest;
        id.seed = m0.seed;
        id.first = numbers.front();
        id.count = numbers.back() - numbers.front() + 1;
        id.steps = m0.timeSteps;
        id.cells = 0;
        std::optional<Journal> journal;
        journal.emplace(Journal::create(staging.root() / "journal", id));
        // Each shard's samples beside its series (a shard of an older driver
        // has none).
        const bool withSamples = std::all_of(shards.begin(), shards.end(), [](const Shard& s) {
            return !s.manifest.sampleColumns.empty() && fs::is_regular_file(s.folder / "samples.csv");
        });
        for (std::size_t i = 0; i < series.size(); ++i) {
            SampleRows samples;
            const std::string seriesFile = seriesFileOf(shards[i].manifest);
            if (withSamples) {
                samples = readSamples(shards[i].folder / "samples.csv", m0.sampleColumns.size());
                if (samples.realizations.size() != series[i].realizations.size())
                    throw FileError(shards[i].folder.string() + ": samples.csv holds " +
                                    std::to_string(samples.realizations.size()) + " realizations, " + seriesFile +
                                    " " + std::to_string(series[i].realizations.size()));
            }
            std::size_t k = 0;
            forEachSeriesRow(shards[i].folder, shards[i].manifest, [&](const SeriesRow& row) {
                RealizationRecord r;
                r.realization = row.realization;
                r.brineFlow = row.brineFlow;
                r.co2Flow = row.co2Flow;
                r.cumulativeBrine = row.cumulativeBrine;
                r.cumulativeCo2 = row.cumulativeCo2;
                if (withSamples) {
                    if (samples.realizations[k] != row.realization)
                        throw FileError(shards[i].folder.string() + ": samples.csv and " + seriesFile +
                                        " list other realizations");
                    r.inputs = samples.inputs[k];
                }
                ++k;
                journal->append(r);
            });
        }
        const fs::path staged = staging.staged();
        // The study's design, percentiles and thresholds from its scenario
        // (the states files' paths left out: the inputs are known by their
        // digests).
        const Scenario scenario = parseScenario(withoutStates(shards.front().scenarioText),
                                                (shards.front().folder / "scenario.toml").string());
        const StudyDesign design(scenario);
        FolderSource source(*journal, scenario, design);
        source.times = series.front().times;
        source.scenarioText = shards.front().scenarioText;
        source.samples = withSamples;
        for (const auto& [name, unit] : m0.sampleColumns) source.sampleColumns.push_back(sampleColumn(name, unit));
        for (const auto& [file, digest] : m0.inputFiles) source.statesNames.push_back(fs::path(file).filename().string());
        const WrittenFiles written = writeResultFiles(source, staged);
        const std::vector<StatisticsRow>& last = written.rows;
        const AnalysisFacts& analysis = written.analysis;
        Manifest m = m0;
        m.realizationsTotal = total;
        m.kind = "merge";
        m.complete = true;
        m.partial = !missing.empty();
        m.ranges = rangesOf(numbers);
        m.commandLine = o.commandLine;
        m.driverVersion = SEALFLOW_VERSION;
        m.startTime = m.endTime = utcTimestamp();
        m.host = hostName();
        // The shards' realizations out of range, together; the warnings
        // recomputed for the whole.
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
        m.warnings = fieldWarningTexts(m.fieldWarnings, m.highestPermeability, numbers.size());
        if (!last.empty())
            for (const std::string& w : meanErrorWarnings(last.back(), design.sampling())) m.warnings.push_back(w);
        if (withSamples)
            for (const std::string& w : analysisWarnings(analysis, scenario)) m.warnings.push_back(w);
        if (scenario.placed())
            m.warnings.push_back("no maps: the merged folder has no maps.nc and no maps/*.tif, since the per-cell "
                                 "values they are made from stay in each shard's journal, not in its result files; "
                                 "each shard's own maps cover its realizations");
        if (m.partial)
            m.warnings.push_back("partial: realizations " + rangesText(rangesOf(missing)) + " are missing");
        // The model's notes of the study, not of one shard's realizations
        // (the range of a fit's residual is).
        std::erase_if(m.modelNotes, [&](const std::string& note) {
            return std::any_of(shards.begin(), shards.end(), [&](const Shard& s) {
                return std::find(s.manifest.modelNotes.begin(), s.manifest.modelNotes.end(), note) ==
                       s.manifest.modelNotes.end();
            });
        });
        for (const Shard& s : shards) m.shards.push_back(canonicalOrAbsolute(s.folder).string());
        journal.reset();
        const Published published = publishResultsFolder(staging, m, written.names);

        out << "merged " << numbers.size() << " realizations (" << rangesText(rangesOf(numbers)) << ") from "
            << shards.size() << " shards into " << target.string();
        if (m.partial) out << "; partial: " << missing.size() << " of the study's realizations are missing";
        out << "\n";
        if (!published.carried.empty())
            out << "kept in " << target.string() << ", as they were: " << entriesText(published.carried, target) << "\n";
        if (!published.earlierFigures.empty())
            out << "figures drawn from the earlier results are named in " << earlierFiguresNote << "\n";
    } catch (const std::exception& e) {
        err << "error: " << e.what() << "\n";
        return writing ? exitFailure : exitBadInput;
    }
    return exitSuccess;
}

}  // namespace host
