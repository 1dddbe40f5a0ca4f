// The journal: records whole or cut off, and studies told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/store/journal.h"
#include "host/store/kept_journal.h"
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
    host::JournalIdentity otherSeed = identity(1, 3, 4, 16);
    otherSeed.seed = 6;
    host::JournalIdentity otherScenario = identity(1, 3, 4, 16);
    otherScenario.scenarioDigest = "sha256:def";
    EXPECT_THROW(host::Journal::resume("j", otherSeed), host::JournalMismatch);
    EXPECT_THROW(host::Journal::resume("j", otherScenario), host::JournalMismatch);
    std::ofstream("junk") << "not a journal";
    EXPECT_THROW(host::Journal::resume("junk", identity(1, 3, 4, 16)), host::JournalError);
}

std::string fileBytes(const char* file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A byte flipped on disk: in the last record it is a torn tail, dropped; in
// a record with whole ones after it, damage: reported as such, the record
// skipped and every other one kept, wherever in the record the byte is.
TEST(Journal, DamageBeforeTheEndKeepsEveryWholeRecord) {
    testsupport::ScopedWorkingDirectory dir;
    const auto written = records({1, 2, 3, 4}, 4, 16);
    std::vector<std::uintmax_t> ends;
    {
        host::Journal j = host::Journal::create("j", identity(1, 4, 4, 16));
        ends.push_back(std::filesystem::file_size("j"));
        for (const auto& r : written) {
            j.append(r);
            ends.push_back(std::filesystem::file_size("j"));
        }
    }
    const std::string bytes = fileBytes("j");
    struct Case {
        const char* what;
        int record;          // 0-based record the byte is in
        std::size_t offset;  // within it
        int held, damaged;
        bool torn;
    };
    const Case cases[] = {
        {"tag of the second", 1, 0, 3, 1, false},     {"length of the second", 1, 5, 3, 1, false},
        {"payload of the second", 1, 60, 3, 1, false}, {"checksum of the third", 2, 1u << 20, 3, 1, false},
        {"realization of the first", 0, 8, 3, 1, false}, {"payload of the last", 3, 60, 3, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        const std::size_t size = static_cast<std::size_t>(ends[c.record + 1] - ends[c.record]);
        damaged[static_cast<std::size_t>(ends[c.record]) + std::min(c.offset, size - 1)] ^= 0x10;
        std::ofstream("d", std::ios::binary | std::ios::trunc) << damaged;
        host::Journal j = host::Journal::resume("d", identity(1, 4, 4, 16));
        EXPECT_EQ(j.held(), c.held);
        EXPECT_EQ(j.damagedRecords(), c.damaged);
        EXPECT_EQ(j.droppedBytes() > 0, c.torn);
        EXPECT_EQ(j.damage().find("is damaged") != std::string::npos, c.damaged > 0) << j.damage();
        EXPECT_FALSE(j.has(written[static_cast<std::size_t>(c.record)].realization));
        for (const auto& w : written) {
            if (!j.has(w.realization)) continue;
            host::RealizationRecord r;
            j.read(w.realization, r);
            EXPECT_EQ(r.cumulativeBrine, w.cumulativeBrine) << w.realization;
        }
        // The lost realization, run again, goes on the end; the damage stays
        // skipped.
        j.append(written[static_cast<std::size_t>(c.record)]);
        EXPECT_EQ(host::Journal::resume("d", identity(1, 4, 4, 16)).held(), 4);
    }
}

// The kept journal of a finished study holds each record but its series and
// inputs, deflated; damage in it costs the damaged record alone.
TEST(KeptJournal, KeepsWhatTheResultFilesDoNotAndSkipsDamage) {
    testsupport::ScopedWorkingDirectory dir;
    constexpr int cells = 20, times = 2;
    auto written = records({1, 2, 3}, 4, cells);
    written[1].cellBrine.clear();
    written[1].cellCo2.clear();
    host::JournalIdentity placed = identity(1, 3, 4, cells);
    placed.mapTimes = times;
    placed.extendable = true;
    for (auto& r : written) {
        r.warnings = static_cast<std::uint32_t>(r.realization);
        r.highestPermeability = 10.5 * r.realization;
        r.mapLeaks.assign(times * 3, static_cast<std::uint8_t>(r.realization));
        if (r.keepsCells()) r.mapBrine.assign(times * cells, 0.5f * r.realization), r.mapCo2 = r.mapBrine;
    }
    {
        host::Journal j = host::Journal::create("j", placed);
        for (auto it = written.rbegin(); it != written.rend(); ++it) j.append(*it);  // out of order, as threads finish
        EXPECT_LT(host::writeKeptJournal(j, "kept"), std::filesystem::file_size("j"));
    }
    ASSERT_TRUE(host::isKeptJournal("kept"));
    EXPECT_FALSE(host::isKeptJournal("j"));
    host::JournalIdentity larger = placed;
    larger.count = 5;
    std::vector<host::RealizationRecord> read;
    const host::KeptJournalRead whole =
        host::readKeptJournal("kept", larger, [&](host::RealizationRecord& r) { read.push_back(r); });
    EXPECT_TRUE(whole.damage.empty());
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& w = written[i];
        const auto& r = read[i];
        EXPECT_EQ(r.realization, w.realization);
        EXPECT_EQ(r.warnings, w.warnings);
        EXPECT_EQ(r.co2Density, w.co2Density);
        EXPECT_EQ(r.highestPermeability, w.highestPermeability);
        EXPECT_EQ(r.cellBrine, w.cellBrine);
        EXPECT_EQ(r.cellCo2, w.cellCo2);
        EXPECT_EQ(r.co2Leaks, w.co2Leaks);
        EXPECT_EQ(r.mapLeaks, w.mapLeaks);
        EXPECT_EQ(r.mapBrine, w.mapBrine);
        EXPECT_TRUE(r.cumulativeCo2.empty() && r.inputs.empty());
    }
    std::string damaged = fileBytes("kept");
    damaged[damaged.size() / 2] ^= 1;
    std::ofstream("kept", std::ios::binary | std::ios::trunc) << damaged;
    int kept = 0;
    const host::KeptJournalRead hurt = host::readKeptJournal("kept", larger, [&](host::RealizationRecord&) { ++kept; });
    EXPECT_EQ(kept, 2);
    EXPECT_NE(hurt.damage.find("is damaged: a stretch of "), std::string::npos) << hurt.damage;
    host::JournalIdentity other = larger;
    other.seed = 99;
    EXPECT_THROW(host::readKeptJournal("kept", other, [](host::RealizationRecord&) {}), host::JournalMismatch);
}

// A placed study's records carry a leak bitmap per report time and, for
// those that keep their cells, the cells' values at each report time; the
// part of a record before them is the one other studies write, and a
// journal of either kind is not the other's.
TEST(Journal, PlacedStudyRecordsKeepCellsAtEveryReportTime) {
    testsupport::ScopedWorkingDirectory dir;
    constexpr int times = 3, cells = 20;
    auto written = records({1, 2, 3}, 4, cells);
    written[2].cellBrine.clear();  // keeps no cells
    written[2].cellCo2.clear();
    for (host::RealizationRecord& r : written) {
        for (int t = 0; t < times; ++t) r.mapLeaks.insert(r.mapLeaks.end(), {std::uint8_t(t + r.realization), 0x81, 0x0f});
        if (!r.keepsCells()) continue;
        for (int t = 0; t < times; ++t)
            for (int c = 0; c < cells; ++c) {
                r.mapBrine.push_back(static_cast<float>(t * 100 + c + 0.25 * r.realization));
                r.mapCo2.push_back(static_cast<float>(-1e-30 * (t + 1) * (c + 1)));
            }
    }
    host::JournalIdentity placed = identity(1, 3, 4, cells);
    placed.mapTimes = times;
    std::uintmax_t size = 0;
    {
        host::Journal j = host::Journal::create("placed", placed);
        for (const host::RealizationRecord& r : written) j.append(r);
        size = std::filesystem::file_size("placed");
    }
    const host::Journal j = host::Journal::resume("placed", placed);
    for (const host::RealizationRecord& w : written) {
        SCOPED_TRACE(w.realization);
        host::RealizationRecord r;
        j.read(w.realization, r);
        EXPECT_EQ(r.inputs, w.inputs);
        EXPECT_EQ(r.mapLeaks, w.mapLeaks);
        EXPECT_EQ(r.mapBrine, w.mapBrine);
        EXPECT_EQ(r.mapCo2, w.mapCo2);
        for (int t = 0; t < times; ++t) {
            std::uint8_t bits[3] = {};
            j.readMapLeaks(w.realization, t, bits);
            EXPECT_TRUE(std::equal(bits, bits + 3, w.mapLeaks.begin() + 3 * t)) << t;
            if (!w.keepsCells()) continue;
            std::vector<float> brine(cells), co2(cells);
            j.readMapCells(w.realization, t, brine.data(), co2.data());
            EXPECT_TRUE(std::equal(brine.begin(), brine.end(), w.mapBrine.begin() + t * cells)) << t;
            EXPECT_TRUE(std::equal(co2.begin(), co2.end(), w.mapCo2.begin() + t * cells)) << t;
        }
    }
    EXPECT_THROW(j.readMapCells(3, 0, nullptr, nullptr), host::JournalError);
    // Per record: the bitmaps (deflated, a few bytes each with their length),
    // and 2 x 4 bytes per cell and time of those that keep their cells,
    // beyond an unplaced record.
    {
        host::Journal plain = host::Journal::create("plain", identity(1, 3, 4, cells));
        for (host::RealizationRecord r : written) {
            r.mapLeaks.clear();
            r.mapBrine.clear();
            r.mapCo2.clear();
            plain.append(r);
        }
    }
    const std::uintmax_t headers = placed.toJson().size() - identity(1, 3, 4, cells).toJson().size();
    const std::uintmax_t bitmaps = size - std::filesystem::file_size("plain") - headers - 2 * (2 * 4 * times * cells);
    EXPECT_GE(bitmaps, 3u * times * (4 + 3));
    EXPECT_LE(bitmaps, 3u * times * (4 + 20));
    EXPECT_THROW(host::Journal::resume("plain", placed), host::JournalMismatch);
    EXPECT_THROW(host::Journal::resume("placed", identity(1, 3, 4, cells)), host::JournalMismatch);
}

}  // namespace
