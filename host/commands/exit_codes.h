// Exit codes of sealhost's commands.
#pragma once

namespace host {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;   // a plug-in is missing, not ready or failed; files not writable; folder busy
inline constexpr int exitBadInput = 2;  // bad scenario file, options or result files to merge

}  // namespace host
