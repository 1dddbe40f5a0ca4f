/*
 * Counts the realizations kept and prints them as a bar or as lines. Callers report starts and
 * ends from any thread, while a clock thread wakes at intervals so that output appears even when
 * nothing ends; both meet in draw, which runs under mutex_ and skips unforced calls that come too
 * soon. Either finish or the destructor sets finished_, wakes the clock thread and joins it.
 */
#include "host/run/progress.h"

#include <algorithm>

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

// A null stream turns the style to none, so nothing is written to it. lastDraw_ starts at start_,
// which makes the first line due one full interval later.
Progress::Progress(std::FILE* stream, Style style, int total, int done, std::chrono::duration<double> lineInterval)
    : stream_(stream), style_(stream ? style : Style::none), total_(total), done_(done), startDone_(done),
      lineInterval_(lineInterval), lastDraw_(start_) {
    std::lock_guard lock(mutex_);
    if (style_ == Style::bar) draw(true);
    // A line (or the bar's time left) is due on time, not only when a
    // realization ends: four long realizations would otherwise print nothing.
    if (style_ != Style::none) clock_ = std::thread([this] { tick(); });
}

Progress::~Progress() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    if (clock_.joinable()) clock_.join();
}

void Progress::tick() {
    std::unique_lock lock(mutex_);
    const auto every = style_ == Style::bar ? std::chrono::duration<double>(1.0) : lineInterval_;
    while (!finished_) {
        wake_.wait_for(lock, every);
        if (!finished_) draw(false);
    }
}

void Progress::started(int number, const std::string& where) {
    std::lock_guard lock(mutex_);
    running_[number] = {Clock::now(), where};
}

void Progress::kept(int number) {
    std::lock_guard lock(mutex_);
    running_.erase(number);
    ++done_;
    // Forced at the last realization, so that the bar reaches its full width however recent the
    // last draw was; in lines style, finish prints the closing line.
    draw(style_ == Style::bar && done_ == total_);
}

void Progress::finish() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // Set before the last draw, which picks its closing form by this flag even for a run that
        // stopped short.
        finished_ = true;
        if (style_ == Style::bar) {
            std::fprintf(stream_, "\r%*s\r", 72, "");
            std::fflush(stream_);
        } else if (style_ == Style::lines) {
            draw(true);
        }
    }
    wake_.notify_all();
    // Joined with mutex_ released: the clock thread needs it to wake, see finished_ and return.
    if (clock_.joinable()) clock_.join();
}

// The realization that has run longest, when it has run more than three
// times as long as a realization takes on average (or longer than a line
// interval before any has finished): "realization 17 on rank 2 on node7 has
// run for 95 s".
std::string Progress::lateText(Clock::time_point now, double perRealization) const {
    if (running_.empty()) return {};
    const auto oldest = std::min_element(running_.begin(), running_.end(), [](const auto& a, const auto& b) {
        return a.second.since < b.second.since;
    });
    const double age = std::chrono::duration<double>(now - oldest->second.since).count();
    const double limit = perRealization > 0 ? 3 * perRealization : lineInterval_.count();
    if (age <= limit) return {};
    std::string text = "realization " + std::to_string(oldest->first);
    if (!oldest->second.where.empty()) text += " on " + oldest->second.where;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, age < 10 ? "%.1f" : "%.0f", age);
    return text + " has run for " + seconds + " s";
}

void Progress::draw(bool force) {
    if (style_ == Style::none) return;
    const auto now = Clock::now();
    const auto every = style_ == Style::bar ? std::chrono::duration<double>(0.1) : lineInterval_;
    // Slightly under the interval, so that a wake a hair early still prints; otherwise the line
    // would have to wait for the next wake or the next realization kept.
    if (!force && now - lastDraw_ < every * 0.999) return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Leaves out what an earlier run did. Resumed at 40 of 100 and now at 50 after 20 s, the rate
    // is 0.5 per s and 100 s are left.
    const int doneHere = done_ - startDone_;
    const double rate = elapsed > 0 ? doneHere / elapsed : 0;
    const double left = rate > 0 ? (total_ - done_) / rate : 0;
    // Time per realization per running slot: how long one usually takes.
    const double perRealization =
        doneHere > 0 ? elapsed * static_cast<double>(std::max<std::size_t>(running_.size(), 1)) / doneHere : 0;
    // With 10 done here in 50 s and 4 running, one takes about 20 s (50 * 4 / 10) and is late
    // after 60 s. Before any is done the average is 0, and lateText falls back on the line
    // interval.
    const std::string late = done_ < total_ ? lateText(now, perRealization) : std::string();
    if (style_ == Style::lines) {
        if (finished_ || done_ >= total_)
            std::fprintf(stream_, "sealhost: %d/%d realizations done, %.3g per s\n", done_, total_, rate);
        else if (doneHere > 0 && late.empty())
            std::fprintf(stream_, "sealhost: %d/%d realizations done, %.3g per s, about %.0f s left\n", done_,
                         total_, rate, left);
        else if (doneHere > 0)
            std::fprintf(stream_, "sealhost: %d/%d realizations done, %.3g per s; %s\n", done_, total_, rate,
                         late.c_str());
        else
            std::fprintf(stream_, "sealhost: %d/%d realizations done, %zu running for %.0f s%s%s\n", done_, total_,
                         running_.size(), elapsed, late.empty() ? "" : "; ", late.c_str());
        std::fflush(stream_);
        return;
    }
    constexpr int width = 30;
    // Rounded down, so the bar is full only when all are done: 7 of 20 fills 10 cells of 30. A
    // total of 0 counts as full.
    const int filled = total_ > 0 ? done_ * width / total_ : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    if (doneHere > 0 && done_ < total_ && late.empty())
        std::fprintf(stream_, "\r[%s] %d/%d realizations, %.0f s left   ", bar, done_, total_, left);
    else if (!late.empty())
        std::fprintf(stream_, "\r[%s] %d/%d realizations; %s   ", bar, done_, total_, late.c_str());
    else
        std::fprintf(stream_, "\r[%s] %d/%d realizations           ", bar, done_, total_);
    std::fflush(stream_);
}

}  // namespace host
