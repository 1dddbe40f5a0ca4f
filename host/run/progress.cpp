#include "host/run/progress.h"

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

Progress::Progress(std::FILE* stream, Style style, int total, int done, std::chrono::duration<double> lineInterval)
    : stream_(stream), style_(stream ? style : Style::none), total_(total), done_(done), startDone_(done),
      lineInterval_(lineInterval), lastDraw_(start_) {
    std::lock_guard lock(mutex_);
    if (style_ == Style::bar) draw(true);
}

void Progress::advance() {
    std::lock_guard lock(mutex_);
    ++done_;
    draw(style_ == Style::bar && done_ == total_);
}

void Progress::finish() {
    std::lock_guard lock(mutex_);
    if (style_ == Style::bar) {
        std::fprintf(stream_, "\r%*s\r", 72, "");
        std::fflush(stream_);
    } else if (style_ == Style::lines) {
        draw(true);
    }
}

void Progress::draw(bool force) {
    if (style_ == Style::none) return;
    const auto now = std::chrono::steady_clock::now();
    const auto every = style_ == Style::bar ? std::chrono::duration<double>(0.1) : lineInterval_;
    if (!force && now - lastDraw_ < every) return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const int doneHere = done_ - startDone_;
    const double rate = elapsed > 0 ? doneHere / elapsed : 0;
    const double left = rate > 0 ? (total_ - done_) / rate : 0;
    if (style_ == Style::lines) {
        std::fprintf(stream_, "sealhost: %d/%d realizations done, %.3g per s, about %.0f s left\n", done_, total_,
                     rate, left);
        std::fflush(stream_);
        return;
    }
    constexpr int width = 30;
    const int filled = total_ > 0 ? done_ * width / total_ : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    if (doneHere > 0 && done_ < total_)
        std::fprintf(stream_, "\r[%s] %d/%d realizations, %.0f s left   ", bar, done_, total_, left);
    else
        std::fprintf(stream_, "\r[%s] %d/%d realizations           ", bar, done_, total_);
    std::fflush(stream_);
}

}  // namespace host
