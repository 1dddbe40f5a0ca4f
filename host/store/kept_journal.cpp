/*
 * Packs finished realizations into framed, deflated records and unpacks them again. Writing runs
 * from the head through keptBlock and encodeKept to writeAll, which appends at a running offset,
 * and ends with an fsync. Reading checks the head's identity first, then has scanRecords hand
 * payloads to decodeKept, and only records that fit the file's own study reach the accept
 * callback. encodeKept and decodeKept share one byte layout, so a change of a field, an offset or
 * the block's order must be made in both.
 */
#include "host/store/kept_journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "host/store/journal_file.h"

namespace host {

namespace {

constexpr char keptMagic[8] = {'S', 'E', 'A', 'L', 'K', 'P', 'T', '1'};
constexpr std::uint32_t keptTag = 0x3154504b;  // "KPT1"
constexpr std::size_t keptHeadBytes = 40;

// Rounds up to whole bytes at one bit per cell: 8 cells give 1 byte, 9 cells (9 + 7) / 8 = 2.
std::size_t bitmapBytes(int cells) { return static_cast<std::size_t>((cells + 7) / 8); }

template <typename T>
void append(std::vector<unsigned char>& out, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    out.insert(out.end(), p, p + v.size() * sizeof(T));
}

// Moves the cursor past what it copied, so successive calls walk through the block. It makes no
// bounds test: decodeKept compares the sizes before the first call.
template <typename T>
void take(const unsigned char*& at, std::vector<T>& v, std::size_t count) {
    v.resize(count);
    if (count == 0) return;  // an empty vector's data() may be null, which memcpy must not get
    std::memcpy(v.data(), at, count * sizeof(T));
    at += count * sizeof(T);
}

// What a record keeps beyond its head, before deflating.
void keptBlock(const JournalIdentity& id, const RealizationRecord& r, std::vector<unsigned char>& block) {
    block.clear();
    append(block, r.cellBrine);
    append(block, r.cellCo2);
    append(block, r.co2Leaks);
    // Left out for a study without report times; decodeKept then computes zero for all three sizes
    // and takes nothing, so both sides agree.
    if (id.mapTimes > 0) {
        append(block, r.mapLeaks);
        append(block, r.mapBrine);
        append(block, r.mapCo2);
    }
}

// Goes on after short writes and interrupts, and moves the offset only once the whole buffer is
// out. With at = 100 and 50 bytes, a first write of 20 is followed by one at 120, and at ends as
// 150.
void writeAll(int fd, const std::vector<unsigned char>& bytes, std::int64_t& at, const std::filesystem::path& file) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw JournalError("cannot write " + file.string() + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    at += static_cast<std::int64_t>(bytes.size());
}

void encodeKept(const JournalIdentity& id, const RealizationRecord& r, std::vector<unsigned char>& block,
                std::vector<unsigned char>& out) {
    keptBlock(id, r, block);
    uLongf packed = compressBound(static_cast<uLong>(block.size()));
    // Room for the worst case: 8 bytes of tag and length, the head, the deflated block and the
    // CRC. compress2 then sets packed to the size really used.
    out.assign(8 + keptHeadBytes + packed + 4, 0);
    if (compress2(out.data() + 8 + keptHeadBytes, &packed, block.data(), static_cast<uLong>(block.size()),
                  Z_BEST_SPEED) != Z_OK)
        throw JournalError("cannot deflate the record of realization " + std::to_string(r.realization));
    // Counts the payload alone. A block deflated to 100 bytes gives n = 140, the CRC at offset 148
    // and a record of 152 bytes.
    const auto n = static_cast<std::uint32_t>(keptHeadBytes + packed);
    const std::int32_t number = r.realization;
    const auto raw = static_cast<std::uint32_t>(block.size());
    const auto kept = static_cast<std::uint32_t>(r.cellBrine.size());
    unsigned char* p = out.data();
    std::memcpy(p, &keptTag, 4);
    std::memcpy(p + 4, &n, 4);
    // The payload starts at offset 8, so each head field lies 8 bytes further on here than in
    // decodeKept.
    std::memcpy(p + 8, &number, 4);
    std::memcpy(p + 12, &r.warnings, 4);
    std::memcpy(p + 16, &r.co2Density, 8);
    std::memcpy(p + 24, &r.co2Solubility, 8);
    std::memcpy(p + 32, &r.highestPermeability, 8);
    std::memcpy(p + 40, &raw, 4);
    std::memcpy(p + 44, &kept, 4);
    // Shrinking keeps the vector's storage, so p stays valid for the CRC, which covers the payload
    // but neither tag nor length.
    out.resize(8 + n + 4);
    const std::uint32_t crc = journalfile::crcOf(p + 8, n);
    std::memcpy(out.data() + 8 + n, &crc, 4);
}

// A record's payload back into a record without series and inputs; false
// when it does not fit the study.
bool decodeKept(const JournalIdentity& id, const std::vector<unsigned char>& payload, RealizationRecord& r,
                std::vector<unsigned char>& block) {
    std::uint32_t raw = 0, kept = 0;
    std::memcpy(&r.realization, payload.data(), 4);
    std::memcpy(&r.warnings, payload.data() + 4, 4);
    std::memcpy(&r.co2Density, payload.data() + 8, 8);
    std::memcpy(&r.co2Solubility, payload.data() + 16, 8);
    std::memcpy(&r.highestPermeability, payload.data() + 24, 8);
    std::memcpy(&raw, payload.data() + 32, 4);
    std::memcpy(&kept, payload.data() + 36, 4);
    // Also keeps readKeptJournal's index into its seen vector in range: with first 100 and count
    // 50, only 100 to 149 pass.
    if (r.realization < id.first || r.realization >= id.first + id.count) return false;
    if (kept != 0 && kept != static_cast<std::uint32_t>(id.cells)) return false;
    const std::size_t times = static_cast<std::size_t>(id.mapTimes), bits = bitmapBytes(id.cells);
    const std::size_t mapValues = kept ? times * kept : 0;
    // Two f64 per kept cell, two f32 per map value, and the bitmaps. With 10 cells, all kept, and
    // 3 report times: 160 + 2 + 6 + 240 = 408. Tested before the block is sized, it also bounds
    // what the take calls below read.
    if (raw != kept * 16 + bits + times * bits + mapValues * 8) return false;
    block.resize(raw);
    // Goes in as the room in block and comes back as the bytes inflated; a stream that ends short
    // of raw is refused too.
    uLongf size = raw;
    if (uncompress(block.data(), &size, payload.data() + keptHeadBytes,
                   static_cast<uLong>(payload.size() - keptHeadBytes)) != Z_OK ||
        size != raw)
        return false;
    const unsigned char* at = block.data();
    take(at, r.cellBrine, kept);
    take(at, r.cellCo2, kept);
    take(at, r.co2Leaks, bits);
    take(at, r.mapLeaks, times * bits);
    take(at, r.mapBrine, mapValues);
    take(at, r.mapCo2, mapValues);
    return true;
}

}  // namespace

std::uintmax_t writeKeptJournal(const Journal& journal, const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw JournalError("cannot create " + file.string() + ": " + std::strerror(errno));
    const JournalIdentity& id = journal.identity();
    std::int64_t at = 0;
    try {
        writeAll(fd, journalfile::encodeHead(keptMagic, id), at, file);
        RealizationRecord r;
        std::vector<unsigned char> block, out;
        for (int n = id.first; n < id.first + id.count; ++n) {
            if (!journal.has(n)) continue;
            journal.read(n, r);
            encodeKept(id, r, block, out);
            writeAll(fd, out, at, file);
        }
        if (::fsync(fd) != 0) throw JournalError("cannot sync " + file.string() + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return static_cast<std::uintmax_t>(at);
}

bool isKeptJournal(const std::filesystem::path& file) { return journalfile::hasMagic(file, keptMagic); }

void checkKeptJournal(const std::filesystem::path& file, const JournalIdentity& identity) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw JournalError("cannot open the journal " + file.string() + ": " + std::strerror(errno));
    try {
        std::int64_t start = 0;
        journalfile::checkBelongs(journalfile::readHead(fd, file, keptMagic, start), identity, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

KeptJournalRead readKeptJournal(const std::filesystem::path& file, const JournalIdentity& identity,
                                const std::function<void(RealizationRecord&)>& accept) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw JournalError("cannot open the journal " + file.string() + ": " + std::strerror(errno));
    KeptJournalRead read;
    try {
        std::int64_t start = 0;
        read.identity = journalfile::readHead(fd, file, keptMagic, start);
        journalfile::checkBelongs(read.identity, identity, file);
        RealizationRecord r;
        std::vector<unsigned char> block;
        std::vector<bool> seen(static_cast<std::size_t>(read.identity.count), false);
        const journalfile::RecordScan scan = journalfile::scanRecords(
            fd, start, keptTag, keptHeadBytes, [&](std::int64_t, const std::vector<unsigned char>& payload) {
                if (!decodeKept(read.identity, payload, r, block)) return false;
                const auto slot = static_cast<std::size_t>(r.realization - read.identity.first);
                // The first record of a realization wins; a repeat is passed over without being
                // reported as a misfit.
                if (seen[slot]) return true;
                seen[slot] = true;
                accept(r);
                ++read.records;
                return true;
            });
        // A kept journal was written whole and synced: whatever fails in it,
        // at its end too, is damage.
        journalfile::RecordScan asDamage = scan;
        // With 1 damaged record of 200 bytes and 60 torn bytes, the text is made from 2 records
        // and 260 bytes.
        if (asDamage.tornBytes > 0) {
            ++asDamage.damagedRecords;
            asDamage.damagedBytes += asDamage.tornBytes;
            asDamage.tornBytes = 0;
        }
        read.damage = journalfile::damageText(asDamage, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return read;
}

}  // namespace host
