// Journal records and identities made up for the tests of the journal and
// of the tables written from it.
#pragma once

#include <vector>

#include "host/store/journal.h"

namespace testrecords {

// Builds one record per number given, in that order, with values computed from the number so that
// a mixed-up record shows. Numbers should be 1 or more, since several values divide by r.
inline std::vector<host::RealizationRecord> records(std::vector<int> realizations, int steps, int cells) {
    std::vector<host::RealizationRecord> out;
    for (int r : realizations) {
        host::RealizationRecord rec;
        rec.realization = r;
        rec.co2Density = 600 + r;
        for (int k = 0; k < steps; ++k) {
            // Thirds and sevenths have no exact binary form, and the CO2 values lie near both ends
            // of the exponent range, so shortened number text would not read back equal.
            rec.brineFlow.push_back(0.1 * r + k / 3.0);
            rec.co2Flow.push_back(-1e-300 * r);
            rec.cumulativeBrine.push_back(1.0 / 7 * r * k);
            rec.cumulativeCo2.push_back(3e20 / r);
        }
        for (int c = 0; c < cells; ++c) {
            rec.cellBrine.push_back(c * 0.5 + r);
            rec.cellCo2.push_back(c % 3 == 0 ? 0.0 : 1.0 / (c + r));
        }
        // One bit per cell, rounded up to whole bytes: 10 cells take 2 bytes.
        rec.co2Leaks.assign(static_cast<std::size_t>((cells + 7) / 8), 0x5a);
        rec.inputs = {0.5 * r, 1e-3 / r, -7.0};
        out.push_back(rec);
    }
    return out;
}

inline host::JournalIdentity identity(int first, int count, int steps, int cells) {
    host::JournalIdentity id;
    id.scenarioDigest = "sha256:abc";
    id.seed = 5;
    id.first = first;
    id.count = count;
    id.steps = steps;
    id.cells = cells;
    id.cellRealizations = count;
    return id;
}

}  // namespace testrecords
