#include "host/run_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/plugin_set.h"
#include "host/progress.h"
#include "host/results.h"
#include "host/scenario.h"
#include "host/site.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Arrays of one thread, reused from realization to realization.
struct Workspace {
    std::vector<double> barrierIn = std::vector<double>(layout::barrierflux::inputs);
    std::vector<double> barrierOut = std::vector<double>(layout::barrierflux::outputs);
    std::vector<double> plumeIn = std::vector<double>(layout::plumefield::inputs);
    std::vector<double> plumeOut = std::vector<double>(layout::plumefield::outputs);
    std::vector<double> crackIn = std::vector<double>(layout::crackgrid::inputs);
    std::vector<double> crackOut = std::vector<double>(layout::crackgrid::outputs);
    std::vector<double> permeability = std::vector<double>(cellCount);
    std::vector<double> leakIn = std::vector<double>(layout::leakwriter::inputs);
    std::array<double, libCount> seconds{};  // time spent in each plug-in
    double busy = 0;                         // time spent on realizations
};

struct Outcome {
    SeriesRow row;
    double co2Density = 0;     // kg/m3 at the reservoir's state
    double co2Solubility = 0;  // mol/kg
};

// The per-cell leakage of the realization whose reports are written.
struct ReportMaps {
    std::vector<double> cumulativeBrine = std::vector<double>(cellCount, 0.0);
    std::vector<double> cumulativeCo2 = std::vector<double>(cellCount, 0.0);
};

class Runner {
public:
    Runner(const Scenario& s, const PluginSet& plugins, int first, int count, Progress& progress)
        : s_(s), plugins_(plugins), first_(first), outcomes_(static_cast<size_t>(count)), progress_(progress) {}

    // Runs every realization on `jobs` threads.  The calling thread runs the
    // first realization of the shard, the one whose reports the writers
    // print, so that every writer call comes from this thread in step order.
    void run(int jobs, std::vector<Workspace>& spaces) {
        std::vector<std::thread> threads;
        for (int j = 1; j < jobs; ++j) threads.emplace_back([this, &spaces, j] { work(spaces[j], false); });
        work(spaces[0], true);
        for (std::thread& t : threads) t.join();
    }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    std::vector<Outcome>& outcomes() { return outcomes_; }
    const ReportMaps& maps() const { return maps_; }

private:
    void work(Workspace& w, bool reporter) {
        // Realization index 0 belongs to the reporting thread, which always
        // starts it, so that a plug-in failing in every realization is
        // reported for the first one whatever the threads do.
        for (int i = reporter ? 0 : next_++; i < static_cast<int>(outcomes_.size()) && (i == 0 || !abort_);
             i = next_++) {
            const auto start = Clock::now();
            try {
                runRealization(first_ + i, w, outcomes_[static_cast<size_t>(i)], reporter && i == 0);
            } catch (const CalculationError& e) {
                record(e.what(), e.realization());
            } catch (const std::exception& e) {
                record(e.what(), first_ + i);
            }
            w.busy += std::chrono::duration<double>(Clock::now() - start).count();
            if (!abort_) progress_.advance();
        }
    }

    void record(const std::string& message, int realization) {
        std::lock_guard lock(errorMutex_);
        // Of several failing realizations report the lowest, as one thread would.
        if (!failed_ || realization < errorRealization_) {
            error_ = message;
            errorRealization_ = realization;
        }
        failed_ = true;
        abort_ = true;
    }

    void call(Workspace& w, Lib lib, const double* in, double* out, int realization, double time) const {
        const auto start = Clock::now();
        plugins_.calculate(lib, in, out, realization, time);
        w.seconds[static_cast<int>(lib)] += std::chrono::duration<double>(Clock::now() - start).count();
    }

    // crackgrid seeds its random engines from the system clock (100 ns
    // ticks) on every call.  Its calls are made one at a time, each after
    // the clock has moved past the end of the previous call, so that no two
    // realizations of a run can share a fracture population.
    void callCrackGrid(Workspace& w, int realization) {
        std::lock_guard lock(crackMutex_);
        auto tick = [] {
            return std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
        while (tick() <= lastCrackTick_) std::this_thread::yield();
        call(w, Lib::crackgrid, w.crackIn.data(), w.crackOut.data(), realization, 0.0);
        lastCrackTick_ = tick();
    }

    void runRealization(int number, Workspace& w, Outcome& outcome, bool report) {
        const Realization r = sampleRealization(s_, number);

        // Reservoir state for the summary.
        double state[3] = {r.reservoirPressure(), r.reservoirTemperature(), r.salinityMolality()};
        call(w, Lib::dissolvtab, state, &outcome.co2Solubility, number, 0.0);
        call(w, Lib::rhotab, state, &outcome.co2Density, number, 0.0);

        // Seal permeability: the matrix field, plus the fractures' when asked.
        std::copy(r.matrixPermeability.begin(), r.matrixPermeability.end(), w.permeability.begin());
        std::vector<double> porosity(cellCount, r[P::porosity]);
        if (r.fractured()) {
            fillCrackGridInputs(r, s_, w.crackIn.data());
            callCrackGrid(w, number);
            for (int c = 0; c < cellCount; ++c) {
                w.permeability[c] += w.crackOut[layout::crackgrid::fracturePermeability + c];
                porosity[c] += w.crackOut[layout::crackgrid::fracturePorosity + c];
            }
        }
        fillBarrierFluxInputs(r, s_, w.permeability.data(), w.barrierIn.data());
        fillPlumeFieldInputs(r, s_, 0.0, w.plumeIn.data());
        if (report) writeInputReports(r, w, porosity, number);

        const int steps = stepCount(s_);
        SeriesRow& row = outcome.row;
        row.realization = number;
        for (auto* v : {&row.brineFlow, &row.co2Flow, &row.cumulativeBrine, &row.cumulativeCo2}) {
            v->assign(static_cast<size_t>(steps), 0.0);
        }
        double cumulativeBrine = 0, cumulativeCo2 = 0, previous = 0;
        for (int k = 1; k <= steps && !abort_; ++k) {
            const double time = stepTime(s_, k);
            const double dt = time - previous;
            previous = time;
            setPlumeFieldTime(time, w.plumeIn.data());
            call(w, Lib::plumefield, w.plumeIn.data(), w.plumeOut.data(), number, time);
            std::copy_n(w.plumeOut.data() + layout::plumefield::plumePressure, cellCount,
                        w.barrierIn.data() + layout::barrierflux::basePressure);
            std::copy_n(w.plumeOut.data() + layout::plumefield::plumeSaturation, cellCount,
                        w.barrierIn.data() + layout::barrierflux::baseCo2Saturation);
            call(w, Lib::barrierflux, w.barrierIn.data(), w.barrierOut.data(), number, time);

            const double* brine = w.barrierOut.data() + layout::barrierflux::brineFlow;
            const double* co2 = w.barrierOut.data() + layout::barrierflux::co2Flow;
            double brineTotal = 0, co2Total = 0;
            for (int c = 0; c < cellCount; ++c) {
                brineTotal += brine[c];
                co2Total += co2[c];
            }
            if (!std::isfinite(brineTotal) || !std::isfinite(co2Total)) failNonFinite(brine, co2, number, time);
            cumulativeBrine += brineTotal * dt;
            cumulativeCo2 += co2Total * dt;
            row.brineFlow[k - 1] = brineTotal;
            row.co2Flow[k - 1] = co2Total;
            row.cumulativeBrine[k - 1] = cumulativeBrine;
            row.cumulativeCo2[k - 1] = cumulativeCo2;

            if (report) {
                // The brine leaked through each cell in this step, tonnes.
                double* leaked = w.leakIn.data() + layout::leakwriter::brineLeakage;
                for (int c = 0; c < cellCount; ++c) {
                    leaked[c] = brine[c] * dt;
                    maps_.cumulativeBrine[c] += leaked[c];
                    maps_.cumulativeCo2[c] += co2[c] * dt;
                }
                fillLeakWriterClock(r, s_, k, w.leakIn.data());
                double ignored = 0;
                call(w, Lib::leakwriter, w.leakIn.data(), &ignored, number, time);
            }
        }
    }

    // The site, permeability-porosity and thickness reports, with the values
    // that go into barrierflux and crackgrid.
    void writeInputReports(const Realization& r, Workspace& w, const std::vector<double>& porosity, int number) {
        double ignored = 0;
        double site[layout::sitewriter::inputs];
        fillSiteWriterInputs(r, s_, site);
        call(w, Lib::sitewriter, site, &ignored, number, 0.0);

        std::vector<double> pore(layout::porewriter::inputs);
        std::copy(w.permeability.begin(), w.permeability.end(), pore.begin() + layout::porewriter::sealPermeability);
        std::copy(porosity.begin(), porosity.end(), pore.begin() + layout::porewriter::sealPorosity);
        pore[layout::porewriter::permeabilityOption] = permeabilityOption(r);
        pore[layout::porewriter::writeGate] = 0.0;
        call(w, Lib::porewriter, pore.data(), &ignored, number, 0.0);

        std::vector<double> layer(layout::layerwriter::inputs);
        std::copy(r.thickness.begin(), r.thickness.end(), layer.begin() + layout::layerwriter::sealThickness);
        layer[layout::layerwriter::thicknessOption] = thicknessOption(s_);
        layer[layout::layerwriter::writeGate] = 0.0;
        call(w, Lib::layerwriter, layer.data(), &ignored, number, 0.0);
    }

    [[noreturn]] static void failNonFinite(const double* brine, const double* co2, int number, double time) {
        int cell = 0;
        while (cell < cellCount - 1 && std::isfinite(brine[cell]) && std::isfinite(co2[cell])) ++cell;
        throw CalculationError("plug-in barrierflux returned a non-finite flow (brine " + formatDouble(brine[cell]) +
                                   ", CO2 " + formatDouble(co2[cell]) + " t/yr) in cell " + std::to_string(cell) +
                                   " in realization " + std::to_string(number) + " at time " + formatDouble(time) +
                                   " years: the inputs left the range of its property tables",
                               number);
    }

    const Scenario& s_;
    const PluginSet& plugins_;
    int first_;
    std::vector<Outcome> outcomes_;
    Progress& progress_;
    ReportMaps maps_;
    std::atomic<int> next_{1};
    std::atomic<bool> abort_{false};
    std::mutex errorMutex_;
    bool failed_ = false;
    std::string error_;
    int errorRealization_ = 0;
    std::mutex crackMutex_;
    long long lastCrackTick_ = 0;
};

void writeBrineMap(const Scenario& s, int realization, const ReportMaps& maps, const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ResultsError("cannot write " + file.string());
    out << "realization,cell,column,row,x_m,y_m,cumulative_brine_tonnes,cumulative_co2_tonnes\n";
    const double size = s.fixedValue(P::cellSize);
    for (int c = 0; c < cellCount; ++c) {
        const int column = c % gridSide, row = c / gridSide;
        out << realization << ',' << c << ',' << column << ',' << row << ',' << formatDouble((column + 0.5) * size)
            << ',' << formatDouble((row + 0.5) * size) << ',' << formatDouble(maps.cumulativeBrine[c]) << ','
            << formatDouble(maps.cumulativeCo2[c]) << '\n';
    }
    out.close();
    if (!out) throw ResultsError("writing " + file.string() + " failed");
}

std::string fixed(double v, int digits, int width = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, digits, v);
    return buffer;
}

std::string general(double v, int width = 11) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.4g", width, v);
    return buffer;
}

void printSummary(std::ostream& out, const Scenario& s, const TimeSeries& series, const std::vector<Outcome>& outcomes,
                  int jobs, double wallSeconds, const std::vector<Workspace>& spaces) {
    const int first = series.rows.front().realization, last = series.rows.back().realization;
    out << "sealhost: " << s.name << ", realizations " << first << "-" << last << " of " << s.realizations() << ", "
        << series.times.size() << " steps to " << formatDouble(series.times.back()) << " years, seed " << s.seed()
        << ", " << jobs << (jobs == 1 ? " job\n" : " jobs\n");

    double dMin = outcomes.front().co2Density, dMax = dMin, sMin = outcomes.front().co2Solubility, sMax = sMin;
    for (const Outcome& o : outcomes) {
        dMin = std::min(dMin, o.co2Density);
        dMax = std::max(dMax, o.co2Density);
        sMin = std::min(sMin, o.co2Solubility);
        sMax = std::max(sMax, o.co2Solubility);
    }
    auto range = [](double lo, double hi, int digits) {
        return lo == hi ? fixed(lo, digits) : fixed(lo, digits) + " to " + fixed(hi, digits);
    };
    out << "reservoir (base of the seal): CO2 density " << range(dMin, dMax, 1) << " kg/m3, CO2 solubility in brine "
        << range(sMin, sMax, 3) << " mol/kg\n\n";

    out << "cumulative leakage across realizations, tonnes (P10/P50/P90 over " << series.rows.size()
        << " realizations)\n";
    out << "  time (yr)    CO2 mean     CO2 P10     CO2 P50     CO2 P90  brine mean   brine P10   brine P50   brine P90\n";
    const double interval = s.fixedValue(P::reportInterval);
    std::vector<double> co2(series.rows.size()), brine(series.rows.size());
    for (size_t k = 0; k < series.times.size(); ++k) {
        const double t = series.times[k];
        const bool shown = k + 1 == series.times.size() || std::fabs(t / interval - std::round(t / interval)) < 1e-9;
        if (!shown) continue;
        for (size_t r = 0; r < series.rows.size(); ++r) {
            co2[r] = series.rows[r].cumulativeCo2[k];
            brine[r] = series.rows[r].cumulativeBrine[k];
        }
        const Summary c = summarize(co2), b = summarize(brine);
        out << fixed(t, 1, 11) << ' ' << general(c.mean) << ' ' << general(c.p10) << ' ' << general(c.p50) << ' '
            << general(c.p90) << ' ' << general(b.mean) << ' ' << general(b.p10) << ' ' << general(b.p50) << ' '
            << general(b.p90) << '\n';
    }

    std::array<double, libCount> seconds{};
    double busy = 0;
    for (const Workspace& w : spaces) {
        busy += w.busy;
        for (int i = 0; i < libCount; ++i) seconds[i] += w.seconds[i];
    }
    out << "\nwall time " << fixed(wallSeconds, 2) << " s; share of the " << fixed(busy, 2)
        << " s spent on realizations:";
    double inPlugins = 0;
    for (int i = 0; i < libCount; ++i) {
        inPlugins += seconds[i];
        if (seconds[i] > 0)
            out << " " << pluginCatalog[i].name << " " << fixed(busy > 0 ? 100 * seconds[i] / busy : 0, 1) << "%";
    }
    out << ", driver " << fixed(busy > 0 ? 100 * (busy - inPlugins) / busy : 0, 1) << "%\n";
}

}  // namespace

bool parseShard(const std::string& text, int& first, int& count) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    try {
        size_t used = 0;
        const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
        const long f = std::stol(a, &used);
        if (used != a.size()) return false;
        const long c = std::stol(b, &used);
        if (used != b.size() || f < 1 || c < 1 || f > 1000000 || c > 1000000) return false;
        first = static_cast<int>(f);
        count = static_cast<int>(c);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err) {
    const auto wallStart = Clock::now();
    // 1. The scenario, checked completely before any plug-in is loaded.
    Scenario scenario;
    try {
        scenario = options.scenarioFile ? loadScenario(*options.scenarioFile) : builtinScenario();
    } catch (const ScenarioError& e) {
        err << "error: " << e.what() << "\n";
        return exitBadInput;
    }
    if (!options.scenarioFile) scenario.name = "built-in scenario";
    if (options.seed) {
        if (*options.seed > static_cast<std::uint64_t>(rule(P::seed).high)) {
            err << "error: --seed " << *options.seed << " is above " << formatDouble(rule(P::seed).high) << "\n";
            return exitBadInput;
        }
        scenario[P::seed].a = static_cast<double>(*options.seed);
    }
    const int total = scenario.realizations();
    const int first = options.first;
    const int count = options.count > 0 ? options.count : total - first + 1;
    if (first < 1 || count < 1 || first - 1 + count > total) {
        err << "error: --realizations " << first << ":" << count << " asks for realizations beyond the scenario's "
            << total << " (run.realizations)\n";
        return exitBadInput;
    }
    if (options.jobs < 1) {
        err << "error: --jobs must be at least 1\n";
        return exitBadInput;
    }
    const int jobs = std::min(options.jobs, count);

    // 2. The plug-ins, each checked against the layout the driver uses.
    std::unique_ptr<PluginSet> plugins;
    try {
        plugins = std::make_unique<PluginSet>(options.pluginDir);
    } catch (const PluginError& e) {
        err << "error: " << e.what() << "\n";
        return exitFailure;
    }

    // 3. The folders the writers expect.
    const std::filesystem::path results = "Results";
    std::error_code ec;
    for (const char* folder : {"Results", "Results/brine", "Results/input"}) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            err << "error: cannot create " << folder << ": " << ec.message() << "\n";
            return exitFailure;
        }
    }

    // 4. The realizations.
    plugins->initializeAll();
    Progress progress(options.progress, count);
    std::vector<Workspace> spaces(static_cast<size_t>(jobs));
    Runner runner(scenario, *plugins, first, count, progress);
    runner.run(jobs, spaces);
    progress.finish();
    plugins->cleanupAll();
    if (runner.failed()) {
        err << "error: " << runner.error() << "\n";
        return exitFailure;
    }

    // 5. The result tables.
    TimeSeries series;
    const int steps = stepCount(scenario);
    for (int k = 1; k <= steps; ++k) series.times.push_back(stepTime(scenario, k));
    for (Outcome& o : runner.outcomes()) series.rows.push_back(std::move(o.row));
    try {
        writeTimeSeries(series, results / "timeseries.csv");
        writeStatistics(series, results / "statistics.csv");
        writeBrineMap(scenario, first, runner.maps(), results / "brine_map.csv");
        std::ofstream copy(results / "scenario.toml", std::ios::binary | std::ios::trunc);
        copy << formatScenario(scenario);
        if (!copy) throw ResultsError("cannot write " + (results / "scenario.toml").string());
    } catch (const ResultsError& e) {
        err << "error: " << e.what() << "\n";
        return exitFailure;
    }

    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    printSummary(out, scenario, series, runner.outcomes(), jobs, wall, spaces);
    out << "results in " << std::filesystem::absolute(results).string()
        << ": timeseries.csv, statistics.csv, brine_map.csv (realization " << first
        << "), scenario.toml; plug-in reports in brine/ and input/\n";
    return exitSuccess;
}

int mergeCommand(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outputDir,
                 std::ostream& out, std::ostream& err) {
    std::vector<TimeSeries> shards;
    std::vector<std::string> names;
    std::string scenarioText;
    try {
        for (const std::filesystem::path& input : inputs) {
            const std::filesystem::path file =
                std::filesystem::is_directory(input) ? input / "timeseries.csv" : input;
            shards.push_back(readTimeSeries(file));
            names.push_back(file.string());
            // Shards of one study ran the same scenario and seed.
            std::ifstream scenario(file.parent_path() / "scenario.toml", std::ios::binary);
            if (scenario) {
                const std::string text((std::istreambuf_iterator<char>(scenario)), std::istreambuf_iterator<char>());
                if (scenarioText.empty()) {
                    scenarioText = text;
                } else if (text != scenarioText) {
                    throw ResultsError(names.back() + " comes from another scenario or seed than " + names.front() +
                                       " (their scenario.toml differ)");
                }
            }
        }
        const TimeSeries merged = mergeSeries(shards, names);
        std::filesystem::create_directories(outputDir);
        writeTimeSeries(merged, outputDir / "timeseries.csv");
        writeStatistics(merged, outputDir / "statistics.csv");
        if (!scenarioText.empty()) {
            std::ofstream copy(outputDir / "scenario.toml", std::ios::binary | std::ios::trunc);
            copy << scenarioText;
        }
        int gaps = 0;
        for (size_t i = 1; i < merged.rows.size(); ++i)
            gaps += merged.rows[i].realization - merged.rows[i - 1].realization - 1;
        out << "merged " << merged.rows.size() << " realizations (" << merged.rows.front().realization << "-"
            << merged.rows.back().realization << (gaps ? ", " + std::to_string(gaps) + " missing" : std::string())
            << ") from " << shards.size() << " files into " << (outputDir / "timeseries.csv").string() << " and "
            << (outputDir / "statistics.csv").string() << "\n";
    } catch (const std::exception& e) {
        err << "error: " << e.what() << "\n";
        return exitBadInput;
    }
    return exitSuccess;
}

}  // namespace host
