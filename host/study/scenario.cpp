// The parameter table, the names of its choices, and the scenario as a
// whole: the built-in one, one read from a file, and its time steps.
#include "host/study/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "host/numerics/correlation.h"
#include "host/study/scenario_internal.h"

namespace host {

namespace {

constexpr std::array<ParameterRule, parameterCount> rules = {{
#define SEALHOST_RULE(name, section, key, kind, low, high, lowOpen, mayVary, unit) \
    {section, key, Kind::kind, low, high, lowOpen, mayVary, unit},
    SEALHOST_PARAMETERS(SEALHOST_RULE)
#undef SEALHOST_RULE
}};

template <class E>
scenario_detail::Choices choicesFor() {
    return {ChoiceNames<E>::names.data(), static_cast<int>(ChoiceNames<E>::names.size()), ChoiceNames<E>::first};
}

bool isInjectionKey(P p) {
    switch (p) {
#define SEALHOST_INJECTION_CASE(name, ...) case P::name:
        SEALHOST_INJECTION_PARAMETERS(SEALHOST_INJECTION_CASE)
#undef SEALHOST_INJECTION_CASE
        return true;
        default:
            return false;
    }
}

// The aquifer when the scenario leaves it out: the example site's
// (examples/opm: 200 mD, 100 m, porosity 0.2, the rock's 4.5e-5 per bar,
// residual brine 0.2); no rate, the shape keys.
Scenario withInjectionDefaults() {
    Scenario s;
    s[P::aquiferPermeability].a = 200;
    s[P::aquiferThickness].a = 100;
    s[P::aquiferPorosity].a = 0.2;
    s[P::aquiferCompressibility].a = 4.5e-4;
    s[P::aquiferResidualBrine].a = 0.2;
    return s;
}

}  // namespace

namespace scenario_detail {

// Calls f with a value of the enum of choice key p (nothing for any other
// key): the one place that ties a key to its enum.
template <class F>
void withChoiceOf(P p, F&& f) {
    switch (p) {
        case P::sampling:
            return f(Sampling{});
        case P::target:
            return f(Target{});
        case P::relPermModel:
            return f(RelPermModel{});
        case P::dilationModel:
            return f(DilationModel{});
        case P::plumeSource:
            return f(PlumeSource{});
        default:
            return;
    }
}

Choices choicesOf(P p) {
    Choices c{nullptr, 0, 0};
    withChoiceOf(p, [&](auto choice) { c = choicesFor<decltype(choice)>(); });
    return c;
}

std::string_view choiceName(P p, double stored) {
    std::string_view name = "?";
    withChoiceOf(p, [&](auto choice) { name = host::choiceName(choiceOf<decltype(choice)>(stored)); });
    return name;
}

std::optional<double> choiceNumberNamed(P p, std::string_view name) {
    std::optional<double> stored;
    withChoiceOf(p, [&](auto choice) {
        if (const auto named = choiceNamed<decltype(choice)>(name)) stored = choiceNumber(*named);
    });
    return stored;
}

// What a key's law may be: its range, and its names when it takes one.
LawKey lawKey(P p, const ParameterRule& s) {
    LawKey k;
    k.low = s.low;
    k.high = s.high;
    k.lowOpen = s.lowOpen;
    k.unit = s.unit;
    if (s.kind == Kind::boolean) k.boolean = true;
    if (s.kind == Kind::choice) {
        const Choices c = choicesOf(p);
        k.names.assign(c.names, c.names + c.count);
        k.firstName = c.first;
    }
    return k;
}

}  // namespace scenario_detail

using scenario_detail::choicesOf;
using scenario_detail::Choices;

const ParameterRule& rule(P p) { return rules[static_cast<int>(p)]; }

bool injectionKey(P p) { return isInjectionKey(p); }

// The message in readMapValue lists these four keys by hand, so a change here has to be made there
// too.
bool mayBeMapped(P p) {
    return p == P::sealBaseDepth || p == P::thicknessMean || p == P::permeabilityMean || p == P::porosity;
}

CorrelationMatrix correlationMatrix(const std::vector<RankCorrelation>& correlations) {
    CorrelationMatrix m{{}, SymmetricMatrix(0), SymmetricMatrix(0)};
    auto place = [&](P p) {
        for (std::size_t i = 0; i < m.keys.size(); ++i)
            if (m.keys[i] == p) return i;
        m.keys.push_back(p);
        return m.keys.size() - 1;
    };
    for (const RankCorrelation& c : correlations) {
        place(c.first);
        place(c.second);
    }
    m.normal = SymmetricMatrix(m.keys.size());
    m.rank = SymmetricMatrix(m.keys.size());
    for (const RankCorrelation& c : correlations) {
        m.normal.set(place(c.first), place(c.second), normalCorrelationOfRank(c.rank));
        m.rank.set(place(c.first), place(c.second), c.rank);
    }
    return m;
}

bool mayBeChosen(P p) { return p == P::relPermModel || p == P::fractured || p == P::dilationModel; }

// The active map counts as well, although it belongs to no parameter and is not in maps.
bool Scenario::anyMap() const {
    if (!activeMap.empty()) return true;
    for (const std::filesystem::path& m : maps)
        if (!m.empty()) return true;
    return false;
}

std::string dottedKey(P p) { return std::string(rule(p).section) + "." + std::string(rule(p).key); }

ValueNames valueNames(P p) {
    ValueNames v;
    if (rule(p).kind == Kind::boolean) v.names = {"false", "true"};
    if (rule(p).kind == Kind::choice) {
        const Choices c = choicesOf(p);
        v.names.assign(c.names, c.names + c.count);
        v.first = c.first;
    }
    return v;
}

std::optional<P> keyNamed(std::string_view dotted) {
    for (int i = 0; i < parameterCount; ++i)
        if (dottedKey(static_cast<P>(i)) == dotted) return static_cast<P>(i);
    return std::nullopt;
}

Scenario builtinScenario() {
    static const Scenario builtin = [] {
        Scenario s = scenario_detail::parseInto(withInjectionDefaults(), builtinScenarioText(), "built-in scenario", true);
        s.keysSet.clear();  // the built-in scenario sets no key: each has its built-in value
        return s;
    }();
    return builtin;
}

Scenario parseScenario(std::string_view text, const std::string& name) {
    Scenario base = builtinScenario();
    base.lines.fill(0);
    return scenario_detail::parseInto(base, text, name, false);
}

namespace {

// Far above any scenario a person writes; a larger file is a mistake (a data
// file given in its place), and reading it whole would only eat memory.
constexpr std::uintmax_t largestScenarioFile = 16 * 1024 * 1024;

ScenarioError refusal(const std::filesystem::path& file, const std::string& reason) {
    return ScenarioError(file.string() + ": cannot use it as a scenario file: " + reason);
}

// The size of a regular file of at most the largest size.  The type and
// size come first, so that a folder, a device or a named pipe is never
// opened: reading /dev/zero or a FIFO would not end.
std::uintmax_t scenarioFileSize(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) throw refusal(file, ec.message());
    switch (status.type()) {
        case fs::file_type::regular:
            break;
        case fs::file_type::directory:
            throw refusal(file, "it is a folder, not a file");
        case fs::file_type::character:
        case fs::file_type::block:
            throw refusal(file, "it is a device, not a regular file");
        case fs::file_type::fifo:
            throw refusal(file, "it is a named pipe (FIFO), not a regular file");
        case fs::file_type::socket:
            throw refusal(file, "it is a socket, not a regular file");
        default:
            throw refusal(file, "it is not a regular file");
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) throw refusal(file, ec.message());
    if (size > largestScenarioFile)
        throw refusal(file, "it is " + std::to_string(size) + " bytes, larger than the 16 MiB a scenario file may have");
    return size;
}

// The file's text, read to the end but never more than one byte past the
// limit, in case the file grew since its size was taken.
std::string scenarioFileText(const std::filesystem::path& file, std::uintmax_t size) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw refusal(file, std::error_code(errno, std::generic_category()).message());
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    while (text.size() <= largestScenarioFile && stream.read(chunk, sizeof chunk).gcount() > 0) {
        const std::size_t room = static_cast<std::size_t>(largestScenarioFile + 1 - text.size());
        text.append(chunk, std::min(static_cast<std::size_t>(stream.gcount()), room));
    }
    if (stream.bad()) throw refusal(file, std::error_code(errno, std::generic_category()).message());
    if (text.size() > largestScenarioFile)
        throw refusal(file, "it grew past the 16 MiB a scenario file may have while it was read");
    return text;
}

}  // namespace

Scenario loadScenario(const std::filesystem::path& file) {
    return parseScenario(scenarioFileText(file, scenarioFileSize(file)), file.string());
}

std::string_view quantityName(RareEvent::Quantity q) { return choiceName(q); }

int stepCount(const Scenario& scenario) {
    // A last step that does not fit is kept and shortened: a duration of 10 with steps of 4 gives
    // 2.5 and so 3 steps. The subtraction absorbs rounding in the division, so that 10.0000000001
    // counts as 10 and not as 11.
    const double n = std::ceil(scenario.fixedValue(P::duration) / scenario.fixedValue(P::timeStep) - 1e-9);
    return n < 1 ? 1 : static_cast<int>(n);
}

// The time at the end of a step, counted from 1. The last one gets the duration itself and not a
// multiple of the step: a duration of 10 in steps of 4 gives 4, 8 and 10, and no rounding can move
// the end of the run.
double stepTime(const Scenario& scenario, int step) {
    if (step >= stepCount(scenario)) return scenario.fixedValue(P::duration);
    return step * scenario.fixedValue(P::timeStep);
}

// Returns indices counted from 0, while stepTime counts from 1, hence the k - 1. With a duration
// of 10, steps of 1 and an interval of 3, the times 3, 6, 9 and 10 are kept as indices 2, 5, 8 and
// 9.
std::vector<int> reportSteps(const Scenario& s) {
    const int steps = stepCount(s);
    const double interval = s.fixedValue(P::reportInterval);
    std::vector<int> keep;
    for (int k = 1; k <= steps; ++k) {
        const double t = stepTime(s, k);
        // The last step is kept whether or not it falls on the interval, so the result is never
        // empty. The tolerance is needed because t / interval is seldom an exact whole number in
        // binary. A multiple of the interval that falls between two steps is left out and not
        // moved to the nearest step.
        if (k == steps || std::fabs(t / interval - std::round(t / interval)) < 1e-9) keep.push_back(k - 1);
    }
    return keep;
}

}  // namespace host