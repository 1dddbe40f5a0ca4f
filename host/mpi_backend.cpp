/*
 * Spreads one study over MPI ranks: rank 0 hands out realization numbers in coordinate and
 * journals the results, while other ranks compute them in serveRealizations. A rank requests
 * numbers, receives a list, sends back encoded records and, after an empty list, reports that it
 * has finished. On such a rank the worker threads reach the main thread through two locked queues,
 * RankSource and Outbox, because MPI calls are left to the main thread. A failure message makes
 * coordinate abort its local runner and return the error. Builds without SEALFLOW_HAVE_MPI get
 * stubs of the same functions.
 */
#include "host/mpi_backend.h"

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <condition_variable>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/journal.h"
#include "host/plugin_set.h"
#include "host/progress.h"
#include "host/run_command.h"
#include "host/run_lock.h"
#include "host/runner.h"
#include "host/stop_signal.h"

#if defined(SEALFLOW_HAVE_MPI)
#include <mpi.h>
#endif

namespace host {

// Looks for variables that MPI launchers set for their processes. This works before MPI_Init and
// in a build without MPI. Their presence is enough; the values are not read.
bool startedAsRank() {
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(v)) return true;
    return false;
}

#if !defined(SEALFLOW_HAVE_MPI)

// Throwing stops a process that mpirun started here; with no way to share the work, each rank
// would otherwise be a separate run.
MpiSession::MpiSession(int*, char***) {
    throw std::runtime_error(
        "this sealhost was built without MPI (no MPI found when it was built), yet it was started as a rank of an "
        "MPI job; install libopenmpi-dev and rebuild, or run it without mpirun");
}
MpiSession::~MpiSession() = default;
// This and the stubs below let callers compile and link alike in both builds.
void announceStart(int) {}
int awaitStart() { return 0; }
CoordinatorOutcome coordinate(const MpiContext&, ListSource&, Journal&, Progress&, Runner&, const std::atomic<bool>&) {
    return {};
}
int serveRealizations(const MpiContext&, const RunOptions&) { return exitFailure; }
void abortAllRanks(int code) { std::exit(code); }
void finishTogether() {}

#else

namespace {

// Messages between the ranks.
enum Tag : int {
    request = 1,   // rank -> 0: int, how many realizations it can take
    work = 2,      // 0 -> rank: int[], realization numbers; empty: no more
    record = 3,    // rank -> 0: one encoded journal record
    failure = 4,   // rank -> 0: message of a failed realization or a rank that cannot start
    finished = 5,  // rank -> 0: all its realizations are sent
};

// Pause after a poll that found nothing. The loops poll instead of blocking in MPI because they
// also watch the stop signal and the runner.
constexpr auto idle = std::chrono::microseconds(200);

// The status comes from a probe, so the message is still waiting and its length can size the
// buffer. Receiving by the source and tag of that status picks the probed message and not another
// rank's. A message without content gives an empty vector.
std::vector<char> receiveBytes(const MPI_Status& status) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::vector<char> bytes(static_cast<std::size_t>(count));
    MPI_Recv(bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return bytes;
}

// Sends no terminating zero, as the receiver takes the length from the message.
void sendText(const std::string& text, int tag) {
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_BYTE, 0, tag, MPI_COMM_WORLD);
}

// Realizations handed to this rank, taken by its threads.
class RankSource : public WorkSource {
public:
    // Blocks a worker thread until there is a number or nothing more to wait for. Queued numbers
    // are still handed out after close(); 0 tells the caller to stop.
    int next(bool) override {
        std::unique_lock lock(mutex_);
        // A signal does not notify the condition variable: waiting threads are woken by the
        // close() that the main loop calls when it sees the signal.
        ready_.wait(lock, [&] { return !queue_.empty() || closed_ || stopSignal() != 0; });
        if (queue_.empty()) return 0;
        const int n = queue_.front();
        queue_.pop_front();
        --waiting_;
        return n;
    }
    void add(const std::vector<int>& numbers) {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), numbers.begin(), numbers.end());
        waiting_ += static_cast<int>(numbers.size());
        ready_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }
    // Read by the main loop without the lock, hence the atomic.
    int waiting() const { return waiting_; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> queue_;
    std::atomic<int> waiting_{0};
    bool closed_ = false;
};

// Finished realizations, encoded, waiting for the main thread to send them.
class Outbox : public RecordSink {
public:
    explicit Outbox(JournalIdentity identity) : identity_(std::move(identity)) {}
    // Encodes before taking the lock, so threads hold it only while they queue the bytes.
    void accept(const RealizationRecord& r) override {
        std::vector<unsigned char> bytes;
        encodeRecord(identity_, r, bytes);
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(bytes));
    }
    // Returns false at once when the queue is empty, so the main loop is not held up.
    bool take(std::vector<unsigned char>& bytes) {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        bytes = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

private:
    JournalIdentity identity_;
    std::mutex mutex_;
    std::deque<std::vector<unsigned char>> queue_;
};

}  // namespace

// MPI_THREAD_FUNNELED means that only the thread that initializes MPI may call it, which is why
// worker threads go through the queues.
MpiSession::MpiSession(int* argc, char*** argv) {
    int provided = 0;
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &context_.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &context_.size);
    context_.host = hostName();
}

// No MPI call may follow, so the session has to outlive the functions below.
MpiSession::~MpiSession() { MPI_Finalize(); }

// Pairs with awaitStart on the other ranks: both sides call the same broadcast from rank 0, and a
// rank stays blocked there until the code arrives.
void announceStart(int code) { MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD); }

int awaitStart() {
    int code = 0;
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return code;
}

// Handles one message per pass on rank 0 while the local runner works beside it.
CoordinatorOutcome coordinate(const MpiContext& world, ListSource& source, Journal& journal, Progress& progress,
                              Runner& local, const std::atomic<bool>& localDone) {
    CoordinatorOutcome outcome;
    int finishedRanks = 0;
    while (stopSignal() == 0) {
        // With 4 ranks the normal end needs the local runner done and 3 finished messages. After a
        // local failure the other ranks are not waited for.
        if (localDone && (local.failed() || finishedRanks == world.size - 1)) break;
        int flag = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
        if (!flag) {
            std::this_thread::sleep_for(idle);
            continue;
        }
        const std::vector<char> bytes = receiveBytes(status);
        if (status.MPI_TAG == request) {
            int wanted = 0;
            std::memcpy(&wanted, bytes.data(), sizeof wanted);
            // No new work once this run is failing.
            std::vector<int> numbers;
            for (int i = 0; i < wanted && !local.failed(); ++i) {
                const int n = source.next(false);
                if (n == 0) break;
                numbers.push_back(n);
            }
            // Sent even when the list is empty: that tells the rank to stop asking, and without a
            // reply its request would stay open.
            MPI_Send(numbers.data(), static_cast<int>(numbers.size()), MPI_INT, status.MPI_SOURCE, work,
                     MPI_COMM_WORLD);
        } else if (status.MPI_TAG == record) {
            // These are the bytes encodeRecord made on the sending rank, passed on as they came.
            journal.appendEncoded(std::vector<unsigned char>(bytes.begin(), bytes.end()));
            progress.advance();
        } else if (status.MPI_TAG == failure) {
            outcome.failed = true;
            outcome.error = std::string(bytes.begin(), bytes.end());
            local.abort();
            break;
        } else if (status.MPI_TAG == finished) {
            ++finishedRanks;
        }
    }
    // A stop signal leaves the loop through its condition, so the local runner still has to be
    // aborted here.
    if (stopSignal() != 0 || outcome.failed) local.abort();
    return outcome;
}

// Work loop of a rank other than 0. The runner gets a thread of its own, and this one keeps the
// MPI traffic.
int serveRealizations(const MpiContext& world, const RunOptions& options) {
    const std::string where = "rank " + std::to_string(world.rank) + " on " + world.host;
    PreparedStudy study;
    // Collects what prepareStudy prints, so that it reaches rank 0 as one message with the rank's
    // name in front.
    std::ostringstream quiet;
    std::unique_ptr<PluginSet> plugins;
    try {
        if (prepareStudy(options, study, quiet) != 0) throw std::runtime_error(quiet.str());
        plugins = std::make_unique<PluginSet>(std::filesystem::absolute(options.pluginDir));
    } catch (const std::exception& e) {
        sendText(where + ": " + e.what(), failure);
        // Rank 0 ends the job.
        MPI_Status status;
        // This rank has sent no request, so coordinate has no reply for it and the probe blocks
        // until the job is ended.
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        return exitFailure;
    }

    RankSource source;
    Outbox outbox(study.identity);
    Progress silent(nullptr, Progress::Style::none, 0);
    RunnerSettings settings;
    settings.reporting = 0;
    settings.cellRealizationsEnd = study.first + study.identity.cellRealizations;
    settings.states = &study.states;
    Runner runner(study.scenario, *plugins, settings, source, outbox, silent);
    std::atomic<bool> done{false};
    FractureSeeds fractureSeeds;
    // Runs before the worker threads start, as cleanupAll runs after the join, so no realization
    // is being computed during either.
    plugins->initializeAll();
    std::thread threads([&] {
        runner.run(study.jobs);
        done = true;
    });

    // At most one request is open at a time (asked), an empty list ends the asking (exhausted),
    // and at most one failure message is sent (reported).
    bool asked = false, exhausted = false, reported = false;
    std::vector<unsigned char> bytes;
    while (true) {
        bool busy = false;
        while (outbox.take(bytes)) {
            MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, record, MPI_COMM_WORLD);
            busy = true;
        }
        if (runner.failed() && !reported) {
            sendText(where + ": " + runner.error(), failure);
            reported = true;
            // Wakes threads that wait for work, so that run can return and done is set.
            source.close();
        }
        // As done is set after run has returned, no record can be added any more. Some may have
        // come since the loop above emptied the outbox, so it is drained once more.
        if (done) {
            while (outbox.take(bytes))
                MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, record, MPI_COMM_WORLD);
            break;
        }
        if (stopSignal() != 0 && !reported) {
            // Rank 0 may not have been asked to stop: it ends the job.
            sendText(where + ": stopped by a signal", failure);
            reported = true;
            source.close();
        }
        // Asks before the threads run dry: with 4 jobs and 1 number waiting it requests 3 while
        // others are still being computed. Only this thread adds numbers, so the second reading of
        // waiting() cannot be higher and wanted is at least 1.
        if (!asked && !exhausted && !reported && stopSignal() == 0 && source.waiting() < study.jobs) {
            const int wanted = study.jobs - source.waiting();
            MPI_Send(&wanted, 1, MPI_INT, 0, request, MPI_COMM_WORLD);
            asked = true;
        }
        int flag = 0;
        MPI_Status status;
        MPI_Iprobe(0, work, MPI_COMM_WORLD, &flag, &status);
        if (flag) {
            int count = 0;
            MPI_Get_count(&status, MPI_INT, &count);
            std::vector<int> numbers(static_cast<std::size_t>(count));
            MPI_Recv(numbers.data(), count, MPI_INT, 0, work, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            asked = false;
            if (numbers.empty()) {
                exhausted = true;
                // The threads finish what is queued and then get 0 from next.
                source.close();
            } else {
                source.add(numbers);
            }
            busy = true;
        }
        if (!busy) std::this_thread::sleep_for(idle);
    }
    threads.join();
    plugins->cleanupAll();
    // The finished message is left out, so rank 0 does not count this rank as complete.
    if (reported || stopSignal() != 0) {
        // Rank 0 ends the job; wait for it.
        MPI_Status status;
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        return exitFailure;
    }
    // MPI keeps the order of messages between two ranks, so coordinate sees this one after the
    // rank's records.
    MPI_Send(nullptr, 0, MPI_BYTE, 0, finished, MPI_COMM_WORLD);
    return exitSuccess;
}

// Flushes first, because MPI_Abort may end the process without writing out stdio buffers; the exit
// covers an abort that returns.
void abortAllRanks(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, code);
    std::exit(code);
}

// Holds each rank until the others have called it too, so a rank that leaves by another path would
// keep them waiting.
void finishTogether() { MPI_Barrier(MPI_COMM_WORLD); }

#endif

}  // namespace host
