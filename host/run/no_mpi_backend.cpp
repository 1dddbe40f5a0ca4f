// The back end of a sealhost built without MPI: it runs alone, and says so
// when started as a rank of a job.
#include <cstdlib>
#include <stdexcept>

#include "host/run/mpi_backend.h"

namespace host {

MpiSession::MpiSession(int*, char***) {
    throw std::runtime_error(
        "this sealhost was built without MPI (no MPI found when it was built), yet it was started as a rank of an "
        "MPI job; install libopenmpi-dev and rebuild, or run it without mpirun");
}
MpiSession::~MpiSession() = default;
void announceStart(int) {}
int awaitStart() { return 0; }
Coordinator::Coordinator(const MpiContext& world, Journal& journal, Progress& progress, const PlacedCoordinates* placed)
    : world_(world), journal_(journal), progress_(progress), placed_(placed) {}
struct Coordinator::Sends {};
Coordinator::~Coordinator() = default;
CoordinatorOutcome Coordinator::serve(ListSource&, Runner&, const std::atomic<bool>&, bool) { return {}; }
CoordinatorOutcome Coordinator::release() { return {}; }
WorkerOutcome serveRealizations(const MpiContext&, Runner&, RankSource&, Outbox&, PlacedCoordinates*, int) {
    return {true};
}
void reportRankFailure(const MpiContext&, const std::string&) {}
void reportRankFinished() {}
void awaitJobEnd() {}
void abortAllRanks(int code) { std::exit(code); }
void finishTogether() {}

}  // namespace host
