// The framing both journal files share: a head of magic, identity and
// checksum, then records of (u32 tag, u32 n, n bytes of payload, u32 CRC-32),
// and the walk over those records that tells a record torn by a kill at the
// end of the file from damage in the middle of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/store/journal_identity.h"

namespace host::journalfile {

std::uint32_t crcOf(const void* data, std::size_t size);

// The head: 8 bytes of magic, u32 n, n bytes of identity (JSON), u32 CRC-32.
std::vector<unsigned char> encodeHead(const char (&magic)[8], const JournalIdentity& identity);
// Reads the head of an open file; returns the identity and sets `end` past
// it.  Throws JournalError when the file is not of this kind or its head is
// damaged.
JournalIdentity readHead(int fd, const std::filesystem::path& file, const char (&magic)[8], std::int64_t& end);
// Whether the file starts with `magic`.
bool hasMagic(const std::filesystem::path& file, const char (&magic)[8]);
// Throws JournalMismatch naming what differs when a journal of `stored` may
// not serve the study `wanted` (the same study, or one it extends).
void checkBelongs(const JournalIdentity& stored, const JournalIdentity& wanted, const std::filesystem::path& file);

// What a walk over the records found.
struct RecordScan {
    std::int64_t end = 0;         // just past the last whole record
    std::int64_t tornBytes = 0;   // after `end`: a record cut short at the end of the file
    int damagedRecords = 0;       // stretches before a whole record that are no whole record
    std::int64_t damagedBytes = 0;
};

// Walks the records of `tag` from `start`, giving each whole one (its
// payload's offset and bytes) to `accept`, which returns false for a
// payload that checks but cannot belong (counted as damage).  A stretch that
// fails its length or checksum is damage when a whole record follows it
// (the next one is found by its tag and checksum) and a torn tail when none
// does.
RecordScan scanRecords(int fd, std::int64_t start, std::uint32_t tag, std::uint32_t minPayload,
                       const std::function<bool(std::int64_t, const std::vector<unsigned char>&)>& accept);

// The words a resumed journal's findings are reported in; empty when whole.
std::string damageText(const RecordScan& scan, const std::filesystem::path& file);

}  // namespace host::journalfile
