#include "host/results/summary.h"

#include "host/study/inert_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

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

std::string range(double lo, double hi, int digits) {
    return lo == hi ? fixed(lo, digits) : fixed(lo, digits) + " to " + fixed(hi, digits);
}

// The mean of one quantity at the end with its 95 % interval (normal
// approximation, 1.96 standard errors).
void printMeanError(std::ostream& out, const char* name, const Description& d) {
    out << "  " << name << " mean " << general(d.mean, 0);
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
    if (!f.targetMet) return range + " of " + std::to_string(studySize(s));
    return range + ", stopped at its target after " + std::to_string(f.held) + " (at most " +
           std::to_string(studySize(s)) + ")";
}

namespace {

// What drives the final CO2, and the thresholds' final probabilities.
void printAnalysis(std::ostream& out, const AnalysisFacts& a) {
    if (!a.co2Ranking.empty()) {
        out << "\nwhat drives the final CO2 (Spearman rank correlation, 95 % interval; rank R^2 "
            << fixed(a.co2RSquared, 2) << "):\n";
        for (const AnalysisFacts::Ranked& r : a.co2Ranking)
            out << "  " << r.input << std::string(r.input.size() < 40 ? 40 - r.input.size() : 1, ' ')
                << fixed(r.spearman, 3, 7) << "  [" << fixed(r.low, 3) << ", " << fixed(r.high, 3) << "]\n";
        if (!a.sharedEffect.empty()) out << "  " << a.sharedEffect << "\n";
    }
    if (a.sobol) {
        out << "\nSobol indices of the final CO2 (first order, total):\n";
        for (std::size_t i = 0; i < a.sobolInputs.size(); ++i)
            out << "  " << a.sobolInputs[i]
                << std::string(a.sobolInputs[i].size() < 40 ? 40 - a.sobolInputs[i].size() : 1, ' ')
                << fixed(a.sobolFirst[i], 3, 7) << ' ' << fixed(a.sobolTotal[i], 3, 7) << "\n";
    }
    if (!a.finalExceedance.empty()) {
        out << "\nexceedance at the end (probability, Wilson 95 % interval):\n";
        for (const AnalysisFacts::Exceeded& e : a.finalExceedance)
            out << "  " << e.quantity << " above " << general(e.threshold, 0) << " t (" << e.criterion
                << "): " << fixed(e.probability, 3) << " [" << fixed(e.low, 3) << ", " << fixed(e.high, 3) << "]\n";
    }
}

}  // namespace

void printSummary(std::ostream& out, const Scenario& s, const SummaryFacts& f) {
    const int steps = stepCount(s);
    out << "sealhost: " << s.name << ", " << realizationsText(s, f) << ", " << steps << " steps to " << formatDouble(stepTime(s, steps)) << " years, seed "
        << s.seed() << ", " << f.jobs << (f.jobs == 1 ? " job" : " jobs");
    if (f.ranks > 1) out << " on each of " << f.ranks << " ranks";
    out << "\n";
    for (const std::string& note : f.notes) out << note << "\n";
    if (const std::string inert = inertKeysNote(s); !inert.empty()) out << inert << "\n";
    out << "reservoir (base of the seal): CO2 density " << range(f.densityMin, f.densityMax, 1)
        << " kg/m3, CO2 solubility in brine " << range(f.solubilityMin, f.solubilityMax, 3) << " mol/kg\n\n";

    std::string names;
    for (double p : f.percentiles) {
        std::string name = percentileName(p);
        name[0] = 'P';
        names += (names.empty() ? "" : "/") + name;
    }
    const std::size_t over = f.rows.empty() ? f.held : f.rows.back().realizations;
    if (over == f.held)
        out << "cumulative leakage across realizations, tonnes (" << names << " over " << f.held << " realizations)\n";
    else
        // A Saltelli design's mixed rows repeat their A row's values: the
        // statistics are over the A and B rows.
        out << "cumulative leakage across realizations, tonnes (" << names << " over the " << over
            << " A and B rows, the independent draws, of the " << f.held << " realizations)\n";
    out << "  time (yr)";
    for (const char* q : {"CO2", "brine"}) {
        std::vector<std::string> labels = {std::string(q) + " mean"};
        for (double p : f.percentiles) {
            std::string name = percentileName(p);
            name[0] = 'P';
            labels.push_back(std::string(q) + " " + name);
        }
        for (const std::string& label : labels)
            out << ' ' << std::string(label.size() < 11 ? 11 - label.size() : 0, ' ') << label;
    }
    out << "\n";
    for (const StatisticsRow& row : f.rows) {
        out << fixed(row.time, 1, 11);
        for (const Description* d : {&row.co2, &row.brine}) {
            out << ' ' << general(d->mean);
            for (double v : d->percentile) out << ' ' << general(v);
        }
        out << '\n';
    }

    if (!f.rows.empty()) {
        out << "\nMonte Carlo error at " << formatDouble(f.rows.back().time) << " years:\n";
        printMeanError(out, "CO2", f.rows.back().co2);
        printMeanError(out, "brine", f.rows.back().brine);
    }
    printAnalysis(out, f.analysis);
    for (const std::string& w : f.warnings) out << "warning: " << w << "\n";

    const RunTimes& t = f.times;
    out << "\nwall time " << fixed(f.wallSeconds, 2) << " s; share of the " << fixed(t.busy, 2) << " s "
        << (f.ranks > 1 ? "rank 0 spent" : "spent") << " on realizations:";
    double inPlugins = 0;
    for (int i = 0; i < libCount; ++i) {
        const double sec = t.seconds[static_cast<std::size_t>(i)];
        inPlugins += sec;
        if (sec > 0) out << " " << pluginCatalog[static_cast<std::size_t>(i)].name << " " << fixed(t.busy > 0 ? 100 * sec / t.busy : 0, 1) << "%";
    }
    out << ", driver " << fixed(t.busy > 0 ? 100 * (t.busy - inPlugins) / t.busy : 0, 1) << "%\n";
}

}  // namespace host
