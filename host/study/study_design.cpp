/*
 * Turns a realization number into the coordinates and key values it runs with. The constructor
 * picks the drawn keys, builds the probability space over them and sets up the one generator that
 * the sampling kind needs. Later calls go from number to key coordinates and then through the
 * space to values, while fields come from streams chosen by fieldsOf. Nothing is stored per
 * realization except in a subset study, where a batch's coordinates must be placed before they are
 * read. The free functions derive the sample columns and the study size from a scenario, using the
 * same list of drawn keys.
 */
#include "host/study/study_design.h"

#include <stdexcept>

#include "host/numerics/correlation.h"
#include "host/numerics/inverse_cdf.h"
#include "host/study/inert_keys.h"
#include "host/study/random_streams.h"

namespace host {

namespace {

// Seeds of the designs, apart from the per-realization streams.
constexpr std::uint64_t latinHypercubeSeed = 0x4c48535f64657369ULL;
// Used for the Sobol and the Saltelli designs alike, so changing it moves the points of both for
// any given scenario seed.
constexpr std::uint64_t sobolSeed = 0x536f626f6c736571ULL;

// The stream a key draws from in a random design: its place in the table,
// numbered as before the keys of the study's design (which never vary)
// joined it, so that a scenario draws the values it always drew.
int randomStreamOf(P p) {
    // Each listed key that stands before p in the table lowers the stream by one: with p at 10 and
    // two of them before it, the stream is 8. A listed key must not be drawn itself, since its
    // number could coincide with that of a later key.
    constexpr P added[] = {P::sampling, P::targetRelativeError, P::maxRealizations, P::target};
    int stream = static_cast<int>(p);
    for (P a : added) stream -= static_cast<int>(p) > static_cast<int>(a) ? 1 : 0;
    return stream;
}

// The keys given a distribution that act on the study.
std::vector<P> drawnKeys(const Scenario& s) {
    // Keys are gathered in table order, and a key's position here is its dimension in every design
    // and its column in the samples.
    std::vector<P> keys;
    for (int i = 0; i < parameterCount; ++i)
        if (s.values[i].varies() && keyActs(s, static_cast<P>(i))) keys.push_back(static_cast<P>(i));
    return keys;
}

}  // namespace

// The probability space is built from the drawn keys and the sampling kind, so those members must
// stay declared before it in the class. It is ready when the body runs, which the Latin
// hypercube's reordering relies on.
StudyDesign::StudyDesign(const Scenario& s)
    : scenario_(s),
      sampling_(s.sampling()),
      drawn_(drawnKeys(s)),
      space_(s, drawn_, sampling_ == Sampling::random) {
    const int n = s.realizations();
    const int k = static_cast<int>(drawn_.size());
    size_ = n;
    switch (sampling_) {
        case Sampling::random:
            break;
        case Sampling::latinHypercube:
            lhs_ = std::make_unique<LatinHypercube>(static_cast<std::size_t>(n), k, s.seed() ^ latinHypercubeSeed);
            if (space_.correlated()) reorderLatinHypercube();
            break;
        case Sampling::sobol:
            sobol_ = std::make_unique<SobolSequence>(k, s.seed() ^ sobolSeed);
            break;
        case Sampling::saltelli:
            saltelli_ = std::make_unique<SaltelliDesign>(static_cast<std::size_t>(n), k, true, s.seed() ^ sobolSeed);
            size_ = static_cast<int>(saltelli_->runs());
            break;
        case Sampling::subset:
            placed_ = std::make_shared<PlacedCoordinates>();
            size_ = studySize(s);
            break;
    }
}

// Placing a number again replaces its earlier coordinates.
void PlacedCoordinates::place(int number, Coordinates c) {
    std::lock_guard lock(mutex_);
    points_[number] = std::move(c);
}

// The caller must hold the mutex, which is not recursive, so this takes no lock. The reference is
// good only while that lock is held, which is why the public readers return copies.
const Coordinates& PlacedCoordinates::find(int number) const {
    const auto it = points_.find(number);
    if (it == points_.end())
        throw std::logic_error("realization " + std::to_string(number) + " has no coordinates placed by the sampler");
    return it->second;
}

Coordinates PlacedCoordinates::at(int number) const {
    std::lock_guard lock(mutex_);
    return find(number);
}

std::vector<double> PlacedCoordinates::keys(int number) const {
    std::lock_guard lock(mutex_);
    return find(number).keys;
}

// Erasing a number that was not placed does nothing; reading an erased one throws.
void PlacedCoordinates::erase(int number) {
    std::lock_guard lock(mutex_);
    points_.erase(number);
}

void PlacedCoordinates::clear() {
    std::lock_guard lock(mutex_);
    points_.clear();
}

void StudyDesign::reorderLatinHypercube() {
    // Iman-Conover on the correlated keys' columns, in the copula's space;
    // the coordinates are the reordered points taken back through the
    // inverse copula, which the realizations' copula undoes.
    const std::size_t n = lhs_->points(), k = drawn_.size();
    // Positions among the drawn keys, not values of P, so they index hypercube dimensions
    // directly.
    const std::vector<std::size_t>& group = space_.correlatedKeys();
    std::vector<std::vector<double>> columns(group.size(), std::vector<double>(n));
    for (std::size_t g = 0; g < group.size(); ++g)
        for (std::size_t i = 0; i < n; ++i) columns[g][i] = lhs_->point(i, static_cast<int>(group[g]));
    imanConover(columns, space_.rankCorrelations());
    // Row i starts at i * k: with 3 drawn keys, key 2 of realization 5 (index 4) is at 4 * 3 + 2 =
    // 14.
    reordered_.assign(n * k, 0.0);
    std::vector<double> w(k);
    for (std::size_t i = 0; i < n; ++i) {
        // The row starts from the hypercube's own point, then the correlated keys take their
        // reordered values; the other keys keep theirs.
        for (std::size_t j = 0; j < k; ++j) w[j] = lhs_->point(i, static_cast<int>(j));
        for (std::size_t g = 0; g < group.size(); ++g) w[group[g]] = columns[g][i];
        const std::vector<double> u = space_.inverseCopula(w);
        std::copy(u.begin(), u.end(), reordered_.begin() + static_cast<std::ptrdiff_t>(i * k));
    }
}

// Gives the same result for a number however often and in whatever order it is called, as no
// generator state is carried between calls. Numbers start at 1; a 0 would wrap to a huge index.
std::vector<double> StudyDesign::keyCoordinates(int number) const {
    if (placed_) return placed_->keys(number);
    std::vector<double> u(drawn_.size());
    const std::size_t index = static_cast<std::size_t>(number - 1);
    for (std::size_t j = 0; j < drawn_.size(); ++j) {
        const int dim = static_cast<int>(j);
        switch (sampling_) {
            case Sampling::random: {
                // Each key from its own stream of the realization.
                RandomStream stream = streamFor(scenario_.seed(), number, randomStreamOf(drawn_[j]));
                u[j] = stream.uniform();
                break;
            }
            case Sampling::latinHypercube:
                // The reordered table is filled only when keys are correlated; otherwise the
                // hypercube's points serve directly.
                u[j] = reordered_.empty() ? lhs_->point(index, dim) : reordered_.at(index * drawn_.size() + j);
                break;
            case Sampling::sobol:
                u[j] = sobol_->point(index, dim);
                break;
            case Sampling::saltelli:
                u[j] = saltelli_->point(index, dim);
                break;
            // Not reached, because a subset study returned its placed keys above.
            case Sampling::subset:
                break;
        }
    }
    return u;
}

Coordinates StudyDesign::coordinates(int number) const {
    if (placed_) return placed_->at(number);
    Coordinates c;
    c.keys = keyCoordinates(number);
    // Saltelli rows that share a field realization get the same stream coordinates here, even
    // though their keys may differ.
    streamCoordinates(scenario_.seed(), fieldsOf(number), scenario_.statesFiles.size(), c);
    return c;
}

// Needs the key coordinates alone, so the field streams are not touched.
void StudyDesign::draw(int number, std::array<double, parameterCount>& value) const {
    space_.values(keyCoordinates(number), value);
}

bool StudyDesign::independentDraw(int number) const {
    return !saltelli_ || saltelli_->run(static_cast<std::size_t>(number - 1)).matrix != SaltelliDesign::Matrix::AB;
}

// The design counts from 0 and realizations from 1, hence the shift both ways: realization 8 asks
// for row 7, and an answer of 2 means the streams of realization 3.
int StudyDesign::fieldsOf(int number) const {
    if (!saltelli_) return number;
    return static_cast<int>(saltelli_->fieldRealization(static_cast<std::size_t>(number - 1))) + 1;
}

SampleColumn sampleColumn(const std::string& name, const std::string& unit) {
    SampleColumn column{name, unit, {}, 0};
    if (const std::optional<P> key = keyNamed(name)) {
        const ValueNames names = valueNames(*key);
        column.names.assign(names.names.begin(), names.names.end());
        column.firstName = names.first;
    }
    return column;
}

// The order is a contract with the recorded inputs, which hold one value per column. Drawn keys
// come first, so drawnColumnCount is also the index of the first summary column.
std::vector<SampleColumn> sampleColumns(const Scenario& s) {
    std::vector<SampleColumn> columns;
    // A mapped key draws its map's scale, a factor without unit.
    for (P p : drawnKeys(s))
        columns.push_back(s.mapped(p) ? sampleColumn(dottedKey(p) + ".scale", "")
                                      : sampleColumn(dottedKey(p), std::string(rule(p).unit)));
    columns.push_back({"mean_thickness", "m", {}, 0});
    columns.push_back({"mean_log10_permeability", "log10 mD", {}, 0});
    if (mayBeFractured(s)) columns.push_back({"fracture_density", "1/m2", {}, 0});
    // Cells whose seal-base pressure rose above the minimum horizontal stress,
    // or above two_phase.max_pressure, at some step: the realization left the
    // seal model's range.
    columns.push_back({"cells_above_min_stress", "", {}, 0});
    columns.push_back({"cells_above_max_pressure", "", {}, 0});
    // With a single states file the index could not differ between realizations, so it gets no
    // column.
    if (s.statesFiles.size() > 1) columns.push_back({"states_index", "", {}, 0});
    if (s.physicalInjection() && s.statesFiles.empty())
        for (const SampleColumn& c : injectionColumns()) columns.push_back(c);
    return columns;
}

std::vector<SampleColumn> injectionColumns() {
    return {{"fitted.pressure_buildup", "MPa", {}, 0},     {"fitted.pressure_decay_length", "m", {}, 0},
            {"fitted.pressure_decay_time", "years", {}, 0}, {"fitted.plume_initial_radius", "m", {}, 0},
            {"fitted.plume_growth_rate", "m/year", {}, 0},  {"fitted.plume_saturation", "", {}, 0},
            {"fitted.pressure_residual", "", {}, 0},        {"fitted.radius_residual", "", {}, 0}};
}

int drawnColumnCount(const Scenario& s) { return static_cast<int>(drawnKeys(s).size()); }

// The target error is tested first, so its maximum overrides the count that the sampling kind
// would give.
int studySize(const Scenario& scenario) {
    const int n = scenario.realizations();
    // A study with a target error runs blocks of run.realizations up to
    // run.max_realizations.
    if (scenario.fixedValue(P::targetRelativeError) > 0) return static_cast<int>(scenario.fixedValue(P::maxRealizations));
    const Sampling sampling = scenario.sampling();
    if (sampling == Sampling::subset) return scenario.rareEvent.perLevel * scenario.rareEvent.maxLevels;
    if (sampling != Sampling::saltelli) return n;
    // The fields add one factor to the k drawn keys, so N (factors + 2) becomes N (k + 3): a base
    // of 1024 with 4 drawn keys takes 7168 runs.
    return n * (static_cast<int>(drawnKeys(scenario).size()) + 3);
}

std::string powerOfTwoWarning(const Scenario& scenario) {
    const Sampling sampling = scenario.sampling();
    if (sampling != Sampling::sobol && sampling != Sampling::saltelli) return {};
    const int n = scenario.realizations();
    // A power of two has a single bit set, so clearing the lowest leaves 0: 8 & 7 is 0, but 12 &
    // 11 is 8.
    if ((n & (n - 1)) == 0) return {};
    // Ends at the largest power of two below n, so n lies between the two sizes suggested: 1000
    // gives 512 and 1024.
    int below = 1;
    while (below * 2 < n) below *= 2;
    const std::string design = sampling == Sampling::sobol ? "a Sobol design" : "the base of a Saltelli design";
    return "run.realizations = " + std::to_string(n) + ": " + design +
           " is balanced at a power of two (its first 2^m points give every elementary interval of the unit cube "
           "its share); use " + std::to_string(below) + " or " + std::to_string(below * 2) +
           (sampling == Sampling::sobol && scenario.fixedValue(P::targetRelativeError) > 0
                ? ", the size of the blocks a targeted study runs in"
                : "");
}

}  // namespace host
