#include "host/run/mpi_backend.h"

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <list>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/run/progress.h"
#include "host/run/rank_queues.h"
#include "host/run/runner.h"
#include "host/run/stop_signal.h"
#include "host/store/journal.h"
#include "host/study/study_design.h"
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
    // 0 -> rank, just before the work it goes with: the coordinates a
    // sampler placed for those realizations (encodeCoordinates)
    coordinates = 6,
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

namespace {

// The coordinates of `numbers` as one message: per realization its number,
// then the sizes of its keys and its two noise fields (64 bits each), their
// values, the fracture draw and the states draw, in this machine's byte
// order (every rank runs the same build).  Sending them, rather than letting
// every rank replay the sampler from the responses, keeps a rank free of the
// chains' state and of the order of the batches; the 160 kB of a
// realization's two fields cost far less to send than it costs to run.
std::vector<char> encodeCoordinates(const PlacedCoordinates& placed, const std::vector<int>& numbers) {
    std::vector<char> bytes;
    auto put = [&](const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    auto putVector = [&](const std::vector<double>& v) {
        const std::uint64_t size = v.size();
        put(&size, sizeof size);
        put(v.data(), v.size() * sizeof(double));
    };
    for (int n : numbers) {
        const Coordinates c = placed.at(n);
        put(&n, sizeof n);
        putVector(c.keys);
        putVector(c.thicknessNoise);
        putVector(c.permeabilityNoise);
        put(&c.fractureDraw, sizeof c.fractureDraw);
        put(&c.statesDraw, sizeof c.statesDraw);
    }
    return bytes;
}

// Places the coordinates of a message of encodeCoordinates.
void placeCoordinates(const std::vector<char>& bytes, PlacedCoordinates& placed) {
    std::size_t at = 0;
    auto get = [&](void* data, std::size_t size) {
        if (size > bytes.size() - at) throw std::runtime_error("a message of coordinates from rank 0 is cut short");
        std::memcpy(data, bytes.data() + at, size);
        at += size;
    };
    auto getVector = [&](std::vector<double>& v) {
        std::uint64_t size = 0;
        get(&size, sizeof size);
        if (size > (bytes.size() - at) / sizeof(double))
            throw std::runtime_error("a message of coordinates from rank 0 is cut short");
        v.resize(static_cast<std::size_t>(size));
        get(v.data(), v.size() * sizeof(double));
    };
    while (at < bytes.size()) {
        int n = 0;
        Coordinates c;
        get(&n, sizeof n);
        getVector(c.keys);
        getVector(c.thicknessNoise);
        getVector(c.permeabilityNoise);
        get(&c.fractureDraw, sizeof c.fractureDraw);
        get(&c.statesDraw, sizeof c.statesDraw);
        placed.place(n, std::move(c));
    }
}

}  // namespace

// The messages rank 0 has posted to the ranks and MPI may still be reading.
// They are sent without blocking: a batch's coordinates are too large to
// leave before the rank receives them, and a rank may at that moment be
// sending a record to rank 0, which must go on receiving.
struct Coordinator::Sends {
    struct Message {
        std::vector<char> bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };
    std::list<Message> posted;  // a list: a posted buffer does not move

    Sends() = default;
    Sends(const Sends&) = delete;
    Sends& operator=(const Sends&) = delete;
    // A run that ends with messages still posted is failing, and MPI_Abort
    // ends it: their buffers stay alive until then.
    ~Sends() {
        reap();
        if (!posted.empty()) new std::list<Message>(std::move(posted));
    }

    void post(std::vector<char> bytes, MPI_Datatype type, int size, int rank, int tag) {
        Message& m = posted.emplace_back();
        m.bytes = std::move(bytes);
        MPI_Isend(m.bytes.data(), static_cast<int>(m.bytes.size()) / size, type, rank, tag, MPI_COMM_WORLD,
                  &m.request);
    }
    // Frees the buffers of the messages sent.
    void reap() {
        for (auto m = posted.begin(); m != posted.end();) {
            int done = 0;
            MPI_Test(&m->request, &done, MPI_STATUS_IGNORE);
            m = done ? posted.erase(m) : std::next(m);
        }
    }
    // Once every rank has finished, each has received all it was sent.
    void finish() {
        for (Message& m : posted) MPI_Wait(&m.request, MPI_STATUS_IGNORE);
        posted.clear();
    }
};

Coordinator::Coordinator(const MpiContext& world, Journal& journal, Progress& progress,
                         const PlacedCoordinates* placed)
    : world_(world), journal_(journal), progress_(progress), placed_(placed), sends_(std::make_unique<Sends>()) {}

Coordinator::~Coordinator() = default;

CoordinatorOutcome Coordinator::serve(ListSource& source, Runner& local, const std::atomic<bool>& localDone,
                                      bool last) {
    CoordinatorOutcome outcome;
    // The requests held since the block before are this block's first.
    std::vector<Request> held;
    held.swap(waiting_);
    for (const Request& r : held) answer(r, &source, &local, last);
    while (stopSignal() == 0 && !outcome.failed) {
        // Once the local threads are done, the source is empty: what is
        // still out is on the other ranks.
        const bool allIn = last ? finishedRanks_ == world_.size - 1 : outstanding_ == 0;
        if (localDone && (local.failed() || allIn)) break;
        if (!receive(&source, &local, last, outcome)) std::this_thread::sleep_for(idle);
    }
    if (stopSignal() != 0 || outcome.failed) local.abort();
    else if (last && finishedRanks_ == world_.size - 1) sends_->finish();
    return outcome;
}

CoordinatorOutcome Coordinator::release() {
    CoordinatorOutcome outcome;
    std::vector<Request> held;
    held.swap(waiting_);
    for (const Request& r : held) answer(r, nullptr, nullptr, true);
    while (stopSignal() == 0 && !outcome.failed && finishedRanks_ < world_.size - 1)
        if (!receive(nullptr, nullptr, true, outcome)) std::this_thread::sleep_for(idle);
    if (finishedRanks_ == world_.size - 1) sends_->finish();
    return outcome;
}

// Hands a rank up to the realizations it asked for; with none left in a
// block that is not the last, the request waits for the next block (an
// empty answer would tell the rank there is no more).
void Coordinator::answer(const Request& r, ListSource* source, const Runner* local, bool last) {
    std::vector<int> numbers;
    // No new work once this run is failing.
    for (int i = 0; source && i < r.wanted && !(local && local->failed()); ++i) {
        const int n = source->next(false);
        if (n == 0) break;
        numbers.push_back(n);
    }
    if (numbers.empty() && !last) {
        waiting_.push_back(r);
        return;
    }
    if (placed_ && !numbers.empty())
        sends_->post(encodeCoordinates(*placed_, numbers), MPI_BYTE, 1, r.rank, coordinates);
    std::vector<char> list(numbers.size() * sizeof(int));
    if (!numbers.empty()) std::memcpy(list.data(), numbers.data(), list.size());
    sends_->post(std::move(list), MPI_INT, sizeof(int), r.rank, work);
    outstanding_ += static_cast<long>(numbers.size());
    for (int n : numbers) progress_.started(n, "rank " + std::to_string(r.rank));
}

// Takes one message from any rank; false when none waits.
bool Coordinator::receive(ListSource* source, Runner* local, bool last, CoordinatorOutcome& outcome) {
    int flag = 0;
    MPI_Status status;
    sends_->reap();
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
    if (!flag) return false;
    const std::vector<char> bytes = receiveBytes(status);
    if (status.MPI_TAG == request) {
        int wanted = 0;
        std::memcpy(&wanted, bytes.data(), sizeof wanted);
        answer({status.MPI_SOURCE, wanted}, source, local, last);
    } else if (status.MPI_TAG == record) {
        journal_.appendEncoded(std::vector<unsigned char>(bytes.begin(), bytes.end()));
        progress_.kept(recordRealization(bytes));
        --outstanding_;
    } else if (status.MPI_TAG == failure) {
        outcome.failed = true;
        outcome.error = std::string(bytes.begin(), bytes.end());
        if (local) local->abort();
    } else if (status.MPI_TAG == finished) {
        ++finishedRanks_;
    }
    return true;
}

namespace {

// How a rank names itself in the messages rank 0 prints.
std::string rankName(const MpiContext& world) {
    return "rank " + std::to_string(world.rank) + " on " + world.host;
}

// A rank's MPI thread beside its runner threads: it sends rank 0 the records
// they finish, reports once why it stops (a failed realization or a signal),
// asks for work when its threads run short, and takes the coordinates and
// work rank 0 sends.  Every call returns at once: the thread polls.
class RankWorker {
public:
    RankWorker(const MpiContext& world, Runner& runner, RankSource& source, Outbox& outbox,
               PlacedCoordinates* placed, int jobs)
        : where_(rankName(world)), runner_(runner), source_(source), outbox_(outbox), placed_(placed),
          jobs_(jobs) {}

    // Sends every record waiting; true when there was one.
    bool sendRecords() {
        bool sent = false;
        while (outbox_.take(bytes_, number_)) {
            MPI_Send(bytes_.data(), static_cast<int>(bytes_.size()), MPI_BYTE, 0, record, MPI_COMM_WORLD);
            // A realization's coordinates are needed until its record is done.
            if (placed_) placed_->erase(number_);
            sent = true;
        }
        return sent;
    }

    void reportFailedRealization() {
        if (runner_.failed()) report(runner_.error());
    }

    // Rank 0 may not have been asked to stop: it ends the job.
    void reportStopSignal() {
        if (stopSignal() != 0) report("stopped by a signal");
    }

    // One request at a time, for what the threads lack, while there is work.
    void askForWork() {
        if (asked_ || exhausted_ || reported_ || stopSignal() != 0 || source_.waiting() >= jobs_) return;
        const int wanted = jobs_ - source_.waiting();
        MPI_Send(&wanted, 1, MPI_INT, 0, request, MPI_COMM_WORLD);
        asked_ = true;
    }

    // Takes one message of rank 0; true when there was one.
    bool takeMessage() {
        int flag = 0;
        MPI_Status status;
        // Any tag: a block's coordinates arrive before its work, and are
        // taken in that order.
        MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
        if (!flag) return false;
        if (status.MPI_TAG == coordinates) {
            const std::vector<char> message = receiveBytes(status);
            if (placed_) placeCoordinates(message, *placed_);
        } else if (status.MPI_TAG == work) {
            takeWork(status);
        } else {
            return false;
        }
        return true;
    }

    bool reported() const { return reported_; }

private:
    void report(const std::string& why) {
        if (reported_) return;
        sendText(where_ + ": " + why, failure);
        reported_ = true;
        source_.close();
    }

    // The realizations rank 0 hands out; none: it has no more.
    void takeWork(const MPI_Status& status) {
        int count = 0;
        MPI_Get_count(&status, MPI_INT, &count);
        std::vector<int> numbers(static_cast<std::size_t>(count));
        MPI_Recv(numbers.data(), count, MPI_INT, 0, work, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        asked_ = false;
        if (numbers.empty()) {
            exhausted_ = true;
            source_.close();
        } else {
            source_.add(numbers);
        }
    }

    const std::string where_;
    Runner& runner_;
    RankSource& source_;
    Outbox& outbox_;
    PlacedCoordinates* placed_;
    const int jobs_;
    bool asked_ = false, exhausted_ = false, reported_ = false;
    std::vector<unsigned char> bytes_;
    int number_ = 0;
};

}  // namespace

WorkerOutcome serveRealizations(const MpiContext& world, Runner& runner, RankSource& source, Outbox& outbox,
                                PlacedCoordinates* placed, int jobs) {
    std::atomic<bool> done{false};
    std::thread threads([&] {
        runner.run(jobs);
        done = true;
    });
    RankWorker worker(world, runner, source, outbox, placed, jobs);
    while (true) {
        bool busy = worker.sendRecords();
        worker.reportFailedRealization();
        if (done) {
            worker.sendRecords();
            break;
        }
        worker.reportStopSignal();
        worker.askForWork();
        busy = worker.takeMessage() || busy;
        if (!busy) std::this_thread::sleep_for(idle);
    }
    threads.join();
    return {worker.reported() || stopSignal() != 0};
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
