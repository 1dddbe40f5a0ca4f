// The merge command of sealhost: the results of shards of one study joined
// into the time series and statistics of the whole.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace host {

struct MergeOptions {
    std::vector<std::filesystem::path> inputs;  // results folders of the shards (or their timeseries.csv)
    std::filesystem::path output = "Results";
    bool partial = false;  // accept realizations missing from the study; the result says it is partial
    std::vector<std::string> commandLine;
};

// Refuses (exit 2), naming the problem: a shard without a manifest or not
// complete, one whose rows disagree with its manifest ("truncated"), gaps
// (unless partial), overlaps, other scenarios or seeds, and an output folder
// that is one of the inputs.  Exit 1 when the output folder is busy or
// cannot be written.
int mergeCommand(const MergeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
