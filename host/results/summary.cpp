#include "host/results/summary.h"

#include "host/study/inert_keys.h"
#include "pluginhost/plugin_catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// The format takes the width before the digits, the reverse of the parameter order. Width 0 means
// no padding: 3.14159 with 2 digits and width 7 gives three spaces and 3.14.
std::string fixed(double v, int digits, int width = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, digits, v);
    return buffer;
}

// Four significant digits, with an exponent for very large or small values: 1234567 prints as
// 1.235e+06. The default width is that of a table column; running text passes 0.
std::string general(double v, int width = 11) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.4g", width, v);
    return buffer;
}

std::string range(double lo, double hi, int digits) {
    return lo == hi ? fixed(lo, digits) : fixed(lo, digits) + " to " + fixed(hi, digits);
}

// The mean of one quantity at the end with its 95 % interval (normal
// approximation, 1.96 standard errors).
void printMeanError(std::ostream& out, const char* name, const Description& d) {
    out << "  " << name << " mean " << general(d.mean, 0);
    // A mean of 50 t with a standard error of 5 t gives 40.2 to 59.8 t and 10.0 % of the mean. A
    // zero mean has no relative error, so that part is dropped.
    if (std::isfinite(d.meanStderr)) {
        out << " t, 95 % interval " << general(d.mean - 1.96 * d.meanStderr, 0) << " to "
            << general(d.mean + 1.96 * d.meanStderr, 0) << " t (standard error " << general(d.meanStderr, 0) << " t";
        const double rse = d.mean != 0 ? d.meanStderr / std::fabs(d.mean) : 0;
        if (d.mean != 0) out << ", " << fixed(100 * rse, 1) << " % of the mean";
        out << ")\n";
    } else {
        out << " t (one realization: no error estimate)\n";
    }
}

}  // namespace

// The standard error falls as 1/sqrt(n), so about n (rse / limit)^2
// realizations bring a relative standard error rse under the limit.
std::vector<std::string> meanErrorWarnings(const StatisticsRow& last, Sampling sampling) {
    std::vector<std::string> warnings;
    const std::size_t n = last.realizations;
    const bool saltelli = sampling == Sampling::saltelli;
    for (const auto& [name, d] : {std::pair<const char*, const Description*>{"CO2", &last.co2}, {"brine", &last.brine}}) {
        if (!std::isfinite(d->meanStderr) || d->mean == 0) continue;
        const double rse = d->meanStderr / std::fabs(d->mean);
        if (rse <= meanErrorLimit) continue;
        const double needed = std::ceil(static_cast<double>(n) * (rse / meanErrorLimit) * (rse / meanErrorLimit));
        const std::string over = saltelli ? " over the " + std::to_string(n) + " A and B rows of the Saltelli design"
                                          : " over " + std::to_string(n) + " realizations";
        // Two independent rows per base point; a base that is a power of two
        // keeps the design balanced.
        double base = 1;
        while (base < needed / 2) base *= 2;
        const std::string more = saltelli ? fixed(needed, 0) + " A and B rows (run.realizations = " +
                                                fixed(base, 0) + ", the power of two that gives them)"
                                          : fixed(needed, 0) + " realizations";
        warnings.push_back(std::string("the mean cumulative ") + name + " leaked at " + formatDouble(last.time) +
                           " years has a relative standard error of " + fixed(100 * rse, 0) + " %" + over +
                           "; about " + more + " would bring it under " + fixed(100 * meanErrorLimit, 0) + " %");
    }
    return warnings;
}

std::string realizationsText(const Scenario& s, const SummaryFacts& f) {
    const std::string range =
        "realizations " + std::to_string(f.firstRealization) + "-" + std::to_string(f.lastRealization);
    // A subset study runs levels until its event is reached: its size is a
    // bound, not a count it is meant to reach.
    if (s.rareEvent.given)
        return range + " (subset simulation, at most " + std::to_string(studySize(s)) + ")";
    if (!f.targetMet) return range + " of " + std::to_string(studySize(s));
    return range + ", stopped at its target after " + std::to_string(f.held) + " (at most " +
           std::to_string(studySize(s)) + ")";
}

namespace {

std::string padded(const std::string& s, std::size_t width) {
    return s + std::string(s.size() < width ? width - s.size() : 1, ' ');
}

// "0.412 [0.301, 0.520]", blank where not defined.
std::string withInterval(double v, double lo, double hi) {
    if (std::isnan(v)) return padded("", 25);
    std::string text = fixed(v, 3, 6);
    if (!std::isnan(lo)) text += " [" + fixed(lo, 3) + ", " + fixed(hi, 3) + "]";
    return padded(text, 25);
}

std::string withInterval(const IndexEstimate& e) { return withInterval(e.value, e.low, e.high); }

// The columns of the drivers' table: the leading measure's first, then the
// others; a Saltelli design adds the indices of log10 CO2 (and the raw total
// where the total does not lead).
std::vector<std::string> driverHeads(const DriverTable& t) {
    const bool sobol = t.base > 0;
    std::vector<std::string> heads;
    if (t.leading == LeadingMeasure::total) heads = {"total", "first order", "delta"};
    else if (t.leading == LeadingMeasure::spearman) heads = {"Spearman", "delta"};
    else heads = {"delta"};
    if (sobol && t.leading != LeadingMeasure::total) heads.insert(heads.end(), {"log10 total", "log10 first order", "raw total"});
    if (sobol && t.leading == LeadingMeasure::total) heads.insert(heads.end(), {"log10 total"});
    if (t.leading != LeadingMeasure::spearman) heads.push_back("Spearman");
    return heads;
}

// One input's estimate under the column `head`.
std::string driverCell(const DriverRow& r, const std::string& head) {
    if (head == "total" || head == "raw total") return withInterval(r.total);
    if (head == "first order") return withInterval(r.first);
    if (head == "delta") return withInterval(r.delta);
    if (head == "log10 total") return withInterval(r.logTotal);
    if (head == "log10 first order") return withInterval(r.logFirst);
    return withInterval(r.spearman.rho, r.spearman.low, r.spearman.high);
}

void printDriverRows(std::ostream& out, const DriverTable& t) {
    const std::vector<std::string> heads = driverHeads(t);
    out << "  " << padded("", 38);
    for (const std::string& h : heads) out << padded(h, 25);
    out << "\n";
    for (const DriverRow& r : t.rows) {
        out << "  " << padded(r.input, 38);
        for (const std::string& h : heads) out << driverCell(r, h);
        out << "\n";
    }
}

// The sums of the first-order and total indices, of CO2 and of log10 CO2.
void printIndexSums(std::ostream& out, const DriverTable& t) {
    double first = 0, total = 0, logFirst = 0, logTotal = 0;
    for (const DriverRow& r : t.rows) {
        first += r.first.value, total += r.total.value;
        logFirst += r.logFirst.value, logTotal += r.logTotal.value;
    }
    out << "  sums: first order " << fixed(first, 2) << ", total " << fixed(total, 2) << "; of log10 CO2 (floor "
        << formatDouble(log10FloorTonnes) << " t) first order " << fixed(logFirst, 2) << ", total "
        << fixed(logTotal, 2) << "\n";
}

// The delta of an input without effect, and the keys whose delta reaches it.
void printNoEffect(std::ostream& out, const DriverTable& t) {
    if (std::isnan(t.noEffect.value)) return;
    out << "  an input without effect shows delta " << fixed(t.noEffect.value, 3) << " [" << fixed(t.noEffect.low, 3)
        << ", " << fixed(t.noEffect.high, 3) << "] at this size";
    if (!t.indistinct.empty()) {
        out << "; not distinguishable from it:";
        for (std::size_t i = 0; i < t.indistinct.size(); ++i) out << (i ? ", " : " ") << t.indistinct[i];
    }
    out << "\n";
}

// What drives the final CO2: the leading measure first, with its reason.
void printDrivers(std::ostream& out, const DriverTable& t) {
    if (t.rows.empty()) return;
    if (t.noneLeaked) {
        out << "\nwhat drives the final CO2: no CO2 leaked in any realization\n";
        return;
    }
    out << "\nwhat drives the final CO2 (" << t.reason << "; 95 % intervals";
    if (std::isfinite(t.rSquared)) out << "; rank R^2 " << fixed(t.rSquared, 2);
    out << "):\n";
    printDriverRows(out, t);
    if (t.base > 0) printIndexSums(out, t);
    printNoEffect(out, t);
    for (const std::string& u : t.unresolved) out << "  " << u << "\n";
}

// What makes each threshold's exceedance likely: the keys whose draws differ
// most between the realizations above and the others.
void printExceedanceDrivers(std::ostream& out, const std::vector<ExceedanceDrivers>& all) {
    for (const ExceedanceDrivers& e : all) {
        const std::string quantity = e.quantity == "co2" ? "CO2" : "brine";
        out << "\nwhat makes " << quantity << " above " << general(e.tonnes, 0) << " t likely (" << e.criterion << ", "
            << e.above << " of " << e.above + e.below << " realizations above; Kolmogorov-Smirnov distance of the "
            << "draws above and below, p-value, median above minus median below):\n";
        if (e.above == 0 || e.below == 0) {
            out << "  " << (e.above == 0 ? "no realization is above it" : "every realization is above it") << "\n";
            continue;
        }
        for (const auto& [name, r] : e.keys)
            out << "  " << padded(name, 38) << fixed(r.distance, 3, 6) << "  p " << padded(general(r.pValue, 0), 10)
                << " median shift " << general(r.medianShift, 0) << "\n";
    }
}

// What drives the final CO2, and the thresholds' final probabilities.
void printAnalysis(std::ostream& out, const AnalysisFacts& a) {
    printDrivers(out, a.co2Drivers);
    if (!a.co2Drivers.rows.empty() && !a.sharedEffect.empty()) out << "  " << a.sharedEffect << "\n";
    if (!a.finalExceedance.empty()) {
        out << "\nexceedance at the end (probability, Wilson 95 % interval):\n";
        for (const AnalysisFacts::Exceeded& e : a.finalExceedance)
            out << "  " << e.quantity << " above " << general(e.threshold, 0) << " t (" << e.criterion
                << "): " << fixed(e.probability, 3) << " [" << fixed(e.low, 3) << ", " << fixed(e.high, 3) << "]\n";
    }
    printExceedanceDrivers(out, a.exceedanceDrivers);
}

// "P10" for 0.1.
std::string percentileHeading(double p) {
    std::string name = percentileName(p);
    name[0] = 'P';
    return name;
}

// What ran: the study, its realizations, steps, seed and parallelism, the
// notes on its inputs and the reservoir's CO2 at the base of the seal.
void printHeading(std::ostream& out, const Scenario& s, const SummaryFacts& f) {
    const int steps = stepCount(s);
    out << "sealhost: " << s.name << ", " << realizationsText(s, f) << ", " << steps << " steps to " << formatDouble(stepTime(s, steps)) << " years, seed "
        << s.seed() << ", " << f.jobs << (f.jobs == 1 ? " job" : " jobs");
    if (f.ranks > 1) out << " on each of " << f.ranks << " ranks";
    out << "\n";
    for (const std::string& note : f.notes) out << note << "\n";
    if (const std::string inert = inertKeysNote(s); !inert.empty()) out << inert << "\n";
    out << "reservoir (base of the seal): CO2 density " << range(f.densityMin, f.densityMax, 1)
        << " kg/m3, CO2 solubility in brine " << range(f.solubilityMin, f.solubilityMax, 3) << " mol/kg\n\n";
}

// The table's title: its percentiles and the realizations they are over.
void printTableTitle(std::ostream& out, const SummaryFacts& f) {
    std::string names;
    for (double p : f.percentiles) {
        if (!names.empty()) names += '/';
        names += percentileHeading(p);
    }
    const std::size_t over = f.rows.empty() ? f.held : f.rows.back().realizations;
    if (over == f.held)
        out << "cumulative leakage across realizations, tonnes (" << names << " over " << f.held << " realizations)\n";
    else
        // A Saltelli design's mixed rows repeat their A row's values: the
        // statistics are over the A and B rows.
        out << "cumulative leakage across realizations, tonnes (" << names << " over the " << over
            << " A and B rows, the independent draws, of the " << f.held << " realizations)\n";
}

// Time, then per quantity its mean and percentiles, right-aligned in 11
// characters at least.
void printTableColumns(std::ostream& out, const SummaryFacts& f) {
    out << "  time (yr)";
    for (const char* q : {"CO2", "brine"}) {
        std::vector<std::string> labels = {std::string(q) + " mean"};
        for (double p : f.percentiles) labels.push_back(std::string(q) + " " + percentileHeading(p));
        for (const std::string& label : labels)
            out << ' ' << std::string(label.size() < 11 ? 11 - label.size() : 0, ' ') << label;
    }
    out << "\n";
}

void printTableRows(std::ostream& out, const SummaryFacts& f) {
    for (const StatisticsRow& row : f.rows) {
        out << fixed(row.time, 1, 11);
        for (const Description* d : {&row.co2, &row.brine}) {
            out << ' ' << general(d->mean);
            for (double v : d->percentile) out << ' ' << general(v);
        }
        out << '\n';
    }
}

// The levels of a subset study are no sample of the study's law, so the
// mean's standard error says nothing of it; its probability carries the
// interval that holds.
void printMonteCarloError(std::ostream& out, const Scenario& s, const SummaryFacts& f) {
    if (f.rows.empty() || s.rareEvent.given) return;
    out << "\nMonte Carlo error at " << formatDouble(f.rows.back().time) << " years:\n";
    printMeanError(out, "CO2", f.rows.back().co2);
    printMeanError(out, "brine", f.rows.back().brine);
}

// Where the time went: the wall time, and each plug-in's share of the time
// spent on realizations (rank 0's under MPI), the rest the driver's.
void printTimes(std::ostream& out, const SummaryFacts& f) {
    const RunTimes& t = f.times;
    out << "\nwall time " << fixed(f.wallSeconds, 2) << " s; share of the " << fixed(t.busy, 2) << " s "
        << (f.ranks > 1 ? "rank 0 spent" : "spent") << " on realizations:";
    double inPlugins = 0;
    for (std::size_t i = 0; i < pluginCatalog.size(); ++i) {
        const double sec = t.seconds[i];
        inPlugins += sec;
        if (sec > 0) out << " " << pluginCatalog[i].name << " " << fixed(t.busy > 0 ? 100 * sec / t.busy : 0, 1) << "%";
    }
    out << ", driver " << fixed(t.busy > 0 ? 100 * (t.busy - inPlugins) / t.busy : 0, 1) << "%\n";
}

}  // namespace

void printSummary(std::ostream& out, const Scenario& s, const SummaryFacts& f) {
    printHeading(out, s, f);
    printTableTitle(out, f);
    printTableColumns(out, f);
    printTableRows(out, f);
    printMonteCarloError(out, s, f);
    printAnalysis(out, f.analysis);
    for (const std::string& w : f.warnings) out << "warning: " << w << "\n";
    printTimes(out, f);
}

}  // namespace host
