// The NetCDF C library is not safe for concurrent calls: the map reader and
// writer hold this lock while they use it (not part of the library's
// interface).
#pragma once

#include <mutex>

namespace host::geo::detail {

inline std::mutex& netcdfMutex() {
    static std::mutex m;
    return m;
}

}  // namespace host::geo::detail
