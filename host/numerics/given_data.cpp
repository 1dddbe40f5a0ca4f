#include "host/numerics/given_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "host/numerics/mix.h"
#include "host/numerics/statistics.h"

namespace host {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Classes of the input and of the output: octiles.
constexpr int deltaClasses = 8;

std::vector<std::size_t> orderOf(const std::vector<double>& v) {
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    return order;
}

// Assigns each draw (with multiplicity weight[j], total n) to one of
// `classes` classes of about equal weight along `order`, never separating
// tied values; returns the class count used.
int equalCountClasses(const std::vector<double>& v, const std::vector<std::size_t>& order,
                      const std::vector<int>& weight, std::size_t n, int classes, std::vector<int>& classOf) {
    int current = 0;
    std::size_t cumulative = 0;
    bool any = false;
    double last = 0;
    for (const std::size_t j : order) {
        if (weight[j] == 0) continue;
        // A new class starts once the weight so far has reached the current
        // class's share, at a value unlike the one before.
        if (any && v[j] != last && current + 1 < classes &&
            cumulative * static_cast<std::size_t>(classes) >= static_cast<std::size_t>(current + 1) * n)
            ++current;
        classOf[j] = current;
        cumulative += static_cast<std::size_t>(weight[j]);
        last = v[j];
        any = true;
    }
    return current + 1;
}

// One estimate of delta for every input, the draws weighted by their
// multiplicity in a (re)sample.
struct DeltaWork {
    const std::vector<std::vector<double>>& inputs;
    const std::vector<double>& output;
    std::vector<std::vector<std::size_t>> inputOrder;
    std::vector<std::size_t> outputOrder;
    int classes;
    std::vector<int> outputClass, inputClass, table, outputCount, inputCount;

    // 1/2 sum_m (n_m / n) sum_b |n_mb / n_m - n_b / n| = 1/(2n) sum_m sum_b |n_mb - e_mb|
    // with e_mb = n_m n_b / n over `m` classes of input i; NaN with fewer
    // than two classes.
    double separation(std::size_t i, const std::vector<int>& weight, std::size_t n, int b, int m) {
        m = equalCountClasses(inputs[i], inputOrder[i], weight, n, m, inputClass);
        if (m < 2 || b < 2) return nan;
        table.assign(static_cast<std::size_t>(m * b), 0);
        inputCount.assign(static_cast<std::size_t>(m), 0);
        for (std::size_t j = 0; j < weight.size(); ++j) {
            if (!weight[j]) continue;
            table[static_cast<std::size_t>(inputClass[j] * b + outputClass[j])] += weight[j];
            inputCount[static_cast<std::size_t>(inputClass[j])] += weight[j];
        }
        double sum = 0;
        const double total = static_cast<double>(n);
        for (int c = 0; c < m; ++c)
            for (int k = 0; k < b; ++k) {
                const double expected = static_cast<double>(inputCount[static_cast<std::size_t>(c)]) *
                                        outputCount[static_cast<std::size_t>(k)] / total;
                sum += std::fabs(table[static_cast<std::size_t>(c * b + k)] - expected);
            }
        return sum / (2 * total);
    }

    int outputClasses(const std::vector<int>& weight, std::size_t n, int b) {
        b = equalCountClasses(output, outputOrder, weight, n, b, outputClass);
        outputCount.assign(static_cast<std::size_t>(b), 0);
        for (std::size_t j = 0; j < weight.size(); ++j)
            if (weight[j]) outputCount[static_cast<std::size_t>(outputClass[j])] += weight[j];
        return b;
    }

    void estimate(const std::vector<int>& weight, std::size_t n, std::vector<double>& delta) {
        const int b = outputClasses(weight, n, classes);
        for (std::size_t i = 0; i < inputs.size(); ++i) delta[i] = separation(i, weight, n, b, classes);
    }
};

}  // namespace

// Inputs without effect whose mean estimate measures the histogram's noise.
constexpr int nullInputs = 8;

namespace {

// The inputs, then seeded permutations of the draws' order: inputs
// independent of the output in the sample and in every resampling.
std::vector<std::vector<double>> withNullInputs(const std::vector<std::vector<double>>& inputs, std::size_t n,
                                                std::uint64_t seed) {
    std::vector<std::vector<double>> all = inputs;
    std::uint64_t state = mix(seed ^ 0x4e756c6c44656c74ULL);
    for (int k = 0; k < nullInputs; ++k) {
        std::vector<double> column(n);
        std::iota(column.begin(), column.end(), 0.0);
        for (std::size_t i = n; i > 1; --i) {
            state += 0x9e3779b97f4a7c15ULL;
            std::swap(column[i - 1], column[static_cast<std::size_t>(((mix(state) >> 32) * i) >> 32)]);
        }
        all.push_back(std::move(column));
    }
    return all;
}

// The inputs' deltas at one weighting of the draws, freed of the null
// inputs' mean (the noise level) in quadrature: sqrt(max(0, d^2 - noise^2)).
void correctedDeltas(DeltaWork& w, const std::vector<int>& weight, std::size_t k, std::vector<double>& raw,
                     std::vector<double>& out) {
    w.estimate(weight, weight.size(), raw);
    double noise = 0;
    for (std::size_t i = k; i < raw.size(); ++i) noise += raw[i] / nullInputs;
    out.resize(k);
    for (std::size_t i = 0; i < k; ++i)
        out[i] = std::isnan(raw[i]) ? nan : std::sqrt(std::max(0.0, raw[i] * raw[i] - noise * noise));
}

// The 95 % percentile bootstrap interval of each delta: `bootstrap`
// resamplings of the draws with replacement, as multiplicities.
void bootstrapIntervals(DeltaWork& w, int bootstrap, std::uint64_t seed, const std::vector<double>& point,
                        std::vector<double>& raw, std::vector<IndexEstimate>& result) {
    const std::size_t n = w.output.size(), k = point.size();
    std::vector<int> weight(n);
    std::vector<std::vector<double>> resampled(k);
    std::vector<double> one;
    std::uint64_t state = mix(seed ^ 0x44656c7461426f6fULL);
    for (int r = 0; r < bootstrap; ++r) {
        std::fill(weight.begin(), weight.end(), 0);
        for (std::size_t t = 0; t < n; ++t) {
            state += 0x9e3779b97f4a7c15ULL;
            ++weight[static_cast<std::size_t>(((mix(state) >> 32) * n) >> 32)];
        }
        correctedDeltas(w, weight, k, raw, one);
        for (std::size_t i = 0; i < k; ++i) resampled[i].push_back(one[i]);
    }
    for (std::size_t i = 0; i < k; ++i) {
        std::vector<double>& v = resampled[i];
        if (std::isnan(point[i]) || std::any_of(v.begin(), v.end(), [](double d) { return std::isnan(d); })) continue;
        result[i].low = selectedPercentile(v, 0.025);
        result[i].high = selectedPercentile(v, 0.975);
    }
}

}  // namespace

std::vector<IndexEstimate> borgonovoDeltas(const std::vector<std::vector<double>>& inputs,
                                           const std::vector<double>& output, int bootstrap, std::uint64_t seed) {
    const std::size_t n = output.size(), k = inputs.size();
    for (const auto& x : inputs)
        if (x.size() != n) throw std::invalid_argument("delta: inputs and output of different lengths");
    std::vector<IndexEstimate> result(k, IndexEstimate{nan, nan, nan});
    if (n < 8) return result;
    const std::vector<std::vector<double>> all = withNullInputs(inputs, n, seed);
    DeltaWork w{all, output, {}, orderOf(output), deltaClasses, std::vector<int>(n), std::vector<int>(n), {}, {}, {}};
    for (const auto& x : all) w.inputOrder.push_back(orderOf(x));
    std::vector<double> raw(all.size()), point;
    correctedDeltas(w, std::vector<int>(n, 1), k, raw, point);
    for (std::size_t i = 0; i < k; ++i) result[i].value = point[i];
    if (bootstrap > 0) bootstrapIntervals(w, bootstrap, seed, point, raw, result);
    return result;
}

double ksDistance(std::vector<double> a, std::vector<double> b) {
    if (a.empty() || b.empty()) return nan;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    std::size_t i = 0, j = 0;
    double d = 0;
    while (i < a.size() || j < b.size()) {
        // The next distinct value and every draw equal to it.
        const double x = j == b.size() || (i < a.size() && a[i] <= b[j]) ? a[i] : b[j];
        while (i < a.size() && a[i] == x) ++i;
        while (j < b.size() && b[j] == x) ++j;
        d = std::max(d, std::fabs(static_cast<double>(i) / na - static_cast<double>(j) / nb));
    }
    return d;
}

double ksPValue(double d, std::size_t n1, std::size_t n2) {
    if (std::isnan(d) || n1 == 0 || n2 == 0) return nan;
    const double e = static_cast<double>(n1) * static_cast<double>(n2) / static_cast<double>(n1 + n2);
    const double lambda = (std::sqrt(e) + 0.12 + 0.11 / std::sqrt(e)) * d;
    if (lambda < 0.2) return 1;  // the series converges slowly there and sums to 1
    double sum = 0, sign = 1;
    for (int k = 1; k <= 100; ++k) {
        const double term = sign * std::exp(-2.0 * k * k * lambda * lambda);
        sum += term;
        if (std::fabs(term) < 1e-16 * std::fabs(sum)) break;
        sign = -sign;
    }
    return std::clamp(2 * sum, 0.0, 1.0);
}

RegionalSensitivity regionalSensitivity(const std::vector<double>& x, const std::vector<bool>& above) {
    if (x.size() != above.size()) throw std::invalid_argument("regional sensitivity: draws and flags of different lengths");
    std::vector<double> a, b;
    for (std::size_t j = 0; j < x.size(); ++j) (above[j] ? a : b).push_back(x[j]);
    RegionalSensitivity r{a.size(), b.size(), nan, nan, nan};
    if (a.empty() || b.empty()) return r;
    r.distance = ksDistance(a, b);
    r.pValue = ksPValue(r.distance, a.size(), b.size());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    r.medianShift = percentile(a, 0.5) - percentile(b, 0.5);
    return r;
}

}  // namespace host
