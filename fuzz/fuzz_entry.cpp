// libFuzzer target for one plug-in entry (chosen at compile time by
// FUZZ_PLUGIN_NAME and FUZZ_ENTRY), linked with the plug-in's own sources.
//
// Each input is decoded by fuzz_case.h into a method and a full input
// array, and the entry is called with arrays of exactly the sizes a host
// lays out (none at all where the method reads or writes none), so the
// address sanitizer reports any access beyond them.  After the call the
// checks of call_checks.h run; a broken promise aborts, which libFuzzer
// reports as a crash with the input that caused it.
//
// The target works in a fresh temporary folder holding Results,
// Results/brine and Results/input, emptied after every writer call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fuzz/call_checks.h"
#include "fuzz/fuzz_case.h"

extern "C" void FUZZ_ENTRY(int method, int* status, const double* in, double* out);

namespace fs = std::filesystem;

namespace {

const host::PluginDescription& plugin = fuzzcase::pluginDescription(FUZZ_PLUGIN_NAME);
const bool writer = fuzzcase::isWriter(plugin);
fs::path workdir;

void failIf(const std::string& fault) {
    if (fault.empty()) return;
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
}

void removeWorkdir() {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(workdir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "sealflow-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) failIf("cannot create a working directory");
    workdir = pattern;
    fuzzcase::makeResultFolders(workdir);
    fs::current_path(workdir);
    std::atexit(removeWorkdir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzcase::Case c = fuzzcase::decode(plugin, data, size);
    const size_t inSize = fuzzcase::inputSizeFor(plugin, c.method);
    const size_t outSize = fuzzcase::outputSizeFor(plugin, c.method);
    const std::unique_ptr<double[]> in(new double[inSize]);
    const std::unique_ptr<double[]> out(new double[outSize]);
    if (inSize > 0) std::memcpy(in.get(), c.in.data(), inSize * sizeof(double));
    for (size_t k = 0; k < outSize; ++k) out[k] = -7.25;
    const unsigned missing = writer ? c.missingFolders : 0u;
    fuzzcase::removeMissingFolders(workdir, missing);

    int status = 12345;
    FUZZ_ENTRY(c.method, &status, in.get(), out.get());

    failIf(fuzzcase::checkCall(plugin, c, status, in.get(), inSize, out.get(), outSize));
    failIf(fuzzcase::checkOutputs(plugin, c, status, out.get()));
    failIf(fuzzcase::checkWorkingDirectory(workdir, writer, missing));
    if (writer) fuzzcase::resetResults(workdir);
    return 0;
}
