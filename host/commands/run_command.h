// The run command of sealhost: a scenario's realizations through the
// plug-ins into a results folder that is whole, the run's own, and able to
// survive an interruption.
#pragma once

#include <ostream>

#include "host/run/run_options.h"

namespace host {

// Runs a scenario in the working directory into Results/ (built in
// Results.partial/ and put in place when complete), prints the summary on
// `out`; errors go to `err`.  Returns the exit code (128 + signal when
// stopped by SIGINT or SIGTERM).  Under MPI every rank calls it; rank 0
// speaks for the job.
int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
