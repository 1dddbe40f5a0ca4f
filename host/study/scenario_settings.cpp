// Reading the keys of [run] and [site] outside the parameter table: the
// percentiles of the tables, the start date, the form of the time series,
// the grid's placement in a CRS and its active cells, and the outlines.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/geo/crs.h"
#include "host/study/scenario_internal.h"
#include "host/util/double_text.h"

namespace host::scenario_detail {

namespace {

// Checks and stores the keys of [run] and [site] that need a reader of their own. readSettingKey
// picks the reader by section and key and answers true once a key was handled; false means that
// the key is not one of these and is left to the caller. A known key with a bad value does not
// give false but ends in fail, which does not return. Each reader checks the whole value before it
// assigns to the Scenario, and several also keep the line of the key beside the value.
bool validDate(const std::string& t) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The length is tested first so that t[4] and t[7] exist. A character left over after the day
    // would be taken by %c, raising the count to 4, which is refused as well.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // So 2024 and 2000 are leap years and 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is checked before it indexes days. For 2025-02-30 the limit is 28 + 0, so 30 is
    // refused; in 2024 it would be 29.
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Reads one key into the scenario; faults name the file.
class SettingReader {
public:
    SettingReader(Scenario& scenario, const Faults& faults) : scenario_(scenario), faults_(faults) {}

    // The keys of [run] and [site] outside the parameter table.
    bool readSettingKey(const std::string& section, std::string_view key, const toml::node& node, int line) {
        if (section == "run" && key == "percentiles") {
            readPercentiles(node, line);
            return true;
        }
        if (section == "run" && key == "start_date") {
            readStartDate(node, line);
            return true;
        }
        // A key that is no outline key gives false and falls through to readPlacement below.
        if (section == "site" && readOutlineKey(key, node, line)) return true;
        if (section == "run" && key == "timeseries") {
            readSeriesForm(node, line);
            return true;
        }
        return section == "site" && readPlacement(key, node, line);
    }

    // [site] crs = "EPSG:n" or WKT, origin = [x0, y0], active = { map = "file" }.
    bool readPlacement(std::string_view key, const toml::node& node, int line) {
        if (key == "crs") {
            readCrs(node, line);
            return true;
        }
        if (key == "origin") {
            readOrigin(node, line);
            return true;
        }
        if (key == "active") {
            readActive(node, line);
            return true;
        }
        return false;
    }

    void readCrs(const toml::node& node, int line) {
        if (!node.is_string() || node.as_string()->get().empty())
            fail(line, "site.crs", "must be a coordinate reference system, e.g. \"EPSG:32631\" or a WKT string");
        try {
            // normaliseCrs serves as the check: text it cannot read throws CrsError, which becomes
            // a fault with the line of the key.
            const geo::Crs crs = geo::normaliseCrs(node.as_string()->get());
            if (!crs.projected)
                fail(line, "site.crs", "must be a projected CRS in metres (the grid's cells are site.cell_size m "
                                       "squares), not " + geo::describeCrs(node.as_string()->get()));
        } catch (const geo::CrsError& e) {
            fail(line, "site.crs", e.what());
        }
        // The text is kept as it was written, not in its normalised form.
        scenario_.crs = node.as_string()->get();
        scenario_.crsLine = line;
    }

    void readOrigin(const toml::node& node, int line) {
        const toml::array* xy = node.as_array();
        std::optional<double> x, y;
        // The size is tested before get(0) and get(1) are dereferenced. Integers count as numbers
        // too, so [0, 0] is valid; anything else leaves x and y empty for the one check below.
        if (xy && xy->size() == 2 && xy->get(0)->is_number() && xy->get(1)->is_number()) {
            x = xy->get(0)->value<double>();
            y = xy->get(1)->value<double>();
        }
        // TOML can write inf and nan, which pass is_number, hence the test for finite values.
        if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y))
            fail(line, "site.origin", "must be [x0, y0], the grid's lower-left corner in site.crs");
        scenario_.originX = *x;
        scenario_.originY = *y;
        scenario_.originLine = line;
    }

    void readActive(const toml::node& node, int line) {
        const toml::table* t = node.as_table();
        const toml::node* file = t ? t->get("map") : nullptr;
        // Exactly one entry is allowed, so a second key beside map is refused rather than ignored.
        if (!t || t->size() != 1 || !file || !file->is_string() || file->as_string()->get().empty())
            fail(line, "site.active", "must be { map = \"file\" }, a map of 1 where the seal is modelled, 0 or no data where not");
        scenario_.activeMap = inputFile(faults_, file->as_string()->get());
        scenario_.activeLine = line;
    }

    // [run] percentiles = [10, 50, 90]: ascending, each in (0, 100), at most
    // nine of them, each with a column name of its own that is neither p0
    // nor p100 (percentileLabel: four decimals).
    void readPercentiles(const toml::node& node, int line) {
        const toml::array* list = node.as_array();
        const char* what = "must be a list of ascending percentiles between 0 and 100, e.g. [10, 50, 90]";
        // An empty list is refused here, unlike that of readOutlineProbabilities.
        if (!list || list->empty() || list->size() > 9) fail(line, "run.percentiles", what);
        std::vector<double> fractions;
        for (const toml::node& item : *list) {
            const std::optional<double> v = numberOf(item);
            // Percentiles are stored as fractions, so the new one is divided by 100 before it is
            // compared with the last. [90, 50] fails on 0.5 <= 0.9, and an equal neighbour fails
            // too.
            if (!v || !(*v > 0 && *v < 100) || (!fractions.empty() && *v / 100 <= fractions.back()))
                fail(line, "run.percentiles", what);
            checkPercentileLabel(*v, fractions, line);
            fractions.push_back(*v / 100);
        }
        // Assigned after the last item has passed, so a bad list leaves the earlier percentiles in
        // place.
        scenario_.percentiles = fractions;
    }

    // Percentile v (in percent) has a name in the tables of its own.
    void checkPercentileLabel(double v, const std::vector<double>& before, int line) const {
        // A value inside (0, 100) can still round to an end: 1e-9 would be named p0 and 99.9999999
        // p100.
        const double label = percentileLabel(v / 100);
        if (label <= 0 || label >= 100)
            fail(line, "run.percentiles",
                 formatDouble(v) + " would be named p" + formatDouble(label) +
                     " in the tables, which name percentiles to 0.0001: give percentiles from 0.0001 to 99.9999");
        // Comparing with the last one is enough: the list ascends and rounding keeps that order,
        // so equal labels are neighbours. 10 and 10.00001 both give p10.
        if (!before.empty() && label == percentileLabel(before.back()))
            fail(line, "run.percentiles",
                 formatDouble(before.back() * 100) + " and " + formatDouble(v) + " would both be named p" +
                     formatDouble(label) + " in the tables, which name percentiles to 0.0001: give percentiles "
                     "that differ by at least that");
    }

    // [run] start_date = "YYYY-MM-DD", a date of the proleptic Gregorian
    // calendar from year 1 to 9999.
    void readStartDate(const toml::node& node, int line) {
        const char* what = "must be a date \"YYYY-MM-DD\" (e.g. \"2025-01-01\"), the day injection starts";
        std::string text;
        // TOML has a date type of its own, written without quotes. It is turned into the padded
        // text of the quoted form, so both pass through validDate, which also refuses year 0.
        if (const toml::date* d = node.as_date() ? &node.as_date()->get() : nullptr) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
            text = buf;
        } else if (node.is_string()) {
            text = node.as_string()->get();
        } else {
            fail(line, "run.start_date", what);
        }
        if (!validDate(text)) fail(line, "run.start_date", std::string(what) + ", not \"" + text + "\"");
        scenario_.startDate = text;
        scenario_.startDateLine = line;
    }

    // [site] outline_probabilities = [0.01, 0.1, 0.5] (ascending, each in
    // (0, 1), at most nine; [] for none); outline_co2_p90_tonnes = t > 0.
    bool readOutlineKey(std::string_view key, const toml::node& node, int line) {
        if (key == "outline_probabilities") {
            readOutlineProbabilities(node, line);
            return true;
        }
        // False lets readSettingKey go on to the placement keys.
        if (key != "outline_co2_p90_tonnes") return false;
        const std::optional<double> v = numberOf(node);
        if (!v || !(*v > 0 && *v <= 1e18))
            fail(line, "site.outline_co2_p90_tonnes",
                 "must be a number of tonnes in (0, 1e18]: the outline of the cells whose P90 of leaked CO2 exceeds it");
        scenario_.outlineCo2P90Tonnes = *v;
        scenario_.outlineCo2P90Line = line;
        return true;
    }

    void readOutlineProbabilities(const toml::node& node, int line) {
        const toml::array* list = node.as_array();
        const char* what = "must be a list of ascending probabilities between 0 and 1, e.g. [0.01, 0.1, 0.5]";
        // An empty list passes, skips the loop and is stored as it is: no outlines by probability.
        if (!list || list->size() > 9) fail(line, "site.outline_probabilities", what);
        std::vector<double> levels;
        for (const toml::node& item : *list) {
            const std::optional<double> v = numberOf(item);
            // Equal neighbours are refused with the descending ones, so no level occurs twice.
            if (!v || !(*v > 0 && *v < 1) || (!levels.empty() && *v <= levels.back()))
                fail(line, "site.outline_probabilities", what);
            levels.push_back(*v);
        }
        scenario_.outlineProbabilities = levels;
        scenario_.outlineProbabilitiesLine = line;
    }

    // [run] timeseries = "auto", "csv", "netcdf" or "both".
    void readSeriesForm(const toml::node& node, int line) {
        // Holds nothing when the node is no string, so timeseries = 1 reaches the same fault as an
        // unknown name.
        const std::optional<std::string> name = node.value<std::string>();
        const std::optional<SeriesForm> form = name ? choiceNamed<SeriesForm>(*name) : std::nullopt;
        if (form) {
            scenario_.timeseries = *form;
            return;
        }
        fail(line, "run.timeseries", "must be \"auto\", \"csv\", \"netcdf\" or \"both\"");
    }

private:
    // Must leave by an exception: the readers dereference what they checked straight after a call
    // that would end here.
    [[noreturn]] void fail(int line, const std::string& key, const std::string& message) const {
        faults_.fail(line, key, message);
    }

    Scenario& scenario_;
    const Faults& faults_;
};

}  // namespace

// When this gives false, the scenario has not been changed.
bool readSettingKey(const std::string& section, std::string_view key, const toml::node& node, int line,
                    Scenario& scenario, const Faults& faults) {
    return SettingReader(scenario, faults).readSettingKey(section, key, node, line);
}

}  // namespace host::scenario_detail
