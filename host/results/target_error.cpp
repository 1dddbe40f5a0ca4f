/*
 * Measures how precisely the realizations held so far pin down the final CO2 result, and compares
 * that error with the study's limit, starting afresh from the journal at each check.
 */
#include "host/results/target_error.h"

#include <cmath>
#include <vector>

#include "host/numerics/exceedance.h"
#include "host/store/journal.h"
#include "host/util/double_text.h"

namespace host {

TargetError::TargetError(const Scenario& s)
    : design_(s), limit_(s.fixedValue(P::targetRelativeError)), exceedance_(s.target() == Target::exceedance) {
    if (exceedance_) {
        const Thresholds& t = s.thresholds;
        // A threshold in tonnes wins; otherwise 0.01 of 5000 t injected gives 50 t.
        threshold_ = !t.co2Tonnes.empty() ? t.co2Tonnes.front() : t.co2Fractions.front() * t.injectedCo2Tonnes;
        what_ = "the probability of CO2 above " + formatDouble(threshold_) + " t";
    } else {
        what_ = "the mean final CO2";
    }
}

bool TargetError::check(const Journal& journal, int end) {
    const JournalIdentity& id = journal.identity();
    std::vector<double> finals;
    double brine = 0, co2 = 0;
    realizations_ = 0;
    for (int n = id.first; n <= end; ++n) {
        if (!journal.has(n)) continue;
        ++realizations_;
        // Counted as held above, but kept out of the error, whose formulas assume independence.
        if (!design_.independentDraw(n)) continue;
        journal.readCumulative(n, id.steps - 1, id.steps, &brine, &co2);
        finals.push_back(co2);
    }
    if (exceedance_) {
        std::size_t above = 0;
        for (double v : finals) above += v > threshold_ ? 1 : 0;
        reached_ = relativeErrorOfProportion(above, finals.size());
    } else {
        reached_ = relativeErrorOfMean(finals);
    }
    // Strict: an error equal to the limit, or NaN, does not meet it.
    met_ = reached_ < limit_;
    return met_;
}

}  // namespace host
