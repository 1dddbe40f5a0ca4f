// Plug-in files are checked before the loader maps them: a built plug-in
// passes; a file cut short, empty, of text or of another architecture is
// refused with the reason, and the driver reports it instead of crashing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>

#include "pluginhost/binary_check.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the size assertion in DamagedPlugin
// catches.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are written before the
// file is checked.
void writeFile(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Low byte first, as the little-endian header needs it: 183 becomes B7 00.
void put16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

struct Damage {
    const char* name;
    // Turns the bytes of a built plug-in into the file under test; returns
    // the expected reason (empty: accepted).
    std::function<std::string(std::string&)> make;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the object.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Returns only the opening of the message; each case adds the part that is cut and, where it can
// be known, its end. The length must be below the present size, or resize would pad the file.
std::string cutTo(std::string& bytes, std::size_t length) {
    bytes.resize(length);
    return "truncated (file is " + std::to_string(length) + " bytes, its ";
}

const Damage damages[] = {
    {"built", [](std::string&) { return std::string(); }},
    {"cut inside the ELF header",
     [](std::string& b) { return cutTo(b, 40) + "ELF header ends at 64)"; }},
    {"cut inside the program headers", [](std::string& b) { return cutTo(b, 100) + "program headers end at "; }},
    {"cut one byte short",
     [](std::string& b) {
         // Has to be taken before cutTo shortens the string. The case relies on the section-header
         // table being the last thing in the built file.
         const std::size_t size = b.size();
         return cutTo(b, size - 1) + "section headers end at " + std::to_string(size) + ")";
     }},
    // Without a section-header table (as after sstrip) the segments alone
    // show the cut.
    {"cut inside the segments",
     [](std::string& b) {
         // With e_shoff 0 the checker puts the end of the section headers at 0, so only the
         // segments can reach past the cut.
         for (std::size_t i = 40; i < 48; ++i) b[i] = 0;  // e_shoff
         put16(b, 60, 0);                                 // e_shnum
         return cutTo(b, 8192) + "segments end at ";
     }},
    {"empty", [](std::string& b) {
         b.clear();
         return std::string("not a shared library (the file is empty)");
     }},
    {"text", [](std::string& b) {
         b = "barrierflux 3.01\n";
         return std::string("not a shared library (no ELF header)");
     }},
    {"another architecture", [](std::string& b) {
         put16(b, 18, 183);  // e_machine EM_AARCH64
         return std::string("not a shared library of this platform (an ELF file for AArch64)");
     }},
    {"an executable", [](std::string& b) {
         // The machine number is left alone, because a foreign one would be reported before the
         // type is looked at.
         put16(b, 16, 2);  // e_type ET_EXEC
         return std::string("not a shared library (an ELF executable)");
     }},
};

class DamagedPlugin : public ::testing::TestWithParam<Damage> {
protected:
    testsupport::ScopedWorkingDirectory dir_;
};

TEST_P(DamagedPlugin, IsRefusedWithTheReason) {
    std::string bytes = readFile(testsupport::plugin("barrierflux"));
    // Makes sure that the cut to 8192 bytes takes away more than half of the plug-in.
    ASSERT_GT(bytes.size(), 8192u * 2);
    const std::string expected = GetParam().make(bytes);
    writeFile("plugin.so", bytes);
    const std::string problem = host::sharedLibraryProblem("plugin.so");
    // The accepted case needs an exact comparison, since an empty prefix would match any message.
    // The others compare the beginning only, because some ends depend on the build.
    if (expected.empty())
        EXPECT_EQ(problem, "");
    else
        EXPECT_EQ(problem.substr(0, expected.size()), expected) << problem;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPlugin, ::testing::ValuesIn(damages),
                         [](const auto& tc) {
                             // GoogleTest allows no spaces in test names, so "cut one byte short"
                             // becomes "cut_one_byte_short".
                             std::string name = tc.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(PluginFile, UnreadableGivesTheSystemsReason) {
    EXPECT_EQ(host::sharedLibraryProblem("no/such/plugin.so"), "cannot open it: No such file or directory");
}

TEST(PluginFile, DriverNamesATruncatedPluginAndExitsOne) {
    testsupport::ScopedWorkingDirectory dir;
    fs::copy(SEALFLOW_PLUGIN_DIR, "plugins");
    // Only one plug-in of the copied folder is cut; the others stay whole, so the driver must
    // report this one and still list the rest.
    fs::resize_file("plugins/barrierflux.so", 8192);
    const std::string command =
        std::string("\"") + SEALHOST_EXE + "\" --plugins plugins list > out.txt 2> err.txt";
    // The driver runs as a process of its own, so a crash while loading would fail this test and
    // not end the test program.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = readFile("err.txt");
    EXPECT_NE(err.find("plugins/barrierflux.so: truncated (file is 8192 bytes"), std::string::npos) << err;
    EXPECT_NE(readFile("out.txt").find("crackgrid.so"), std::string::npos) << "the other plug-ins are still listed";
}

}  // namespace
