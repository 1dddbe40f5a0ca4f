// injection_profile: the analytic injection solution and its fitted shape
// numbers for one aquifer, for comparisons with a reservoir simulator.
//
// Reads one JSON object on stdin:
//   rate_mt_per_year, permeability (mD), thickness (m), porosity,
//   compressibility (1/MPa), residual_brine_saturation, pressure (MPa),
//   temperature (degC), salinity (ppm), years [..], radii [..] (m),
//   fit_times [..] (years), fit_distances [..] (m, as many as there are
//   cells: the fit takes their quantiles, as the driver does)
// and prints the fluids, the plume radius and the overpressure (MPa) and
// CO2 saturation at the top of the aquifer at every radius and year, and
// the shape numbers fitted over fit_times and fit_distances.
#include <iostream>
#include <nlohmann/json.hpp>

#include "host/study/injection.h"

int main() {
    try {
        const nlohmann::json in = nlohmann::json::parse(std::cin);
        host::InjectionInputs inputs;
        inputs.rateMtPerYear = in.at("rate_mt_per_year");
        inputs.permeabilityMd = in.at("permeability");
        inputs.thicknessM = in.at("thickness");
        inputs.porosity = in.at("porosity");
        inputs.compressibilityPerMPa = in.at("compressibility");
        inputs.residualBrine = in.at("residual_brine_saturation");
        const host::Aquifer aquifer = host::aquiferAt(inputs, in.at("pressure"), in.at("temperature"), in.at("salinity"));
        const host::InjectionSolution solution(aquifer);
        nlohmann::json out;
        out["fluids"] = {{"co2_density", aquifer.co2Density},     {"co2_viscosity", aquifer.co2Viscosity},
                         {"brine_density", aquifer.brineDensity}, {"brine_viscosity", aquifer.brineViscosity},
                         {"brine_compressibility", aquifer.brineCompressibility}};
        const std::vector<double> radii = in.at("radii");
        for (double year : in.at("years")) {
            nlohmann::json step;
            step["year"] = year;
            step["plume_radius"] = solution.plumeRadius(year);
            std::vector<double> dp, sg;
            for (double r : radii) {
                dp.push_back(solution.overpressure(r, year));
                sg.push_back(solution.saturation(r, year));
            }
            step["overpressure"] = dp;
            step["saturation"] = sg;
            out["steps"].push_back(step);
        }
        const host::ShapeFit fit = host::fitShape(solution, in.at("fit_times"),
                                                  host::representativeDistances(in.at("fit_distances")));
        out["fit"] = {{"pressure_buildup", fit.pressureBuildup},
                      {"pressure_decay_length", fit.pressureDecayLength},
                      {"pressure_decay_time", fit.pressureDecayTime},
                      {"plume_initial_radius", fit.plumeInitialRadius},
                      {"plume_growth_rate", fit.plumeGrowthRate},
                      {"plume_saturation_offset", fit.plumeSaturation},
                      {"pressure_residual", fit.pressureResidual},
                      {"radius_residual", fit.radiusResidual}};
        std::cout << out.dump() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "injection_profile: " << e.what() << "\n";
        return 2;
    }
}
