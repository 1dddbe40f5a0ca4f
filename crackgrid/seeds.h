// The two seeds of a calculate call: from the system clock, or, for runs
// that must repeat, from the environment variable SEALFLOW_CRACKGRID_SEEDS.
//
// The variable holds "S1,S2": two unsigned decimal integers below 2^32, of
// 1 to 10 digits each, joined by one comma, nothing else (no sign, space or
// second comma).  It is read afresh on every calculate call.  When it is
// not set, s1 and then s2 are read from the clock as always.  When it is
// set, s1 = S1 and s2 = S2 and the clock is not read; a value of any other
// form (an empty one included) makes the call fail rather than fall back to
// the clock.
//
// A host sets the variable before the calls it is meant for and must not
// change it while another thread may be in crackgrid: the C library's
// setenv and getenv are not safe against each other.  On Windows the
// process environment is read directly (GetEnvironmentVariableA), because a
// plug-in with its own static C runtime keeps a copy of the environment made
// when it was loaded and would miss what the host sets later.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace crackgrid {

inline constexpr const char* seedVariable = "SEALFLOW_CRACKGRID_SEEDS";

struct CallSeeds {
    std::uint32_t s1;  // length, aperture and strike engines
    std::uint32_t s2;  // count engine
};

// The seeds in `text` written as "S1,S2" (above), or nothing when `text`
// has any other form.
std::optional<CallSeeds> parseSeeds(std::string_view text);

// The seeds of the call being made: from the clock (s1 read first) when the
// variable is not set, from the variable when it holds two seeds, nothing
// when it is set to anything else.  Allocates nothing.
std::optional<CallSeeds> callSeeds();

}  // namespace crackgrid
