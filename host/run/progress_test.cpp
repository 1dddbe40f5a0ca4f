// Progress lines: printed on time even when no realization ends, counting
// only what was kept, and naming the realization that is late.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "host/run/progress.h"

namespace {

using namespace std::chrono_literals;

// What the progress lines printed into a temporary file.
class Lines {
public:
    Lines() : file_(std::tmpfile()) {}
    ~Lines() { std::fclose(file_); }
    std::FILE* stream() { return file_; }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string t;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file_)) t += buffer;
        return t;
    }

private:
    std::FILE* file_;
};

TEST(Progress, LinesComeOnTimeAndNameTheLateRealization) {
    Lines lines;
    host::Progress p(lines.stream(), host::Progress::Style::lines, 4, 0, 50ms);
    p.started(3, "rank 2");
    std::this_thread::sleep_for(300ms);
    const std::string text = lines.text();
    EXPECT_NE(text.find("0/4 realizations done, 1 running"), std::string::npos) << text;
    EXPECT_NE(text.find("realization 3 on rank 2 has run for"), std::string::npos) << text;
    p.finish();
}

TEST(Progress, OnlyKeptRealizationsCountAsDone) {
    Lines lines;
    {
        host::Progress p(lines.stream(), host::Progress::Style::lines, 4, 1, 10s);
        p.started(2);
        p.started(3);
        p.kept(3);  // 2 failed or was stopped: never kept
        p.finish();
    }
    const std::string text = lines.text();
    EXPECT_NE(text.find("sealhost: 2/4 realizations done"), std::string::npos) << text;
    EXPECT_EQ(text.find("3/4"), std::string::npos) << text;
}

}  // namespace
