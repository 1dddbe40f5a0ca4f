// The Saltelli design and its Sobol indices as text, for a check against an
// independent implementation of the same estimators.
//
//   numerics_oracle design N INPUTS SEED
//     the N (INPUTS + 2) unit-cube points of the design, one run a line in
//     run order, comma-separated
//   numerics_oracle indices FACTORS [FILE]
//     reads comma-separated lines (FILE, or standard input) whose last field
//     is a run's output, in run order, and prints the lines
//     "first,S_1,..,S_K" and "total,ST_1,..,ST_K"
// Numbers are written with 17 significant digits, which read back exactly.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/numerics/design.h"
#include "host/numerics/sensitivity.h"

namespace {

int usage() {
    std::cerr << "usage: numerics_oracle design N INPUTS SEED | indices FACTORS [FILE]\n";
    return 2;
}

void printRow(const char* name, const std::vector<host::IndexEstimate>& v) {
    std::printf("%s", name);
    for (const auto& x : v) std::printf(",%.17g", x.value);
    std::printf("\n");
}

std::vector<double> lastFields(std::istream& in) {
    std::vector<double> y;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::size_t comma = line.rfind(',');
        y.push_back(std::stod(comma == std::string::npos ? line : line.substr(comma + 1)));
    }
    return y;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    try {
        if (mode == "design" && argc == 5) {
            const host::SaltelliDesign design(std::stoul(argv[2]), std::stoi(argv[3]), false, std::stoull(argv[4]));
            for (std::size_t r = 0; r < design.runs(); ++r)
                for (int i = 0; i < design.inputs(); ++i)
                    std::printf("%.17g%c", design.point(r, i), i + 1 == design.inputs() ? '\n' : ',');
            return 0;
        }
        if (mode == "indices" && (argc == 3 || argc == 4)) {
            const int factors = std::stoi(argv[2]);
            std::vector<double> y;
            if (argc == 4) {
                std::ifstream file(argv[3]);
                if (!file) throw std::runtime_error(std::string("cannot read ") + argv[3]);
                y = lastFields(file);
            } else {
                y = lastFields(std::cin);
            }
            const host::SobolIndices s = host::sobolIndices(y, factors, 0);
            printRow("first", s.first);
            printRow("total", s.total);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "numerics_oracle: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
