// Progress of a run on stderr: a one-line bar on a terminal; in a batch job
// (stderr a file or pipe) a plain line about every ten seconds and at the
// end, with the realizations done, the rate and the time left.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>

namespace host {

// True when the stream is a terminal (the bar is drawn only then).
bool isTerminal(std::FILE* stream);

class Progress {
public:
    enum class Style { none, bar, lines };
    // `done`: realizations finished before this run started (resumed).
    Progress(std::FILE* stream, Style style, int total, int done = 0,
             std::chrono::duration<double> lineInterval = std::chrono::seconds(10));
    // One more realization is done; safe from any thread.
    void advance();
    // Clears the bar, or prints the last line.
    void finish();

private:
    void draw(bool force);

    std::FILE* stream_;
    Style style_;
    int total_;
    int done_;
    int startDone_;
    std::chrono::duration<double> lineInterval_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace host
