#include "host/results/cell_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/numerics/statistics.h"
#include "host/results/series_tables.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"

namespace host {

namespace {

void writeCellColumns(OutputFile& out, int c, int gridSide, double cellSize) {
    // Cells are numbered row by row: with gridSide 100, cell 250 is column 50 of row 2. The + 0.5
    // gives the cell's centre.
    const int column = c % gridSide, row = c / gridSide;
    out << c << ',' << column << ',' << row << ',' << formatDouble((column + 0.5) * cellSize) << ','
        << formatDouble((row + 0.5) * cellSize);
}

}  // namespace

void writeBrineMap(const Journal& journal, int realization, int gridSide, double cellSize,
                   const std::filesystem::path& file, const std::vector<unsigned char>& active) {
    const int cells = journal.identity().cells;
    std::vector<double> brine(static_cast<std::size_t>(cells)), co2(static_cast<std::size_t>(cells));
    journal.readCells(realization, 0, cells, brine.data(), co2.data());
    OutputFile out(file);
    out << "realization,cell,column,row,x_m,y_m,cumulative_brine_tonnes,cumulative_co2_tonnes\n";
    for (int c = 0; c < cells; ++c) {
        out << realization << ',';
        writeCellColumns(out, c, gridSide, cellSize);
        if (!active.empty() && !active[static_cast<std::size_t>(c)]) {
            out << ",,\n";
            continue;
        }
        out << ',' << formatDouble(brine[static_cast<std::size_t>(c)]) << ','
            << formatDouble(co2[static_cast<std::size_t>(c)]) << '\n';
    }
    out.close();
}

namespace {

// The realizations whose cell values the journal kept.
std::vector<int> keepingCells(const Journal& journal, const std::vector<int>& held) {
    std::vector<int> keeping;
    for (int n : held)
        if (journal.keepsCells(n)) keeping.push_back(n);
    return keeping;
}

// Per cell, in how many of the `held` realizations it leaked, from their
// leak bitmaps (every realization keeps one).
std::vector<int> leakCounts(const Journal& journal, const std::vector<int>& held, int cells) {
    std::vector<int> leaks(static_cast<std::size_t>(cells), 0);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((cells + 7) / 8));
    for (int n : held) {
        journal.readLeaks(n, bits.data());
        for (int c = 0; c < cells; ++c) leaks[static_cast<std::size_t>(c)] += (bits[static_cast<std::size_t>(c / 8)] >> (c % 8)) & 1;
    }
    return leaks;
}

// The values of a block of cells of every kept realization, realization-major,
// within 64 MB: at least 100 cells, at most all.
struct CellBlock {
    CellBlock(std::size_t kept, int cells)
        : size(std::clamp<std::size_t>((std::size_t{64} << 20) / (2 * sizeof(double) * std::max<std::size_t>(kept, 1)),
                                       100, static_cast<std::size_t>(cells))),
          brine(kept * size), co2(kept * size) {}

    // Reads cells [from, to) of the `keeping` realizations.
    void read(const Journal& journal, const std::vector<int>& keeping, std::size_t from, std::size_t to) {
        begin = from;
        width = to - from;
        for (std::size_t r = 0; r < keeping.size(); ++r)
            journal.readCells(keeping[r], static_cast<int>(from), static_cast<int>(to), brine.data() + r * width,
                              co2.data() + r * width);
    }

    const std::size_t size;  // cells at most
    std::size_t begin = 0, width = 0;
    std::vector<double> brine, co2;
};

// What the lines of cell_statistics.csv take beyond a block's values.
struct CellTable {
    int gridSide;
    double cellSize;
    const std::vector<unsigned char>& active;  // empty: every cell
    const std::vector<int>& leaks;
    std::size_t held;
    std::size_t kept;
};

// Appends the line of cell `c`: its place, then over the kept realizations
// the P50 and P90 of brine and CO2, and the share of all realizations it
// leaked in; an inactive cell has its place only.
void appendCellLine(const CellTable& t, const CellBlock& block, std::size_t c, std::vector<double>& cb,
                    std::vector<double>& cc, std::string& text) {
    for (std::size_t r = 0; r < t.kept; ++r) {
        cb[r] = block.brine[r * block.width + (c - block.begin)];
        cc[r] = block.co2[r * block.width + (c - block.begin)];
    }
    const int column = static_cast<int>(c) % t.gridSide, row = static_cast<int>(c) / t.gridSide;
    text.append(std::to_string(c)).append(",").append(std::to_string(column)).append(",");
    text.append(std::to_string(row)).append(",").append(formatDouble((column + 0.5) * t.cellSize));
    text.append(",").append(formatDouble((row + 0.5) * t.cellSize));
    if (!t.active.empty() && !t.active[c]) {
        text.append(",,,,,\n");
        return;
    }
    for (double v : {selectedPercentile(cb, 0.5), selectedPercentile(cb, 0.9), selectedPercentile(cc, 0.5),
                     selectedPercentile(cc, 0.9)})
        text.append(",").append(formatDouble(v));
    const double leaking = t.held == 0 ? 0.0 : static_cast<double>(t.leaks[c]) / static_cast<double>(t.held);
    text.append(",").append(formatDouble(leaking)).append("\n");
}

// The lines of a block's cells, shared among threads in consecutive parts,
// each part written into a text of its own (in `texts`, one per thread).
void blockLines(const CellTable& t, const CellBlock& block, std::vector<std::string>& texts) {
    const std::size_t threads = texts.size();
    auto part = [&](std::size_t p) {
        std::string& text = texts[p];
        text.clear();
        std::vector<double> cb(t.kept), cc(t.kept);
        const std::size_t from = block.begin + block.width * p / threads;
        const std::size_t to = block.begin + block.width * (p + 1) / threads;
        for (std::size_t c = from; c < to; ++c) appendCellLine(t, block, c, cb, cc, text);
    };
    std::vector<std::thread> pool;
    for (std::size_t p = 1; p < threads; ++p) pool.emplace_back(part, p);
    part(0);
    for (std::thread& thread : pool) thread.join();
}

}  // namespace

// Cells in blocks, all kept realizations at a time: read realization by
// realization, then the block's lines made on several threads.
void writeCellStatistics(const Journal& journal, int gridSide, double cellSize, const std::filesystem::path& file,
                         const std::vector<unsigned char>& active) {
    const int cells = journal.identity().cells;
    const std::vector<int> all = heldRealizations(journal);
    const std::vector<int> keeping = keepingCells(journal, all);
    const std::vector<int> leaks = leakCounts(journal, all, cells);
    const CellTable table{gridSide, cellSize, active, leaks, all.size(), keeping.size()};

    OutputFile out(file);
    out << "cell,column,row,x_m,y_m,brine_p50_tonnes,brine_p90_tonnes,co2_p50_tonnes,co2_p90_tonnes,"
           "co2_leak_probability\n";
    CellBlock block(keeping.size(), cells);
    std::vector<std::string> texts(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16));
    for (std::size_t begin = 0; begin < static_cast<std::size_t>(cells); begin += block.size) {
        block.read(journal, keeping, begin, std::min(static_cast<std::size_t>(cells), begin + block.size));
        blockLines(table, block, texts);
        for (const std::string& text : texts) out << text;
    }
    out.close();
}

}  // namespace host
