/*
 * Converts a raster's values in place from the unit its file states to the one the caller expects,
 * with UDUNITS-2. knownUnit and convertUnits take the lock before they touch the shared unit
 * system, which the first call loads. The helpers do not lock, so their callers must hold the
 * mutex, and since it is not recursive neither public function may be called while it is held.
 */
#include "host/geo/units.h"

#include <udunits2.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "host/geo/map_checks.h"

namespace host::geo {

namespace {

struct UnitFreer {
    void operator()(ut_unit* u) const { ut_free(u); }
};
struct ConverterFreer {
    void operator()(cv_converter* c) const { cv_free(c); }
};
using Unit = std::unique_ptr<ut_unit, UnitFreer>;

// UDUNITS-2 is not safe for concurrent calls: one system, one lock.
std::mutex& unitsMutex() {
    static std::mutex m;
    return m;
}

// The unit database, read once; null when it cannot be read.
ut_system* unitSystem() {
    // Runs once per process, so a database that failed to load is not tried again.
    static ut_system* system = [] {
        ut_set_error_message_handler(ut_ignore);
        ut_system* s = ut_read_xml(nullptr);
        if (!s) return s;
        // UDUNITS names the darcy but gives it no symbol.
        if (ut_unit* darcy = ut_get_unit_by_name(s, "darcy")) {
            ut_map_symbol_to_unit("D", UT_UTF8, darcy);
            Unit milli(ut_scale(1e-3, darcy));
            if (milli) ut_map_symbol_to_unit("mD", UT_UTF8, milli.get());
            ut_free(darcy);
        }
        return s;
    }();
    return system;
}

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep and gives an empty string.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

Unit parse(ut_system* system, const std::string& text) {
    const std::string t = trimmed(text);
    // Empty text and "1" both mean a plain ratio, so an expected unit may be left empty for a
    // fraction.
    if (t.empty() || t == "1") return Unit(ut_get_dimensionless_unit_one(system));
    return Unit(ut_parse(system, t.c_str(), UT_UTF8));
}

}  // namespace

bool knownUnit(const std::string& text) {
    std::lock_guard lock(unitsMutex());
    ut_system* system = unitSystem();
    return system && parse(system, text) != nullptr;
}

void convertUnits(Raster& r, const std::string& unit, const std::string& quantity) {
    // A file that states no unit is taken to be in the expected one already; its values stay as
    // they are and the database is not needed.
    if (trimmed(r.units).empty()) {
        r.units = unit;
        return;
    }
    // Declared before the units and the converter, so these are freed while the lock is still
    // held, also when a refusal throws.
    std::lock_guard lock(unitsMutex());
    ut_system* system = unitSystem();
    if (!system) detail::refuse(r.file, "its values are in \"" + r.units + "\", and the UDUNITS-2 database cannot be read");
    const std::string expected = unit.empty() ? "1 (a fraction)" : unit;
    Unit from = parse(system, r.units), to = parse(system, unit);
    if (!from)
        detail::refuse(r.file, "its unit \"" + r.units + "\" is not one UDUNITS-2 reads: the " + quantity +
                                   " is read in " + expected);
    if (!to) detail::refuse(r.file, "the " + quantity + " unit \"" + unit + "\" is unknown to UDUNITS-2");
    // Equal units under different spellings need only the new name, and the values keep their
    // exact bits.
    if (ut_compare(from.get(), to.get()) == 0) {
        r.units = unit;
        return;
    }
    std::unique_ptr<cv_converter, ConverterFreer> converter(ut_get_converter(from.get(), to.get()));
    // Both units can be readable and still measure different things, such as metres and seconds;
    // then there is no converter.
    if (!converter)
        detail::refuse(r.file, "its unit \"" + r.units + "\" is not a unit of the " + quantity + ", which is read in " +
                                   expected);
    // From D to mD a value of 0.5 becomes 500. Cells without data keep whatever number they hold.
    for (std::size_t i = 0; i < r.values.size(); ++i)
        if (!r.noData[i]) r.values[i] = cv_convert_double(converter.get(), r.values[i]);
    r.units = unit;
}

}  // namespace host::geo
