/*
 * Turns a journal into two CSV tables and parses the time-series table back into memory. The
 * time-series writer takes one whole record at a time, whereas the statistics writer needs one
 * step across the realizations at once, so it reads the cumulative values in blocks of steps
 * bounded by a memory budget. Reading back is a pipeline: a line reader checks the header and
 * field counts and hands each parsed row to a builder, which enforces grouping and order and
 * checks the time grids at the end. Writer and reader share one header constant, so the format is
 * defined in a single place.
 */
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

// Written by writeTimeSeries and demanded as a prefix by SeriesReader::readHeader, so a change
// here makes files already written unreadable. Its six columns are also counted by the literal 6
// in readHeader and by the five values of SeriesLine.
constexpr const char* seriesHeader =
    "realization,time_years,brine_flow_tonnes_per_year,co2_flow_tonnes_per_year,"
    "cumulative_brine_tonnes,cumulative_co2_tonnes";

// The column order must match what writeStatistics and writeDescription emit: CO2 before brine,
// and for each percentile the estimate, then the low and high bounds. Three percentiles give 2 + 2
// * (2 + 3 * 3) = 24 columns.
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

// Empty fields are kept: "1,,2" gives three fields and a trailing comma gives a last empty one, so
// the count is always one more than the commas. The views point into the caller's text and die
// when it changes.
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

// Walks the journal's range and skips the gaps: with first 5 and count 3, where 6 is missing, the
// result is 5, 7.
std::vector<int> heldRealizations(const Journal& journal) {
    std::vector<int> numbers;
    const JournalIdentity& id = journal.identity();
    for (int n = id.first; n < id.first + id.count; ++n)
        if (journal.has(n)) numbers.push_back(n);
    return numbers;
}

const std::string& RealizationColumns::of(int number) const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    // For number 0 or below the cast wraps to a huge index; the test of number >= 1 comes first in
    // the condition, so that index is never used.
    const auto i = static_cast<std::size_t>(number - 1);
    return number >= 1 && i < cells.size() ? cells[i] : none;
}

void writeTimeSeries(const Journal& journal, const std::vector<double>& times, const std::filesystem::path& file,
                     const RealizationColumns& extra) {
    OutputFile out(file);
    out << seriesHeader << extra.header << '\n';
    std::vector<std::string> timeText;
    // The times are the same for each realization, so they are formatted once. Identical text also
    // lets the exact comparison in SeriesBuilder::finish succeed on reading back.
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

namespace {

// One row of a time-series file: its realization and the five numbers after it.
struct SeriesLine {
    int realization = 0;
    double values[5];  // time, brine flow, CO2 flow, cumulative brine, cumulative CO2
};

// Reads a time-series file line by line, its errors naming the file and line.
class SeriesReader {
public:
    explicit SeriesReader(const std::filesystem::path& file) : file_(file), in_(file, std::ios::binary) {
        if (!in_) throw FileError(file.string() + ": cannot read the file");
    }

    // The header: the series' own columns, then any others, whose count
    // every row must have.
    void readHeader() {
        const std::string_view own = seriesHeader;
        // The character after the known columns must be a comma, otherwise a longer name that
        // merely begins like the last column would pass.
        if (!nextLine() || !line_.starts_with(own) || (line_.size() > own.size() && line_[own.size()] != ','))
            throw fail("not a time-series file of sealhost (header differs)");
        // Each comma past the known columns adds one: a header ending in ",level,chain" gives 6 +
        // 2 = 8 fields per row.
        fieldCount_ = 6 + static_cast<std::size_t>(std::count(line_.begin() + own.size(), line_.end(), ','));
    }

    // The next row; false at the end.  Blank lines are skipped.
    bool readRow(SeriesLine& row) {
        do {
            if (!nextLine()) return false;
            // Blank lines are counted too, so the number in an error message matches the line in
            // the file.
            ++lineNumber_;
        } while (line_.empty());
        // These views refer to line_ and hold only until the next call of nextLine.
        const std::vector<std::string_view> fields = splitFields(line_);
        if (fields.size() != fieldCount_) throw fail("expected " + std::to_string(fieldCount_) + " fields (truncated?)");
        auto [p, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), row.realization);
        // Parsing must consume the whole field, so "12x" is refused as well as an empty or
        // out-of-range number.
        if (ec != std::errc() || p != fields[0].data() + fields[0].size()) throw fail("bad realization number");
        // Only fields 1 to 5 are parsed; extra columns count towards the field total but their
        // content is ignored.
        for (int i = 0; i < 5; ++i) {
            const std::string_view f = fields[static_cast<std::size_t>(i) + 1];
            auto [q, ec2] = std::from_chars(f.data(), f.data() + f.size(), row.values[i]);
            if (ec2 != std::errc() || q != f.data() + f.size()) throw fail("bad number \"" + std::string(f) + "\"");
        }
        return true;
    }

    FileError fail(const std::string& message) const {
        return FileError(file_.string() + ":" + std::to_string(lineNumber_) + ": " + message);
    }

private:
    // The next line without its carriage return.
    bool nextLine() {
        if (!std::getline(in_, line_)) return false;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        return true;
    }

    // A reference, not a copy: the path given to the constructor must outlive the reader.
    const std::filesystem::path& file_;
    std::ifstream in_;
    std::string line_;
    // Starts at 1 for the header, which readHeader consumes without incrementing.
    int lineNumber_ = 1;
    std::size_t fieldCount_ = 0;
};

// A realization's rows are together, the realizations in ascending order.
class SeriesBuilder {
public:
    void add(const SeriesLine& line, const SeriesReader& reader) {
        // Maps a new realization to the index its row is about to get; a known one keeps its
        // index.
        auto [it, added] = rowOf_.try_emplace(line.realization, series_.rows.size());
        if (added) {
            if (!series_.rows.empty() && line.realization < series_.rows.back().realization)
                throw reader.fail("realizations out of order");
            series_.rows.push_back(SeriesRow{line.realization, {}, {}, {}, {}});
            // Grows together with series_.rows, so one index serves both.
            timesOf_.emplace_back();
        } else if (it->second + 1 != series_.rows.size()) {
            throw reader.fail("rows of realization " + std::to_string(line.realization) + " are not together");
        }
        SeriesRow& row = series_.rows[it->second];
        timesOf_[it->second].push_back(line.values[0]);
        row.brineFlow.push_back(line.values[1]);
        row.co2Flow.push_back(line.values[2]);
        row.cumulativeBrine.push_back(line.values[3]);
        row.cumulativeCo2.push_back(line.values[4]);
    }

    // The series, every realization at the first one's times.
    TimeSeries finish(const std::filesystem::path& file) {
        if (series_.rows.empty()) throw FileError(file.string() + ": holds no realization");
        series_.times = timesOf_.front();
        // The comparison covers length as well as values, so a realization cut off after fewer
        // steps than the first is caught here.
        for (size_t i = 1; i < timesOf_.size(); ++i)
            if (timesOf_[i] != series_.times)
                throw FileError(file.string() + ": realization " + std::to_string(series_.rows[i].realization) +
                                " has other times than realization " + std::to_string(series_.rows[0].realization) +
                                " (truncated?)");
        // Moves the member out, so the builder is spent after this call.
        return std::move(series_);
    }

private:
    TimeSeries series_;
    std::map<int, size_t> rowOf_;
    std::vector<std::vector<double>> timesOf_;
};

}  // namespace

TimeSeries readTimeSeries(const std::filesystem::path& file) {
    SeriesReader reader(file);
    reader.readHeader();
    SeriesBuilder series;
    SeriesLine line;
    while (reader.readRow(line)) series.add(line, reader);
    return series.finish(file);
}

std::vector<StatisticsRow> writeStatistics(const Journal& journal, const std::vector<int>& numbers,
                                           const std::vector<double>& times, const std::filesystem::path& file,
                                           const std::vector<int>& keep, const std::vector<double>& percentiles,
                                           std::size_t memoryBytes) {
    // The divisor below uses at least 1 in place of n, which avoids a division by zero when no
    // realization is given. With 10000 realizations a step takes 160000 bytes, so the default 256
    // MiB holds 1677 steps; the clamp keeps the block between one step and all of them, even if
    // one step exceeds the budget.
    const std::size_t n = numbers.size();
    const int steps = static_cast<int>(times.size());
    const Intervals intervals = intervalsFor(n, percentiles);
    // Two values per realization and step in memory at a time.
    const int block = static_cast<int>(
        std::clamp<std::size_t>(memoryBytes / (2 * sizeof(double) * std::max<std::size_t>(n, 1)), 1,
                                static_cast<std::size_t>(std::max(steps, 1))));
    // Indexed by step within the block, then by realization, so that one step's values lie
    // together for describe.
    std::vector<std::vector<double>> co2(static_cast<std::size_t>(block), std::vector<double>(n)),
        brine(static_cast<std::size_t>(block), std::vector<double>(n));
    std::vector<double> b(static_cast<std::size_t>(block)), c(static_cast<std::size_t>(block));

    OutputFile out(file);
    out << statisticsHeader(percentiles) << '\n';
    std::vector<StatisticsRow> kept;
    for (int begin = 0; begin < steps; begin += block) {
        const int end = std::min(steps, begin + block);
        for (std::size_t r = 0; r < n; ++r) {
            // Fetches steps begin up to but not including end, making one journal read per
            // realization and block; a smaller budget therefore means more passes over the
            // journal.
            journal.readCumulative(numbers[r], begin, end, b.data(), c.data());
            for (int k = begin; k < end; ++k) {
                brine[static_cast<std::size_t>(k - begin)][r] = b[static_cast<std::size_t>(k - begin)];
                co2[static_cast<std::size_t>(k - begin)][r] = c[static_cast<std::size_t>(k - begin)];
            }
        }
        // Stops at end, not at the block size: after a short last block the remaining buffers
        // still hold values of the block before.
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
            // Matches the step index over the whole series, not within the block. Kept rows come
            // out in step order whatever the order of keep; a duplicate yields one row and an
            // index out of range none.
            if (std::find(keep.begin(), keep.end(), k) != keep.end()) kept.push_back(row);
        }
    }
    out.close();
    return kept;
}

}  // namespace host
