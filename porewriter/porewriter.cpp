/*
 * Gathers a text report in a stream and hands it to a single publish call, whose result becomes
 * the status. The gate input is tested first, the option number only selects a label, and both
 * grids are read straight from the input array at the host's layout positions.
 */
#include "porewriter/porewriter.h"

#include <string_view>

#include "reportframe/numberformat.h"
#include "reportframe/reportfile.h"
#include "reportframe/reportstream.h"

namespace porewriter {
namespace {

using namespace reportframe;

constexpr WriterIdentity identity{"porewriter", "Pelvar Results --- porewriter --- ", info.version,
                                  "Results\\porewriter.log", "File Name  = "};

// Spelled with backslashes, so it goes through platformPath before publishing.
constexpr const char* resultLiteral = "Results\\input\\Pelvar permeability-porosity.txt";

// Permeability in millidarcies and porosity as a decimal fraction, one per
// cell, then the option and the gate.
constexpr int permeabilityIndex = host::layout::porewriter::sealPermeability;
constexpr int porosityIndex = host::layout::porewriter::sealPorosity;
constexpr int optionIndex = host::layout::porewriter::permeabilityOption;
constexpr int gateIndex = host::layout::porewriter::writeGate;

// How the permeability field was set up, by the truncated option number.
std::string_view optionName(int option) {
    // An unlisted number such as 0 or 6 changes only the label; the grids are still written.
    switch (option) {
        case 1: return "Uniform Flux";
        case 2: return "Uniform Permeability";
        case 3: return "Stochastic Permeability";
        case 4: return "Fractured Rock Permeability";
        case 5: return "User-Defined Permeability";
        default: return "Option Not Known";
    }
}

}  // namespace

void writePoreReport(const double* in, double* out, int* status) {
    // Truncation comes before the test, so a gate of 0.9 still writes and 1.0 does not.
    if (truncateToInt(in[gateIndex]) <= 0) {
        // Sized for the two grid blocks plus 400 for the heading lines.
        ReportStream report(400 + 2 * gridLines * gridLineLength);
        writeHeaderLine(report, identity);
        report << "\n";
        report << "Permeability and Porosity for Seal Barrier \n";
        report << "  Option: --- " << optionName(truncateToInt(in[optionIndex])) << "\n";
        report << "\n\n";
        report << "Permeability Values (millidarcies) \n";
        report << "\n";
        writeGridBlock(report, in + permeabilityIndex);
        report << "\n\n";
        report << "Porosity Values (decimal) \n";
        report << "\n";
        writeGridBlock(report, in + porosityIndex);
        *status = statusAfter(publishReport(identity, platformPath(resultLiteral), report.text()));
    }
    // Set on both paths; with the gate above 0 it is the only write, and the status word keeps the
    // caller's value.
    out[0] = 0.0;
}

}  // namespace porewriter
