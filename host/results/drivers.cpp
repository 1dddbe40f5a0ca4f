#include "host/results/drivers.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "host/util/double_text.h"

namespace host {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Three significant digits.
std::string rounded(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", v);
    return buffer;
}

// An index is resolved when its interval is no wider than the index.  The
// width falls as 1 / sqrt(N): about N (width / index)^2 would resolve it.
// Empty when resolved, else "key 0.065 [0.029, 0.099], about 581".
std::string unresolvedIndex(const std::string& input, const IndexEstimate& e, std::size_t size) {
    if (std::isnan(e.value) || std::isnan(e.low) || std::isnan(e.high)) return {};
    const double width = e.high - e.low;
    if (width <= std::fabs(e.value)) return {};
    std::string text = input + " " + rounded(e.value) + " [" + rounded(e.low) + ", " + rounded(e.high) + "]";
    if (std::fabs(e.value) > 0.01)
        text += ", about " + formatDouble(std::ceil(static_cast<double>(size) * (width / e.value) * (width / e.value)));
    return text;
}

// One line for the unresolved indices of one measure.
void checkResolved(const std::vector<DriverRow>& rows, IndexEstimate DriverRow::*index, const std::string& what,
                   std::size_t size, const char* unit, std::vector<std::string>& out) {
    std::string list;
    for (const DriverRow& r : rows)
        if (const std::string u = unresolvedIndex(r.input, r.*index, size); !u.empty()) list += (list.empty() ? "" : "; ") + u;
    if (!list.empty()) out.push_back(what + " not resolved at this " + unit + " (the interval wider than the index; about N needed): " + list);
}

void checkTotals(const std::vector<DriverRow>& rows, IndexEstimate DriverRow::*index, const std::string& what,
                 std::size_t base, std::vector<std::string>& out) {
    double low = 0, sum = 0;
    for (const DriverRow& r : rows) {
        if (std::isnan((r.*index).low)) return;
        low += (r.*index).low;
        sum += (r.*index).value;
    }
    if (!(low > 1)) return;
    // Totals whose lower bounds sum beyond 1 hold no decomposition of the
    // variance: a few realizations set it.  Sampling those well takes a
    // larger base; four times (halving the intervals) is the least to try.
    out.push_back(what + " sum to " + rounded(sum) + " and their lower bounds to " + rounded(low) +
                  ", beyond 1: not resolved at this base; about " + std::to_string(4 * base) + " needed");
}

}  // namespace

double topPercentVarianceShare(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n < 2) return nan;
    double mean = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> squares;
    for (double v : values) squares.push_back((v - mean) * (v - mean));
    const double total = std::accumulate(squares.begin(), squares.end(), 0.0);
    if (!(total > 0)) return nan;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const std::size_t top = std::max<std::size_t>(1, n / 100);
    double held = 0;
    for (std::size_t i = 0; i < top; ++i) held += (sorted[i] - mean) * (sorted[i] - mean);
    return held / total;
}

std::vector<double> log10Floored(const std::vector<double>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(std::log10(std::max(v, log10FloorTonnes)));
    return out;
}

void rankDrivers(DriverTable& t, const std::string& quantity) {
    const std::string share = std::isnan(t.topShare) ? std::string("?") : rounded(100 * t.topShare);
    if (t.noneLeaked) {
        t.leading = LeadingMeasure::none;
        t.reason = "no " + quantity + " leaked in any realization";
        return;
    }
    // Raw totals whose lower bounds sum beyond 1 are set by a few realizations
    // whatever their share.
    double totalsLow = 0;
    for (const DriverRow& r : t.rows) totalsLow += std::isnan(r.total.low) ? 0.0 : r.total.low;
    const bool heavy = t.topShare > tailDominance || totalsLow > 1;
    if (t.base > 0 && !heavy) {
        t.leading = LeadingMeasure::total;
        t.reason = "ranked by the total Sobol indices: the largest 1 % of the realizations hold " + share +
                   " % of the variance, so the raw indices describe the study";
    } else if (t.base > 0) {
        t.leading = LeadingMeasure::delta;
        t.reason = "the raw indices are dominated by 1 % of the realizations (they hold " + share +
                   " % of the variance); ranked by delta and by the indices of log10 " + quantity;
    } else if (t.rSquared >= minimumRankRSquared) {
        // Without variance-based indices, ranks that a monotone fit explains
        // are the tightest measure a study has.
        t.leading = LeadingMeasure::spearman;
        t.reason = "ranked by Spearman's rank correlation: the rank regression explains R^2 = " + rounded(t.rSquared) +
                   " of the output's ranks, so the response is near monotone; delta beside it needs no such fit";
    } else {
        t.leading = LeadingMeasure::delta;
        t.reason = "ranked by delta, which holds for any response and tail: the rank regression explains " +
                   (std::isnan(t.rSquared) ? std::string("nothing computable") : "only R^2 = " + rounded(t.rSquared)) +
                   " of the output's ranks";
    }
    const auto key = [&](const DriverRow& r) {
        const double v = t.leading == LeadingMeasure::total      ? r.total.value
                         : t.leading == LeadingMeasure::spearman ? std::fabs(r.spearman.rho)
                                                                 : r.delta.value;
        return std::isnan(v) ? -1.0 : v;
    };
    std::stable_sort(t.rows.begin(), t.rows.end(), [&](const DriverRow& a, const DriverRow& b) { return key(a) > key(b); });

    for (const DriverRow& r : t.rows) {
        // A key whose delta interval reaches the estimate of an input without effect.
        if (!std::isnan(r.delta.low) && !std::isnan(t.noEffect.value) && r.delta.low <= t.noEffect.value)
            t.indistinct.push_back(r.input);
    }
    checkResolved(t.rows, &DriverRow::delta, "delta", t.independent, "size", t.unresolved);
    checkResolved(t.rows, &DriverRow::logTotal, "total indices of log10 " + quantity, t.base, "base", t.unresolved);
    checkResolved(t.rows, &DriverRow::total, "total indices of " + quantity, t.base, "base", t.unresolved);
    if (t.base > 0) {
        checkTotals(t.rows, &DriverRow::total, "the total indices of " + quantity, t.base, t.unresolved);
        checkTotals(t.rows, &DriverRow::logTotal, "the total indices of log10 " + quantity, t.base, t.unresolved);
    }
}

}  // namespace host
