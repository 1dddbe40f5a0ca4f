/*
 * Writes time series to CSV, reads them back, joins shards and reduces the realizations to
 * statistics per time. writeTimeSeries and readTimeSeries share one header and one field order, so
 * a change to the columns has to be made in both. Numbers pass through formatDouble and come back
 * as the same doubles, which is why times can be compared exactly, both while reading and in
 * mergeSeries. Bad input and failed file operations end in a ResultsError.
 */
#include "host/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>

namespace host {

namespace {

constexpr const char* seriesHeader =
    "realization,time_years,brine_flow_tonnes_per_year,co2_flow_tonnes_per_year,"
    "cumulative_brine_tonnes,cumulative_co2_tonnes";
constexpr const char* statisticsHeader =
    "time_years,realizations,co2_mean_tonnes,co2_p10_tonnes,co2_p50_tonnes,co2_p90_tonnes,"
    "brine_mean_tonnes,brine_p10_tonnes,brine_p50_tonnes,brine_p90_tonnes";

std::ofstream openForWriting(const std::filesystem::path& file) {
    // Binary mode keeps line ends as a bare \n on all platforms, so the same data gives the same
    // bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ResultsError("cannot write " + file.string());
    return out;
}

void finish(std::ofstream& out, const std::filesystem::path& file) {
    // Buffered data may reach the disk only here, so the state has to be tested after closing; the
    // destructor would drop a late failure, such as a full disk, without a word.
    out.close();
    if (!out) throw ResultsError("writing " + file.string() + " failed");
}

// The views point into the caller's text and are valid only while it is unchanged. Empty fields
// are kept: "a,,b" gives three, and a trailing comma adds an empty last one, so the field count is
// exact.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace

std::string formatDouble(double v) {
    char buffer[64];
    // to_chars ignores the locale, so the decimal sign is a point, and it writes no terminator;
    // the length comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return std::nan("");
    const double h = p * static_cast<double>(sorted.size() - 1);
    const size_t lower = static_cast<size_t>(std::floor(h));
    // Without an upper neighbour (p = 1 or one value) the largest value is the answer. Otherwise,
    // for ten values and p = 0.9, h = 8.1, so the result is the ninth value plus a tenth of the
    // gap to the tenth.
    if (lower + 1 >= sorted.size()) return sorted.back();
    return sorted[lower] + (h - static_cast<double>(lower)) * (sorted[lower + 1] - sorted[lower]);
}

// Takes a copy because it sorts; the caller's order survives. The sum is formed before sorting,
// since the order of additions can change its last bits. Empty input gives not-a-number in all
// four members.
Summary summarize(std::vector<double> values) {
    double sum = 0;
    for (double v : values) sum += v;
    Summary s{};
    s.mean = values.empty() ? std::nan("") : sum / static_cast<double>(values.size());
    std::sort(values.begin(), values.end());
    s.p10 = percentile(values, 0.1);
    s.p50 = percentile(values, 0.5);
    s.p90 = percentile(values, 0.9);
    return s;
}

void writeTimeSeries(const TimeSeries& series, const std::filesystem::path& file) {
    std::ofstream out = openForWriting(file);
    out << seriesHeader << "\n";
    // One line per realization and time, with the lines of a realization together, as
    // readTimeSeries demands. The four vectors of a row must be at least as long as series.times.
    for (const SeriesRow& row : series.rows)
        for (size_t k = 0; k < series.times.size(); ++k)
            out << row.realization << ',' << formatDouble(series.times[k]) << ',' << formatDouble(row.brineFlow[k])
                << ',' << formatDouble(row.co2Flow[k]) << ',' << formatDouble(row.cumulativeBrine[k]) << ','
                << formatDouble(row.cumulativeCo2[k]) << '\n';
    finish(out, file);
}

TimeSeries readTimeSeries(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ResultsError(file.string() + ": cannot read the file");
    std::string line;
    int lineNumber = 1;
    // Returns the error instead of throwing it, so that the throw stands visibly at the call.
    // lineNumber is captured by reference and therefore names the line being read at that moment.
    auto fail = [&](const std::string& message) -> ResultsError {
        return ResultsError(file.string() + ":" + std::to_string(lineNumber) + ": " + message);
    };
    if (!std::getline(in, line) || (line != seriesHeader && line != std::string(seriesHeader) + "\r"))
        throw fail("not a time-series file of sealhost (header differs)");
    TimeSeries series;
    std::map<int, size_t> rowOf;
    // Parallel to series.rows: entry i holds the times read for row i, until they can be compared
    // at the end.
    std::vector<std::vector<double>> timesOf;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() != 6) throw fail("expected 6 fields");
        int realization = 0;
        auto [p, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), realization);
        // from_chars stops at the first character it cannot use, so success alone would accept
        // "12x"; the end pointer must also have reached the end of the field.
        if (ec != std::errc() || p != fields[0].data() + fields[0].size()) throw fail("bad realization number");
        double v[5];
        for (int i = 0; i < 5; ++i) {
            const std::string_view f = fields[i + 1];
            auto [q, ec2] = std::from_chars(f.data(), f.data() + f.size(), v[i]);
            if (ec2 != std::errc() || q != f.data() + f.size()) throw fail("bad number \"" + std::string(f) + "\"");
        }
        // The index offered is the one a new row is about to get, so it->second points to the
        // right row whether or not the realization was seen before.
        auto [it, added] = rowOf.try_emplace(realization, series.rows.size());
        if (added) {
            // An equal number cannot arrive here, as try_emplace would have found it. Realizations
            // 1, 3, 2 fail here at the 2, while 1, 2, 1 fails in the next branch, because row 0 is
            // no longer the last.
            if (!series.rows.empty() && realization < series.rows.back().realization)
                throw fail("realizations out of order");
            series.rows.push_back(SeriesRow{realization, {}, {}, {}, {}});
            timesOf.emplace_back();
        } else if (it->second + 1 != series.rows.size()) {
            throw fail("rows of realization " + std::to_string(realization) + " are not together");
        }
        SeriesRow& row = series.rows[it->second];
        timesOf[it->second].push_back(v[0]);
        row.brineFlow.push_back(v[1]);
        row.co2Flow.push_back(v[2]);
        row.cumulativeBrine.push_back(v[3]);
        row.cumulativeCo2.push_back(v[4]);
    }
    if (series.rows.empty()) throw ResultsError(file.string() + ": holds no realization");
    // The first realization sets the times for all. Comparing whole vectors also catches a
    // realization with missing or surplus lines, so after this each row has one value per time.
    series.times = timesOf.front();
    for (size_t i = 1; i < timesOf.size(); ++i)
        if (timesOf[i] != series.times)
            throw ResultsError(file.string() + ": realization " + std::to_string(series.rows[i].realization) +
                               " has other times than realization " + std::to_string(series.rows[0].realization));
    return series;
}

void writeStatistics(const TimeSeries& series, const std::filesystem::path& file) {
    std::ofstream out = openForWriting(file);
    out << statisticsHeader << "\n";
    std::vector<double> co2(series.rows.size()), brine(series.rows.size());
    for (size_t k = 0; k < series.times.size(); ++k) {
        // Both buffers are refilled in row order for each time, and the mean is summed in that
        // order.
        for (size_t r = 0; r < series.rows.size(); ++r) {
            co2[r] = series.rows[r].cumulativeCo2[k];
            brine[r] = series.rows[r].cumulativeBrine[k];
        }
        const Summary c = summarize(co2), b = summarize(brine);
        out << formatDouble(series.times[k]) << ',' << series.rows.size() << ',' << formatDouble(c.mean) << ','
            << formatDouble(c.p10) << ',' << formatDouble(c.p50) << ',' << formatDouble(c.p90) << ','
            << formatDouble(b.mean) << ',' << formatDouble(b.p10) << ',' << formatDouble(b.p50) << ','
            << formatDouble(b.p90) << '\n';
    }
    finish(out, file);
}

TimeSeries mergeSeries(const std::vector<TimeSeries>& shards, const std::vector<std::string>& names) {
    if (shards.empty()) throw ResultsError("nothing to merge");
    TimeSeries merged;
    merged.times = shards.front().times;
    // Sorted by realization number, which gives the merged rows their order whatever the order of
    // the shards. The pointers refer to rows inside shards, which stay in place until they are
    // copied below; the index finds the shard's name for the duplicate message, so names must run
    // parallel to shards.
    std::map<int, std::pair<const SeriesRow*, size_t>> byRealization;
    for (size_t i = 0; i < shards.size(); ++i) {
        if (shards[i].times != merged.times)
            throw ResultsError(names[i] + " has other time steps than " + names[0] + " (another scenario?)");
        for (const SeriesRow& row : shards[i].rows) {
            auto [it, added] = byRealization.try_emplace(row.realization, &row, i);
            if (!added)
                throw ResultsError("realization " + std::to_string(row.realization) + " is in both " +
                                   names[it->second.second] + " and " + names[i]);
        }
    }
    for (const auto& [number, entry] : byRealization) merged.rows.push_back(*entry.first);
    return merged;
}

}  // namespace host
