#include "host/results/study_analysis.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>

#include "host/numerics/exceedance.h"
#include "host/numerics/mix.h"
#include "host/numerics/sensitivity.h"
#include "host/results/series_tables.h"
#include "host/store/file_error.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"
#include "host/util/double_text.h"

namespace host {

namespace {

// A number of the tables: empty where it is not defined (NaN).
std::string cell(double v) { return std::isnan(v) ? std::string() : formatDouble(v); }

// The realizations held, their inputs, and their cumulative CO2 and brine
// at each report time.
struct Held {
    // Realization numbers count from 1 and may have gaps, so a position in these vectors is not a
    // number: in a folder holding 5, 6 and 9, position 2 is realization 9.
    std::vector<int> numbers;
    std::vector<std::vector<double>> inputs;       // per realization
    std::vector<std::vector<double>> co2, brine;   // per report time, per realization
};

// `steps` sizes the read buffers, and each entry of `reportSteps` must lie in 0 to steps - 1,
// since it indexes them unchecked.
Held readHeld(const Journal& journal, const std::vector<int>& reportSteps, int steps) {
    Held h;
    h.numbers = heldRealizations(journal);
    h.co2.assign(reportSteps.size(), std::vector<double>(h.numbers.size()));
    // Copied for its shape only: the loop below assigns by index and needs both tables at full
    // size.
    h.brine = h.co2;
    std::vector<double> co2(static_cast<std::size_t>(steps)), brine(co2.size());
    for (std::size_t i = 0; i < h.numbers.size(); ++i) {
        std::vector<double> inputs;
        journal.readInputs(h.numbers[i], inputs);
        h.inputs.push_back(std::move(inputs));
        // The whole series is read into buffers reused for each realization, and only the report
        // steps are kept. Brine comes before CO2 in the arguments; both are plain double pointers,
        // so a swap would compile and exchange the two results.
        journal.readCumulative(h.numbers[i], 0, steps, brine.data(), co2.data());
        for (std::size_t t = 0; t < reportSteps.size(); ++t) {
            h.co2[t][i] = co2[static_cast<std::size_t>(reportSteps[t])];
            h.brine[t][i] = brine[static_cast<std::size_t>(reportSteps[t])];
        }
    }
    return h;
}

// The sensitivity rows of one output at one time.
void rankRows(OutputFile& out, const char* output, double time, const std::vector<std::string>& names,
              const RankSensitivity& r) {
    const std::string lead = std::string(output) + "," + formatDouble(time) + ",";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const InputSensitivity& s = r.inputs[i];
        out << lead << names[i] << ",spearman," << cell(s.spearman.rho) << "," << cell(s.spearman.low) << ","
            << cell(s.spearman.high) << "\n";
        // Only Spearman carries an interval; the two closing commas leave low and high empty, so
        // the row still has the header's seven columns.
        out << lead << names[i] << ",srrc," << cell(s.srrc) << ",,\n";
        out << lead << names[i] << ",prcc," << cell(s.prcc) << ",,\n";
    }
    // R^2 belongs to the regression as a whole, so the input column stays empty: `lead` already
    // ends in a comma and the next one follows at once.
    out << lead << ",r_squared," << cell(r.rSquared) << ",,\n";
}

// `s` must hold a first-order and a total entry for each name in `factors`, in the same order,
// because the names alone drive the loop.
void sobolRows(OutputFile& out, const char* output, double time, const std::vector<std::string>& factors,
               const SobolIndices& s) {
    const std::string lead = std::string(output) + "," + formatDouble(time) + ",";
    for (std::size_t i = 0; i < factors.size(); ++i) {
        out << lead << factors[i] << ",first_order," << cell(s.first[i].value) << "," << cell(s.first[i].low) << ","
            << cell(s.first[i].high) << "\n";
        out << lead << factors[i] << ",total," << cell(s.total[i].value) << "," << cell(s.total[i].low) << ","
            << cell(s.total[i].high) << "\n";
    }
}

}  // namespace

// A named key's value by its name, a number as itself.
std::string sampleText(const SampleColumn& column, double v) {
    const double i = v - column.firstName;
    if (i >= 0 && i < static_cast<double>(column.names.size()) && i == std::floor(i))
        return column.names[static_cast<std::size_t>(i)];
    return formatDouble(v);
}

// Correlated keys carry each other's effect in their rank measures: a key
// correlated with a strong driver ranks high though it may do nothing.
std::string sharedEffectNote(const Scenario& s) {
    if (s.correlations.empty()) return {};
    std::string pairs;
    for (const RankCorrelation& c : s.correlations)
        pairs += (pairs.empty() ? "" : "; ") + dottedKey(c.first) + " and " + dottedKey(c.second) + " (" +
                 formatDouble(c.rank) + ")";
    return "correlated keys share their effect: " + pairs +
           ". Each one's rank correlation with the CO2 includes what its partners do; read them together";
}

std::vector<int> independentRealizations(const Journal& journal, const StudyDesign& design) {
    std::vector<int> numbers;
    for (int n : heldRealizations(journal))
        if (design.independentDraw(n)) numbers.push_back(n);
    return numbers;
}

void writeSamples(const Journal& journal, const std::vector<SampleColumn>& columns,
                  const std::vector<std::string>& statesNames, const std::filesystem::path& file,
                  const RealizationColumns& extra) {
    OutputFile out(file);
    out << "realization";
    for (const SampleColumn& c : columns) out << "," << c.name;
    const bool ensemble = !columns.empty() && columns.back().name == "states_index";
    if (ensemble) out << ",states_file";
    out << extra.header << "\n";
    std::vector<double> inputs;
    for (int n : heldRealizations(journal)) {
        journal.readInputs(n, inputs);
        if (inputs.size() != columns.size())
            throw FileError("realization " + std::to_string(n) + " holds " + std::to_string(inputs.size()) +
                            " inputs, the study " + std::to_string(columns.size()));
        out << n;
        for (std::size_t j = 0; j < inputs.size(); ++j) out << "," << sampleText(columns[j], inputs[j]);
        if (ensemble) {
            const auto index = static_cast<std::size_t>(inputs.back());
            out << "," << (index < statesNames.size() ? statesNames[index] : std::string());
        }
        out << extra.of(n) << "\n";
    }
    out.close();
}

SampleRows readSamples(const std::filesystem::path& file, std::size_t inputCount) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FileError(file.string() + ": cannot be read");
    SampleRows rows;
    std::string line;
    std::getline(in, line);
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ',');) rows.header.push_back(name);
    if (rows.header.empty() || rows.header.front() != "realization")
        throw FileError(file.string() + ": not a samples table of sealhost");
    // Columns of keys that take a name hold names.
    std::vector<ValueNames> named;
    for (const std::string& name : rows.header) {
        const std::optional<P> key = keyNamed(name);
        named.push_back(key ? valueNames(*key) : ValueNames{});
    }
    for (int number = 2; std::getline(in, line); ++number) {
        std::stringstream fields(line);
        std::string field;
        std::vector<double> values;
        int realization = 0;
        bool first = true;
        while ((first || values.size() < inputCount) && std::getline(fields, field, ',')) {
            double v = 0;
            const std::size_t column = values.size() + (first ? 0 : 1);
            const std::vector<std::string_view>& names = column < named.size() ? named[column].names : named.front().names;
            const auto name = std::find(names.begin(), names.end(), field);
            const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
            if (name != names.end()) {
                v = named[column].first + static_cast<double>(name - names.begin());
            } else if (ec != std::errc() || end != field.data() + field.size())
                throw FileError(file.string() + ":" + std::to_string(number) + ": \"" + field + "\" is not a number");
            if (first) realization = static_cast<int>(v);
            else values.push_back(v);
            first = false;
        }
        if (values.size() != inputCount)
            throw FileError(file.string() + ":" + std::to_string(number) + ": " + std::to_string(values.size()) +
                            " inputs, not " + std::to_string(inputCount));
        // After the inputs, the columns the header names beside them (the
        // states file, a subset study's level and chain) and no more.
        std::size_t fieldCount = 1 + inputCount;
        while (std::getline(fields, field, ',')) ++fieldCount;
        if (fieldCount > rows.header.size())
            throw FileError(file.string() + ":" + std::to_string(number) + ": " + std::to_string(fieldCount) +
                            " fields, more than the header's " + std::to_string(rows.header.size()));
        rows.realizations.push_back(realization);
        rows.inputs.push_back(std::move(values));
    }
    return rows;
}

namespace {

// A threshold of [thresholds]: its quantity, name and mass.
struct Criterion {
    const char* quantity;
    std::string name;
    double tonnes;
    // The output name of its regional sensitivity in sensitivity.csv.
    std::string output() const { return name.find(' ') == std::string::npos ? name + " " + formatDouble(tonnes) : name; }
};

std::vector<Criterion> criteriaOf(const Thresholds& th) {
    std::vector<Criterion> criteria;
    for (double t : th.co2Tonnes) criteria.push_back({"co2", "co2_tonnes", t});
    for (double f : th.co2Fractions) criteria.push_back({"co2", "co2_fraction " + formatDouble(f), f * th.injectedCo2Tonnes});
    for (double t : th.brineTonnes) criteria.push_back({"brine", "brine_tonnes", t});
    return criteria;
}

void deltaRows(OutputFile& out, const char* output, double time, const std::vector<std::string>& names,
               const std::vector<IndexEstimate>& d) {
    const std::string lead = std::string(output) + "," + formatDouble(time) + ",";
    for (std::size_t i = 0; i < names.size(); ++i)
        out << lead << names[i] << ",delta," << cell(d[i].value) << "," << cell(d[i].low) << "," << cell(d[i].high)
            << "\n";
}

void regionalRows(OutputFile& out, const std::string& output, double time, const std::vector<std::string>& names,
                  const std::vector<RegionalSensitivity>& r) {
    const std::string lead = output + "," + formatDouble(time) + ",";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out << lead << names[i] << ",ks_distance," << cell(r[i].distance) << ",,\n";
        out << lead << names[i] << ",ks_p_value," << cell(r[i].pValue) << ",,\n";
        out << lead << names[i] << ",median_shift," << cell(r[i].medianShift) << ",,\n";
    }
}

// The study's independent draws: every realization but the mixed rows of a
// Saltelli design (which repeat the values of A and B).
struct Independent {
    std::vector<std::size_t> rows;                // into the held realizations
    std::vector<std::vector<double>> inputs;      // per drawn key, per row
    // The drawn keys and, last, a reference input without effect (a seeded
    // permutation of the rows): its delta is the level the estimate shows
    // for a key that does not act, at this study's size.
    std::vector<std::vector<double>> withReference;
    std::vector<double> of(const std::vector<double>& all) const {
        std::vector<double> v;
        for (std::size_t i : rows) v.push_back(all[i]);
        return v;
    }
};

Independent independentDraws(const Held& h, const StudyDesign& design, std::uint64_t seed) {
    Independent d;
    for (std::size_t i = 0; i < h.numbers.size(); ++i)
        if (design.independentDraw(h.numbers[i])) d.rows.push_back(i);
    d.inputs.assign(design.drawn().size(), std::vector<double>(d.rows.size()));
    for (std::size_t i = 0; i < d.rows.size(); ++i)
        for (std::size_t j = 0; j < design.drawn().size(); ++j) d.inputs[j][i] = h.inputs[d.rows[i]][j];
    d.withReference = d.inputs;
    std::vector<double> reference(d.rows.size());
    std::iota(reference.begin(), reference.end(), 0.0);
    std::uint64_t state = seed;
    for (std::size_t i = reference.size(); i > 1; --i) {
        state += 0x9e3779b97f4a7c15ULL;
        std::swap(reference[i - 1], reference[static_cast<std::size_t>(((mix(state) >> 32) * i) >> 32)]);
    }
    d.withReference.push_back(std::move(reference));
    return d;
}

// The warning about a rank regression that cannot be read.
std::optional<std::string> rankFitWarning(const RankSensitivity& r, std::size_t n, std::size_t keys,
                                          const StudyDesign& design) {
    if (!r.weakFit()) return std::nullopt;
    if (n < keys + 2 || std::isnan(r.rSquared))
        return "the rank regression of the final CO2 on " + std::to_string(keys) + " drawn keys needs more than " +
               std::to_string(keys + 1) + " realizations of independent draws whose keys' ranks are not collinear; " +
               std::to_string(n) + " are too few for it (R^2 not computable): run more realizations";
    std::string w = "the rank regression of the final CO2 on the drawn keys explains R^2 = " +
                    formatDouble(std::round(r.rSquared * 1000) / 1000) +
                    " of its ranks' variance, under 0.7: the response is not monotone or the keys interact, so the "
                    "rank measures mislead";
    if (design.saltelli()) return w + "; read delta and the Sobol indices instead";
    return w + "; read delta, or run a variance-based design (run.sampling = \"saltelli\")";
}

// The study as its analysis sees it: the held realizations at the report
// times, their independent draws, the drawn keys' names (a mapped key's
// scale), the Sobol factors (the keys and the fields) and the delta inputs
// (the keys and the reference without effect), and whether the folder holds
// the whole Saltelli design, in run order, that the variance-based indices
// need.
struct AnalysisStudy {
    const Scenario& scenario;
    const StudyDesign& design;
    const Held& held;
    const Independent& ind;
    std::vector<double> times;  // years of the report times
    std::vector<Criterion> criteria;
    std::vector<std::string> names, factors, withReference;
    bool whole = false;

    std::size_t last() const { return times.size() - 1; }
};

AnalysisStudy analysisStudy(const Scenario& scenario, const StudyDesign& design, const Held& h,
                            const Independent& ind, const std::vector<int>& reportSteps,
                            const std::vector<double>& stepTimes) {
    AnalysisStudy a{scenario, design, h, ind, {}, criteriaOf(scenario.thresholds), {}, {}, {}, false};
    for (int step : reportSteps) a.times.push_back(stepTimes[static_cast<std::size_t>(step)]);
    for (P p : design.drawn()) a.names.push_back(dottedKey(p) + (scenario.mapped(p) ? ".scale" : ""));
    a.factors = a.withReference = a.names;
    a.factors.push_back("fields");
    a.withReference.push_back(noEffectReference);
    const std::size_t n = h.numbers.size();
    a.whole = design.saltelli() && n == static_cast<std::size_t>(design.size()) && h.numbers.front() == 1 &&
              h.numbers.back() == design.size();
    return a;
}

// The measures of one report time the summary reads at the last: the
// final CO2 and brine of the independent draws, the rank measures and
// deltas of the CO2, and of the whole Saltelli design the Sobol indices of
// the CO2 and of its log.
struct TimeMeasures {
    std::vector<double> co2, brine;
    RankSensitivity rc;
    std::vector<IndexEstimate> dc;
    SobolIndices sc, lc;
};

// Rank, delta and (of the whole design) Sobol rows of report time `t`.
TimeMeasures writeMeasures(OutputFile& out, const AnalysisStudy& a, const RankAnalysis& ranks, std::size_t t) {
    const Held& h = a.held;
    const std::uint64_t seed = a.scenario.seed();
    const double time = a.times[t];
    TimeMeasures m;
    m.co2 = a.ind.of(h.co2[t]);
    m.brine = a.ind.of(h.brine[t]);
    m.rc = ranks.of(m.co2);
    rankRows(out, "co2", time, a.names, m.rc);
    rankRows(out, "brine", time, a.names, ranks.of(m.brine));
    m.dc = borgonovoDeltas(a.ind.withReference, m.co2, 500, seed);
    deltaRows(out, "co2", time, a.withReference, m.dc);
    deltaRows(out, "brine", time, a.withReference, borgonovoDeltas(a.ind.withReference, m.brine, 500, seed));
    if (!a.whole) return m;
    const int factors = a.design.factors();
    m.sc = sobolIndices(h.co2[t], factors, 500, seed);
    m.lc = sobolIndices(log10Floored(h.co2[t]), factors, 500, seed);
    sobolRows(out, "co2", time, a.factors, m.sc);
    sobolRows(out, "brine", time, a.factors, sobolIndices(h.brine[t], factors, 500, seed));
    sobolRows(out, "log10_co2", time, a.factors, m.lc);
    sobolRows(out, "log10_brine", time, a.factors, sobolIndices(log10Floored(h.brine[t]), factors, 500, seed));
    return m;
}

// The keys that tell the realizations above criterion `c` from those below
// it, the most telling first.
ExceedanceDrivers exceedanceDriversOf(const Criterion& c, const std::vector<std::string>& names,
                                      const std::vector<RegionalSensitivity>& r) {
    ExceedanceDrivers e{c.quantity, c.name, c.tonnes, 0, 0, {}};
    for (std::size_t j = 0; j < names.size(); ++j) e.keys.emplace_back(names[j], r[j]);
    if (!r.empty()) e.above = r.front().above, e.below = r.front().below;
    std::stable_sort(e.keys.begin(), e.keys.end(), [](const auto& a, const auto& b) {
        return (std::isnan(a.second.distance) ? -1 : a.second.distance) >
               (std::isnan(b.second.distance) ? -1 : b.second.distance);
    });
    return e;
}

// Regional sensitivity rows of each criterion at report time `t`; at the
// last time, each criterion's drivers into `facts`.
void writeRegional(OutputFile& out, const AnalysisStudy& a, const TimeMeasures& m, std::size_t t,
                   AnalysisFacts& facts) {
    for (const Criterion& c : a.criteria) {
        const std::vector<double>& q = std::string(c.quantity) == "co2" ? m.co2 : m.brine;
        std::vector<bool> above(q.size());
        for (std::size_t i = 0; i < q.size(); ++i) above[i] = q[i] > c.tonnes;
        std::vector<RegionalSensitivity> r;
        for (const auto& x : a.ind.inputs) r.push_back(regionalSensitivity(x, above));
        regionalRows(out, c.output(), a.times[t], a.names, r);
        if (t == a.last()) facts.exceedanceDrivers.push_back(exceedanceDriversOf(c, a.names, r));
    }
}

// The table of the final CO2's drivers: per factor its Spearman rank
// correlation, delta and Sobol indices (the fields only with the latter).
DriverTable co2DriverTable(const AnalysisStudy& a, const TimeMeasures& m) {
    const std::vector<double>& all = a.held.co2[a.last()];
    DriverTable table;
    table.rSquared = m.rc.rSquared;
    table.independent = m.co2.size();
    table.base = a.whole ? static_cast<std::size_t>(a.scenario.realizations()) : 0;
    table.topShare = topPercentVarianceShare(a.whole ? all : m.co2);
    table.noEffect = m.dc.back();
    table.noneLeaked = std::all_of(all.begin(), all.end(), [](double v) { return v == 0; });
    for (std::size_t j = 0; j < a.factors.size(); ++j) {
        DriverRow row;
        row.input = a.factors[j];
        const bool key = j < a.names.size();
        row.spearman = key ? m.rc.inputs[j].spearman : Correlation{NAN, NAN, NAN};
        row.delta = key ? m.dc[j] : IndexEstimate{NAN, NAN, NAN};
        if (a.whole) {
            row.first = m.sc.first[j], row.total = m.sc.total[j];
            row.logFirst = m.lc.first[j], row.logTotal = m.lc.total[j];
        } else if (!key) {
            continue;
        } else {
            row.first = row.total = row.logFirst = row.logTotal = IndexEstimate{NAN, NAN, NAN};
        }
        table.rows.push_back(row);
    }
    rankDrivers(table, "CO2");
    return table;
}

// The drawn keys by the strength of their rank correlation with the final
// CO2, strongest first.
std::vector<AnalysisFacts::Ranked> co2RankingOf(const std::vector<std::string>& names, const RankSensitivity& rc) {
    std::vector<AnalysisFacts::Ranked> ranking;
    for (std::size_t j = 0; j < names.size(); ++j)
        ranking.push_back({names[j], rc.inputs[j].spearman.rho, rc.inputs[j].spearman.low, rc.inputs[j].spearman.high});
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const auto& a, const auto& b) { return std::fabs(a.spearman) > std::fabs(b.spearman); });
    return ranking;
}

// What the summary says of the last report time's measures.
void summarizeFinal(const AnalysisStudy& a, const TimeMeasures& m, AnalysisFacts& facts) {
    facts.sharedEffect = sharedEffectNote(a.scenario);
    if (a.whole) {
        facts.sobol = true;
        facts.sobolInputs = a.factors;
        for (std::size_t i = 0; i < a.factors.size(); ++i) {
            facts.sobolFirst.push_back(m.sc.first[i].value);
            facts.sobolTotal.push_back(m.sc.total[i].value);
        }
    }
    facts.co2RSquared = m.rc.rSquared;
    facts.co2Drivers = co2DriverTable(a, m);
    facts.co2Ranking = co2RankingOf(a.names, m.rc);
    if (!facts.co2Drivers.noneLeaked)
        if (auto w = rankFitWarning(m.rc, m.co2.size(), a.names.size(), a.design)) facts.warnings.push_back(*w);
}

// sensitivity.csv: per report time the rank, delta, Sobol and regional
// measures of the drawn keys.
void writeSensitivity(const AnalysisStudy& a, const std::filesystem::path& folder, AnalysisFacts& facts,
                      std::vector<std::string>& written) {
    const RankAnalysis ranks(a.ind.inputs);
    OutputFile out(folder / "sensitivity.csv");
    out << "output,time_years,input,measure,value,low,high\n";
    for (std::size_t t = 0; t < a.times.size(); ++t) {
        const TimeMeasures m = writeMeasures(out, a, ranks, t);
        writeRegional(out, a, m, t, facts);
        if (t == a.last()) summarizeFinal(a, m, facts);
    }
    out.close();
    written.push_back("sensitivity.csv");
    if (a.design.saltelli() && !a.whole)
        facts.warnings.push_back("the folder holds part of the Saltelli design: the Sobol indices need all " +
                                 std::to_string(a.design.size()) + " realizations (merge the shards)");
}

// exceedance.csv: per report time and quantity, the probability of each
// criterion being exceeded, with its interval; the last time's into
// `facts`.
void writeExceedance(const AnalysisStudy& a, const std::filesystem::path& folder, AnalysisFacts& facts,
                     std::vector<std::string>& written) {
    OutputFile out(folder / "exceedance.csv");
    out << "time_years,quantity,criterion,threshold_tonnes,exceeding,realizations,probability,low,high\n";
    for (std::size_t t = 0; t < a.times.size(); ++t)
        for (const char* quantity : {"co2", "brine"}) {
            std::vector<double> limits;
            std::vector<const Criterion*> of;
            for (const Criterion& c : a.criteria)
                if (std::string(c.quantity) == quantity) {
                    limits.push_back(c.tonnes);
                    of.push_back(&c);
                }
            if (limits.empty()) continue;
            const std::vector<double>& all = quantity[0] == 'c' ? a.held.co2[t] : a.held.brine[t];
            const std::vector<Exceedance> e = exceedances(a.ind.of(all), limits);
            for (std::size_t i = 0; i < e.size(); ++i) {
                out << formatDouble(a.times[t]) << "," << quantity << "," << of[i]->name << ","
                    << formatDouble(of[i]->tonnes) << "," << e[i].count << "," << e[i].trials << ","
                    << cell(e[i].probability.estimate) << "," << cell(e[i].probability.low) << ","
                    << cell(e[i].probability.high) << "\n";
                if (t == a.last())
                    facts.finalExceedance.push_back({quantity, of[i]->name, of[i]->tonnes, e[i].probability.estimate,
                                                     e[i].probability.low, e[i].probability.high});
            }
        }
    out.close();
    written.push_back("exceedance.csv");
}

// The realizations that leaked more CO2 by the end than was injected: the
// analytic plume keeps no mass balance.
std::vector<int> aboveInjectedOf(const Held& h, std::size_t last, double injectedTonnes) {
    std::vector<int> above;
    if (injectedTonnes > 0)
        for (std::size_t i = 0; i < h.numbers.size(); ++i)
            if (h.co2[last][i] > injectedTonnes) above.push_back(h.numbers[i]);
    return above;
}

}  // namespace

AnalysisFacts writeAnalysis(const Journal& journal, const Scenario& scenario, const StudyDesign& design,
                            const std::vector<int>& reportSteps, const std::vector<double>& stepTimes,
                            const std::filesystem::path& folder, std::vector<std::string>& written) {
    AnalysisFacts facts;
    const Held h = readHeld(journal, reportSteps, static_cast<int>(stepTimes.size()));
    const Independent ind = independentDraws(h, design, scenario.seed());
    const AnalysisStudy a = analysisStudy(scenario, design, h, ind, reportSteps, stepTimes);
    if (!a.names.empty() && ind.rows.size() >= 2) writeSensitivity(a, folder, facts, written);
    if (scenario.thresholds.any()) writeExceedance(a, folder, facts, written);
    facts.aboveInjected = aboveInjectedOf(h, a.last(), scenario.thresholds.injectedCo2Tonnes);
    return facts;
}

std::vector<std::string> analysisWarnings(const AnalysisFacts& facts, const Scenario& scenario) {
    std::vector<std::string> w = facts.warnings;
    // The list stays empty when the scenario gives no injected mass, as writeAnalysis compares
    // only against a positive one.
    if (!facts.aboveInjected.empty()) {
        std::string list;
        // At most ten numbers are spelled out: with 13 realizations the text ends in " and 3
        // more", while the count at its start is still 13.
        const std::size_t shown = std::min<std::size_t>(facts.aboveInjected.size(), 10);
        for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + std::to_string(facts.aboveInjected[i]);
        if (facts.aboveInjected.size() > shown) list += " and " + std::to_string(facts.aboveInjected.size() - shown) + " more";
        w.push_back(std::to_string(facts.aboveInjected.size()) + " realizations leak more CO2 than the " +
                    formatDouble(scenario.thresholds.injectedCo2Tonnes) +
                    " t injected (thresholds.injected_co2_tonnes): the analytic plume keeps no mass balance; "
                    "realizations " + list);
    }
    return w;
}

}  // namespace host
