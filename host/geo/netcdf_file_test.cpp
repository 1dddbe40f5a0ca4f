// The NetCDF handle: its failures name the file and the library's message
// and arrive as the caller's error; one lock serialises every open file,
// whichever thread and whichever reader or writer holds it.
#include "host/geo/netcdf_file.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

#include "host/geo/test_support.h"

namespace host::geo {
namespace {

using test::ScratchDir;

struct CallerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void throwCallerError(const std::string& text) { throw CallerError(text); }

TEST(NetcdfFile, FailuresNameTheFileAndTheLibrarysMessage) {
    ScratchDir dir;
    std::ofstream(dir / "text.nc") << "not a NetCDF file\n";
    struct Case {
        std::string file;
        NetcdfFile::Mode mode;
        std::string message;  // after the file name; the whole text, or its start where it ends with ": "
    };
    const Case cases[] = {
        {(dir / "missing.nc").string(), NetcdfFile::Mode::read, ": cannot read it as NetCDF: No such file or directory"},
        {(dir / "text.nc").string(), NetcdfFile::Mode::read, ": cannot read it as NetCDF: NetCDF: Unknown file format"},
        // HDF5's own message for a missing folder varies between its versions.
        {(dir / "no-folder" / "out.nc").string(), NetcdfFile::Mode::create, ": cannot create it: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            NetcdfFile f(c.file, c.mode, throwCallerError);
            ADD_FAILURE() << "opened";
        } catch (const CallerError& e) {
            const std::string text = e.what(), want = c.file + c.message;
            if (want.ends_with(": "))
                EXPECT_TRUE(text.starts_with(want) && text.size() > want.size()) << text;
            else
                EXPECT_EQ(text, want);
        }
    }
    // A call's failure, on a file that opened.
    NetcdfFile f(dir / "made.nc", NetcdfFile::Mode::create, throwCallerError);
    int var = 0;
    try {
        f.check(nc_inq_varid(f.id(), "absent", &var), "reading absent");
        ADD_FAILURE() << "no failure";
    } catch (const CallerError& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "made.nc").string() + ": reading absent: NetCDF: Variable not found");
    }
}

// While one thread holds a file open, another's open waits; closing (or
// destroying) the first lets it through, and a closed file can be opened again.
TEST(NetcdfFile, OneLockFromOpenToClose) {
    ScratchDir dir;
    const std::filesystem::path a = dir / "a.nc", b = dir / "b.nc";
    NetcdfFile first(a, NetcdfFile::Mode::create, throwCallerError);
    auto other = std::async(std::launch::async, [&] {
        NetcdfFile second(b, NetcdfFile::Mode::create, throwCallerError);
        second.close();
        return true;
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    first.close();
    EXPECT_TRUE(other.get());
    NetcdfFile again(a, NetcdfFile::Mode::read, throwCallerError);
    EXPECT_GE(again.id(), 0);
}

}  // namespace
}  // namespace host::geo
