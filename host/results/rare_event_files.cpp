/*
 * Turns the outcome of a subset simulation into CSV files and per-realization columns. The writers
 * take the same RareEventOutcome and leave it unchanged, so they can run in any order, except that
 * writeRareEventDrivers needs the ranked rows rareEventDrivers returns. Levels are numbered from 0
 * and realizations from 1, by their position in the outcome's points. Each writer closes its file
 * explicitly at the end.
 */
#include "host/results/rare_event_files.h"

#include <algorithm>
#include <cmath>

#include "host/numerics/statistics.h"
#include "host/store/output_file.h"
#include "host/util/double_text.h"

namespace host {

void writeRareEventLevels(const RareEventOutcome& o, const std::filesystem::path& file) {
    OutputFile out(file);
    out << "level,realizations,chains,threshold,conditional_probability,probability,cov,gamma,acceptance_rate\n";
    for (std::size_t l = 0; l < o.levels.size(); ++l) {
        const SubsetLevel& v = o.levels[l];
        // A coefficient of variation that is not finite becomes an empty cell, and so does the
        // acceptance rate of level 0.
        out << static_cast<int>(l) << "," << o.event.perLevel << "," << v.chains << "," << formatDouble(v.threshold)
            << "," << formatDouble(v.conditionalProbability) << "," << formatDouble(v.probability) << ","
            << (std::isfinite(v.cov) ? formatDouble(v.cov) : std::string()) << "," << formatDouble(v.gamma) << ","
            << (l == 0 ? std::string() : formatDouble(v.acceptance)) << "\n";
    }
    out.close();
}

RealizationColumns levelAndChain(const RareEventOutcome& o) {
    RealizationColumns c;
    c.header = ",level,chain";
    for (const RareEventOutcome::Point& p : o.points) {
        // The text begins with a comma, as the header does, because it is appended to a finished
        // row: level 2, chain 17 gives ",2,17".
        std::string& cells = c.cells.emplace_back(1, ',');
        cells.append(std::to_string(p.where.level)).append(1, ',').append(std::to_string(p.where.chain));
    }
    return c;
}

RealizationPlaces levelAndChainNumbers(const RareEventOutcome& o) {
    RealizationPlaces places;
    for (const RareEventOutcome::Point& p : o.points) {
        places.level.push_back(p.where.level);
        places.chain.push_back(p.where.chain);
    }
    return places;
}

void writeRareEventRealizations(const RareEventOutcome& o, const std::filesystem::path& file) {
    OutputFile out(file);
    out << "realization,step,accepted\n";
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        const RareEventOutcome::Point& p = o.points[i];
        out << static_cast<int>(i + 1) << "," << p.where.step << "," << (p.accepted ? 1 : 0) << "\n";
    }
    out.close();
}

void writeRareEventExceedance(const RareEventOutcome& o, double injectedTonnes, const std::filesystem::path& file) {
    const double t = o.event.threshold;
    const bool fraction = o.event.quantity == RareEvent::Quantity::co2Fraction;
    const bool brine = o.event.quantity == RareEvent::Quantity::brineTonnes;
    const std::string criterion = fraction ? "co2_fraction " + formatDouble(t) : std::string(quantityName(o.event.quantity));
    const SubsetLevel* last = o.levels.empty() ? nullptr : &o.levels.back();
    // The count is recovered from the ratio, and rounding absorbs the floating-point error: 0.13
    // of 1000 gives 130 even if the product falls just below it. Without levels it is 0.
    const long long exceeding =
        last ? std::llround(last->conditionalProbability * static_cast<double>(o.event.perLevel)) : 0;
    OutputFile out(file);
    out << "time_years,quantity,criterion,threshold_tonnes,exceeding,realizations,probability,low,high,estimate\n";
    out << formatDouble(o.years) << "," << (brine ? "brine" : "co2") << "," << criterion << ","
        << formatDouble(fraction ? t * injectedTonnes : t) << "," << exceeding << "," << o.points.size() << ","
        << formatDouble(o.probability) << "," << formatDouble(o.interval.low) << "," << formatDouble(o.interval.high)
        << ",subset simulation\n";
    out.close();
}

void writeExceedanceCurve(const RareEventOutcome& o, const std::filesystem::path& file) {
    OutputFile out(file);
    out << "level," << std::string(quantityName(o.event.quantity)) << ",probability\n";
    // The probability of reaching the current level and the threshold below it; level 0 is
    // unconditional, hence 1 and minus infinity.
    double before = 1, low = -INFINITY;
    for (std::size_t l = 0; l < o.levels.size() && l < o.levelValues.size(); ++l) {
        const std::vector<double>& v = o.levelValues[l];
        const bool last = l + 1 == o.levels.size();
        const double n = static_cast<double>(v.size());
        // Values are taken as sorted from largest to smallest, so walking backwards writes them
        // rising while the probability falls. With before = 0.1 and 1000 values, k = 49 is the
        // 50th largest and gives 0.1 * 50 / 1000 = 0.005.
        for (std::size_t k = v.size(); k-- > 0;) {
            // Each level covers only the stretch above the previous threshold up to its own, so
            // neighbouring levels don't overlap; the last level runs on past its threshold.
            if (!(v[k] > low) || (!last && v[k] > o.levels[l].threshold)) continue;
            out << static_cast<int>(l) << "," << formatDouble(v[k]) << ","
                << formatDouble(before * static_cast<double>(k + 1) / n) << "\n";
        }
        // Updated after the level's rows, since those rows are conditioned on the level before.
        before = o.levels[l].probability;
        low = o.levels[l].threshold;
    }
    out.close();
}

std::vector<KeyShift> rareEventDrivers(const RareEventOutcome& o, const std::vector<std::string>& keys) {
    std::vector<KeyShift> shifts;
    if (o.levels.empty()) return shifts;
    const int last = static_cast<int>(o.levels.size()) - 1;
    std::vector<const RareEventOutcome::Point*> chosen;
    for (const auto& p : o.points)
        if (p.where.level == last && p.response > o.event.threshold) chosen.push_back(&p);
    // Without a realization above the threshold there is no sample to take a median of, and n
    // would be 0.
    if (chosen.empty()) return shifts;
    const double n = static_cast<double>(chosen.size());
    for (std::size_t j = 0; j < keys.size(); ++j) {
        std::vector<double> w;
        // Each point must hold a value for every name in `keys`, in the same order; the values are
        // already quantiles of the prior.
        for (const auto* p : chosen) w.push_back(p->keys[j]);
        std::sort(w.begin(), w.end());
        double d = 0;
        // The empirical distribution jumps at each value, so the gap to the uniform is measured on
        // both sides of the jump. For 0.7, 0.8, 0.9 the largest gap is 0.7 - 0 = 0.7, just before
        // the first value.
        for (std::size_t i = 0; i < w.size(); ++i)
            d = std::max({d, static_cast<double>(i + 1) / n - w[i], w[i] - static_cast<double>(i) / n});
        shifts.push_back({keys[j], percentile(w, 0.5) - 0.5, d, chosen.size()});
    }
    // Keys with equal distances keep the order of `keys`, so the ranking is repeatable.
    std::stable_sort(shifts.begin(), shifts.end(), [](const KeyShift& a, const KeyShift& b) { return a.ks > b.ks; });
    return shifts;
}

void writeRareEventDrivers(const std::vector<KeyShift>& shifts, const std::filesystem::path& file) {
    OutputFile out(file);
    out << "rank,key,median_shift,ks_distance,realizations\n";
    for (std::size_t i = 0; i < shifts.size(); ++i)
        out << static_cast<int>(i + 1) << "," << shifts[i].key << "," << formatDouble(shifts[i].medianShift) << ","
            << formatDouble(shifts[i].ks) << "," << shifts[i].realizations << "\n";
    out.close();
}

}  // namespace host
