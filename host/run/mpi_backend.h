// The MPI back end: a run shared among the ranks of an mpirun job.
//
// Rank 0 owns the study: the lock, the journal and the results folder, and
// it runs the realization whose plug-in reports are written.  Every other
// rank runs realizations with its own threads, asks rank 0 for more as its
// threads free up (so ranks that draw costly realizations take fewer), and
// sends each finished realization back as one journal record.  The results
// are therefore the same, byte for byte, for any number of ranks and
// threads.  Only rank 0's main thread and each other rank's main thread call
// MPI (MPI_THREAD_FUNNELED).
//
// mpi_backend.cpp implements this with MPI; no_mpi_backend.cpp, built when
// no MPI is found, refuses to start as a rank and makes the rest no-ops.
#pragma once

#include <atomic>
#include <string>

namespace host {

class Journal;
class ListSource;
class Outbox;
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

// Rank 0: serves the other ranks from `source` and writes their records into
// `journal` until every rank is done, a rank fails, the local runner fails or
// a stop is asked for.  `localDone` turns true when the local runner's
// threads have ended.
CoordinatorOutcome coordinate(const MpiContext& world, ListSource& source, Journal& journal, Progress& progress,
                              Runner& local, const std::atomic<bool>& localDone);

struct WorkerOutcome {
    bool failed = false;  // a realization failed or a stop was asked for; rank 0 was told
};

// Every other rank: runs `runner` on `jobs` threads over the realizations
// rank 0 hands to `source`, sending what arrives in `outbox`, until rank 0
// has no more.
WorkerOutcome serveRealizations(const MpiContext& world, Runner& runner, RankSource& source, Outbox& outbox,
                                int jobs);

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
