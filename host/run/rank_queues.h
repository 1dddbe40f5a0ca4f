// The two queues between a rank's MPI thread and its runner threads: the
// realizations rank 0 handed out, and the finished ones waiting to be sent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "host/run/runner.h"
#include "host/store/journal.h"

namespace host {

// Realizations handed to this rank, taken by its threads; next() waits for
// more until the queue is closed or a stop is asked for.
class RankSource : public WorkSource {
public:
    int next(bool reporter) override;
    void add(const std::vector<int>& numbers);
    void close();
    int waiting() const { return waiting_; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> queue_;
    std::atomic<int> waiting_{0};
    bool closed_ = false;
};

// Finished realizations, encoded as journal records, waiting for the MPI
// thread to send them.
class Outbox : public RecordSink {
public:
    explicit Outbox(JournalIdentity identity) : identity_(std::move(identity)) {}
    void accept(const RealizationRecord& r) override;
    // The next record and its realization's number; false when none waits.
    bool take(std::vector<unsigned char>& bytes, int& number);

private:
    JournalIdentity identity_;
    std::mutex mutex_;
    std::deque<std::pair<int, std::vector<unsigned char>>> queue_;
};

}  // namespace host
