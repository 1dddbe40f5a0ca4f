#include "host/results/cell_maps.h"

#include <algorithm>
#include <string>
#include <thread>
#include <cmath>
#include <vector>

#include "host/numerics/statistics.h"
#include "host/results/series_tables.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"

namespace host {

namespace {

void writeCellColumns(OutputFile& out, int c, int gridSide, double cellSize) {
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

void writeCellStatistics(const Journal& journal, int gridSide, double cellSize, const std::filesystem::path& file,
                         const std::vector<unsigned char>& active) {
    const int cells = journal.identity().cells;
    const std::vector<int> all = heldRealizations(journal);
    std::vector<int> keeping;
    for (int n : all)
        if (journal.keepsCells(n)) keeping.push_back(n);

    // Leaking cells over every realization, from the bitmaps.
    std::vector<int> leaks(static_cast<std::size_t>(cells), 0);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((cells + 7) / 8));
    for (int n : all) {
        journal.readLeaks(n, bits.data());
        for (int c = 0; c < cells; ++c) leaks[static_cast<std::size_t>(c)] += (bits[static_cast<std::size_t>(c / 8)] >> (c % 8)) & 1;
    }

    OutputFile out(file);
    out << "cell,column,row,x_m,y_m,brine_p50_tonnes,brine_p90_tonnes,co2_p50_tonnes,co2_p90_tonnes,"
           "co2_leak_probability\n";
    // Cells in blocks, all kept realizations at a time, within 64 MB: read
    // realization by realization, then the cells of the block shared among
    // threads, each writing its lines into a text of its own.
    const std::size_t k = keeping.size();
    const std::size_t block = std::clamp<std::size_t>(
        (std::size_t{64} << 20) / (2 * sizeof(double) * std::max<std::size_t>(k, 1)), 100,
        static_cast<std::size_t>(cells));
    std::vector<double> brine(k * block), co2(k * block);  // realization-major
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::string> texts(threads);
    for (std::size_t begin = 0; begin < static_cast<std::size_t>(cells); begin += block) {
        const std::size_t end = std::min(static_cast<std::size_t>(cells), begin + block);
        const std::size_t width = end - begin;
        for (std::size_t r = 0; r < k; ++r)
            journal.readCells(keeping[r], static_cast<int>(begin), static_cast<int>(end), brine.data() + r * width,
                              co2.data() + r * width);
        auto work = [&](std::size_t part) {
            std::string& text = texts[part];
            text.clear();
            std::vector<double> cb(k), cc(k);
            const std::size_t from = begin + width * part / threads, to = begin + width * (part + 1) / threads;
            for (std::size_t c = from; c < to; ++c) {
                for (std::size_t r = 0; r < k; ++r) {
                    cb[r] = brine[r * width + (c - begin)];
                    cc[r] = co2[r * width + (c - begin)];
                }
                const int column = static_cast<int>(c) % gridSide, row = static_cast<int>(c) / gridSide;
                text.append(std::to_string(c)).append(",").append(std::to_string(column)).append(",");
                text.append(std::to_string(row)).append(",").append(formatDouble((column + 0.5) * cellSize));
                text.append(",").append(formatDouble((row + 0.5) * cellSize));
                if (!active.empty() && !active[c]) {
                    text.append(",,,,,\n");
                    continue;
                }
                for (double v : {selectedPercentile(cb, 0.5), selectedPercentile(cb, 0.9), selectedPercentile(cc, 0.5),
                                 selectedPercentile(cc, 0.9)})
                    text.append(",").append(formatDouble(v));
                const double leaking = all.empty() ? 0.0
                                                   : static_cast<double>(leaks[c]) / static_cast<double>(all.size());
                text.append(",").append(formatDouble(leaking)).append("\n");
            }
        };
        std::vector<std::thread> pool;
        for (std::size_t part = 1; part < threads; ++part) pool.emplace_back(work, part);
        work(0);
        for (std::thread& t : pool) t.join();
        for (const std::string& text : texts) out << text;
    }
    out.close();
}

}  // namespace host
