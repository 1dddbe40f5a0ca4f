/*
 * Turns one call's input array into a text report of the seal thickness grid. The whole report is
 * built in memory before publishReport receives it with the fixed result path, and the outcome
 * becomes the status. No state is kept between calls.
 */
#include "layerwriter/layerwriter.h"

#include <string_view>

#include "reportframe/numberformat.h"
#include "reportframe/reportfile.h"
#include "reportframe/reportstream.h"

namespace layerwriter {
namespace {

using namespace reportframe;

constexpr WriterIdentity identity{"layerwriter", "Pelvar Results --- layerwriter --- ", info.version,
                                  "Results\\layerwriter.log", "File Name = "};

constexpr const char* resultLiteral = "Results\\input\\Pelvar thickness grid.txt";

constexpr int thicknessIndex = host::layout::layerwriter::sealThickness;  // m, one per cell
constexpr int optionIndex = host::layout::layerwriter::thicknessOption;
constexpr int gateIndex = host::layout::layerwriter::writeGate;

// How the thickness field was set up, by the truncated option number.
std::string_view optionName(int option) {
    switch (option) {
        case 1: return "Uniform Thickness";
        case 2: return "Stochastic Thickness Variation";
        case 3: return "User-Defined Thickness Variation";
        default: return "Option Not Known";
    }
}

}  // namespace

void writeLayerReport(const double* in, double* out, int* status) {
    // The gate is open at truncated values of 0 or less: 0.9 becomes 0 and writes, 1.0 skips. A
    // skipped call leaves *status as the caller set it.
    if (truncateToInt(in[gateIndex]) <= 0) {
        ReportStream report(300 + gridLines * gridLineLength);
        writeHeaderLine(report, identity);
        report << "\n";
        report << "Thickness for Seal Barrier: \n";
        report << "  Option: --- " << optionName(truncateToInt(in[optionIndex])) << "\n";
        report << "  Thickness Values in meters (m) \n";
        report << "\n";
        writeGridBlock(report, in + thicknessIndex);
        *status = statusAfter(publishReport(identity, platformPath(resultLiteral), report.text()));
    }
    // Set on skipped and failed calls too, so a failure shows only in *status.
    out[0] = 0.0;
}

}  // namespace layerwriter
