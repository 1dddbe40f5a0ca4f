/*
 * Reads the headers of a library file and puts the first thing that would keep it from being
 * loaded into words. sharedLibraryProblem opens the file through FileReader, reads up to 64 bytes
 * of its start and passes both to the checker of the build's platform, elfProblem or peProblem.
 * Each checker goes from the identification to the machine, the kind of file and then the tables,
 * and shows that a range lies inside the file before it reads it. An empty string stands for
 * success throughout, in the results as well as in FileReader's error().
 */
#include "pluginhost/binary_check.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

namespace host {

namespace {

// The machine numbers of the build's architecture: ELF e_machine and PE
// IMAGE_FILE_HEADER.Machine.
#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned elfMachine = 62;
constexpr unsigned peMachine = 0x8664;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr unsigned elfMachine = 183;
constexpr unsigned peMachine = 0xAA64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned elfMachine = 243;
constexpr unsigned peMachine = 0x5064;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr unsigned elfMachine = 21;
// peProblem is compiled on each platform, though called only on Windows, so the constant has to
// exist here too.
constexpr unsigned peMachine = 0;
#elif defined(__loongarch64)
constexpr unsigned elfMachine = 258;
constexpr unsigned peMachine = 0x6264;
#else
#error "the plug-in check knows no machine number for this architecture"
#endif

struct MachineName {
    unsigned number;
    const char* name;
};

// The names serve the messages only; the check itself compares with elfMachine. The count in the
// type has to match the list, because a spare entry would have number 0 and a null name, which
// machineName would turn into a string.
constexpr std::array<MachineName, 12> elfMachines = {{{3, "i386"},
                                                     {8, "MIPS"},
                                                     {20, "PowerPC"},
                                                     {21, "PowerPC64"},
                                                     {22, "s390"},
                                                     {40, "ARM"},
                                                     {43, "SPARC V9"},
                                                     {50, "IA-64"},
                                                     {62, "x86-64"},
                                                     {183, "AArch64"},
                                                     {243, "RISC-V"},
                                                     {258, "LoongArch"}}};

constexpr std::array<MachineName, 7> peMachines = {{{0x14c, "i386"},
                                                    {0x1c0, "ARM"},
                                                    {0x1c4, "ARM Thumb-2"},
                                                    {0x200, "IA-64"},
                                                    {0x8664, "x86-64"},
                                                    {0xAA64, "ARM64"},
                                                    {0x5064, "RISC-V"}}};

template <std::size_t N>
std::string machineName(const std::array<MachineName, N>& table, unsigned number) {
    for (const MachineName& m : table)
        if (m.number == number) return m.name;
    // A number outside the table still gives a usable message: 9 becomes "machine 9".
    return "machine " + std::to_string(number);
}

// End of a range of `count` records of `size` bytes at `offset`, saturating
// instead of wrapping so that a damaged header cannot point back inside the file.
std::uint64_t rangeEnd(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Dividing keeps the test itself from overflowing. Size 0 is let through first, as it would
    // divide by zero and its range has length 0 anyway.
    if (size != 0 && count > most / size) return most;
    const std::uint64_t length = count * size;
    // With an offset 10 below the maximum and a length of 20, a plain sum would wrap to 9. The
    // maximum returned instead is larger than any file size, so the callers' comparison reports
    // the range as truncated.
    return offset > most - length ? most : offset + length;
}

// `what` is the part that does not fit, with its verb ("segments end").
std::string truncated(std::uint64_t fileSize, const char* what, std::uint64_t end) {
    return "truncated (file is " + std::to_string(fileSize) + " bytes, its " + what + " at " +
           std::to_string(end) + ")";
}

// Has to run straight after the failing call, before another one can change errno.
std::string osReason() { return std::error_code(errno, std::generic_category()).message(); }

// Reads byte ranges of a file with plain stream I/O (never mapped).
class FileReader {
public:
    // A caller must look at error() before it uses size(), which is 0 after a failure as well as
    // for an empty file.
    explicit FileReader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        if (!in_) {
            error_ = "cannot open it: " + osReason();
            return;
        }
        in_.seekg(0, std::ios::end);
        // tellg gives -1 when the stream has failed, so the sign has to be tested before the cast
        // to unsigned.
        const std::streamoff end = in_.tellg();
        if (end < 0) {
            error_ = "cannot read it: " + osReason();
            return;
        }
        size_ = static_cast<std::uint64_t>(end);
    }

    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }

    // `length` bytes at `offset`, which the caller has checked lie inside the
    // file; on a read error the bytes are empty and error() says why.
    std::vector<unsigned char> read(std::uint64_t offset, std::uint64_t length) {
        // The caller's bounds check also limits this allocation, since the length may come from
        // fields of the file.
        std::vector<unsigned char> bytes(length);
        // A short read leaves failbit set, and with it the seek and the read below would fail at
        // once.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        // A partial read is dropped whole, so a non-empty result has exactly the length asked for
        // and decode can index it. A length of 0 gives an empty result without an error.
        if (static_cast<std::uint64_t>(in_.gcount()) != length) {
            error_ = "cannot read it: " + osReason();
            bytes.clear();
        }
        return bytes;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    // Empty until something fails; a later successful read does not clear it.
    std::string error_;
};

// Unsigned integer of `width` bytes at `at`, in the byte order given.
std::uint64_t decode(const std::vector<unsigned char>& bytes, std::size_t at, int width, bool bigEndian = false) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // The bytes 3E 00 give 62 in little-endian order, with shifts 0 and 8, and 0x3E00 in
        // big-endian order, with shifts 8 and 0. The caller must make sure that at + width lies
        // within the bytes, and width is at most 8.
        const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        value |= static_cast<std::uint64_t>(bytes[at + static_cast<std::size_t>(i)]) << shift;
    }
    return value;
}

bool startsWith(const std::vector<unsigned char>& bytes, std::string_view magic) {
    // The size test comes first because std::equal would otherwise run past the end of a file
    // shorter than the magic.
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                      [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
}

// The literal is split because a hex escape takes in all hex digits after it, and E is one.
constexpr std::string_view elfMagic{"\x7f" "ELF", 4};
constexpr std::string_view peMagic{"MZ", 2};

// `start` holds the whole file when that is shorter than 64 bytes, so each index into it needs a
// size test first. The machine is judged before the type, so an executable for another processor
// is reported as foreign.
[[maybe_unused]] std::string elfProblem(FileReader& file, const std::vector<unsigned char>& start) {
    const std::uint64_t size = file.size();
    if (!startsWith(start, elfMagic)) {
        if (startsWith(start, peMagic)) return "not a shared library of this platform (a Windows PE file)";
        return "not a shared library (no ELF header)";
    }
    // Identification (e_ident), then e_type and e_machine, in the file's own
    // byte order, so that a foreign file can be named.
    if (size < 20) return truncated(size, "ELF header ends", 64);
    // The 20 bytes tested for above cover all that is read here: the class at 4, the byte order at
    // 5 and the two-byte machine number at 18. These places are the same in 32-bit and 64-bit
    // files.
    const bool is64 = start[4] == 2;
    const bool bigEndian = start[5] == 2;
    const unsigned machine = static_cast<unsigned>(decode(start, 18, 2, bigEndian));
    if (!is64 || bigEndian || machine != elfMachine) {
        std::string what = is64 ? "" : "32-bit ";
        if (bigEndian) what += "big-endian ";
        what += "ELF file for " + machineName(elfMachines, machine);
        // The text starts with E only when no prefix was added, hence "an ELF file for AArch64"
        // but "a 32-bit big-endian ELF file for PowerPC".
        return "not a shared library of this platform (" + std::string(what[0] == 'E' ? "an " : "a ") + what + ")";
    }
    // From here on the file is known to be 64-bit and little-endian, so the field offsets of the
    // 64-bit header and decode's default order hold.
    constexpr std::uint64_t headerSize = 64;
    if (size < headerSize) return truncated(size, "ELF header ends", headerSize);
    const std::vector<unsigned char> header = file.read(0, headerSize);
    if (header.empty()) return file.error();

    switch (decode(header, 16, 2)) {  // e_type
        case 3:  // ET_DYN
            break;
        case 1:
            return "not a shared library (an ELF relocatable object file)";
        case 2:
            return "not a shared library (an ELF executable)";
        case 4:
            return "not a shared library (an ELF core dump)";
        default:
            return "not a shared library (an ELF file of type " + std::to_string(decode(header, 16, 2)) + ")";
    }

    const std::uint64_t phoff = decode(header, 32, 8);
    const std::uint64_t shoff = decode(header, 40, 8);
    const std::uint64_t phentsize = decode(header, 54, 2);
    const std::uint64_t phnum = decode(header, 56, 2);
    const std::uint64_t shentsize = decode(header, 58, 2);
    std::uint64_t shnum = decode(header, 60, 2);
    // With more than 0xff00 sections e_shnum is 0 and the count sits in the
    // first section header, which must then be there at least.
    if (shnum == 0 && shoff != 0) shnum = 1;

    constexpr std::uint64_t programHeaderSize = 56;
    // The loop below reads up to byte 40 of each entry, which this minimum covers; a larger entry
    // size is accepted and used as the stride. An empty table must stop here, as its empty read
    // would pass for a read error.
    if (phnum == 0 || phentsize < programHeaderSize)
        return "not a shared library (an ELF file without a usable program-header table)";
    const std::uint64_t programHeadersEnd = rangeEnd(phoff, phnum, phentsize);
    if (programHeadersEnd > size) return truncated(size, "program headers end", programHeadersEnd);
    const std::vector<unsigned char> programHeaders = file.read(phoff, phnum * phentsize);
    if (programHeaders.empty()) return file.error();

    std::uint64_t segmentsEnd = 0;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t at = static_cast<std::size_t>(i * phentsize);
        if (decode(programHeaders, at, 4) != 1) continue;  // PT_LOAD
        const std::uint64_t offset = decode(programHeaders, at + 8, 8);
        // Only the size in the file counts. The size in memory may be larger, as for zero-filled
        // data, with no bytes of the file behind it.
        const std::uint64_t filesz = decode(programHeaders, at + 32, 8);
        segmentsEnd = std::max(segmentsEnd, rangeEnd(offset, 1, filesz));
    }
    const std::uint64_t sectionHeadersEnd = shoff == 0 ? 0 : rangeEnd(shoff, shnum, shentsize);
    // When both ends lie past the file, the further one is named. For a file of 8192 bytes with
    // segments to 145000 and section headers to 150000 that is the section headers; without a
    // section-header table their end is 0 and the segments are named.
    if (segmentsEnd > size && segmentsEnd >= sectionHeadersEnd) return truncated(size, "segments end", segmentsEnd);
    if (sectionHeadersEnd > size) return truncated(size, "section headers end", sectionHeadersEnd);
    return "";
}

[[maybe_unused]] std::string peProblem(FileReader& file, const std::vector<unsigned char>& start) {
    const std::uint64_t size = file.size();
    if (!startsWith(start, peMagic)) {
        if (startsWith(start, elfMagic)) return "not a shared library of this platform (an ELF file)";
        return "not a shared library (no PE header)";
    }
    constexpr std::uint64_t dosHeaderSize = 64;
    if (size < dosHeaderSize) return truncated(size, "MS-DOS header ends", dosHeaderSize);
    const std::uint64_t lfanew = decode(start, 0x3C, 4);
    // "PE\0\0" and the 20-byte COFF file header.
    const std::uint64_t coffEnd = rangeEnd(lfanew, 1, 24);
    if (coffEnd > size) return truncated(size, "PE headers end", coffEnd);
    const std::vector<unsigned char> coff = file.read(lfanew, 24);
    if (coff.empty()) return file.error();
    // The length is given because a string_view built from the bare literal would stop at the
    // first null byte and compare "PE" alone.
    if (!startsWith(coff, std::string_view("PE\0\0", 4)))
        return "not a shared library (an MS-DOS program without a PE header)";
    // Offsets into `coff` count from the signature, so they are 4 higher than those within the
    // COFF header.
    const unsigned machine = static_cast<unsigned>(decode(coff, 4, 2));
    if (machine != peMachine)
        return "not a shared library of this platform (a PE file for " + machineName(peMachines, machine) + ")";
    constexpr std::uint64_t dllFlag = 0x2000;  // IMAGE_FILE_DLL
    if ((decode(coff, 22, 2) & dllFlag) == 0) return "not a shared library (a Windows program, not a DLL)";

    const std::uint64_t sectionCount = decode(coff, 6, 2);
    // With e_lfanew 128 and an optional header of 240 bytes, coffEnd is 152 and the table starts
    // at 392; three sections then end it at 512.
    const std::uint64_t sectionTable = coffEnd + decode(coff, 20, 2);  // after the optional header
    constexpr std::uint64_t sectionHeaderSize = 40;
    const std::uint64_t sectionTableEnd = rangeEnd(sectionTable, sectionCount, sectionHeaderSize);
    if (sectionTableEnd > size) return truncated(size, "section headers end", sectionTableEnd);
    const std::vector<unsigned char> sections = file.read(sectionTable, sectionCount * sectionHeaderSize);
    // Without sections the read is empty but has not failed, so the count must be tested too.
    if (sectionCount > 0 && sections.empty()) return file.error();

    std::uint64_t rawEnd = 0;
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(i * sectionHeaderSize);
        const std::uint64_t rawSize = decode(sections, at + 16, 4);
        const std::uint64_t rawPointer = decode(sections, at + 20, 4);
        // A section without raw data takes no room in the file, so its pointer is ignored.
        if (rawSize > 0) rawEnd = std::max(rawEnd, rangeEnd(rawPointer, 1, rawSize));
    }
    if (rawEnd > size) return truncated(size, "sections end", rawEnd);

    // Outside the sections: the COFF symbol table with the string table after
    // it (kept in unstripped MinGW builds, and the last thing in their file),
    // and the certificate table of a signed DLL (data directory 4 of a PE32+
    // optional header, its address a file offset).
    const std::uint64_t symbolTable = decode(coff, 12, 4);
    if (symbolTable != 0) {
        // Each symbol record has 18 bytes: 50 symbols at 10000 put the string table at 10900.
        const std::uint64_t stringTable = rangeEnd(symbolTable, decode(coff, 16, 4), 18);
        const std::uint64_t stringSizeEnd = rangeEnd(stringTable, 1, 4);
        if (stringSizeEnd > size) return truncated(size, "symbol table ends", stringSizeEnd);
        const std::vector<unsigned char> stringSize = file.read(stringTable, 4);
        if (stringSize.empty()) return file.error();
        // The stored size includes its own four bytes, so the range starts at the size field and
        // not behind it.
        const std::uint64_t stringsEnd = rangeEnd(stringTable, 1, decode(stringSize, 0, 4));
        if (stringsEnd > size) return truncated(size, "string table ends", stringsEnd);
    }
    // Eight bytes per directory follow 112 bytes of fixed fields, so entry 4 starts at 144 and
    // needs an optional header of 152 bytes. The section table behind that header was found inside
    // the file, so reading the entry needs no further bounds check.
    constexpr std::uint64_t certificateEntry = 112 + 4 * 8;
    if (decode(coff, 20, 2) >= certificateEntry + 8) {
        const std::vector<unsigned char> entry = file.read(coffEnd + certificateEntry, 8);
        if (entry.empty()) return file.error();
        const std::uint64_t certificatesEnd = rangeEnd(decode(entry, 0, 4), 1, decode(entry, 4, 4));
        if (decode(entry, 4, 4) != 0 && certificatesEnd > size)
            return truncated(size, "certificates end", certificatesEnd);
    }
    return "";
}

}  // namespace

std::string sharedLibraryProblem(const std::filesystem::path& file) {
    FileReader reader(file);
    if (!reader.error().empty()) return reader.error();
    // Must come before the read: zero bytes read are no error, so the test below would return an
    // empty reason and the file would be accepted.
    if (reader.size() == 0) return "not a shared library (the file is empty)";
    // The first 64 bytes hold the ELF identification or the MS-DOS header.
    std::vector<unsigned char> start = reader.read(0, std::min<std::uint64_t>(reader.size(), 64));
    if (start.empty()) return reader.error();
#if defined(_WIN32)
    return peProblem(reader, start);
#else
    return elfProblem(reader, start);
#endif
}

}  // namespace host
