// A states file as the tests and benchmarks write it through the NetCDF C
// library: by default 2 records over 10 years on 4 x 4 cells of 100 m, each
// part replaceable to build a case.
#pragma once

#include <netcdf.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct StatesFile {
    static constexpr double fill = -9999.0;

    std::vector<double> time{0, 3652.5};
    std::vector<double> x{50, 150, 250, 350}, y{50, 150, 250, 350};
    // Value of record k at states cell (i, j); `fill` marks no reservoir.
    std::function<double(int k, int i, int j)> pressure = [](int, int, int) { return 12.0; };
    std::function<double(int k, int i, int j)> saturation = [](int, int, int) { return 0.0; };
    std::string timeUnits = "days", xUnits = "m", pressureUnits = "MPa", saturationUnits = "1";
    std::string xName = "x", saturationName = "co2_saturation";
    bool pressureYX = true;  // false: pressure over (time, x, y)

    void write(const std::string& path) const {
        int nc = 0, dt = 0, dy = 0, dx = 0;
        if (nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc) != NC_NOERR)
            throw std::runtime_error("cannot create " + path);
        nc_def_dim(nc, "time", time.size(), &dt);
        nc_def_dim(nc, "y", y.size(), &dy);
        nc_def_dim(nc, xName.c_str(), x.size(), &dx);
        auto define = [&](const char* name, std::vector<int> dims, const std::string& units, bool filled) {
            int var = 0;
            nc_def_var(nc, name, NC_DOUBLE, static_cast<int>(dims.size()), dims.data(), &var);
            nc_put_att_text(nc, var, "units", units.size(), units.c_str());
            if (filled) nc_def_var_fill(nc, var, 0, &fill);
            return var;
        };
        const int vt = define("time", {dt}, timeUnits, false), vy = define("y", {dy}, "m", false);
        const int vx = define(xName.c_str(), {dx}, xUnits, false);
        const int vp = define("pressure", pressureYX ? std::vector{dt, dy, dx} : std::vector{dt, dx, dy},
                              pressureUnits, true);
        const int vs = define(saturationName.c_str(), {dt, dy, dx}, saturationUnits, true);
        nc_put_var_double(nc, vt, time.data());
        nc_put_var_double(nc, vy, y.data());
        nc_put_var_double(nc, vx, x.data());
        std::vector<double> p, s;
        for (int k = 0; k < static_cast<int>(time.size()); ++k)
            for (int j = 0; j < static_cast<int>(y.size()); ++j)
                for (int i = 0; i < static_cast<int>(x.size()); ++i) {
                    p.push_back(pressure(k, i, j));
                    s.push_back(saturation(k, i, j));
                }
        nc_put_var_double(nc, vp, p.data());
        nc_put_var_double(nc, vs, s.data());
        if (nc_close(nc) != NC_NOERR) throw std::runtime_error("writing " + path + " failed");
    }
};

}  // namespace testsupport
