/*
 * Opens one NetCDF file, reads its text attributes and closes it, holding a single static mutex
 * from before the open until after the close. The constructor takes the lock and then the id,
 * which is -1 whenever no file is open; the destructor and close() both go by that value. Failed
 * library calls pass through check() to fail(), which hands the text to the caller's thrower.
 */
#include "host/geo/netcdf_file.h"

#include <netcdf.h>

#include <stdexcept>
#include <utility>

namespace host::geo {

namespace {

std::mutex& netcdfMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

NetcdfFile::NetcdfFile(const std::filesystem::path& file, Mode mode, Thrower thrower)
    : lock_(netcdfMutex()), name_(file.string()), thrower_(thrower) {
    const bool create = mode == Mode::create;
    const int status = create ? nc_create(name_.c_str(), NC_CLOBBER | NC_NETCDF4, &id_)
                              : nc_open(name_.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) {
        id_ = -1;
        check(status, create ? "cannot create it" : "cannot read it as NetCDF");
    }
}

// The body closes the file before the member lock_ is destroyed, so the lock outlasts the last
// library call. A destructor reports no failure; close() does.
NetcdfFile::~NetcdfFile() {
    if (id_ >= 0) nc_close(id_);
}

void NetcdfFile::fail(const std::string& message) const {
    thrower_(name_ + ": " + message);
    throw std::logic_error("a NetCDF file's thrower returned");
}

void NetcdfFile::check(int status, const std::string& what) const {
    if (status != NC_NOERR) fail(what + ": " + nc_strerror(status));
}

std::string NetcdfFile::textAttribute(int var, const char* name, const std::string& ifNotText) const {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(id_, var, name, &type, &length) != NC_NOERR) return "";
    std::string text;
    if (type == NC_CHAR) {
        text.resize(length);
        check(nc_get_att_text(id_, var, name, text.data()), std::string("reading ") + name);
    } else if (type == NC_STRING && length == 1) {
        char* value = nullptr;
        check(nc_get_att_string(id_, var, name, &value), std::string("reading ") + name);
        text = value ? value : "";
        nc_free_string(1, &value);
    } else {
        return ifNotText;
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

void NetcdfFile::close() {
    if (id_ < 0) return;
    // The id becomes -1 and the lock is released before check() can throw, so the destructor never
    // closes the same id again.
    const int id = std::exchange(id_, -1);
    const int status = nc_close(id);
    lock_.unlock();
    check(status, "cannot close it");
}

}  // namespace host::geo
