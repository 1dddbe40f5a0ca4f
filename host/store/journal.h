// The journal of a run: every finished realization appended as one record,
// so that an interrupted run keeps what it finished and can be resumed.
//
// File layout (native byte order: a journal is read back on the machine
// kind that wrote it):
//   "SEALJRN3", u32 n, n bytes of identity (JSON), u32 CRC-32 of them;
//   then records: u32 tag "REC1", u32 n, n bytes of payload, u32 CRC-32.
// The payload, S the study's steps, C its cells, K the kept cells (0 or C),
// B = ceil(C / 8) the bytes of a bitmap of the cells:
//   bytes  0-3   i32 realization
//   bytes  4-7   u32 field warnings (FieldWarning bits)
//   bytes  8-15  f64 CO2 density (kg/m3)
//   bytes 16-23  f64 CO2 solubility (mol/kg)
//   bytes 24-31  f64 highest permeability (mD)
//   bytes 32-35  u32 S
//   bytes 36-39  u32 K
//   then 4 x S f64: brine flow, CO2 flow, cumulative brine, cumulative CO2;
//   K f64 brine and K f64 CO2 of the kept cells;
//   the CO2-leak bitmap deflated (zlib): u32 z, z bytes (B bytes inflated);
//   u32 m, m f64 inputs;
//   of a placed study (mapTimes T > 0): T leak bitmaps, each deflated as
//   above, then T x K f32 cumulative brine and T x K f32 CO2 (time-major).
// The per-time cell values are 8 T x C bytes per cell-keeping realization
// (880 kB at 11 report times and 10000 cells, beside the 160 kB of final
// values), hence the lower count of them a placed study keeps.  The
// bitmaps are deflated because most cells of most realizations never leak:
// tens of bytes instead of 1250, which is most of a record of a study with
// few steps.
// A record is written with one write call; a run killed in the middle of one
// leaves a torn last record, which the checksum (or the short length) shows
// and which is dropped when the journal is opened again.  A record damaged
// in place (a flipped byte on disk) fails its checksum with whole records
// after it: it is skipped and reported as damage, its realization runs again,
// and every other record is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/store/journal_identity.h"
#include "host/store/realization_record.h"

namespace host {

// A record as the journal stores it (tag, length, payload, checksum), for a
// journal of `identity`.
void encodeRecord(const JournalIdentity& identity, const RealizationRecord& record, std::vector<unsigned char>& out);

// The realization number of a record encoded by encodeRecord.
int recordRealization(const std::vector<char>& record);

class Journal {
public:
    // A new, empty journal (an existing file is replaced).
    static Journal create(const std::filesystem::path& file, const JournalIdentity& identity);
    // An existing journal of the same study: its whole records are kept, a
    // damaged stretch between them is skipped (`damagedRecords`), and a torn
    // tail is cut off (`droppedBytes` tells how much).  Throws
    // JournalMismatch when it belongs to another study, JournalError when it
    // is no journal.
    static Journal resume(const std::filesystem::path& file, const JournalIdentity& identity);

    Journal(Journal&& other) noexcept;
    Journal& operator=(Journal&&) = delete;
    ~Journal();

    // Appends one record; safe from any thread.  Made durable at most a
    // second later (and by sync()).
    void append(const RealizationRecord& record);
    // Appends a record encoded by encodeRecord (in another process).
    void appendEncoded(const std::vector<unsigned char>& record);
    void sync();

    bool has(int realization) const;
    // The record of `realization` holds its per-cell leakage.
    bool keepsCells(int realization) const;
    int held() const { return held_; }
    const JournalIdentity& identity() const { return identity_; }
    std::int64_t droppedBytes() const { return dropped_; }
    // Stretches before the end that failed their length or checksum when
    // the journal was opened: skipped, every whole record kept.
    int damagedRecords() const { return damagedRecords_; }
    std::int64_t damagedBytes() const { return damagedBytes_; }
    // What opening it found, in words for the user; empty when it was whole.
    const std::string& damage() const { return damage_; }
    const std::filesystem::path& file() const { return file_; }

    // Reading back (not concurrently with append).
    void read(int realization, RealizationRecord& record) const;
    // The summary values of a record, without its series; returns the number
    // of cells it keeps (0 or all).
    std::uint32_t readHead(int realization, RealizationRecord& record) const;
    // Cumulative brine and CO2 of steps [begin, end) of a record.
    void readCumulative(int realization, int begin, int end, double* brine, double* co2) const;
    // Cell leakage of cells [begin, end) of a record that keeps its cells.
    void readCells(int realization, int begin, int end, double* brine, double* co2) const;
    // Its CO2-leak bitmap (cells / 8 rounded up bytes).
    void readLeaks(int realization, std::uint8_t* bits) const;
    // Its input values (RealizationRecord::inputs).
    void readInputs(int realization, std::vector<double>& inputs) const;
    // Of a placed study: the leak bitmap at report time `time` (0-based) of
    // any record, and the cells' cumulative brine and CO2 then of one that
    // keeps its cells (identity().cells values each).
    void readMapLeaks(int realization, int time, std::uint8_t* bits) const;
    void readMapCells(int realization, int time, float* brine, float* co2) const;

private:
    Journal(std::filesystem::path file, int fd, JournalIdentity identity);
    void scan();
    void appendLocked(const std::vector<unsigned char>& record);
    void index(std::int64_t slot, std::int64_t payload, bool keepsCells);
    void syncIfDue(std::unique_lock<std::mutex>& lock);
    std::int64_t offsetOf(int realization) const;
    void readAt(std::int64_t offset, void* data, std::size_t size) const;
    std::int64_t mapOffset(int realization) const;
    std::int64_t leaksOffset(int realization) const;
    std::int64_t inputsOffset(int realization) const;
    std::int64_t readBitmapAt(std::int64_t at, std::uint8_t* bits) const;
    std::int64_t skipBitmaps(std::int64_t at, int count) const;

    std::filesystem::path file_;
    int fd_ = -1;
    JournalIdentity identity_;
    std::vector<std::int64_t> payload_;  // offset of each realization's payload, -1 when absent
    std::vector<bool> keepsCells_;
    int held_ = 0;
    std::int64_t end_ = 0;
    std::int64_t dropped_ = 0;
    int damagedRecords_ = 0;
    std::int64_t damagedBytes_ = 0;
    std::string damage_;
    std::mutex mutex_;
    std::vector<unsigned char> buffer_;
    double lastSync_ = 0;
    bool syncing_ = false;
};

}  // namespace host
