// Checks that a file is a complete shared library of this platform before it
// is handed to the dynamic loader.  The loader maps a library into memory, and
// touching a page past the end of a file cut short kills the process (SIGBUS);
// reading the headers with plain file I/O first turns that into a message.
#pragma once

#include <filesystem>
#include <string>

namespace host {

// What keeps `file` from being loaded as a shared library of this platform, in
// words a user can act on ("truncated (file is 8192 bytes, its segments end at
// 145000)", "not a shared library of this platform (an ELF file for AArch64)",
// "not a shared library (no ELF header)", "cannot read it: Permission denied"),
// or an empty string when nothing does.
//
// On ELF platforms: magic, 64-bit class, little-endian, the build's machine,
// type ET_DYN, and the program-header table, the section-header table and the
// file part of every PT_LOAD segment inside the file.  On Windows: "MZ",
// e_lfanew, "PE\0\0", the build's machine, the DLL flag, and the raw data of
// every section, the COFF symbol and string tables and the certificates inside
// the file.
std::string sharedLibraryProblem(const std::filesystem::path& file);

}  // namespace host
