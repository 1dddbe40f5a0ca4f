// A one-line progress bar on a terminal: realizations done and time left.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>

namespace host {

// True when the stream is a terminal (the bar is drawn only then).
bool isTerminal(std::FILE* stream);

class Progress {
public:
    // `stream` null: draws nothing.
    Progress(std::FILE* stream, int total);
    // One more realization is done; safe from any thread.
    void advance();
    // Clears the bar.
    void finish();

private:
    void draw(bool force);

    std::FILE* stream_;
    int total_;
    int done_ = 0;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace host
