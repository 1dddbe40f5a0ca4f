// SplitMix64's finalizer (Steele, Lea and Flood 2014): a bijective mixer of
// 64-bit words, from which the driver's streams, designs and bootstrap draw.
#pragma once

#include <cstdint>

namespace host {

inline std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace host
