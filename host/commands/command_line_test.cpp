// Option values taken only as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/commands/command_line.h"

namespace {

TEST(Options, WholeNumbersAndShardsAreTakenOnlyAsTyped) {
    int first = 0, count = 0;
    EXPECT_TRUE(host::parseShard("11:10", first, count));
    EXPECT_EQ(first, 11);
    EXPECT_EQ(count, 10);
    // "1:2:3" is cut at its first colon, which leaves "2:3" as the count, and the digit check
    // refuses its colon.
    for (const char* bad : {"10", "0:5", "3:0", "-1:4", "a:b", "1:2:3", "1.5:2", ":4", "4:", " 1:2", "+1:2"})
        EXPECT_FALSE(host::parseShard(bad, first, count)) << bad;
    EXPECT_EQ(host::parseWholeNumber("007", 0, 10), 7);
    // The twenty nines fail on length alone; "1e3" fails at its letter, though it would name a
    // number in range.
    for (const char* bad : {"-1", "abc", "", "1e3", "99999999999999999999", " 5"})
        EXPECT_FALSE(host::parseWholeNumber(bad, 0, 1000)) << bad;
}

}  // namespace
