/*
 * Stores finished realizations in one growing file and finds them again by number. A record is a
 * tag and a length of 4 bytes each, the payload, and a CRC of the payload; payload_ keeps each
 * realization's payload offset, from which the read methods work out their positions. create
 * writes a new head, while resume checks the stored identity and scans the records to rebuild the
 * index. Appends run under mutex_ through appendLocked, then syncIfDue flushes from time to time.
 * encodeRecord sets the layout that the offset methods assume, so they must change together.
 */
#include "host/store/journal.h"

#include "host/store/journal_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace host {

namespace {

constexpr char magic[8] = {'S', 'E', 'A', 'L', 'J', 'R', 'N', '3'};
constexpr std::uint32_t recordTag = 0x31434552;  // "REC1"
// Payload (journal.h describes it byte by byte): the 40-byte head, the four
// series, the kept cells' brine and CO2, the leak bitmap deflated, u32 m
// with the m input values, and a placed study's map values.
constexpr std::size_t headBytes = 40;

// Reads errno as it stands, so nothing that may change it can come between the failed call and
// this one.
std::string reason() { return std::strerror(errno); }

// The steady clock does not jump when the system time is set, so the interval between syncs holds.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using journalfile::crcOf;

// Appends the bytes of v.  Through memcpy rather than vector::insert of a
// pointer range, where GCC 12 warns of an overflow that cannot happen.
template <typename T>
void put(std::vector<unsigned char>& out, const T& v) {
    // The bytes go out in the machine's own order, and the readers copy them back the same way.
    const std::size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

void putDoubles(std::vector<unsigned char>& out, const std::vector<double>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    out.insert(out.end(), p, p + v.size() * sizeof(double));
}

// Rounds up to whole bytes: 10000 cells take 1250 bytes, 10001 take 1251.
std::size_t bitmapBytes(int cells) { return static_cast<std::size_t>((cells + 7) / 8); }

// A leak bitmap deflated: u32 n, then n bytes.  Most cells of most
// realizations never leak, so a bitmap of 1250 bytes takes some tens.
void putBitmap(std::vector<unsigned char>& out, const std::uint8_t* bits, std::size_t size) {
    const std::size_t at = out.size();
    // compressBound gives the worst case, so the output always has room. The bitmap is deflated in
    // place behind a gap of 4 bytes for its length, and the unused rest is cut off at the end.
    uLongf packed = compressBound(static_cast<uLong>(size));
    out.resize(at + 4 + packed);
    if (compress2(out.data() + at + 4, &packed, bits, static_cast<uLong>(size), Z_BEST_SPEED) != Z_OK)
        throw JournalError("cannot deflate a leak bitmap");
    const auto n = static_cast<std::uint32_t>(packed);
    // Copied by memcpy because `at` need not be aligned for a 32-bit write.
    std::memcpy(out.data() + at, &n, 4);
    out.resize(at + 4 + packed);
}

// pwrite may write less than asked, so the loop goes on from where it stopped; a call interrupted
// by a signal is repeated. The offset is explicit, so the descriptor's own file position plays no
// part.
void writeAll(int fd, const void* data, std::size_t size, std::int64_t offset, const std::filesystem::path& file) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw JournalError("cannot write the journal " + file.string() + ": " + reason());
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

}  // namespace

// Takes ownership of fd. Each realization of the identity gets a slot, and an offset of -1 means
// that the journal does not hold it.
Journal::Journal(std::filesystem::path file, int fd, JournalIdentity identity)
    : file_(std::move(file)),
      fd_(fd),
      identity_(std::move(identity)),
      payload_(static_cast<std::size_t>(identity_.count), -1),
      keepsCells_(static_cast<std::size_t>(identity_.count), false),
      lastSync_(secondsNow()) {}

// The source is left with fd -1, so its destructor does not close the file that this object now
// owns. The mutex, the buffer and the syncing flag start fresh, so a journal may be moved only
// while no other thread uses it.
Journal::Journal(Journal&& other) noexcept
    : file_(std::move(other.file_)),
      fd_(std::exchange(other.fd_, -1)),
      identity_(std::move(other.identity_)),
      payload_(std::move(other.payload_)),
      keepsCells_(std::move(other.keepsCells_)),
      held_(other.held_),
      end_(other.end_),
      dropped_(other.dropped_),
      damagedRecords_(other.damagedRecords_),
      damagedBytes_(other.damagedBytes_),
      damage_(std::move(other.damage_)),
      lastSync_(other.lastSync_) {}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

Journal Journal::create(const std::filesystem::path& file, const JournalIdentity& identity) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw JournalError("cannot create the journal " + file.string() + ": " + reason());
    // From here the object owns fd, so an exception below closes it.
    Journal j(file, fd, identity);
    const std::vector<unsigned char> head = journalfile::encodeHead(magic, identity);
    writeAll(fd, head.data(), head.size(), 0, file);
    j.end_ = static_cast<std::int64_t>(head.size());
    // The head reaches the disk before any record is appended.
    j.sync();
    return j;
}

Journal Journal::resume(const std::filesystem::path& file, const JournalIdentity& identity) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw JournalError("cannot open the journal " + file.string() + ": " + reason());
    Journal j(file, fd, identity);
    const JournalIdentity stored = journalfile::readHead(fd, file, magic, j.end_);
    // The identity is checked before the scan, because the scan may shorten the file.
    journalfile::checkBelongs(stored, identity, file);
    j.scan();
    return j;
}

// Reads records from end_ on; keeps the whole ones, skips damaged stretches
// between them and cuts a torn tail off.
void Journal::scan() {
    const journalfile::RecordScan found =
        journalfile::scanRecords(fd_, end_, recordTag, headBytes, [&](std::int64_t at, const std::vector<unsigned char>& payload) {
            std::int32_t realization = 0;
            std::memcpy(&realization, payload.data(), 4);
            // Slots count from the identity's first realization; a record outside its range is
            // refused. If a realization appears twice, the first record is indexed and the later
            // one is passed over, though it still counts as whole.
            const std::int64_t slot = realization - identity_.first;
            if (slot < 0 || slot >= identity_.count) return false;
            if (payload_[static_cast<std::size_t>(slot)] < 0) {
                std::uint32_t kept = 0;
                // Byte 36 of the payload holds the number of kept cells, 0 when the record has
                // none.
                std::memcpy(&kept, payload.data() + 36, 4);
                index(slot, at, kept != 0);
            }
            return true;
        });
    dropped_ = found.tornBytes;
    damagedRecords_ = found.damagedRecords;
    damagedBytes_ = found.damagedBytes;
    damage_ = journalfile::damageText(found, file_);
    end_ = found.end;
    // Cutting the tail makes the next append follow directly on the last whole record.
    if (dropped_ > 0 && ::ftruncate(fd_, end_) != 0)
        throw JournalError("cannot cut the torn end off the journal " + file_.string() + ": " + reason());
}

// Builds the complete record in b, replacing what it held. Each vector's length is checked against
// the identity, because the readers compute offsets from the identity's sizes and a record of
// another length would shift everything after it.
void encodeRecord(const JournalIdentity& identity, const RealizationRecord& r, std::vector<unsigned char>& b) {
    const int steps = identity.steps;
    b.clear();
    put(b, recordTag);
    put(b, std::uint32_t{0});  // length, filled in below
    put(b, static_cast<std::int32_t>(r.realization));
    put(b, r.warnings);
    put(b, r.co2Density);
    put(b, r.co2Solubility);
    put(b, r.highestPermeability);
    put(b, static_cast<std::uint32_t>(steps));
    // This count also serves as the flag for kept cells: it is either 0 or the full number of
    // cells.
    put(b, static_cast<std::uint32_t>(r.keepsCells() ? identity.cells : 0));
    // readCumulative relies on this order: the cumulative series are the third and fourth.
    for (const std::vector<double>* v : {&r.brineFlow, &r.co2Flow, &r.cumulativeBrine, &r.cumulativeCo2}) {
        if (v->size() != static_cast<std::size_t>(steps)) throw JournalError("record of the wrong length");
        putDoubles(b, *v);
    }
    if (r.keepsCells()) {
        if (r.cellBrine.size() != static_cast<std::size_t>(identity.cells) || r.cellCo2.size() != r.cellBrine.size())
            throw JournalError("record of the wrong length");
        putDoubles(b, r.cellBrine);
        putDoubles(b, r.cellCo2);
    }
    if (r.co2Leaks.size() != bitmapBytes(identity.cells)) throw JournalError("record of the wrong length");
    putBitmap(b, r.co2Leaks.data(), r.co2Leaks.size());
    put(b, static_cast<std::uint32_t>(r.inputs.size()));
    putDoubles(b, r.inputs);
    // With no map times the section is left out entirely, without even a count.
    if (identity.mapTimes > 0) {
        const std::size_t times = static_cast<std::size_t>(identity.mapTimes), bits = bitmapBytes(identity.cells);
        // The leak maps are stored for every realization, the map values only for those that keep
        // their cells.
        const std::size_t values = r.keepsCells() ? times * static_cast<std::size_t>(identity.cells) : 0;
        if (r.mapLeaks.size() != times * bits || r.mapBrine.size() != values || r.mapCo2.size() != values)
            throw JournalError("record of the wrong length");
        for (std::size_t t = 0; t < times; ++t) putBitmap(b, r.mapLeaks.data() + t * bits, bits);
        for (const std::vector<float>* v : {&r.mapBrine, &r.mapCo2}) {
            const auto* p = reinterpret_cast<const unsigned char*>(v->data());
            b.insert(b.end(), p, p + v->size() * sizeof(float));
        }
    }
    // The length leaves out the tag and itself, 8 bytes together. The CRC covers the payload
    // alone, so the whole record is n + 12 bytes.
    const std::uint32_t n = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &n, 4);
    put(b, crcOf(b.data() + 8, n));
}

// The number lies after the tag and the length, at bytes 8 to 11. A record too short to hold it
// gives 0.
int recordRealization(const std::vector<char>& record) {
    std::int32_t realization = 0;
    if (record.size() >= 12) std::memcpy(&realization, record.data() + 8, 4);
    return realization;
}

void Journal::append(const RealizationRecord& r) {
    std::unique_lock lock(mutex_);
    // buffer_ is shared by the appending threads and reused, so the encoding also has to happen
    // under the lock. A record that fails its checks throws before anything is written.
    encodeRecord(identity_, r, buffer_);
    appendLocked(buffer_);
    syncIfDue(lock);
}

void Journal::appendEncoded(const std::vector<unsigned char>& record) {
    std::unique_lock lock(mutex_);
    // A record from another process is checked as one read back from disk.
    std::uint32_t tag = 0, n = 0, crc = 0;
    // The smallest record accepted is 52 bytes: tag and length, the 40-byte head and the CRC. This
    // check comes first so that the copies below stay inside the vector.
    if (record.size() < 8 + headBytes + 4) throw JournalError("a damaged record arrived");
    std::memcpy(&tag, record.data(), 4);
    std::memcpy(&n, record.data() + 4, 4);
    if (tag != recordTag || n + 12 != record.size()) throw JournalError("a damaged record arrived");
    std::memcpy(&crc, record.data() + 8 + n, 4);
    if (crc != crcOf(record.data() + 8, n)) throw JournalError("a damaged record arrived");
    appendLocked(record);
    syncIfDue(lock);
}

// The caller holds mutex_ and passes a complete record. Each realization is stored once: a second
// record for it throws, as does a number outside the identity's range.
void Journal::appendLocked(const std::vector<unsigned char>& b) {
    std::int32_t realization = 0;
    std::memcpy(&realization, b.data() + 8, 4);
    const std::int64_t slot = realization - identity_.first;
    if (slot < 0 || slot >= identity_.count || payload_[static_cast<std::size_t>(slot)] >= 0)
        throw JournalError("realization " + std::to_string(realization) + " does not belong in the journal");
    std::uint32_t kept = 0;
    std::memcpy(&kept, b.data() + 8 + 36, 4);
    // Written before it is indexed. If the write throws, end_ and the index are unchanged, and the
    // next append starts at the same offset.
    writeAll(fd_, b.data(), b.size(), end_, file_);
    // The index points at the payload, 8 bytes past the start of the record.
    index(slot, end_ + 8, kept != 0);
    end_ += static_cast<std::int64_t>(b.size());
}

// The caller makes sure that the slot is in range and still empty; otherwise held_ would count a
// realization twice.
void Journal::index(std::int64_t slot, std::int64_t payload, bool keepsCells) {
    payload_[static_cast<std::size_t>(slot)] = payload;
    keepsCells_[static_cast<std::size_t>(slot)] = keepsCells;
    ++held_;
}

bool Journal::keepsCells(int realization) const {
    // has() comes first because it also checks the range that the index needs.
    return has(realization) && keepsCells_[static_cast<std::size_t>(realization - identity_.first)];
}

// A killed process keeps what it wrote; a lost machine keeps what was
// synced, at most about a second of realizations less.  The sync runs
// outside the lock, so that the other threads go on appending meanwhile.
void Journal::syncIfDue(std::unique_lock<std::mutex>& lock) {
    const double now = secondsNow();
    if (now - lastSync_ < 1.0 || syncing_) return;
    // Set before the lock is released, so one thread syncs at a time and the others return at
    // once. lastSync_ is the time the sync began, not when it ended.
    syncing_ = true;
    lastSync_ = now;
    lock.unlock();
    const int result = ::fdatasync(fd_);
    // Saved at once, since taking the lock again may change errno.
    const int error = errno;
    lock.lock();
    syncing_ = false;
    if (result != 0)
        throw JournalError("cannot sync the journal " + file_.string() + ": " + std::strerror(error));
}

// Takes no lock itself, so call it while no other thread is appending.
void Journal::sync() {
    if (::fsync(fd_) != 0) throw JournalError("cannot sync the journal " + file_.string() + ": " + reason());
    lastSync_ = secondsNow();
}

bool Journal::has(int realization) const {
    // With first 101 and count 50, realization 150 has slot 49 and 151 is out of range.
    const std::int64_t slot = realization - identity_.first;
    return slot >= 0 && slot < identity_.count && payload_[static_cast<std::size_t>(slot)] >= 0;
}

std::int64_t Journal::offsetOf(int realization) const {
    if (!has(realization)) throw JournalError("realization " + std::to_string(realization) + " is not in the journal");
    return payload_[static_cast<std::size_t>(realization - identity_.first)];
}

// Reads exactly `size` bytes or throws. pread may return fewer bytes, so the loop continues; 0
// means the file ended before the data did. It uses no shared file position, so reads do not
// disturb one another.
void Journal::readAt(std::int64_t offset, void* data, std::size_t size) const {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw JournalError("cannot read the journal " + file_.string() + ": " +
                                       (n < 0 ? reason() : std::string("it ends early")));
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

// Fills the fixed fields of r and returns the number of kept cells. Bytes 32 to 35 hold the step
// count, which is skipped because the identity gives it.
std::uint32_t Journal::readHead(int realization, RealizationRecord& r) const {
    unsigned char head[headBytes];
    readAt(offsetOf(realization), head, sizeof head);
    std::int32_t number = 0;
    std::uint32_t kept = 0;
    std::memcpy(&number, head, 4);
    std::memcpy(&r.warnings, head + 4, 4);
    std::memcpy(&r.co2Density, head + 8, 8);
    std::memcpy(&r.co2Solubility, head + 16, 8);
    std::memcpy(&r.highestPermeability, head + 24, 8);
    std::memcpy(&kept, head + 36, 4);
    r.realization = number;
    return kept;
}

void Journal::read(int realization, RealizationRecord& r) const {
    const std::uint32_t kept = readHead(realization, r);
    // Without kept cells both vectors become empty, and the reads of them below ask for 0 bytes.
    r.cellBrine.resize(kept);
    r.cellCo2.resize(kept);
    const std::int64_t at = offsetOf(realization) + static_cast<std::int64_t>(headBytes);
    const std::size_t steps = static_cast<std::size_t>(identity_.steps);
    std::int64_t o = at;
    for (std::vector<double>* v : {&r.brineFlow, &r.co2Flow, &r.cumulativeBrine, &r.cumulativeCo2}) {
        v->resize(steps);
        readAt(o, v->data(), steps * sizeof(double));
        o += static_cast<std::int64_t>(steps * sizeof(double));
    }
    for (std::vector<double>* v : {&r.cellBrine, &r.cellCo2}) {
        readAt(o, v->data(), v->size() * sizeof(double));
        o += static_cast<std::int64_t>(v->size() * sizeof(double));
    }
    const std::size_t bits = bitmapBytes(identity_.cells);
    r.co2Leaks.resize(bits);
    readLeaks(realization, r.co2Leaks.data());
    readInputs(realization, r.inputs);
    // The map vectors are resized even when there are no map times, so a reused record carries
    // nothing over from an earlier read.
    const std::size_t times = static_cast<std::size_t>(identity_.mapTimes);
    r.mapLeaks.resize(times * bits);
    const std::size_t values = kept ? times * static_cast<std::size_t>(identity_.cells) : 0;
    r.mapBrine.resize(values);
    r.mapCo2.resize(values);
    if (times > 0) {
        std::int64_t maps = mapOffset(realization);
        for (std::size_t t = 0; t < times; ++t) maps = readBitmapAt(maps, r.mapLeaks.data() + t * bits);
        readAt(maps, r.mapBrine.data(), values * sizeof(float));
        readAt(maps + static_cast<std::int64_t>(values * sizeof(float)), r.mapCo2.data(), values * sizeof(float));
    }
}

// Reads steps begin to end - 1, counted from 0. With 50 steps and the range 49 to 50, brine lies
// (100 + 49) * 8 = 1192 bytes into the series and CO2 (150 + 49) * 8 = 1592.
void Journal::readCumulative(int realization, int begin, int end, double* brine, double* co2) const {
    const std::int64_t steps = identity_.steps;
    const std::int64_t series = offsetOf(realization) + static_cast<std::int64_t>(headBytes);
    const std::size_t bytes = static_cast<std::size_t>(end - begin) * sizeof(double);
    readAt(series + (2 * steps + begin) * 8, brine, bytes);
    readAt(series + (3 * steps + begin) * 8, co2, bytes);
}

void Journal::readCells(int realization, int begin, int end, double* brine, double* co2) const {
    if (!keepsCells(realization))
        throw JournalError("realization " + std::to_string(realization) + " kept no cell values");
    const std::int64_t cells = identity_.cells;
    // The cells follow four series of 8-byte values, first all brine and then all CO2.
    const std::int64_t at = offsetOf(realization) + static_cast<std::int64_t>(headBytes) + 4 * identity_.steps * 8;
    const std::size_t bytes = static_cast<std::size_t>(end - begin) * sizeof(double);
    readAt(at + begin * 8, brine, bytes);
    readAt(at + (cells + begin) * 8, co2, bytes);
}

// Where the record's leak bitmap begins: after the series and kept cells.
std::int64_t Journal::leaksOffset(int realization) const {
    const std::int64_t kept = keepsCells(realization) ? identity_.cells : 0;
    // With 50 steps this is 40 + 1600 = 1640 bytes into the payload; 10000 kept cells add 160000
    // more.
    return offsetOf(realization) + static_cast<std::int64_t>(headBytes) + 4 * identity_.steps * 8 + kept * 2 * 8;
}

// Inflates the deflated bitmap at `at` into `bits`; returns the offset after it.
std::int64_t Journal::readBitmapAt(std::int64_t at, std::uint8_t* bits) const {
    std::uint32_t n = 0;
    readAt(at, &n, 4);
    const std::size_t size = bitmapBytes(identity_.cells);
    // A deflated bitmap cannot exceed this bound, so a damaged length is caught before memory is
    // allocated for it.
    if (n > compressBound(static_cast<uLong>(size)))
        throw JournalError("a leak bitmap of " + file_.string() + " is damaged");
    std::vector<unsigned char> packed(n);
    readAt(at + 4, packed.data(), n);
    uLongf got = static_cast<uLongf>(size);
    // Data that inflates to fewer bytes than a full bitmap counts as damaged too.
    if (uncompress(bits, &got, packed.data(), n) != Z_OK || got != size)
        throw JournalError("a leak bitmap of " + file_.string() + " is damaged");
    return at + 4 + n;
}

void Journal::readLeaks(int realization, std::uint8_t* bits) const { readBitmapAt(leaksOffset(realization), bits); }

// The deflated bitmap varies in size, so its stored length has to be read to find what follows it.
std::int64_t Journal::inputsOffset(int realization) const {
    const std::int64_t at = leaksOffset(realization);
    std::uint32_t n = 0;
    readAt(at, &n, 4);
    return at + 4 + n;
}

void Journal::readInputs(int realization, std::vector<double>& inputs) const {
    const std::int64_t at = inputsOffset(realization);
    std::uint32_t m = 0;
    readAt(at, &m, 4);
    // Bounds the allocation below: 65536 inputs are the most a record may list.
    if (m > (1u << 16)) throw JournalError("a record of " + file_.string() + " lists " + std::to_string(m) + " inputs");
    inputs.resize(m);
    readAt(at + 4, inputs.data(), m * sizeof(double));
}

// After the inputs: the report times' bitmaps, then the cells' values.
std::int64_t Journal::mapOffset(int realization) const {
    if (identity_.mapTimes == 0) throw JournalError(file_.string() + " holds no per-cell map values");
    const std::int64_t at = inputsOffset(realization);
    std::uint32_t m = 0;
    readAt(at, &m, 4);
    return at + 4 + static_cast<std::int64_t>(m) * 8;
}

// Skips `count` deflated bitmaps from `at`.
std::int64_t Journal::skipBitmaps(std::int64_t at, int count) const {
    // Each bitmap has its own length, so the way to a later one leads through the lengths of those
    // before it.
    for (int t = 0; t < count; ++t) {
        std::uint32_t n = 0;
        readAt(at, &n, 4);
        at += 4 + n;
    }
    return at;
}

// `time` counts from 0, so time 0 skips nothing.
void Journal::readMapLeaks(int realization, int time, std::uint8_t* bits) const {
    readBitmapAt(skipBitmaps(mapOffset(realization), time), bits);
}

void Journal::readMapCells(int realization, int time, float* brine, float* co2) const {
    if (!keepsCells(realization))
        throw JournalError("realization " + std::to_string(realization) + " kept no cell values");
    const std::int64_t cells = identity_.cells, times = identity_.mapTimes;
    // The values start after the bitmaps of all report times, not just those before `time`.
    const std::int64_t at = skipBitmaps(mapOffset(realization), static_cast<int>(times));
    const std::size_t bytes = static_cast<std::size_t>(cells) * sizeof(float);
    // From here the blocks have a fixed size: brine for every time, then CO2 for every time. With
    // 10000 cells and 3 times, time 1 has its brine at 40000 bytes and its CO2 at (3 + 1) * 40000
    // = 160000.
    readAt(at + time * cells * 4, brine, bytes);
    readAt(at + (times + time) * cells * 4, co2, bytes);
}

}  // namespace host
