/*
 * Redraws a single line in place by starting it with a carriage return. The constructor, advance
 * and finish take mutex_ before they touch the counters or the stream; draw relies on its caller
 * holding it and must not lock it again.
 */
#include "host/progress.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {

bool isTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

Progress::Progress(std::FILE* stream, int total) : stream_(stream), total_(total) {
    std::lock_guard lock(mutex_);
    draw(true);
}

void Progress::advance() {
    std::lock_guard lock(mutex_);
    ++done_;
    draw(done_ == total_);
}

void Progress::finish() {
    std::lock_guard lock(mutex_);
    if (stream_) {
        std::fprintf(stream_, "\r%*s\r", 72, "");
        std::fflush(stream_);
    }
}

void Progress::draw(bool force) {
    if (!stream_) return;
    const auto now = std::chrono::steady_clock::now();
    // Limits redrawing to once per 100 ms; the first and the final state are forced through.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    constexpr int width = 30;
    const int filled = total_ > 0 ? done_ * width / total_ : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (done_ > 0 && done_ < total_) {
        // Assumes the pace so far continues: 10 of 40 done in 5 s leaves 5 / 10 * 30 = 15 s.
        const double left = elapsed / done_ * (total_ - done_);
        std::fprintf(stream_, "\r[%s] %d/%d realizations, %.0f s left   ", bar, done_, total_, left);
    } else {
        std::fprintf(stream_, "\r[%s] %d/%d realizations           ", bar, done_, total_);
    }
    std::fflush(stream_);
}

}  // namespace host
