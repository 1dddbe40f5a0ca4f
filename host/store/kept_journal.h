// The journal a finished study keeps beside its results folder, so that
// asking for more realizations extends it: per realization only what its
// result files do not hold.  The series are in the time series file and the
// inputs in samples.csv, both written to round trip; what stays is the
// record's head (warnings, CO2 density and solubility, highest
// permeability), the per-cell values of the realizations that keep them, and
// the CO2-leak bitmaps, deflated.
//
// File layout (native byte order, as the journal's):
//   "SEALKPT1", u32 n, n bytes of identity (JSON), u32 CRC-32 of them;
//   then records: u32 tag "KPT1", u32 n, n bytes of payload, u32 CRC-32.
// Payload:
//   bytes  0-3   i32 realization
//   bytes  4-7   u32 field warnings
//   bytes  8-15  f64 CO2 density (kg/m3)
//   bytes 16-23  f64 CO2 solubility (mol/kg)
//   bytes 24-31  f64 highest permeability (mD)
//   bytes 32-35  u32 size of the block below before deflating
//   bytes 36-39  u32 kept cells (0 or the study's cells)
//   bytes 40-    the zlib-deflated block: the kept cells' brine and CO2
//                (f64 each), the leak bitmap, then of a placed study the
//                leak bitmap of each report time and the kept cells' brine
//                and CO2 at each report time (f32, time-major).
#pragma once

#include <filesystem>
#include <functional>

#include "host/store/journal.h"

namespace host {

// Writes the kept journal of `journal`'s realizations to `file` (replaced),
// in ascending order of realization, synced.  Returns its size in bytes.
std::uintmax_t writeKeptJournal(const Journal& journal, const std::filesystem::path& file);

// Whether `file` is a kept journal (an older driver kept the whole journal).
bool isKeptJournal(const std::filesystem::path& file);

// Throws JournalMismatch when the kept journal `file` belongs to another
// study than `identity` (or one it extends), JournalError when it is none;
// reads its head alone.
void checkKeptJournal(const std::filesystem::path& file, const JournalIdentity& identity);

struct KeptJournalRead {
    JournalIdentity identity;  // of the finished study
    int records = 0;           // whole records given
    std::string damage;        // what was skipped, in words; empty when whole
};

// Reads the kept journal `file` of the study `identity` extends (or is):
// each whole record, without series and inputs, to `accept`.  Throws
// JournalMismatch when it belongs to another study, JournalError when it is
// none.
KeptJournalRead readKeptJournal(const std::filesystem::path& file, const JournalIdentity& identity,
                                const std::function<void(RealizationRecord&)>& accept);

}  // namespace host
