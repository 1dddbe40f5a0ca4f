// How a study's realizations draw their uncertain keys: independently from
// per-realization streams ("random", the default), or as the points of a
// Latin hypercube, a scrambled Sobol sequence or a Saltelli design, each
// coordinate mapped through the key's distribution by its inverse
// distribution function; or, in a subset-simulation study, at the
// coordinates its sampler places batch by batch.  A realization's values depend on its number alone,
// never on the threads, ranks or shard that compute it.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/numerics/design.h"
#include "host/study/probability_space.h"
#include "host/study/scenario.h"

namespace host {

// The coordinates of the realizations a sampler has placed: a subset
// simulation places each batch's before the batch runs.  Safe across
// threads: an MPI rank places the coordinates it is sent while its threads
// read those of the realizations they run.
class PlacedCoordinates {
public:
    void place(int number, Coordinates c);
    // Throw std::logic_error for a realization not placed.
    Coordinates at(int number) const;
    std::vector<double> keys(int number) const;
    void erase(int number);
    void clear();

private:
    const Coordinates& find(int number) const;

    mutable std::mutex mutex_;
    std::unordered_map<int, Coordinates> points_;
};

class StudyDesign {
public:
    explicit StudyDesign(const Scenario& scenario);

    Sampling sampling() const { return sampling_; }
    // The keys that vary between realizations, in the order of the scenario:
    // those given a distribution that act on the study (host/study/inert_keys.h).
    // A key given a distribution that cannot act stands at its median.
    const std::vector<P>& drawn() const { return drawn_; }
    // Realizations in the study: run.realizations, or N (k + 2) for a
    // Saltelli design of base N with k factors (the drawn keys and the
    // random fields), or at most N per level for a subset study.
    int size() const { return size_; }
    // Factors of a Saltelli design: the drawn keys, then "fields".
    int factors() const { return static_cast<int>(drawn_.size()) + 1; }
    const SaltelliDesign* saltelli() const { return saltelli_.get(); }

    // A subset study's placed coordinates (null for the other designs).
    PlacedCoordinates* placed() const { return placed_.get(); }
    // The study's probability space: what realizations are made of.
    const ProbabilitySpace& space() const { return space_; }
    // The coordinates of realization `number` (1-based) in that space: its
    // keys' from the design, the rest from the streams of the realization
    // that gives it its fields (fieldsOf).
    Coordinates coordinates(int number) const;
    // The keys' coordinates alone, one uniform per drawn key.
    std::vector<double> keyCoordinates(int number) const;
    // The value of every key for realization `number` (1-based): the fixed
    // ones as they stand, the drawn ones from the design.
    void draw(int number, std::array<double, parameterCount>& value) const;
    // Whether realization `number` (1-based) is an independent draw of the
    // study's inputs, which the statistics and their intervals are over:
    // every realization, but of a Saltelli design its A and B rows only (a
    // mixed row repeats all but one factor of its base point's A row).
    bool independentDraw(int number) const;
    // The realization number whose streams give realization `number` its
    // random fields (thickness, permeability, fractures, states file): its
    // own, but for a Saltelli design, where the fields are a factor.
    int fieldsOf(int number) const;

private:
    void reorderLatinHypercube();

    Scenario scenario_;
    Sampling sampling_;
    std::vector<P> drawn_;
    int size_ = 0;
    std::unique_ptr<LatinHypercube> lhs_;
    std::unique_ptr<SobolSequence> sobol_;
    std::unique_ptr<SaltelliDesign> saltelli_;
    std::shared_ptr<PlacedCoordinates> placed_;
    ProbabilitySpace space_;
    // A Latin hypercube with correlated keys: its points reordered by
    // Iman-Conover, as coordinates (point-major, one row per realization).
    std::vector<double> reordered_;
};

// A column of samples.csv: what each realization was made of.
struct SampleColumn {
    std::string name;  // "permeability.mean", or a field summary's name
    std::string unit;
    // A choice of a key that takes a name: value firstName + i is written
    // as names[i] ("brooks-corey", "true").
    std::vector<std::string> names;
    int firstName = 0;
};

// The columns of a study's samples after "realization": its drawn keys in
// the scenario's order and units ("thickness.mean.scale" for a map's drawn
// scale), then the realization's field summaries
// (mean seal thickness, mean log10 seal permeability, the fracture density
// when fractured, the cells whose seal-base pressure rose above the minimum
// horizontal stress and above two_phase.max_pressure, the states file's index
// with an ensemble of them).
// RealizationRecord::inputs holds one value per column.
std::vector<SampleColumn> sampleColumns(const Scenario& scenario);
// The column of that name and unit, with its names when it is a key that
// takes them.
SampleColumn sampleColumn(const std::string& name, const std::string& unit);
// The shape numbers an injection gives plumefield (fitted to its analytic
// solution) and the fit's residuals, the last columns where the field
// follows from the injection.
std::vector<SampleColumn> injectionColumns();
// How many of those columns are drawn keys.
int drawnColumnCount(const Scenario& scenario);

// The number of realizations of the study `scenario` describes (at most,
// for a study that stops at a target error).
int studySize(const Scenario& scenario);

// A warning for a Sobol or Saltelli design whose run.realizations is not a
// power of two (the first 2^m points of the sequence are balanced, a
// (t, m, s)-net; other counts lose that balance); empty otherwise.
std::string powerOfTwoWarning(const Scenario& scenario);

}  // namespace host
