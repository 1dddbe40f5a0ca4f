// The plug-ins' results against the stored Linux results
// (platform_bits_fixture.inc), bit for bit: on Linux this keeps the stored
// results current; in the Windows build, run under Wine, it shows that the
// DLLs give the Linux bits.  Each test first sets the precision of the x87
// unit, as a host process may have it (Windows x64 starts at 53 bits), and
// only then loads the plug-ins, which inherit it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform_bits_cases.h"

namespace {

struct Stored {
    const char* name;
    std::uint64_t digest;
    double sample[platformbits::samples];
};

const Stored stored[] = {
#include "tests/platform_bits_fixture.inc"
};

// Precision control, bits 8 and 9 of the x87 control word: 2 = 53 bits,
// 3 = 64 bits.
void setX87Precision(unsigned field) {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word = static_cast<std::uint16_t>((word & ~0x300u) | (field << 8));
    __asm__ volatile("fldcw %0" : : "m"(word));
}

unsigned x87Precision() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return (word >> 8) & 3u;
}

void expectStoredBits() {
    const std::vector<platformbits::CaseResult> results = platformbits::runCases();
    ASSERT_EQ(results.size(), std::size(stored)) << "regenerate platform_bits_fixture.inc";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const platformbits::CaseResult& r = results[i];
        ASSERT_EQ(r.name, stored[i].name);
        for (std::size_t k = 0; k < platformbits::samples; ++k) {
            const double got = r.out[k * platformbits::sampleStride];
            EXPECT_EQ(testsupport::ulps(got, stored[i].sample[k]), 0)
                << r.name << ", output " << k * platformbits::sampleStride << ": " << std::hexfloat << got
                << " instead of " << stored[i].sample[k];
        }
        EXPECT_EQ(platformbits::digest(r.out), stored[i].digest) << r.name << ": the outputs differ";
    }
}

// The run's instruction set, SEALFLOW_ISA, which the plug-ins read as this
// program does; a set the processor lacks is not tested.
void skipUnlessNamedIsaRuns() {
    const char* named = std::getenv("SEALFLOW_ISA");
    if (named == nullptr) return;
    const struct {
        const char* name;
        portmath::Isa isa;
    } sets[] = {{"sse2", portmath::Isa::sse2}, {"avx2", portmath::Isa::avx2}, {"avx512", portmath::Isa::avx512}};
    for (const auto& s : sets) {
        if (std::string(named) == s.name && portmath::bestIsa() != s.isa) GTEST_SKIP() << named << " not available";
    }
}

TEST(PlatformBits, StoredResultsWithTheX87At53Bits) {
    skipUnlessNamedIsaRuns();
    setX87Precision(2);
    ASSERT_EQ(x87Precision(), 2u);
    expectStoredBits();
    EXPECT_EQ(x87Precision(), 2u);
}

TEST(PlatformBits, StoredResultsWithTheX87At64Bits) {
    skipUnlessNamedIsaRuns();
    setX87Precision(3);
    ASSERT_EQ(x87Precision(), 3u);
    expectStoredBits();
}

}  // namespace
