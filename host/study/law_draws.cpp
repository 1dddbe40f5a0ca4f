// Prints the values that realizations 1..N of a scenario draw for one key,
// one a line, as the driver draws them: so that an independent library can
// check the laws' inverse distribution functions on the same draws.
//   law_draws scenario.toml section.key [more keys...]
// With several keys, each line holds their values separated by commas.
#include <cstdio>
#include <exception>
#include <vector>

#include "host/study/scenario.h"
#include "host/study/study_design.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: law_draws scenario.toml section.key [section.key ...]\n");
        return 2;
    }
    try {
        const host::Scenario s = host::loadScenario(argv[1]);
        std::vector<host::P> keys;
        for (int i = 2; i < argc; ++i) {
            const auto key = host::keyNamed(argv[i]);
            if (!key) {
                std::fprintf(stderr, "%s: no such key\n", argv[i]);
                return 2;
            }
            keys.push_back(*key);
        }
        const host::StudyDesign design(s);
        std::array<double, host::parameterCount> value{};
        for (int n = 1; n <= design.size(); ++n) {
            design.draw(n, value);
            for (std::size_t k = 0; k < keys.size(); ++k)
                std::printf("%s%.17g", k ? "," : "", value[static_cast<int>(keys[k])]);
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
