#include "host/study/inert_keys.h"

namespace host {

namespace {

bool inSection(P p, std::string_view section) { return rule(p).section == section; }

// The two-phase keys each model reads: the saturations, entry pressure and clamps are
// read by all; the capillary-pressure and relative-permeability parameters
// only by their own model.
bool modelReads(RelPermModel model, P p) {
    switch (p) {
        case P::purcellLambda:
            return model == RelPermModel::purcell;
        case P::bcLambda:
        case P::bubblingPressure:
            return model == RelPermModel::brooksCorey;
        case P::vgM:
        case P::vgAlpha:
        case P::vgBeta:
        case P::vgGamma:
            return model == RelPermModel::vanGenuchten;
        case P::letWettingL:
        case P::letWettingE:
        case P::letWettingT:
        case P::letNonwettingL:
        case P::letNonwettingE:
        case P::letNonwettingT:
        case P::letRatio:
        case P::letPcExponent:
            return model == RelPermModel::let;
        default:
            return true;
    }
}

}  // namespace

std::string inertReason(const Scenario& s, P p) {
    // A switch that is itself drawn leaves every key it gates acting.
    const bool fractured = mayBeFractured(s);
    // The fractures and the stresses that close them act only through
    // crackgrid, which an unfractured seal never calls.  The minimum
    // horizontal stress stays: the seal's range of validity is judged
    // against it.
    if (!fractured && (inSection(p, "fractures") || (inSection(p, "stress") && p != P::minHorizontalStress)))
        return "permeability.fractured = false";
    if (fractured && !s[P::useStress].varies() && s.fixedValue(P::useStress) == 0 && inSection(p, "stress") && p != P::useStress &&
        p != P::minHorizontalStress)
        return "stress.use_stress = false";
    if (inSection(p, "two_phase") && !s[P::relPermModel].varies()) {
        const RelPermModel model = s.relPermModel();
        if (!modelReads(model, p)) return "two_phase.model = \"" + std::string(choiceName(model)) + "\"";
    }
    // The aquifer's keys act through the injection solution alone.  (With a
    // rate the analytic shape's keys are fixed when the scenario is read.)
    const bool aquifer = inSection(p, "reservoir");
    if (!s.statesFiles.empty() && (inSection(p, "injector") || aquifer)) return "[reservoir] states replace the injector";
    if (!s.statesFiles.empty()) return {};
    if (!s.physicalInjection() && (p == P::injectionRate || aquifer)) return "no injector.rate_mt_per_year";
    return {};
}

bool keyActs(const Scenario& s, P p) { return inertReason(s, p).empty(); }

std::vector<InertKey> inertDrawnKeys(const Scenario& s) {
    std::vector<InertKey> keys;
    for (int i = 0; i < parameterCount; ++i) {
        const P p = static_cast<P>(i);
        if (!s.values[i].varies()) continue;
        std::string why = inertReason(s, p);
        if (!why.empty()) keys.push_back({p, std::move(why)});
    }
    return keys;
}

std::string inertKeysNote(const Scenario& s) {
    // Keys grouped by their reason, reasons in the order first met.
    std::vector<std::pair<std::string, std::string>> groups;
    for (const InertKey& k : inertDrawnKeys(s)) {
        auto it = groups.begin();
        while (it != groups.end() && it->first != k.why) ++it;
        if (it == groups.end()) it = groups.insert(groups.end(), {k.why, ""});
        it->second += (it->second.empty() ? "" : ", ") + dottedKey(k.key);
    }
    std::string note;
    for (const auto& [why, keys] : groups) note += (note.empty() ? "" : "; ") + keys + " (" + why + ")";
    return note.empty() ? note : "drawn but not used: " + note;
}

}  // namespace host
