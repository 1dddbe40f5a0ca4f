// Progress of a run on stderr: a one-line bar on a terminal; in a batch job
// (stderr a file or pipe) a plain line every ten seconds, whether or not a
// realization ended in between, and at the end, with the realizations kept,
// the rate and the time left.  When a realization runs far longer than the
// others (a stalled rank, a slow case), the line names it and where it runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace host {

// True when the stream is a terminal (the bar is drawn only then).
bool isTerminal(std::FILE* stream);

class Progress {
public:
    enum class Style { none, bar, lines };
    using Clock = std::chrono::steady_clock;
    // `done`: realizations finished before this run started (resumed).
    Progress(std::FILE* stream, Style style, int total, int done = 0,
             std::chrono::duration<double> lineInterval = std::chrono::seconds(10));
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Realization `number` started, on this process's threads (`where`
    // empty) or elsewhere ("rank 2 on node7"); safe from any thread.
    void started(int number, const std::string& where = {});
    // Realization `number` is kept (in the journal); safe from any thread.
    void kept(int number);
    // Clears the bar, or prints the last line; stops the clock.
    void finish();

private:
    void draw(bool force);
    void tick();
    std::string lateText(Clock::time_point now, double perRealization) const;

    std::FILE* stream_;
    Style style_;
    int total_;
    int done_;
    int startDone_;
    std::chrono::duration<double> lineInterval_;
    std::mutex mutex_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_;
    struct Running {
        Clock::time_point since;
        std::string where;
    };
    std::map<int, Running> running_;
    bool finished_ = false;
    std::condition_variable wake_;
    std::thread clock_;
};

}  // namespace host
