/*
 * Turns one calculate call's input array into a fixed-layout text report, publishes it and logs
 * the outcome. The raw array is first copied into a struct with named fields, and the writing
 * functions take their values from that struct alone. They append to one shared stream whose
 * number format stays in force until changed, so the order of the lines decides how many digits
 * each value gets. The finished text is handed over in a single step at the end, and its result
 * becomes the status.
 */
#include "sitewriter/sitewriter.h"

#include <string>

#include "reportframe/numberformat.h"
#include "reportframe/reportfile.h"
#include "reportframe/reportstream.h"

namespace sitewriter {
namespace {

using namespace reportframe;

// The version comes from the plug-in's own info record, so a version change there reaches the
// report without an edit here.
constexpr WriterIdentity identity{"sitewriter", "Pelvar Run Results --- sitewriter ", info.version,
                                  "Results\\sitewriter.log", "File Name = "};

// Spelled with backslashes; writeSiteReport passes it through platformPath before publishing.
constexpr const char* resultLiteral = "Results\\input\\Pelvar conditions.txt";

// The 27 inputs, in input order.
struct SiteConditions {
    // Both extents stay in metres here; writeReservoir divides by 1000 only while printing.
    double reservoirWidthX;  // m
    double reservoirHeightY;  // m
    double salinityPpm;
    double barrierTemperature;  // degrees C
    double barrierElevation;  // m
    // Kept as a double because it is used twice: printed as given without decimals, and rounded
    // separately to choose the model.
    double relPermModel;
    // From here to letRatio the fields belong to single models. All are read on every call, but
    // writeModel prints only those of the chosen model.
    double purcellLambda;
    double bcLambda;
    double bubblingPressure;  // MPa
    double vgM;
    double vgAlpha;
    double vgBeta;
    double vgGamma;
    double letWettingL;
    double letWettingE;
    double letWettingT;
    double letNonwettingL;
    double letNonwettingE;
    double letNonwettingT;
    double letPcExponent;
    double letRatio;
    // From here on the values are printed whatever the model.
    double residualCo2Saturation;
    double residualBrineSaturation;
    double entryPressure;  // MPa
    double maxHorizontalStress;  // MPa
    double minHorizontalStress;  // MPa
    double maxStressStrike;  // degrees
};

SiteConditions readConditions(const double* in) {
    namespace at = host::layout::sitewriter;
    // The values are matched to the fields by position. As every field is a double, two swapped
    // entries would still compile and print under each other's labels, so this list and the struct
    // must change together.
    return {in[at::reservoirWidthX], in[at::reservoirHeightY], in[at::salinityPpm], in[at::barrierTemperature],
            in[at::barrierElevation], in[at::relPermModel], in[at::purcellLambda], in[at::bcLambda],
            in[at::bubblingPressure], in[at::vgM], in[at::vgAlpha], in[at::vgBeta], in[at::vgGamma],
            in[at::letWettingL], in[at::letWettingE], in[at::letWettingT], in[at::letNonwettingL],
            in[at::letNonwettingE], in[at::letNonwettingT], in[at::letPcExponent], in[at::letRatio],
            in[at::residualCo2Saturation], in[at::residualBrineSaturation], in[at::entryPressure],
            in[at::maxHorizontalStress], in[at::minHorizontalStress], in[at::maxStressStrike]};
}

// Both reservoir lines in km when either extent exceeds 1000 m, else both in m.
void writeReservoir(ReportStream& out, const SiteConditions& site) {
    // One large extent switches both lines: 1200 by 300 prints as 1.200 and 0.300 km. Exactly 1000
    // stays in metres, and a NaN compares false, so it never selects km by itself.
    if (site.reservoirWidthX > 1000.0 || site.reservoirHeightY > 1000.0) {
        out << fixed << precision(3);
        out << "  Reservoir Width  - X (km)     =  " << site.reservoirWidthX / 1000.0 << "\n";
        out << "  Reservoir Height - Y (km)     =  " << site.reservoirHeightY / 1000.0 << "\n";
    } else {
        out << fixed << precision(0);
        out << "  Reservoir Width  - X (m)      = " << site.reservoirWidthX << "\n";
        out << "  Reservoir Height - Y (m)      = " << site.reservoirHeightY << "\n";
    }
}

// The model's name line and its parameters, in scientific-5.  The model is
// relPermModel rounded by adding 0.5 and cutting toward zero:
// 1 Purcell, 2 Brooks-Corey, 3 van Genuchten-Mualem, 4 LET.
void writeModel(ReportStream& out, const SiteConditions& site) {
    // Set ahead of the switch so that every case, the undefined model included, leaves the same
    // format behind for the lines writeBody prints next.
    out << scientific << precision(5);
    // For example 2.6 becomes 3.1 and selects 3, while 0.4 becomes 0.9 and falls to the default.
    switch (truncateToInt(site.relPermModel + 0.5)) {
        case 1:
            out << "  -> Purcell Model   \n";
            out << "       Lambda Value               = " << site.purcellLambda << "\n";
            break;
        case 2:
            out << "  -> Brooks-Corey Model   \n";
            out << "       Lambda Value               = " << site.bcLambda << "\n";
            out << "       Bubbling Pressure (MPa)    = " << site.bubblingPressure << "\n";
            break;
        case 3:
            out << "  -> van Genuchten-Mualem Model   \n";
            out << "       m Factor                   = " << site.vgM << "\n";
            out << "       Alpha-Prime Value          = " << site.vgAlpha << "\n";
            out << "       Beta Value                 = " << site.vgBeta << "\n";
            out << "       Gamma Value                = " << site.vgGamma << "\n";
            break;
        case 4:
            out << "  -> LET General Model   \n";
            out << "       L - Wetting Parameter       = " << site.letWettingL << "\n";
            out << "       E - Wetting Parameter       = " << site.letWettingE << "\n";
            out << "       T - Wetting Parameter       = " << site.letWettingT << "\n";
            out << "       L - Nonwetting Parameter    = " << site.letNonwettingL << "\n";
            out << "       E - Nonwetting Parameter    = " << site.letNonwettingE << "\n";
            out << "       T - Nonwetting Parameter    = " << site.letNonwettingT << "\n";
            out << "       Capillary Pressure Exponent = " << site.letPcExponent << "\n";
            out << "       NonWetting to Wetting Ratio = " << site.letRatio << "\n";
            break;
        // An unknown model does not stop the report: this line replaces the parameters and the
        // rest follows as usual.
        default:
            out << "  -> Relative Peremability Model " << "Not Defined!  \n";
            break;
    }
}

void writeBody(ReportStream& out, const SiteConditions& site) {
    out << "\n";
    out << "Average Conditions for Seal Barrier --- \n";
    out << "\n";
    writeReservoir(out, site);
    // Needed after the km branch, which would otherwise leave three decimals on salinity and
    // elevation.
    out << fixed << precision(0);
    out << "  Seal Barrier Salinity (ppm)   =  " << site.salinityPpm << "\n";
    out << "  Seal Barrier Elevation (m)    = " << site.barrierElevation << "\n";
    // Only the precision changes; fixed notation still holds from above, so 35.26 prints as 35.3.
    out << precision(1);
    out << "  Seal Barrier Temperature (oC) =  " << site.barrierTemperature << "\n";
    out << "\n\n";
    out << "Two Phase Fluid Parameters --- \n";
    out << "\n";
    out << precision(0);
    out << "  Relative Permeability Model No. = " << site.relPermModel << "\n";
    writeModel(out, site);
    // These three lines set no format and rely on the scientific notation with five decimals left
    // by writeModel; a saturation of 0.35 shows the mantissa 3.50000.
    out << "  Residual CO2 Saturation         = " << site.residualCo2Saturation << "\n";
    out << "  Residual Brine Saturation       = " << site.residualBrineSaturation << "\n";
    out << "  Entry Pressure (MPa)            = " << site.entryPressure << "\n";
    out << "\n\n";
    out << "Stress Parameters --- \n";
    out << "\n";
    // Fixed must be named again here, since precision alone would leave the stresses in scientific
    // notation.
    out << fixed << precision(1);
    out << "  Maximum Horizontal Secondary Stress (MPa) = " << site.maxHorizontalStress << "\n";
    out << "  Minimum Horizontal Secondary Stress (MPa) = " << site.minHorizontalStress << "\n";
    out << "  Strike of Maximum Horizontal Stress (deg) = " << site.maxStressStrike << "\n";
}

}  // namespace

void writeSiteReport(const double* in, double* out, int* status) {
    const SiteConditions site = readConditions(in);
    ReportStream report(2048);
    writeHeaderLine(report, identity);
    writeBody(report, site);
    *status = statusAfter(publishReport(identity, platformPath(resultLiteral), report.text()));
    // Set whether or not publishing succeeded; a failure shows only in the status.
    out[0] = 0.0;
}

}  // namespace sitewriter
