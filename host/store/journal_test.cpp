// The journal: records whole or cut off, and studies told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/store/journal.h"
#include "host/testing/journal_records.h"
#include "tests/testsupport.h"

namespace {

using testrecords::identity;
using testrecords::records;

// A run killed while it wrote a record leaves it torn at any byte: the
// journal keeps the whole records before it and cuts the rest off.
TEST(Journal, TornLastRecordIsDroppedAndOtherStudiesAreRefused) {
    testsupport::ScopedWorkingDirectory dir;
    const auto written = records({1, 2, 3}, 4, 16);
    std::uintmax_t twoRecords = 0, full = 0;
    {
        host::Journal j = host::Journal::create("j", identity(1, 3, 4, 16));
        j.append(written[0]);
        j.append(written[1]);
        twoRecords = std::filesystem::file_size("j");
        j.append(written[2]);
        full = std::filesystem::file_size("j");
    }
    std::ifstream in("j", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::uintmax_t cut : {twoRecords + 1, twoRecords + 8, twoRecords + 100, full - 1}) {
        std::ofstream("torn", std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        host::Journal j = host::Journal::resume("torn", identity(1, 3, 4, 16));
        EXPECT_EQ(j.held(), 2) << cut;
        EXPECT_FALSE(j.has(3));
        EXPECT_EQ(j.droppedBytes(), static_cast<std::int64_t>(cut - twoRecords));
        EXPECT_EQ(std::filesystem::file_size("torn"), twoRecords);
        j.append(written[2]);  // the resumed run writes it again
    }
    const host::Journal whole = host::Journal::resume("torn", identity(1, 3, 4, 16));
    EXPECT_EQ(whole.held(), 3);
    // Every part of a record reads back as written, the inputs last of all.
    for (const host::RealizationRecord& w : written) {
        host::RealizationRecord r;
        whole.read(w.realization, r);
        EXPECT_EQ(r.cumulativeCo2, w.cumulativeCo2);
        EXPECT_EQ(r.cellCo2, w.cellCo2);
        EXPECT_EQ(r.co2Leaks, w.co2Leaks);
        EXPECT_EQ(r.inputs, w.inputs);
    }
    // A flipped bit inside the last record is caught by its checksum.
    std::string flipped = bytes;
    flipped[static_cast<size_t>(full) - 20] ^= 4;
    std::ofstream("flipped", std::ios::binary | std::ios::trunc) << flipped;
    EXPECT_EQ(host::Journal::resume("flipped", identity(1, 3, 4, 16)).held(), 2);

    host::JournalIdentity otherSeed = identity(1, 3, 4, 16);
    otherSeed.seed = 6;
    host::JournalIdentity otherScenario = identity(1, 3, 4, 16);
    otherScenario.scenarioDigest = "sha256:def";
    EXPECT_THROW(host::Journal::resume("j", otherSeed), host::JournalMismatch);
    EXPECT_THROW(host::Journal::resume("j", otherScenario), host::JournalMismatch);
    std::ofstream("junk") << "not a journal";
    EXPECT_THROW(host::Journal::resume("junk", identity(1, 3, 4, 16)), host::JournalError);
}

}  // namespace
