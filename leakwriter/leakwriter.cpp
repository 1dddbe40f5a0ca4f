/*
 * Decides from the simulation clock whether a brine leakage report is due and, if so, writes it.
 * The clock is read first, then tested against the interval and the end time. Only a due call
 * builds the report and a short log text in memory and passes both to publishReport, whose outcome
 * sets the status.
 */
#include "leakwriter/leakwriter.h"

#include <cmath>
#include <string>

#include "reportframe/numberformat.h"
#include "reportframe/reportfile.h"
#include "reportframe/reportstream.h"

namespace leakwriter {
namespace {

using namespace reportframe;

constexpr WriterIdentity identity{"leakwriter", "Pelvar Results --- leakwriter --- ", info.version,
                                  "Results\\leakwriter.log", "File Name = "};

namespace layout = host::layout::leakwriter;
constexpr int cellCount = host::cellCount;

// The simulation clock the host passes after the brine leakage array.
struct SimulationClock {
    double time;               // years
    double stepSize;           // years
    double duration;           // years
    double realizationNumber;
    double realizationCount;
    int interval;              // whole years between reports, truncated
    int stepNumber;            // truncated
};

// The initialisers are positional and must follow the member order; the first five members are all
// doubles, so a swapped pair would still compile.
SimulationClock readClock(const double* in) {
    return {in[layout::simulationTime],         in[layout::timeStepSize],     in[layout::simulationDuration],
            in[layout::realizationNumber],      in[layout::realizationCount], truncateToInt(in[layout::outputInterval]),
            truncateToInt(in[layout::timeStepNumber])};
}

// Whether the time falls on the interval (at least 1): the fraction of
// time / interval below 1e-7.  One-sided, so a quotient of 3.00000005 passes
// and 2.99999995 does not; a NaN or infinite time never passes.
bool fallsOnInterval(const SimulationClock& clock) {
    const double quotient = clock.time / static_cast<double>(clock.interval);
    // The tolerance applies to the quotient, so in years it grows with the interval: at interval
    // 10, a time just under 1e-6 years past year 20 still passes, while year 25 leaves 0.5 and
    // fails.
    return quotient - std::floor(quotient) < 1e-7;
}

std::string resultPath(double time) {
    std::string literal = "Results\\brine\\brine-leakage-at-year_";
    literal.append(formatInteger(truncateToInt(time)).view()).append(".txt");
    return platformPath(literal);
}

void writeBody(ReportStream& out, const SimulationClock& clock, const double* leakage) {
    double total = 0.0;
    // The sum is signed, so cells of opposite sign cancel and the total is a net flow.
    for (int c = 0; c < cellCount; ++c) total += leakage[c];

    out << "\n" << precision(1);
    out << "  Current Time Step Number     = " << clock.stepNumber << "\n";
    out << "  Current Simulation Time (yr) = " << clock.time << "\n";
    out << "  Current Time Step Size (yr)  = " << clock.stepSize << "\n";
    out << "  Simulation Duration (yr)     = " << clock.duration << "\n";
    out << "  Current Realization Number   = " << clock.realizationNumber << "\n";
    out << "  Total Number of Realizations = " << clock.realizationCount << "\n";
    out << "  Output Interval (yr)         = " << clock.interval << "\n";
    out << "\n" << precision(5) << scientific;
    out << "  Total Brine Flow Through Seal at This Time" << " (tonnes) = " << total << "\n";
    out << "\n\n";
    writeGridBlock(out, leakage);
}

}  // namespace

void writeLeakReport(const double* in, double* out, int* status) {
    const SimulationClock clock = readClock(in);
    bool writes;
    // Keeps a zero divisor out of fallsOnInterval: an interval of 0.9 truncates to 0. The status 1
    // set here stands only when no report follows; at the end time publishReport's outcome
    // replaces it.
    if (clock.interval < 1) {
        *status = 1;
        writes = clock.time == clock.duration;
    } else {
        writes = fallsOnInterval(clock) || clock.time == clock.duration;
    }

    // With an interval of at least 1, a call that is not due leaves *status untouched.
    if (writes) {
        const std::string path = resultPath(clock.time);
        ReportStream report(200 + gridLines * gridLineLength);
        writeHeaderLine(report, identity);
        writeBody(report, clock, in);

        ReportStream log;  // default format: general-6
        log << "Simulation Time (yr) = " << clock.time << "\n";
        log << "Output Interval (yr) = " << clock.interval << "\n";
        *status = statusAfter(publishReport(identity, path, report.text(), log.text()));
    }
    out[0] = 0.0;
}

}  // namespace leakwriter
