/*
 * Passes realization numbers to the runner threads and encoded records back, first in, first out,
 * each queue under its own mutex. Threads block in next() for work, while take() returns at once
 * when nothing waits.
 */
#include "host/run/rank_queues.h"

#include "host/run/stop_signal.h"

namespace host {

int RankSource::next(bool) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_ || stopSignal() != 0; });
    // Closing drops nothing: after add({4, 5}) and close(), calls return 4, 5, then 0, which ends
    // the calling thread's loop.
    if (queue_.empty()) return 0;
    const int n = queue_.front();
    queue_.pop_front();
    --waiting_;
    return n;
}

void RankSource::add(const std::vector<int>& numbers) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), numbers.begin(), numbers.end());
    waiting_ += static_cast<int>(numbers.size());
    ready_.notify_all();
}

void RankSource::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
}

void Outbox::accept(const RealizationRecord& r) {
    std::vector<unsigned char> bytes;
    // Encoded before the lock is taken, so that take() never waits for an encoding.
    encodeRecord(identity_, r, bytes);
    std::lock_guard lock(mutex_);
    queue_.emplace_back(r.realization, std::move(bytes));
}

bool Outbox::take(std::vector<unsigned char>& bytes, int& number) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    number = queue_.front().first;
    bytes = std::move(queue_.front().second);
    queue_.pop_front();
    return true;
}

}  // namespace host
