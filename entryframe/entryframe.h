// The host-facing entry shared by all nine plug-ins.
//
// A host calls each plug-in's one exported function as
//     entry(method, status, in, out)
// with a method code, a status word it owns, the input doubles and the
// output doubles.  The frame sets the status to 0, dispatches on the method
// and leaves the library only its constants and its calculation:
//     0 initialize, 99 cleanup   return at once (no state to set up or free)
//     1 calculate                run the library's calculation
//     2 reportVersion            out[0] = version
//     3 reportArguments          out[0] = input count, out[1] = output count
//     anything else              status = 1, neither array touched
// Methods 0, 2, 3 and 99 never read `in`.
#pragma once

#if defined(_WIN32)
#define SEALFLOW_ENTRY extern "C" __declspec(dllexport)
#else
#define SEALFLOW_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace entryframe {

enum ExternalMethod : unsigned {
    initialize = 0,
    calculate = 1,
    reportVersion = 2,
    reportArguments = 3,
    cleanup = 99,
};

// What a library reports about itself through methods 2 and 3.
struct PluginInfo {
    double version;
    int inputCount;
    int outputCount;
};

// A library's calculation.  `status` is already 0 when it is called; the
// calculation sets it only where its library reports a failure.
using Calculation = void (*)(const double* in, double* out, int* status);

inline void dispatch(const PluginInfo& info, Calculation calculation, int method, int* status,
                     const double* in, double* out) {
    *status = 0;
    // Compared as unsigned, so a negative code is just another unknown one.
    switch (static_cast<unsigned>(method)) {
        case initialize:
        case cleanup:
            return;
        case calculate:
            calculation(in, out, status);
            return;
        case reportVersion:
            out[0] = info.version;
            return;
        case reportArguments:
            out[0] = static_cast<double>(info.inputCount);
            out[1] = static_cast<double>(info.outputCount);
            return;
        default:
            *status = 1;
            return;
    }
}

// The calculation of a library whose computation is not built yet: it
// reports failure and writes nothing, never a fake result.
inline void notImplemented(const double*, double*, int* status) { *status = 1; }

}  // namespace entryframe
