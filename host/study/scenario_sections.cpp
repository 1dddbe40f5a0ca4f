// Reading the sections of a scenario outside the parameter table: the
// thresholds of the exceedance probabilities, the rare event of a subset
// study, and the rank correlations of drawn keys.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/study/scenario_internal.h"
#include "host/util/double_text.h"

namespace host::scenario_detail {

namespace {

// Turns three sections of a parsed TOML scenario into checked fields of a Scenario. The three
// functions at the end each build a SectionReader for one call, on the caller's Scenario and
// Faults, and start one section method. That method insists on a table, walks its entries and
// hands each value, with the line of its key, to a reader that checks it before storing it. Faults
// end in fail, which does not return, so the code after a check may rely on what it checked.
// Conditions between keys of [thresholds] wait until its whole table has been read.
std::string trimmed(const std::string& t) {
    // Text of blanks and tabs alone gives npos, and substr from npos would throw, hence the empty
    // string below. For " a.b " first is 1 and last is 3, so three characters are kept.
    const auto first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
}

// Reads one section into the scenario; faults name the file.
class SectionReader {
public:
    SectionReader(Scenario& scenario, const Faults& faults) : scenario_(scenario), faults_(faults) {}

    // [correlations] "section.key, section.key" = r, r in (-1, 1).
    void correlations(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "correlations", "must be a table of \"key, key\" = rank correlation");
        scenario_.correlationsLine = sectionLine;
        // The section replaces any pairs the scenario held before, and the check for repeated
        // pairs starts from an empty list.
        scenario_.correlations.clear();
        for (auto&& [pair, value] : *table) readCorrelation(std::string(pair.str()), value, lineOf(pair));
    }

    void readCorrelation(const std::string& text, const toml::node& value, int line) {
        const std::string where = "correlations.\"" + text + "\"";
        // The first comma splits the text; a further one stays in the second name and is looked up
        // as part of it.
        const auto comma = text.find(',');
        if (comma == std::string::npos) fail(line, where, "name two keys, \"section.key, section.key\"");
        const std::string a = trimmed(text.substr(0, comma)), b = trimmed(text.substr(comma + 1));
        // Names are compared as parameters from here on, so spacing inside the quotes plays no
        // part in the checks below.
        const std::optional<P> first = keyNamed(a), second = keyNamed(b);
        if (!first) fail(line, where, "\"" + a + "\" is not a key");
        if (!second) fail(line, where, "\"" + b + "\" is not a key");
        if (*first == *second) fail(line, where, "a key is not correlated with itself");
        const std::optional<double> r = numberOf(value);
        // Written as a negated range so that nan, which fails both comparisons, is refused along
        // with -1 and 1.
        if (!r || !(*r > -1 && *r < 1)) fail(line, where, "must be a rank correlation between -1 and 1 (both excluded)");
        // A pair has no order: "a, b" and "b, a" are different keys to TOML, which accepts both,
        // but the same correlation here. Both orders are therefore compared with the pairs already
        // stored.
        for (const RankCorrelation& c : scenario_.correlations)
            if ((c.first == *first && c.second == *second) || (c.first == *second && c.second == *first))
                fail(line, where, "the pair is given twice");
        scenario_.correlations.push_back({*first, *second, *r, line});
    }

    // Positive numbers up to `high`, one or a list, none twice.
    std::vector<double> positiveNumbers(const toml::node& value, int line, const std::string& dotted, double high,
                                        const char* what) const {
        std::vector<double> v;
        // itemsOf lets a lone number and a list take the same path, so co2_tonnes = 5 becomes a
        // list of one.
        for (const toml::node* item : itemsOf(value)) {
            const std::optional<double> x = numberOf(*item);
            // !(x > 0) catches nan as well as zero and negative numbers; infinity fails against
            // high. The bound itself is accepted.
            if (!x || !(*x > 0) || *x > high) fail(line, dotted, std::string("must be ") + what);
            v.push_back(*x);
        }
        // An empty list skips the loop above and is caught here, so a caller gets at least one
        // number and may take front().
        if (v.empty()) fail(line, dotted, std::string("must be ") + what);
        // A threshold listed twice would give two identical rows of
        // exceedance.csv.
        for (std::size_t i = 1; i < v.size(); ++i)
            if (std::find(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v[i]) != v.begin() + static_cast<std::ptrdiff_t>(i))
                fail(line, dotted, formatDouble(v[i]) + " is listed twice");
        // The numbers stay in the order of the file; they are not sorted.
        return v;
    }

    // [thresholds] co2_tonnes, brine_tonnes = a positive number or a list of
    // them; injected_co2_tonnes = a positive number; co2_fraction = fractions
    // in (0, 1] of the injected CO2 (which it needs).
    void thresholds(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "thresholds", "must be a table of keys, [thresholds]");
        int fractionLine = 0;
        for (auto&& [key, value] : *table) {
            const std::string name(key.str());
            // Recorded before the key is checked; an unknown name still ends in a fault, inside
            // readThreshold.
            scenario_.keysSet.push_back("thresholds." + name);
            readThreshold(name, value, lineOf(key));
            if (name == "co2_fraction") fractionLine = lineOf(key);
        }
        // Checked after the loop because the table may yield co2_fraction before
        // injected_co2_tonnes. A mass of 0 can stand for "not given", since readThreshold accepts
        // nothing but positive masses.
        const Thresholds& t = scenario_.thresholds;
        if (!t.co2Fractions.empty() && t.injectedCo2Tonnes == 0)
            fail(fractionLine, "thresholds.co2_fraction", "needs thresholds.injected_co2_tonnes, the mass it is a fraction of");
    }

    void readThreshold(const std::string& name, const toml::node& value, int line) {
        Thresholds& t = scenario_.thresholds;
        const std::string dotted = "thresholds." + name;
        const char* tonnes = "a positive number of tonnes or a list of them";
        if (name == "co2_tonnes") {
            t.co2Tonnes = positiveNumbers(value, line, dotted, 1e18, tonnes);
        } else if (name == "brine_tonnes") {
            t.brineTonnes = positiveNumbers(value, line, dotted, 1e18, tonnes);
        } else if (name == "co2_fraction") {
            // The bound of 1 is included: a fraction of 1 passes and 2 is refused.
            t.co2Fractions = positiveNumbers(value, line, dotted, 1, "a fraction in (0, 1] of the injected CO2 or a list of them");
        } else if (name == "injected_co2_tonnes") {
            // positiveNumbers would accept a list, and front() would then drop all but its first
            // number without a word, so lists are refused beforehand.
            if (value.is_array()) fail(line, dotted, "must be one positive number of tonnes");
            t.injectedCo2Tonnes = positiveNumbers(value, line, dotted, 1e18, "one positive number of tonnes").front();
        } else {
            fail(line, dotted, "unknown key (co2_tonnes, brine_tonnes, co2_fraction, injected_co2_tonnes)");
        }
    }

    // [rare_event] quantity = "co2_tonnes" | "brine_tonnes" | "co2_fraction",
    // time_years, threshold, realizations_per_level, level_probability,
    // max_levels.
    void rareEvent(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "rare_event", "must be a table of keys, [rare_event]");
        RareEvent& r = scenario_.rareEvent;
        // Set before the keys are read, so an empty section counts as given too.
        r.given = true;
        r.line = sectionLine;
        for (auto&& [key, value] : *table) {
            scenario_.keysSet.push_back("rare_event." + std::string(key.str()));
            // Keys are checked one by one against their own ranges. A key left out keeps the value
            // the scenario had, and a missing threshold is not noticed at this point.
            readRareEventKey(std::string(key.str()), value, lineOf(key));
        }
    }

    void readRareEventKey(const std::string& name, const toml::node& value, int line) {
        RareEvent& r = scenario_.rareEvent;
        const std::string dotted = "rare_event." + name;
        if (name == "quantity") {
            r.quantity = readQuantity(value, line, dotted);
        } else if (name == "time_years") {
            // The low end is open, so 0 is refused and 10000 accepted. The comparison with
            // run.duration is not made here, though the message mentions it.
            r.timeYears = number(value, line, dotted, 0, 10000, true, "a time in years after the start, in (0, run.duration]");
        } else if (name == "threshold") {
            r.threshold = number(value, line, dotted, 0, 1e18, true, "a positive number (tonnes, or a fraction of the injected CO2)");
        } else if (name == "realizations_per_level") {
            r.perLevel = whole(value, line, dotted, 10, 1e6, "a whole number from 10 to 1000000");
        } else if (name == "level_probability") {
            r.levelProbability = number(value, line, dotted, 0, 0.5, true, "a probability in (0, 0.5]");
        } else if (name == "max_levels") {
            r.maxLevels = whole(value, line, dotted, 1, 50, "a whole number from 1 to 50");
        } else {
            fail(line, dotted,
                 "unknown key (quantity, time_years, threshold, realizations_per_level, level_probability, max_levels)");
        }
    }

    RareEvent::Quantity readQuantity(const toml::node& value, int line, const std::string& dotted) const {
        const std::string list = "\"co2_tonnes\", \"brine_tonnes\" or \"co2_fraction\"";
        // as_string() gives null for any other type, so this test has to come before the
        // dereference below.
        if (!value.is_string()) fail(line, dotted, "must be " + list);
        const std::string& text = value.as_string()->get();
        const std::optional<RareEvent::Quantity> quantity = choiceNamed<RareEvent::Quantity>(text);
        if (!quantity) fail(line, dotted, "\"" + text + "\" is not " + list);
        return *quantity;
    }

    // A number in [low, high] ((low, high] when lowOpen).
    double number(const toml::node& value, int line, const std::string& dotted, double low, double high, bool lowOpen,
                  const char* what) const {
        const std::optional<double> x = numberOf(value);
        // Both bounds are tested as negated comparisons, which refuses nan. With low = 0, the
        // value 0 is refused when lowOpen is true and accepted when it is false.
        if (!x || !(lowOpen ? *x > low : *x >= low) || !(*x <= high)) fail(line, dotted, std::string("must be ") + what);
        return *x;
    }

    int whole(const toml::node& value, int line, const std::string& dotted, double low, double high, const char* what) const {
        // The TOML type decides, not the value: 100.0 is a float and is refused where 100 passes.
        // The range is checked as a double before the cast, so the limits passed in must
        // themselves fit an int, as 1e6 does.
        if (!value.is_integer()) fail(line, dotted, std::string("must be ") + what);
        return static_cast<int>(number(value, line, dotted, low, high, false, what));
    }


private:
    // The callers dereference optionals and pointers right after a failed check would have ended
    // here, so Faults::fail must leave by an exception.
    [[noreturn]] void fail(int line, const std::string& key, const std::string& message) const {
        faults_.fail(line, key, message);
    }

    // References to the caller's objects: values are written straight into its scenario, and the
    // reader must not outlive the call that made it.
    Scenario& scenario_;
    const Faults& faults_;
};

}  // namespace

// Nothing is undone on a fault: keys read before the bad one have already changed the scenario.
void readThresholds(const toml::node& node, int sectionLine, Scenario& scenario, const Faults& faults) {
    SectionReader(scenario, faults).thresholds(node, sectionLine);
}

void readRareEvent(const toml::node& node, int sectionLine, Scenario& scenario, const Faults& faults) {
    SectionReader(scenario, faults).rareEvent(node, sectionLine);
}

void readCorrelations(const toml::node& node, int sectionLine, Scenario& scenario, const Faults& faults) {
    SectionReader(scenario, faults).correlations(node, sectionLine);
}

}  // namespace host::scenario_detail
