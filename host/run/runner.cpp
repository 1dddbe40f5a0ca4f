#include "host/run/runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <thread>

#include "host/study/plugin_inputs.h"
#include "host/study/random_streams.h"

#include "host/run/stop_signal.h"
#include "host/util/double_text.h"

namespace host {

namespace {
using Clock = std::chrono::steady_clock;
}

ListSource::ListSource(std::vector<int> numbers, int reporting)
    : numbers_(std::move(numbers)), reporting_(reporting) {
    if (std::find(numbers_.begin(), numbers_.end(), reporting_) == numbers_.end()) reportingTaken_ = true;
}

int ListSource::next(bool reporter) {
    // The reporting realization belongs to the reporting thread, which asks
    // first; every other thread skips it.
    if (reporter && !reportingTaken_.exchange(true)) return reporting_;
    while (true) {
        const std::size_t i = next_++;
        if (i >= numbers_.size()) return 0;
        if (numbers_[i] != reporting_) return numbers_[i];
    }
}

// Arrays of one thread, reused from realization to realization.
struct Runner::Workspace {
    std::vector<double> barrierIn = std::vector<double>(layout::barrierflux::inputs);
    std::vector<double> barrierOut = std::vector<double>(layout::barrierflux::outputs);
    std::vector<double> plumeIn = std::vector<double>(layout::plumefield::inputs);
    std::vector<double> plumeOut = std::vector<double>(layout::plumefield::outputs);
    std::vector<double> crackIn = std::vector<double>(layout::crackgrid::inputs);
    std::vector<double> crackOut = std::vector<double>(layout::crackgrid::outputs);
    std::vector<double> permeability = std::vector<double>(cellCount);
    std::vector<double> porosity = std::vector<double>(cellCount);
    std::vector<double> leakIn = std::vector<double>(layout::leakwriter::inputs);
    std::vector<double> cellCo2 = std::vector<double>(cellCount);
    // Cells whose seal-base pressure left the model's range at some step.
    std::vector<std::uint8_t> aboveStress = std::vector<std::uint8_t>(cellCount);
    std::vector<std::uint8_t> aboveMaxPressure = std::vector<std::uint8_t>(cellCount);
    RealizationRecord record;
    // The realization's running sums over its steps.
    bool keepCells = false;      // its per-cell leakage goes into the record
    std::size_t mapTime = 0;     // the next of the maps' report times
    double cumulativeBrine = 0;  // t
    double cumulativeCo2 = 0;    // t
    RunTimes times;
};

Runner::Runner(const Scenario& scenario, const PluginSet& plugins, const RunnerSettings& settings, WorkSource& source,
               RecordSink& sink, Progress& progress)
    : s_(scenario), plugins_(plugins), settings_(settings), source_(source), sink_(sink), progress_(progress) {
    drawnKeys_ = settings.design ? settings.design->drawn() : StudyDesign(scenario).drawn();
}

void Runner::run(int jobs) {
    std::vector<std::unique_ptr<Workspace>> owned;
    for (int j = 0; j < jobs; ++j) owned.push_back(std::make_unique<Workspace>());
    for (auto& w : owned) spaces_.push_back(w.get());
    std::vector<std::thread> threads;
    for (int j = 1; j < jobs; ++j) threads.emplace_back([this, j] { work(*spaces_[static_cast<std::size_t>(j)], false); });
    work(*spaces_[0], true);
    for (std::thread& t : threads) t.join();
    RunTimes total;
    for (Workspace* w : spaces_) {
        total.busy += w->times.busy;
        for (int i = 0; i < libCount; ++i) total.seconds[static_cast<std::size_t>(i)] += w->times.seconds[static_cast<std::size_t>(i)];
    }
    spaces_.clear();
    times_ = total;
}

RunTimes Runner::times() const { return times_; }

bool Runner::stopping() const { return abort_ || stopSignal() != 0; }

void Runner::work(Workspace& w, bool reporter) {
    bool first = true;
    while (true) {
        // The reporting thread always starts its first realization, even
        // when another thread has failed already, so that a plug-in failing in
        // every realization is reported for the first one whatever the
        // threads do.  A stop signal ends the run at once.
        if (stopSignal() != 0 || (!(reporter && first) && stopping())) return;
        const int number = source_.next(reporter && first);
        first = false;
        if (number == 0) return;
        const auto start = Clock::now();
        progress_.started(number);
        bool kept = false;
        try {
            const bool finished = runRealization(number, w, reporter && number == settings_.reporting);
            if (finished) {
                std::lock_guard lock(sinkMutex_);
                sink_.accept(w.record);
                kept = true;
            }
        } catch (const CalculationError& e) {
            record(e.what(), e.realization());
        } catch (const std::exception& e) {
            record(e.what(), number);
        }
        w.times.busy += std::chrono::duration<double>(Clock::now() - start).count();
        // Only what the sink kept counts as done.
        if (kept) progress_.kept(number);
    }
}

void Runner::record(const std::string& message, int realization) {
    std::lock_guard lock(errorMutex_);
    // Of several failing realizations report the lowest, as one thread would.
    if (!failed_ || realization < errorRealization_) {
        error_ = message;
        errorRealization_ = realization;
    }
    failed_ = true;
    abort_ = true;
}

void Runner::call(Workspace& w, Lib lib, const double* in, double* out, int realization, double time) const {
    const auto start = Clock::now();
    plugins_.calculate(lib, in, out, realization, time);
    w.times.seconds[static_cast<int>(lib)] += std::chrono::duration<double>(Clock::now() - start).count();
}

// crackgrid draws its fractures from two seeds read when it is called: the
// clock's, or those of SEALFLOW_CRACKGRID_SEEDS.  The driver sets them from
// the realization's fracture draw (`bits`, a coordinate of the realization),
// so a fractured realization is the same in every run, shard, thread and rank.  setenv and getenv are not
// safe against each other across threads: the calls are made one at a time,
// and the variable exists before the threads start (fractureSeedsReady), so
// that setting it replaces one value and never moves the environment.
void Runner::callCrackGrid(Workspace& w, int realization, std::uint64_t bits) {
    std::lock_guard lock(crackMutex_);
    const std::string seeds = std::to_string(static_cast<std::uint32_t>(bits >> 32)) + "," +
                              std::to_string(static_cast<std::uint32_t>(bits));
    ::setenv(fractureSeedVariable, seeds.c_str(), 1);
    call(w, Lib::crackgrid, w.crackIn.data(), w.crackOut.data(), realization, 0.0);
}

FractureSeeds::FractureSeeds() {
    if (const char* v = std::getenv(fractureSeedVariable)) previous_ = v;
    ::setenv(fractureSeedVariable, "0,0", 1);
}

FractureSeeds::~FractureSeeds() {
    if (previous_) ::setenv(fractureSeedVariable, previous_->c_str(), 1);
    else ::unsetenv(fractureSeedVariable);
}

namespace {

// A bitmap of the cells, a bit per cell in cell order, low bit first.
constexpr std::size_t leakBitmapBytes = (cellCount + 7) / 8;

// Sets the bit of each cell that leaked CO2.
void markLeaks(const std::vector<double>& cellCo2, std::uint8_t* bits) {
    for (int c = 0; c < cellCount; ++c)
        if (cellCo2[c] > 0) bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
}

[[noreturn]] void failNonFinite(const double* brine, const double* co2, int number, double time) {
    int cell = 0;
    while (cell < cellCount - 1 && std::isfinite(brine[cell]) && std::isfinite(co2[cell])) ++cell;
    throw CalculationError("plug-in barrierflux returned a non-finite flow (brine " + formatDouble(brine[cell]) +
                               ", CO2 " + formatDouble(co2[cell]) + " t/yr) in cell " + std::to_string(cell) +
                               " in realization " + std::to_string(number) + " at time " + formatDouble(time) +
                               " years: the inputs left the range of its property tables",
                           number);
}

}  // namespace

// Computes realization `number` into w.record; false when it was cut short
// by a stop or another realization's failure.
bool Runner::runRealization(int number, Workspace& w, bool report) {
    const Realization r =
        settings_.design ? sampleRealization(s_, *settings_.design, number, settings_.maps) : sampleRealization(s_, number);
    w.record.realization = number;
    w.record.warnings = 0;
    recordReservoirState(r, w);
    sealPermeability(r, w);
    const ReservoirStates* states = statesOf(r);
    fillFixedInputs(r, w, states);
    if (report) writeInputReports(r, w, w.porosity, number);
    startSteps(w, number < settings_.cellRealizationsEnd);
    const int steps = stepCount(s_);
    double previous = 0;
    for (int k = 1; k <= steps; ++k) {
        if (stopping()) return false;
        const double time = stepTime(s_, k);
        const double dt = time - previous;
        previous = time;
        fillBaseOfSeal(r, w, states, time);
        markOutOfRange(r, w);
        call(w, Lib::barrierflux, w.barrierIn.data(), w.barrierOut.data(), number, time);
        addStep(w, k, time, dt);
        if (report) writeLeakReport(r, w, k, time, dt);
    }
    finishCells(w);
    recordInputs(r, w);
    return true;
}

// The CO2 solubility and density at the reservoir's state, for the summary.
void Runner::recordReservoirState(const Realization& r, Workspace& w) const {
    namespace D = layout::dissolvtab;
    double state[D::inputs];
    state[D::pressure] = r.reservoirPressure();
    state[D::temperature] = r.reservoirTemperature();
    state[D::molality] = r.salinityMolality();
    call(w, Lib::dissolvtab, state, &w.record.co2Solubility, r.number, 0.0);
    call(w, Lib::rhotab, state, &w.record.co2Density, r.number, 0.0);
}

// The seal's permeability and porosity per cell: the matrix's, plus the
// fractures' when the realization has them; flags values beyond rock.
void Runner::sealPermeability(const Realization& r, Workspace& w) {
    std::copy(r.matrixPermeability.begin(), r.matrixPermeability.end(), w.permeability.begin());
    if (r.porosity.empty())
        std::fill(w.porosity.begin(), w.porosity.end(), r[P::porosity]);
    else
        std::copy(r.porosity.begin(), r.porosity.end(), w.porosity.begin());
    if (r.fractured()) {
        fillCrackGridInputs(r, s_, w.crackIn.data());
        callCrackGrid(w, r.number, r.fractureDraw);
        for (int c = 0; c < cellCount; ++c) {
            w.permeability[c] += w.crackOut[layout::crackgrid::fracturePermeability + c];
            w.porosity[c] += w.crackOut[layout::crackgrid::fracturePorosity + c];
        }
    }
    RealizationRecord& out = w.record;
    out.highestPermeability = *std::max_element(w.permeability.begin(), w.permeability.end());
    if (out.highestPermeability > highestRockPermeability) out.warnings |= permeabilityAboveRockRange;
    if (*std::max_element(w.porosity.begin(), w.porosity.end()) > 1) out.warnings |= porosityAboveOne;
}

// The reservoir simulation's states the realization takes; null when the
// field below the seal is analytic.
const ReservoirStates* Runner::statesOf(const Realization& r) const {
    if (!settings_.states || settings_.states->empty()) return nullptr;
    return &(*settings_.states)[static_cast<std::size_t>(r.statesFile)];
}

// barrierflux's inputs that hold over the realization and, without states,
// plumefield's.  States switch off the seal cells of their columns without
// reservoir.
void Runner::fillFixedInputs(const Realization& r, Workspace& w, const ReservoirStates* states) const {
    fillBarrierFluxInputs(r, s_, w.permeability.data(), w.barrierIn.data());
    if (!states) {
        fillPlumeFieldInputs(r, s_, 0.0, w.plumeIn.data());
        return;
    }
    double* activity = w.barrierIn.data() + layout::barrierflux::cellActivity;
    std::copy(states->activity().begin(), states->activity().end(), activity);
    if (r.active)
        for (int c = 0; c < cellCount; ++c)
            if (!r.isActive(c)) activity[c] = 0.0;
}

// Empties the record's series and the per-cell sums for a new realization.
// The CO2 per cell is summed for every realization (the leak bitmap), the
// brine only for those the cell maps keep; a placed study's maps take both
// at each report time.
void Runner::startSteps(Workspace& w, bool keepCells) const {
    RealizationRecord& out = w.record;
    const std::size_t steps = static_cast<std::size_t>(stepCount(s_));
    for (auto* v : {&out.brineFlow, &out.co2Flow, &out.cumulativeBrine, &out.cumulativeCo2}) v->assign(steps, 0.0);
    out.cellBrine.assign(keepCells ? cellCount : 0, 0.0);
    std::fill(w.cellCo2.begin(), w.cellCo2.end(), 0.0);
    const std::size_t mapTimes = settings_.mapSteps.size();
    out.mapLeaks.assign(mapTimes * leakBitmapBytes, 0);
    out.mapBrine.assign(keepCells ? mapTimes * cellCount : 0, 0.0f);
    out.mapCo2.assign(keepCells ? mapTimes * cellCount : 0, 0.0f);
    std::fill(w.aboveStress.begin(), w.aboveStress.end(), std::uint8_t{0});
    std::fill(w.aboveMaxPressure.begin(), w.aboveMaxPressure.end(), std::uint8_t{0});
    w.keepCells = keepCells;
    w.mapTime = 0;
    w.cumulativeBrine = 0;
    w.cumulativeCo2 = 0;
}

// The pressure and CO2 saturation at the base of the seal at `time`: from
// the states, the injection's analytic field, or plumefield.
void Runner::fillBaseOfSeal(const Realization& r, Workspace& w, const ReservoirStates* states, double time) const {
    double* pressure = w.barrierIn.data() + layout::barrierflux::basePressure;
    double* saturation = w.barrierIn.data() + layout::barrierflux::baseCo2Saturation;
    if (states) {
        states->at(time, pressure, saturation);
    } else if (r.injection && s_.analyticInjection()) {
        fillAnalyticField(r, time, pressure, saturation);
        addBaseDepthHeads(r, pressure);
    } else {
        setPlumeFieldTime(time, w.plumeIn.data());
        call(w, Lib::plumefield, w.plumeIn.data(), w.plumeOut.data(), r.number, time);
        std::copy_n(w.plumeOut.data() + layout::plumefield::plumePressure, cellCount, pressure);
        addBaseDepthHeads(r, pressure);
        std::copy_n(w.plumeOut.data() + layout::plumefield::plumeSaturation, cellCount, saturation);
    }
}

// Step k's flows into the series, and the tonnes each cell leaked in it
// into the cells' sums and, at a report time, the maps.
void Runner::addStep(Workspace& w, int k, double time, double dt) const {
    RealizationRecord& out = w.record;
    const double* brine = w.barrierOut.data() + layout::barrierflux::brineFlow;
    const double* co2 = w.barrierOut.data() + layout::barrierflux::co2Flow;
    double brineTotal = 0, co2Total = 0;
    for (int c = 0; c < cellCount; ++c) {
        brineTotal += brine[c];
        co2Total += co2[c];
    }
    if (!std::isfinite(brineTotal) || !std::isfinite(co2Total)) failNonFinite(brine, co2, out.realization, time);
    w.cumulativeBrine += brineTotal * dt;
    w.cumulativeCo2 += co2Total * dt;
    out.brineFlow[k - 1] = brineTotal;
    out.co2Flow[k - 1] = co2Total;
    out.cumulativeBrine[k - 1] = w.cumulativeBrine;
    out.cumulativeCo2[k - 1] = w.cumulativeCo2;
    for (int c = 0; c < cellCount; ++c) w.cellCo2[c] += co2[c] * dt;
    if (w.keepCells)
        for (int c = 0; c < cellCount; ++c) out.cellBrine[c] += brine[c] * dt;
    if (w.mapTime < settings_.mapSteps.size() && settings_.mapSteps[w.mapTime] == k - 1) addMapTime(w);
}

// The leaks and, of a realization that keeps its cells, the cumulative
// tonnes per cell at the map's next report time.
void Runner::addMapTime(Workspace& w) const {
    RealizationRecord& out = w.record;
    const std::size_t t = w.mapTime++;
    markLeaks(w.cellCo2, out.mapLeaks.data() + t * leakBitmapBytes);
    if (!w.keepCells) return;
    for (int c = 0; c < cellCount; ++c) {
        out.mapBrine[t * cellCount + c] = static_cast<float>(out.cellBrine[c]);
        out.mapCo2[t * cellCount + c] = static_cast<float>(w.cellCo2[c]);
    }
}

// The cells' CO2 kept with the record when it keeps its cells, and the
// bitmap of the cells that leaked any.
void Runner::finishCells(Workspace& w) const {
    RealizationRecord& out = w.record;
    if (w.keepCells)
        out.cellCo2.assign(w.cellCo2.begin(), w.cellCo2.end());
    else
        out.cellCo2.clear();
    out.co2Leaks.assign(leakBitmapBytes, 0);
    markLeaks(w.cellCo2, out.co2Leaks.data());
}

// The brine report of step k: the tonnes each cell leaked in the step.
void Runner::writeLeakReport(const Realization& r, Workspace& w, int k, double time, double dt) {
    const double* brine = w.barrierOut.data() + layout::barrierflux::brineFlow;
    double* leaked = w.leakIn.data() + layout::leakwriter::brineLeakage;
    for (int c = 0; c < cellCount; ++c) leaked[c] = brine[c] * dt;
    fillLeakWriterClock(r, s_, k, w.leakIn.data());
    double ignored = 0;
    call(w, Lib::leakwriter, w.leakIn.data(), &ignored, r.number, time);
}

// Marks the active cells whose pressure at the base of the seal (MPa, as
// barrierflux receives it) is above the minimum horizontal stress or above
// two_phase.max_pressure.
void Runner::markOutOfRange(const Realization& r, Workspace& w) const {
    const double* base = w.barrierIn.data() + layout::barrierflux::basePressure;
    const double* active = w.barrierIn.data() + layout::barrierflux::cellActivity;
    const double stress = r[P::minHorizontalStress], highest = r[P::maxPressure];
    for (int c = 0; c < cellCount; ++c) {
        if (!(active[c] > 0.01)) continue;
        if (base[c] > stress) w.aboveStress[c] = 1;
        if (base[c] > highest) w.aboveMaxPressure[c] = 1;
    }
}

// What the realization was made of, in the columns of sampleColumns(): its
// drawn values, then its field summaries.
void Runner::recordInputs(const Realization& r, Workspace& w) const {
    std::vector<double>& in = w.record.inputs;
    in.clear();
    for (P p : drawnKeys_) in.push_back(r.value[static_cast<int>(p)]);
    // Over the active cells (all of them unless maps have no data).
    double thickness = 0, log10k = 0;
    int active = 0;
    for (int c = 0; c < cellCount; ++c) {
        if (!r.isActive(c)) continue;
        thickness += r.thickness[c];
        log10k += std::log10(w.permeability[c]);
        ++active;
    }
    in.push_back(thickness / active);
    in.push_back(log10k / active);
    if (mayBeFractured(s_)) {
        // A realization that chose no fractures has none.
        double count = 0;
        if (r.fractured())
            for (int c = 0; c < cellCount; ++c) count += w.crackOut[layout::crackgrid::fractureCount + c];
        const double area = s_.fixedValue(P::cellSize) * s_.fixedValue(P::cellSize) * cellCount;
        in.push_back(count / area);
    }
    const auto count = [](const std::vector<std::uint8_t>& cells) {
        return static_cast<double>(std::count(cells.begin(), cells.end(), std::uint8_t{1}));
    };
    const double aboveStress = count(w.aboveStress), aboveMaxPressure = count(w.aboveMaxPressure);
    in.push_back(aboveStress);
    in.push_back(aboveMaxPressure);
    if (aboveStress > 0) w.record.warnings |= basePressureAboveMinStress;
    if (aboveMaxPressure > 0) w.record.warnings |= basePressureAboveMaxPressure;
    if (s_.statesFiles.size() > 1) in.push_back(r.statesFile);
    if (r.injection) {
        const ShapeFit& f = r.injectionFit;
        for (double v : {f.pressureBuildup, f.pressureDecayLength, f.pressureDecayTime, f.plumeInitialRadius,
                         f.plumeGrowthRate, f.plumeSaturation, f.pressureResidual, f.radiusResidual})
            in.push_back(v);
    }
}

// The site, permeability-porosity and thickness reports, with the values
// that go into barrierflux and crackgrid.
void Runner::writeInputReports(const Realization& r, Workspace& w, const std::vector<double>& porosity, int number) {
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

}  // namespace host
