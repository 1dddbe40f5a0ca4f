// The MPI back end: a run shared among the ranks of an mpirun job.
//
// Rank 0 owns the study: the lock, the journal and the results folder, and
// it runs the realization whose plug-in reports are written.  Every other
// rank runs realizations with its own threads, asks rank 0 for more as its
// threads free up (so ranks that draw costly realizations take fewer), and
// sends each finished realization back as one journal record.  A subset
// study's realizations go out batch by batch, each with the coordinates its
// sampler placed for it, and the ranks wait between batches.  The results
// are therefore the same, byte for byte, for any number of ranks and
// threads.  Only rank 0's main thread and each other rank's main thread call
// MPI (MPI_THREAD_FUNNELED).
//
// mpi_backend.cpp implements this with MPI; no_mpi_backend.cpp, built when
// no MPI is found, refuses to start as a rank and makes the rest no-ops.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace host {

class Journal;
class ListSource;
class Outbox;
class PlacedCoordinates;
class Progress;
class RankSource;
class Runner;

// True when this process was started by mpirun (or srun) as one rank of a job.
bool startedAsRank();

struct MpiContext {
    int rank = 0;
    int size = 1;
    std::string host;
};

// MPI for the life of the process (MPI_Init_thread ... MPI_Finalize).
// Throws std::runtime_error when this sealhost was built without MPI.
class MpiSession {
public:
    MpiSession(int* argc, char*** argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
    const MpiContext& context() const { return context_; }

private:
    MpiContext context_;
};

// Rank 0 tells the others whether the run goes ahead (0) or ends with an
// exit code; the others wait for it.
void announceStart(int code);
int awaitStart();

struct CoordinatorOutcome {
    bool failed = false;   // another rank failed: `error` says where and why
    std::string error;
};

// Rank 0's side of the job: serves the other ranks the realizations of one
// block after another and writes their records into the journal.  A plain
// study is one block; a subset study's blocks are its sampler's batches,
// whose coordinates (from `placed`) go out with the realizations, and the
// ranks wait between them for the next.
class Coordinator {
public:
    // `placed`: the coordinates the sampler placed, null for a design whose
    // realizations draw their own from their numbers.
    Coordinator(const MpiContext& world, Journal& journal, Progress& progress, const PlacedCoordinates* placed);
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // Serves `source` beside the local runner until each of its realizations
    // is in the journal, a rank fails, the local runner fails or a stop is
    // asked for.  `localDone` turns true when the local runner's threads
    // have ended.  After the `last` block the ranks are told there is no
    // more and it returns once every one has finished.
    CoordinatorOutcome serve(ListSource& source, Runner& local, const std::atomic<bool>& localDone, bool last);
    // After a study whose last block was not known as such: tells every
    // rank there is no more and waits until every one has finished.
    CoordinatorOutcome release();

private:
    struct Request {
        int rank, wanted;
    };
    void answer(const Request& r, ListSource* source, const Runner* local, bool last);
    bool receive(ListSource* source, Runner* local, bool last, CoordinatorOutcome& outcome);

    struct Sends;  // the messages posted to the ranks, not yet sent out

    const MpiContext& world_;
    Journal& journal_;
    Progress& progress_;
    const PlacedCoordinates* placed_;
    std::vector<Request> waiting_;  // requests held until the next block
    int finishedRanks_ = 0;
    long outstanding_ = 0;  // realizations handed to ranks, their records not yet in
    std::unique_ptr<Sends> sends_;
};

struct WorkerOutcome {
    bool failed = false;  // a realization failed or a stop was asked for; rank 0 was told
};

// Every other rank: runs `runner` on `jobs` threads over the realizations
// rank 0 hands to `source`, sending what arrives in `outbox`, until rank 0
// has no more.  The coordinates rank 0 sends with them go into `placed`
// (null for a design that has none), each until its record is sent.
WorkerOutcome serveRealizations(const MpiContext& world, Runner& runner, RankSource& source, Outbox& outbox,
                                PlacedCoordinates* placed, int jobs);

// Every other rank that cannot start: tells rank 0 why.
void reportRankFailure(const MpiContext& world, const std::string& message);
// Every other rank after its realizations: all were sent.
void reportRankFinished();
// Every other rank that failed: waits for rank 0 to end the job.
void awaitJobEnd();

// Rank 0 on a run that did not finish: ends every rank with `code`.
[[noreturn]] void abortAllRanks(int code);
// Every rank at the end of a finished run.
void finishTogether();

}  // namespace host
