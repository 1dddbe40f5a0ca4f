#include "host/results/series_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>

#include "host/store/journal.h"
#include "host/store/output_file.h"
#include "host/study/scenario.h"

namespace host {

namespace {

constexpr const char* seriesHeader =
    "realization,time_years,brine_flow_tonnes_per_year,co2_flow_tonnes_per_year,"
    "cumulative_brine_tonnes,cumulative_co2_tonnes";

std::string statisticsHeader(const std::vector<double>& percentiles) {
    std::string h = "time_years,realizations";
    for (const char* q : {"co2", "brine"}) {
        h += std::string(",") + q + "_mean_tonnes," + q + "_mean_stderr_tonnes";
        for (double p : percentiles) {
            const std::string name = percentileName(p);
            h += std::string(",") + q + "_" + name + "_tonnes," + q + "_" + name + "_ci95_low_tonnes," + q + "_" +
                 name + "_ci95_high_tonnes";
        }
    }
    return h;
}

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

void writeDescription(OutputFile& out, const Description& d) {
    out << ',' << formatDouble(d.mean) << ',' << formatDouble(d.meanStderr);
    for (std::size_t i = 0; i < d.percentile.size(); ++i)
        out << ',' << formatDouble(d.percentile[i]) << ',' << formatDouble(d.low[i]) << ',' << formatDouble(d.high[i]);
}

}  // namespace

std::string percentileName(double p) {
    std::string name(1, 'p');
    name.append(formatDouble(percentileLabel(p)));
    return name;
}

std::vector<int> heldRealizations(const Journal& journal) {
    std::vector<int> numbers;
    const JournalIdentity& id = journal.identity();
    for (int n = id.first; n < id.first + id.count; ++n)
        if (journal.has(n)) numbers.push_back(n);
    return numbers;
}

const std::string& RealizationColumns::of(int number) const {
    static const std::string none;
    const auto i = static_cast<std::size_t>(number - 1);
    return number >= 1 && i < cells.size() ? cells[i] : none;
}

void writeTimeSeries(const Journal& journal, const std::vector<double>& times, const std::filesystem::path& file,
                     const RealizationColumns& extra) {
    OutputFile out(file);
    out << seriesHeader << extra.header << '\n';
    std::vector<std::string> timeText;
    for (double t : times) timeText.push_back(formatDouble(t));
    RealizationRecord r;
    for (int number : heldRealizations(journal)) {
        journal.read(number, r);
        const std::string prefix = std::to_string(number) + ",";
        for (size_t k = 0; k < times.size(); ++k)
            out << prefix << timeText[k] << ',' << formatDouble(r.brineFlow[k]) << ',' << formatDouble(r.co2Flow[k])
                << ',' << formatDouble(r.cumulativeBrine[k]) << ',' << formatDouble(r.cumulativeCo2[k])
                << extra.of(number) << '\n';
    }
    out.close();
}

TimeSeries readTimeSeries(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FileError(file.string() + ": cannot read the file");
    std::string line;
    int lineNumber = 1;
    auto fail = [&](const std::string& message) -> FileError {
        return FileError(file.string() + ":" + std::to_string(lineNumber) + ": " + message);
    };
    // The header, and the names of the columns after the series' own.
    const std::string_view own = seriesHeader;
    if (!std::getline(in, line)) throw fail("not a time-series file of sealhost (header differs)");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with(own) || (line.size() > own.size() && line[own.size()] != ','))
        throw fail("not a time-series file of sealhost (header differs)");
    const std::size_t fieldCount = 6 + static_cast<std::size_t>(std::count(line.begin() + own.size(), line.end(), ','));
    TimeSeries series;
    std::map<int, size_t> rowOf;
    std::vector<std::vector<double>> timesOf;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() != fieldCount) throw fail("expected " + std::to_string(fieldCount) + " fields (truncated?)");
        int realization = 0;
        auto [p, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), realization);
        if (ec != std::errc() || p != fields[0].data() + fields[0].size()) throw fail("bad realization number");
        double v[5];
        for (int i = 0; i < 5; ++i) {
            const std::string_view f = fields[i + 1];
            auto [q, ec2] = std::from_chars(f.data(), f.data() + f.size(), v[i]);
            if (ec2 != std::errc() || q != f.data() + f.size()) throw fail("bad number \"" + std::string(f) + "\"");
        }
        auto [it, added] = rowOf.try_emplace(realization, series.rows.size());
        if (added) {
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
    if (series.rows.empty()) throw FileError(file.string() + ": holds no realization");
    series.times = timesOf.front();
    for (size_t i = 1; i < timesOf.size(); ++i)
        if (timesOf[i] != series.times)
            throw FileError(file.string() + ": realization " + std::to_string(series.rows[i].realization) +
                            " has other times than realization " + std::to_string(series.rows[0].realization) +
                            " (truncated?)");
    return series;
}

std::vector<StatisticsRow> writeStatistics(const Journal& journal, const std::vector<int>& numbers,
                                           const std::vector<double>& times, const std::filesystem::path& file,
                                           const std::vector<int>& keep, const std::vector<double>& percentiles,
                                           std::size_t memoryBytes) {
    const std::size_t n = numbers.size();
    const int steps = static_cast<int>(times.size());
    const Intervals intervals = intervalsFor(n, percentiles);
    // Two values per realization and step in memory at a time.
    const int block = static_cast<int>(
        std::clamp<std::size_t>(memoryBytes / (2 * sizeof(double) * std::max<std::size_t>(n, 1)), 1,
                                static_cast<std::size_t>(std::max(steps, 1))));
    std::vector<std::vector<double>> co2(static_cast<std::size_t>(block), std::vector<double>(n)),
        brine(static_cast<std::size_t>(block), std::vector<double>(n));
    std::vector<double> b(static_cast<std::size_t>(block)), c(static_cast<std::size_t>(block));

    OutputFile out(file);
    out << statisticsHeader(percentiles) << '\n';
    std::vector<StatisticsRow> kept;
    for (int begin = 0; begin < steps; begin += block) {
        const int end = std::min(steps, begin + block);
        for (std::size_t r = 0; r < n; ++r) {
            journal.readCumulative(numbers[r], begin, end, b.data(), c.data());
            for (int k = begin; k < end; ++k) {
                brine[static_cast<std::size_t>(k - begin)][r] = b[static_cast<std::size_t>(k - begin)];
                co2[static_cast<std::size_t>(k - begin)][r] = c[static_cast<std::size_t>(k - begin)];
            }
        }
        for (int k = begin; k < end; ++k) {
            StatisticsRow row;
            row.time = times[static_cast<std::size_t>(k)];
            row.realizations = n;
            row.co2 = describe(co2[static_cast<std::size_t>(k - begin)], intervals);
            row.brine = describe(brine[static_cast<std::size_t>(k - begin)], intervals);
            out << formatDouble(row.time) << ',' << n;
            writeDescription(out, row.co2);
            writeDescription(out, row.brine);
            out << '\n';
            if (std::find(keep.begin(), keep.end(), k) != keep.end()) kept.push_back(row);
        }
    }
    out.close();
    return kept;
}

}  // namespace host
