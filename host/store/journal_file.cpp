/*
 * Frames and checks journal files: the head that names a study and the records behind it. readHead
 * verifies what encodeHead lays out and hands back the offset just past it, where the records
 * begin and scanRecords can start; checkBelongs compares the identity read with the wanted one.
 * scanRecords steps from record to record and searches ahead for the next whole one when a check
 * fails, and damageText puts its counts into words. Reads use pread with explicit offsets, so the
 * descriptor's position is neither used nor moved, and nothing here writes to a file or cuts it.
 */
#include "host/store/journal_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace host::journalfile {

namespace {

constexpr std::int64_t frameBytes = 12;  // tag, length and checksum around a payload

// Whether a whole record of `tag` starts at `at`: its length within the file
// and its checksum right.  Fills `payload`.
bool wholeRecordAt(int fd, std::int64_t at, std::int64_t size, std::uint32_t tag, std::uint32_t minPayload,
                   std::vector<unsigned char>& payload) {
    std::uint32_t head[2] = {0, 0};
    if (at + frameBytes > size || ::pread(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) return false;
    const std::uint32_t n = head[1];
    // The length is held against the file size before it sizes the buffer, so a corrupted n cannot
    // ask for more memory than the file has bytes. The sum is 64-bit and does not wrap: a record
    // at 50 with n = 100 needs a file of at least 162 bytes.
    if (head[0] != tag || n < minPayload || at + frameBytes + n > size) return false;
    payload.resize(n);
    std::uint32_t crc = 0;
    // The checksum covers the payload alone; a damaged length shows because other bytes are then
    // summed and compared. When this fails, `payload` is left holding rejected bytes.
    return ::pread(fd, payload.data(), n, at + 8) == static_cast<ssize_t>(n) &&
           ::pread(fd, &crc, 4, at + 8 + n) == 4 && crc == crcOf(payload.data(), n);
}

// The first offset after `from` where a whole record starts, -1 when none
// does: the tag's bytes searched in blocks, each hit checked whole.
std::int64_t nextWholeRecord(int fd, std::int64_t from, std::int64_t size, std::uint32_t tag,
                             std::uint32_t minPayload, std::vector<unsigned char>& payload) {
    constexpr std::size_t block = 1 << 20;
    unsigned char pattern[4];
    std::memcpy(pattern, &tag, 4);
    // Three bytes beyond the block let a tag that straddles two blocks be found in the earlier
    // one. A hit starts at offset block - 1 at the latest, so no position is tried twice.
    std::vector<unsigned char> bytes(block + 3);
    for (std::int64_t at = from; at + frameBytes <= size; at += block) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(block + 3, size - at));
        const ssize_t got = ::pread(fd, bytes.data(), want, at);
        if (got < 4) return -1;
        const auto end = bytes.begin() + got;
        for (auto hit = std::search(bytes.begin(), end, pattern, pattern + 4); hit != end;
             hit = std::search(hit + 1, end, pattern, pattern + 4)) {
            const std::int64_t candidate = at + (hit - bytes.begin());
            // Payload bytes may happen to equal the tag, so a hit counts only when length and
            // checksum agree too; otherwise the search resumes one byte further on.
            if (wholeRecordAt(fd, candidate, size, tag, minPayload, payload)) return candidate;
        }
    }
    return -1;
}

}  // namespace

std::uint32_t crcOf(const void* data, std::size_t size) {
    // zlib takes the length as a uInt, so `size` has to fit in it; the record payloads summed here
    // have u32 lengths.
    return static_cast<std::uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

std::vector<unsigned char> encodeHead(const char (&magic)[8], const JournalIdentity& identity) {
    const std::string id = identity.toJson();
    std::vector<unsigned char> head(magic, magic + 8);
    const auto n = static_cast<std::uint32_t>(id.size());
    // Covers the JSON alone, neither the magic nor the length. The whole head takes 16 bytes more
    // than the JSON: 200 bytes of identity give a head of 216.
    const std::uint32_t crc = crcOf(id.data(), id.size());
    head.insert(head.end(), reinterpret_cast<const unsigned char*>(&n), reinterpret_cast<const unsigned char*>(&n) + 4);
    head.insert(head.end(), id.begin(), id.end());
    head.insert(head.end(), reinterpret_cast<const unsigned char*>(&crc),
                reinterpret_cast<const unsigned char*>(&crc) + 4);
    return head;
}

JournalIdentity readHead(int fd, const std::filesystem::path& file, const char (&magic)[8], std::int64_t& end) {
    char m[8];
    std::uint32_t n = 0;
    // The limit of 1 MiB on n keeps a corrupted length from sizing a huge string below, before any
    // checksum has been tested.
    if (::pread(fd, m, sizeof m, 0) != static_cast<ssize_t>(sizeof m) || std::memcmp(m, magic, sizeof m) != 0 ||
        ::pread(fd, &n, sizeof n, sizeof m) != static_cast<ssize_t>(sizeof n) || n > (1u << 20))
        throw JournalError(file.string() + " is not a journal of sealhost");
    std::string id(n, '\0');
    std::uint32_t crc = 0;
    if (::pread(fd, id.data(), n, sizeof m + sizeof n) != static_cast<ssize_t>(n) ||
        ::pread(fd, &crc, sizeof crc, static_cast<off_t>(sizeof m + sizeof n + n)) != static_cast<ssize_t>(sizeof crc) ||
        crc != crcOf(id.data(), id.size()))
        throw JournalError(file.string() + ": its header is damaged");
    end = static_cast<std::int64_t>(sizeof m + sizeof n + n + sizeof crc);
    try {
        // JSON that passes its checksum can still lack a field or hold one of the wrong type;
        // callers get a JournalError for that as well.
        return JournalIdentity::fromJson(id);
    } catch (const std::exception&) {
        throw JournalError(file.string() + ": its header is damaged");
    }
}

bool hasMagic(const std::filesystem::path& file, const char (&magic)[8]) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, or is shorter than the magic, gives false and no exception.
    if (fd < 0) return false;
    char m[8];
    const bool same = ::pread(fd, m, sizeof m, 0) == static_cast<ssize_t>(sizeof m) && std::memcmp(m, magic, 8) == 0;
    ::close(fd);
    return same;
}

void checkBelongs(const JournalIdentity& stored, const JournalIdentity& identity, const std::filesystem::path& file) {
    // The order matters: `stored` is the journal on disk and may be extended by the wanted study,
    // not the other way round. Past this line the journal is refused, and only the wording is left
    // to choose.
    if (stored == identity || stored.extendedBy(identity)) return;
    // The scenario's digest covers its seed too: name the seed first.  An
    // input changed in place is named with both digests.
    if (stored.inputs.size() == identity.inputs.size())
        for (std::size_t i = 0; i < stored.inputs.size(); ++i)
            if (stored.inputs[i].second != identity.inputs[i].second)
                throw JournalMismatch("the interrupted run in " + file.parent_path().string() + " read " +
                                      stored.inputs[i].first + " with other contents (" + stored.inputs[i].second +
                                      "; now " + identity.inputs[i].first + " is " + identity.inputs[i].second + ")");
    const std::string what = stored.seed != identity.seed                       ? "another seed"
                             : stored.scenarioDigest != identity.scenarioDigest ? "another scenario"
                                                                                : "other realizations";
    throw JournalMismatch("the interrupted run in " + file.parent_path().string() + " is of " + what + " (seed " +
                          std::to_string(stored.seed) + ", realizations " + std::to_string(stored.first) + "-" +
                          std::to_string(stored.first + stored.count - 1) + ", scenario " + stored.scenarioDigest +
                          ")");
}

RecordScan scanRecords(int fd, std::int64_t start, std::uint32_t tag, std::uint32_t minPayload,
                       const std::function<bool(std::int64_t, const std::vector<unsigned char>&)>& accept) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw JournalError(std::string("cannot read a journal: ") + std::strerror(errno));
    const std::int64_t size = st.st_size;
    RecordScan scan;
    std::vector<unsigned char> payload;
    std::int64_t at = start;
    while (at < size) {
        if (wholeRecordAt(fd, at, size, tag, minPayload, payload)) {
            const std::int64_t next = at + frameBytes + static_cast<std::int64_t>(payload.size());
            // The frame is sound even when `accept` refuses the payload, so the walk steps over it
            // by its own length without searching. Each refused record counts as one damaged
            // stretch.
            if (!accept(at + 8, payload)) {
                ++scan.damagedRecords;
                scan.damagedBytes += next - at;
            }
            at = next;
            continue;
        }
        // The search starts one byte on because `at` itself has just failed. Neighbouring damaged
        // records merge into one stretch: with a failure at 100 and the next whole record at 180,
        // one stretch of 80 bytes is counted. The record found is checked again and given to
        // `accept` on the next turn.
        const std::int64_t next = nextWholeRecord(fd, at + 1, size, tag, minPayload, payload);
        if (next < 0) break;
        ++scan.damagedRecords;
        scan.damagedBytes += next - at;
        at = next;
    }
    // After the break `at` still stands where the unreadable tail begins; after a full walk it
    // equals the size and tornBytes is 0.
    scan.end = at;
    scan.tornBytes = size - at;
    return scan;
}

std::string damageText(const RecordScan& scan, const std::filesystem::path& file) {
    std::string text;
    if (scan.damagedRecords > 0)
        text = file.string() + " is damaged: " +
               (scan.damagedRecords == 1 ? std::string("a stretch of ")
                                         : std::to_string(scan.damagedRecords) + " stretches of ") +
               std::to_string(scan.damagedBytes) + " bytes in all fail their length or checksum; every whole record "
               "is kept and the realizations in the damaged ones run again";
    if (scan.tornBytes > 0)
        text += (text.empty() ? "" : "; ") + std::string("a torn last record of ") + std::to_string(scan.tornBytes) +
                " bytes was dropped";
    return text;
}

}  // namespace host::journalfile
