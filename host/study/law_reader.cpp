/*
 * Reads one probability law from a TOML table into a Distribution, and writes a Distribution back
 * as text. readLaw first looks over the table's keys, requiring one shape and refusing unknown or
 * misplaced ones; readShape then hands the value to the reader of that shape, and the truncation
 * and the tail check follow in that order. The LawKey gives the range, names and folder that the
 * values are held to. A value that breaks a rule ends in a LawError. The Distribution's a, b, c
 * and d mean different things from one shape to the next, so the readers and formatLaw must agree
 * on them.
 */
#include "host/study/law_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>

#include "host/numerics/inverse_cdf.h"
#include "host/util/double_text.h"

namespace host {

namespace {

// Returned by lawList() and quoted in readLaw's errors; a shape or modifier added there must be
// added here too.
constexpr std::string_view laws =
    "{ uniform = [min, max] }, { loguniform = [min, max] }, { triangular = [min, mode, max] }, "
    "{ normal = [mean, sd] } or { normal = { p10 = a, p90 = b } }, { lognormal = [median, geometric_sd] } or "
    "{ lognormal = { p10 = a, p90 = b } }, { pert = [min, mode, max] }, { beta = [a, b, min, max] }, "
    "{ choice = [v1, v2, ...], weights = [w1, w2, ...] }, { empirical = [x1, x2, ...] } or "
    "{ empirical = \"file.csv\", column = \"name\" }; any continuous one may add truncate = [min, max]";

// Far above any table of measurements; a larger file is a mistake.
constexpr std::uintmax_t largestValuesFile = 16 * 1024 * 1024;

std::string rangeText(const LawKey& k) {
    std::string text(k.lowOpen ? "(" : "[");
    text.append(formatDouble(k.low)).append(", ").append(formatDouble(k.high)).append("]");
    if (!k.unit.empty()) text.append(" ").append(k.unit);
    return text;
}

// Six significant digits, for messages.
std::string rounded(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

// The high end always belongs to the range, the low end only when lowOpen is false. NaN fails the
// comparisons and so counts as outside.
bool inRange(const LawKey& k, double v) { return (k.lowOpen ? v > k.low : v >= k.low) && v <= k.high; }

void checkRange(const LawKey& k, double v) {
    if (!inRange(k, v)) throw LawError(formatDouble(v) + " is outside its range " + rangeText(k));
}

// An array of exactly `count` numbers (any count when 0).
std::vector<double> numbers(const toml::node& node, std::size_t count, const std::string& what) {
    const toml::array* list = node.as_array();
    const std::string expected =
        what + " takes an array of " + (count ? std::to_string(count) + " numbers" : std::string("numbers"));
    // An empty array is refused even when any count will do, so a caller that gets a result can
    // read its first value.
    if (!list || (count && list->size() != count) || list->empty()) throw LawError(expected);
    std::vector<double> v;
    for (const toml::node& item : *list) {
        if (!item.is_number()) throw LawError(expected);
        const double x = item.value<double>().value();
        // TOML has inf and nan as numbers, so is_number() alone lets them through.
        if (!std::isfinite(x)) throw LawError(what + ": " + formatDouble(x) + " is not a finite number");
        v.push_back(x);
    }
    return v;
}

// { p10 = a, p90 = b }, the two quantiles modellers quote.
std::optional<std::pair<double, double>> quantilePair(const toml::node& node, const std::string& law) {
    const toml::table* t = node.as_table();
    // No table means the caller's array form, so nullopt is not an error; a table that is not
    // exactly p10 and p90 is one and throws.
    if (!t) return std::nullopt;
    const std::string expected = law + " = { p10 = a, p90 = b } takes two numbers, P10 below P90";
    const toml::node* p10 = t->get("p10");
    const toml::node* p90 = t->get("p90");
    if (t->size() != 2 || !p10 || !p90 || !p10->is_number() || !p90->is_number()) throw LawError(expected);
    const double a = p10->value<double>().value(), b = p90->value<double>().value();
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) throw LawError(expected);
    return std::make_pair(a, b);
}

// Leaves a as the mean and b as the standard deviation. The key's range is not tested here because
// a normal law has no ends; checkExtremes does it later.
Distribution readNormal(const toml::node& node) {
    Distribution d;
    d.type = Distribution::normal;
    if (const auto p = quantilePair(node, "normal")) {
        d.a = (p->first + p->second) / 2;
        // P10 and P90 lie z90() standard deviations, about 1.2816, on either side of the mean: 10
        // and 20 give a mean of 15 and a deviation of 10 / 2.5631, about 3.90.
        d.b = (p->second - p->first) / (2 * z90());
    } else {
        const std::vector<double> v = numbers(node, 2, "normal = [mean, sd]");
        d.a = v[0];
        d.b = v[1];
        if (!(d.b > 0)) throw LawError("normal needs a standard deviation above 0, not " + formatDouble(d.b));
    }
    return d;
}

Distribution readLognormal(const toml::node& node) {
    Distribution d;
    d.type = Distribution::lognormal;
    if (const auto p = quantilePair(node, "lognormal")) {
        if (!(p->first > 0)) throw LawError("lognormal needs a P10 above 0, not " + formatDouble(p->first));
        // ln x is normal: its mean is the mean of ln P10 and ln P90.
        d.a = std::sqrt(p->first * p->second);
        // P10 = 10 and P90 = 1000 give a median of 100 and exp(4.6052 / 2.5631), about 6.03.
        d.b = std::exp((std::log(p->second) - std::log(p->first)) / (2 * z90()));
    } else {
        const std::vector<double> v = numbers(node, 2, "lognormal = [median, geometric_sd]");
        d.a = v[0];
        d.b = v[1];
        if (!(d.a > 0)) throw LawError("lognormal needs a median above 0, not " + formatDouble(d.a));
        // A geometric deviation of 1 would be a spread of 0 in ln x.
        if (!(d.b > 1)) throw LawError("lognormal needs a geometric standard deviation above 1, not " + formatDouble(d.b));
    }
    return d;
}

// min <= mode <= max of uniform, loguniform, triangular and pert, each in
// the key's range.
Distribution readBounded(Distribution::Type type, const std::string& name, const toml::node& node, const LawKey& key) {
    const std::size_t count = type == Distribution::uniform || type == Distribution::loguniform ? 2 : 3;
    const std::vector<double> v = numbers(node, count, name);
    for (double x : v) checkRange(key, x);
    Distribution d;
    d.type = type;
    d.a = v[0];
    // For two numbers b is the maximum; for three b is the mode and c the maximum.
    d.b = v[1];
    d.c = count == 3 ? v[2] : 0;
    // Equal bounds pass here, so uniform = [5, 5] is accepted; pert is the exception below, since
    // its shape parameters divide by maximum minus minimum.
    if (!(d.a <= d.b) || (count == 3 && !(d.b <= d.c))) throw LawError(name + " bounds must ascend");
    if (type == Distribution::loguniform && !(d.a > 0)) throw LawError("loguniform needs a minimum above 0");
    if (type == Distribution::pert && !(d.a < d.c)) throw LawError("pert needs a minimum below its maximum");
    return d;
}

Distribution readBeta(const toml::node& node, const LawKey& key) {
    const std::vector<double> v = numbers(node, 4, "beta = [a, b, min, max]");
    Distribution d;
    d.type = Distribution::beta;
    d.a = v[0];
    d.b = v[1];
    d.c = v[2];
    d.d = v[3];
    // a and b are shapes, not values of the key, so only c and d are tested against its range.
    if (!(d.a > 0) || !(d.b > 0)) throw LawError("beta needs shapes a and b above 0");
    checkRange(key, d.c);
    checkRange(key, d.d);
    if (!(d.c < d.d)) throw LawError("beta needs its minimum below its maximum");
    return d;
}

// The number a named choice stands for.
double nameNumber(const toml::node& item, const LawKey& key) {
    if (key.boolean) {
        if (!item.is_boolean()) throw LawError("choice takes true and false");
        return item.as_boolean()->get() ? 1 : 0;
    }
    std::string list;
    for (std::size_t i = 0; i < key.names.size(); ++i) list += (i ? ", \"" : "\"") + std::string(key.names[i]) + "\"";
    if (!item.is_string()) throw LawError("choice takes names among " + list);
    const std::string& text = item.as_string()->get();
    // With firstName 1 the second name becomes 2; nameOf undoes this.
    for (std::size_t i = 0; i < key.names.size(); ++i)
        if (key.names[i] == text) return key.firstName + static_cast<int>(i);
    throw LawError("choice: \"" + text + "\" is not one of " + list);
}

Distribution readChoice(const toml::node& node, const toml::node* weights, const LawKey& key) {
    const toml::array* list = node.as_array();
    if (!list || list->empty()) throw LawError("choice takes an array of the values to choose from");
    Distribution d;
    d.type = Distribution::choice;
    for (const toml::node& item : *list) {
        // Names and booleans need no range check, since nameNumber accepts only the key's own.
        if (!key.names.empty() || key.boolean) {
            d.values.push_back(nameNumber(item, key));
            continue;
        }
        if (!item.is_number()) throw LawError("choice takes an array of numbers");
        d.values.push_back(item.value<double>().value());
        checkRange(key, d.values.back());
    }
    if (!weights) {
        d.weights.assign(d.values.size(), 1.0 / static_cast<double>(d.values.size()));
        return d;
    }
    d.weights = numbers(*weights, d.values.size(), "weights of " + std::to_string(d.values.size()) + " choices");
    for (double w : d.weights)
        if (!(w >= 0)) throw LawError("choice weights must not be negative, not " + formatDouble(w));
    const double sum = std::accumulate(d.weights.begin(), d.weights.end(), 0.0);
    // The tolerance forgives rounding, not short decimals: three weights of 0.333 sum to 0.999 and
    // are refused. A weight of 0 is allowed.
    if (!(std::fabs(sum - 1) <= 1e-9)) throw LawError("choice weights sum to " + rounded(sum) + ", not 1");
    return d;
}

// The values of one column of a CSV file with a header row.  Empty cells
// are skipped.
std::vector<double> readColumn(const std::filesystem::path& file, const std::string& shown, const std::string& column) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) throw LawError("\"" + shown + "\" is not a file (" + file.string() + ")");
    if (std::filesystem::file_size(file, ec) > largestValuesFile)
        throw LawError("\"" + shown + "\" is larger than the 16 MiB a file of measured values may have");
    // Binary mode leaves line ends as they are on every platform; split drops the carriage return
    // of a CRLF file.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LawError("\"" + shown + "\" cannot be read");
    // Quotes are trimmed with the blanks rather than parsed, so each comma separates cells, also
    // one between quotes. A cell of blanks alone becomes empty.
    auto split = [](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) {
            const auto first = cell.find_first_not_of(" \t\"");
            const auto last = cell.find_last_not_of(" \t\"");
            cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
        }
        return cells;
    };
    std::string line;
    std::getline(in, line);
    // Left in place, it would become part of the first column's name, which would then not be
    // found.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a byte-order mark
    const std::vector<std::string> header = split(line);
    const auto at = std::find(header.begin(), header.end(), column);
    if (at == header.end()) throw LawError(shown + ": no column \"" + column + "\" in its first row");
    const auto index = static_cast<std::size_t>(at - header.begin());
    std::vector<double> values;
    for (int number = 2; std::getline(in, line); ++number) {
        const std::vector<std::string> cells = split(line);
        // A row too short to reach the column counts as an empty cell.
        if (index >= cells.size() || cells[index].empty()) continue;
        const std::string& cell = cells[index];
        double v = 0;
        const auto [end, err] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
        // from_chars ignores the locale and stops at the first character it cannot use, so 1.5x
        // would pass as 1.5 without the test of end. It also reads inf and nan, which isfinite
        // refuses.
        if (err != std::errc() || end != cell.data() + cell.size() || !std::isfinite(v))
            throw LawError(shown + ":" + std::to_string(number) + ": column " + column + ": \"" + cell + "\" is not a number");
        values.push_back(v);
    }
    return values;
}

Distribution readEmpirical(const toml::table& table, const LawKey& key) {
    const toml::node& node = *table.get("empirical");
    Distribution d;
    d.type = Distribution::empirical;
    const toml::node* column = table.get("column");
    if (node.is_string()) {
        if (!column || !column->is_string())
            throw LawError("empirical = \"file.csv\" needs column = \"name\", the column of the values");
        const std::string& shown = node.as_string()->get();
        // A relative name starts from key.folder; an absolute one replaces it, as operator/ of
        // std::filesystem::path does.
        d.values = readColumn((key.folder / shown).lexically_normal(), shown, column->as_string()->get());
    } else {
        if (column) throw LawError("column names the column of a file: empirical = \"file.csv\", column = \"name\"");
        d.values = numbers(node, 0, "empirical");
    }
    if (d.values.size() < 2) throw LawError("empirical needs at least two values, not " + std::to_string(d.values.size()));
    for (double v : d.values)
        if (!inRange(key, v)) throw LawError("the measured value " + formatDouble(v) + " is outside its range " + rangeText(key));
    // Sorted with duplicates kept, so a value measured twice stays in the law twice; formatLaw
    // prints this order, not the file's.
    std::sort(d.values.begin(), d.values.end());
    if (const toml::node* discrete = table.get("discrete")) {
        if (!discrete->is_boolean()) throw LawError("discrete must be true or false");
        d.discrete = discrete->as_boolean()->get();
    }
    return d;
}

Distribution readShape(const std::string& name, const toml::table& table, const LawKey& key) {
    const toml::node& node = *table.get(name);
    if (name == "uniform") return readBounded(Distribution::uniform, name, node, key);
    if (name == "loguniform") return readBounded(Distribution::loguniform, name, node, key);
    if (name == "triangular") return readBounded(Distribution::triangular, name, node, key);
    if (name == "pert") return readBounded(Distribution::pert, name, node, key);
    if (name == "normal") return readNormal(node);
    if (name == "lognormal") return readLognormal(node);
    if (name == "beta") return readBeta(node, key);
    if (name == "choice") return readChoice(node, table.get("weights"), key);
    // The last case is taken without a test: a shape added to readLaw's list needs its own line
    // above, or it would be read as empirical.
    return readEmpirical(table, key);
}

void readTruncation(Distribution& d, const toml::node& node, const LawKey& key) {
    if (d.type == Distribution::choice || (d.type == Distribution::empirical && d.discrete))
        throw LawError("truncate applies to a continuous law; leave out the values you do not want instead");
    const std::vector<double> v = numbers(node, 2, "truncate = [min, max]");
    for (double x : v) checkRange(key, x);
    if (!(v[0] < v[1])) throw LawError("truncate = [min, max] needs its minimum below its maximum");
    d.low = v[0];
    d.high = v[1];
    // truncated is still false while the mass between the bounds is measured. For a standard
    // normal, [10, 11] holds far less than 1e-12 and is refused, as there would be next to nothing
    // to draw from.
    if (!(lawCdf(d, d.high) - lawCdf(d, d.low) > 1e-12))
        throw LawError("truncate = [" + formatDouble(d.low) + ", " + formatDouble(d.high) +
                       "] keeps no probability of the law");
    d.truncated = true;
}

// An unbounded law needs its tail quantiles, or its truncation, inside the
// key's range.
void checkExtremes(const Distribution& d, const std::string& name, const LawKey& key) {
    // Bounded laws had their values tested while being read, and readTruncation tested the bounds
    // of a truncated one. What is left is an untruncated law with endless tails.
    if (d.truncated || !d.unbounded()) return;
    const double low = d.lowest(), high = d.highest();
    // The quantiles at 1e-9 lie about 6 standard deviations out for a normal law: mean 10 and
    // deviation 2 reach about -2, which a range from 0 refuses.
    for (const auto& [x, p] : {std::make_pair(low, "1e-9"), std::make_pair(high, "1 - 1e-9")})
        if (!inRange(key, x))
            throw LawError(name + " reaches " + rounded(x) + " at its " + p + " quantile, outside the range " +
                           rangeText(key) + " of this key: add truncate = [min, max] within that range");
}

}  // namespace

std::string_view lawList() { return laws; }

Distribution readLaw(const toml::table& table, const LawKey& key) {
    constexpr std::string_view shapes[] = {"uniform", "loguniform", "triangular", "normal", "lognormal",
                                           "pert",    "beta",       "choice",     "empirical"};
    constexpr std::string_view modifiers[] = {"truncate", "weights", "column", "discrete"};
    std::optional<std::string> law;
    // All keys are looked at before a value is read, so a misspelt modifier is reported rather
    // than ignored.
    for (auto&& [k, v] : table) {
        const std::string_view name = k.str();
        if (std::find(std::begin(shapes), std::end(shapes), name) != std::end(shapes)) {
            if (law) throw LawError("one law at a time: both " + *law + " and " + std::string(name));
            law = std::string(name);
        } else if (std::find(std::begin(modifiers), std::end(modifiers), name) == std::end(modifiers)) {
            throw LawError("unknown distribution \"" + std::string(name) + "\" (a distribution is one of " +
                           std::string(laws) + ")");
        }
    }
    if (!law) throw LawError("a distribution is one of " + std::string(laws));
    const bool named = !key.names.empty() || key.boolean;
    if (named && *law != "choice") throw LawError("takes a name: its only distribution is { choice = [...], weights = [...] }");
    // Each of these modifiers is refused with a shape that would not read it; otherwise it would
    // be dropped in silence. readTruncation makes the same kind of test for truncate.
    if (table.contains("weights") && *law != "choice") throw LawError("weights belong to a choice");
    if ((table.contains("column") || table.contains("discrete")) && *law != "empirical")
        throw LawError("column and discrete belong to an empirical law");
    Distribution d = readShape(*law, table, key);
    // Must come before checkExtremes, which excuses a law once truncated is set: this is how
    // truncate rescues a normal law whose tails leave the range.
    if (const toml::node* t = table.get("truncate")) readTruncation(d, *t, key);
    checkExtremes(d, *law, key);
    return d;
}

std::string nameOf(const LawKey& key, double v) {
    if (key.boolean) return v != 0 ? "true" : "false";
    // The inverse of nameNumber: firstName 1 and v = 2 give index 1. A v below firstName wraps to
    // a huge index and, like one past the end, prints as a number.
    const auto i = static_cast<std::size_t>(static_cast<int>(v) - key.firstName);
    return i < key.names.size() ? std::string(key.names[i]) : formatDouble(v);
}

// Writes the forms that readLaw accepts, apart from a fixed value, which is a bare number. Input
// shorthand is not kept: a P10 and P90 pair appears as mean and deviation or as median and
// geometric deviation, and a file's column as its values.
std::string formatLaw(const Distribution& d, const LawKey& key) {
    auto list = [](const std::vector<double>& v) {
        std::string text = "[";
        for (std::size_t i = 0; i < v.size(); ++i) text += (i ? ", " : "") + formatDouble(v[i]);
        return text + "]";
    };
    std::string text = "{ ";
    switch (d.type) {
        case Distribution::fixed:
            return formatDouble(d.a);
        case Distribution::uniform:
            text += "uniform = " + list({d.a, d.b});
            break;
        case Distribution::loguniform:
            text += "loguniform = " + list({d.a, d.b});
            break;
        case Distribution::triangular:
            text += "triangular = " + list({d.a, d.b, d.c});
            break;
        case Distribution::pert:
            text += "pert = " + list({d.a, d.b, d.c});
            break;
        case Distribution::normal:
            text += "normal = " + list({d.a, d.b});
            break;
        case Distribution::lognormal:
            text += "lognormal = " + list({d.a, d.b});
            break;
        case Distribution::beta:
            text += "beta = " + list({d.a, d.b, d.c, d.d});
            break;
        case Distribution::choice:
            // Booleans go without quotes and names with them, as nameNumber expects them.
            if (!key.names.empty() || key.boolean) {
                text += "choice = [";
                for (std::size_t i = 0; i < d.values.size(); ++i) {
                    const std::string name = nameOf(key, d.values[i]);
                    text += (i ? ", " : "") + (key.boolean ? name : "\"" + name + "\"");
                }
                text += "]";
            } else {
                text += "choice = " + list(d.values);
            }
            text += ", weights = " + list(d.weights);
            break;
        case Distribution::empirical:
            text += "empirical = " + list(d.values);
            if (d.discrete) text += ", discrete = true";
            break;
    }
    if (d.truncated) text += ", truncate = " + list({d.low, d.high});
    return text + " }";
}

}  // namespace host
