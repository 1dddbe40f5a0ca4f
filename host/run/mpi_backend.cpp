/*
 * Shares one run among the ranks of an MPI job by tagged messages. Rank 0 broadcasts a start code,
 * then polls for whatever arrives: it answers requests with realization numbers, appends records
 * to the journal and counts the ranks that have finished. Another rank runs its realizations on
 * separate threads while the calling thread moves numbers into the source and records out of the
 * outbox. A finished message must follow the rank's last record, because rank 0 stops listening
 * once every other rank has sent one and its own threads have ended.
 */
#include "host/run/mpi_backend.h"

#include <mpi.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/run/progress.h"
#include "host/run/rank_queues.h"
#include "host/run/runner.h"
#include "host/run/stop_signal.h"
#include "host/store/journal.h"
#include "host/util/host_info.h"

namespace host {

namespace {

// Messages between the ranks.
enum Tag : int {
    request = 1,   // rank -> 0: int, how many realizations it can take
    work = 2,      // 0 -> rank: int[], realization numbers; empty: no more
    record = 3,    // rank -> 0: one encoded journal record
    failure = 4,   // rank -> 0: message of a failed realization or a rank that cannot start
    finished = 5,  // rank -> 0: all its realizations are sent
};

constexpr auto idle = std::chrono::microseconds(200);

// Receives the message that a probe found. Its size comes from the probe's status, and naming the
// same source and tag keeps a message from another rank from being taken in its place.
std::vector<char> receiveBytes(const MPI_Status& status) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::vector<char> bytes(static_cast<std::size_t>(count));
    MPI_Recv(bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return bytes;
}

void sendText(const std::string& text, int tag) {
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_BYTE, 0, tag, MPI_COMM_WORLD);
}

}  // namespace

MpiSession::MpiSession(int* argc, char*** argv) {
    int provided = 0;
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &context_.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &context_.size);
    context_.host = hostName();
}

MpiSession::~MpiSession() { MPI_Finalize(); }

void announceStart(int code) { MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD); }

// The receiving half of announceStart. A broadcast is collective, so rank 0 must call the one and
// every other rank the other.
int awaitStart() {
    int code = 0;
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return code;
}

CoordinatorOutcome coordinate(const MpiContext& world, ListSource& source, Journal& journal, Progress& progress,
                              Runner& local, const std::atomic<bool>& localDone) {
    CoordinatorOutcome outcome;
    int finishedRanks = 0;
    while (stopSignal() == 0) {
        // The local threads must have ended in either case. With 4 ranks, a good run ends here at
        // 3 finished messages; a local failure ends it without waiting for them.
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
            // The batch may come out shorter than asked; only an empty one tells the rank that
            // there is no more work.
            for (int i = 0; i < wanted && !local.failed(); ++i) {
                const int n = source.next(false);
                if (n == 0) break;
                numbers.push_back(n);
            }
            MPI_Send(numbers.data(), static_cast<int>(numbers.size()), MPI_INT, status.MPI_SOURCE, work,
                     MPI_COMM_WORLD);
            for (int n : numbers) progress.started(n, "rank " + std::to_string(status.MPI_SOURCE));
        } else if (status.MPI_TAG == record) {
            journal.appendEncoded(std::vector<unsigned char>(bytes.begin(), bytes.end()));
            progress.kept(recordRealization(bytes));
        } else if (status.MPI_TAG == failure) {
            outcome.failed = true;
            outcome.error = std::string(bytes.begin(), bytes.end());
            local.abort();
            break;
        } else if (status.MPI_TAG == finished) {
            ++finishedRanks;
        }
    }
    if (stopSignal() != 0 || outcome.failed) local.abort();
    return outcome;
}

namespace {

// How a rank names itself in the messages rank 0 prints.
std::string rankName(const MpiContext& world) {
    return "rank " + std::to_string(world.rank) + " on " + world.host;
}

}  // namespace

WorkerOutcome serveRealizations(const MpiContext& world, Runner& runner, RankSource& source, Outbox& outbox,
                                int jobs) {
    const std::string where = rankName(world);
    std::atomic<bool> done{false};
    // The run call blocks until the realizations end, so it gets a thread of its own and this one
    // stays free for the MPI calls.
    std::thread threads([&] {
        runner.run(jobs);
        done = true;
    });

    bool asked = false, exhausted = false, reported = false;
    std::vector<unsigned char> bytes;
    while (true) {
        bool busy = false;
        while (outbox.take(bytes)) {
            MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, record, MPI_COMM_WORLD);
            busy = true;
        }
        // The loop goes on after a failure until the threads have ended, so their records still
        // reach rank 0; the reported flag keeps the message to one.
        if (runner.failed() && !reported) {
            sendText(where + ": " + runner.error(), failure);
            reported = true;
            source.close();
        }
        // A record can arrive between the loop above and the end of the threads. Once done is set
        // none can follow, so this second pass leaves the outbox empty.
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
        // One request is open at a time, since asked is cleared only by the reply. With jobs at 8
        // and waiting() at 3, it asks for 5.
        if (!asked && !exhausted && !reported && stopSignal() == 0 && source.waiting() < jobs) {
            const int wanted = jobs - source.waiting();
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
                source.close();
            } else {
                source.add(numbers);
            }
            busy = true;
        }
        if (!busy) std::this_thread::sleep_for(idle);
    }
    threads.join();
    return {reported || stopSignal() != 0};
}

void reportRankFailure(const MpiContext& world, const std::string& message) {
    sendText(rankName(world) + ": " + message, failure);
}

// Empty, as the tag says it all. MPI keeps messages from one sender in order, so rank 0 reads this
// after the records sent before it.
void reportRankFinished() { MPI_Send(nullptr, 0, MPI_BYTE, 0, finished, MPI_COMM_WORLD); }

void awaitJobEnd() {
    MPI_Status status;
    MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
}

// Flushes first because MPI_Abort may end the process without writing out buffered text. The exit
// call keeps the promise not to return should MPI_Abort come back.
void abortAllRanks(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, code);
    std::exit(code);
}

void finishTogether() { MPI_Barrier(MPI_COMM_WORLD); }

}  // namespace host
