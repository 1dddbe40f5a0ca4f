// The two files of a writing call: the result file, replaced by the report,
// and the writer's log, to which a record about that file is appended.
//
// Path literals use a backslash between folders.  Windows keeps it; other
// platforms map it to '/', so "Results\brine\x.txt" lands inside the folders.
// Files are opened in text mode (each "\n" becomes the platform's line end)
// and no folder is ever created: Results, Results/brine and Results/input
// must exist.
//
// The record is appended only once the result file has been opened, fully
// written and closed; a result file that failed part-way is removed, so no
// truncated report is left behind looking like a complete one.
#pragma once

#include <string>
#include <string_view>

#include "reportframe/reportstream.h"

namespace reportframe {

// What a writer shows of itself in its header line and log record.
struct WriterIdentity {
    std::string_view name;           // "leakwriter", as in "File Created with leakwriter "
    std::string_view headerLiteral;  // the header line's text before "Version: "
    double version;
    std::string_view logPath;        // path literal with backslashes, "Results\\leakwriter.log"
    std::string_view fileNameLabel;  // "File Name = " (porewriter: "File Name  = ")
};

// A path literal as this platform's file system takes it.
std::string platformPath(std::string_view literal);

// The header line: headerLiteral + "Version: " + version in fixed-2 + " --- 2015   KWB\n".
// Leaves the stream in fixed-2.
void writeHeaderLine(ReportStream& out, const WriterIdentity& writer);

enum class ReportOutcome { written, resultFileFailed, logFileFailed };

// Replaces the file at `resultPath` (platform form) by `resultText`, then
// appends the log record "File Created with <name> \n", the file-name line
// with `resultPath`, `logExtraLines`, the time-stamp line and a blank line.
ReportOutcome publishReport(const WriterIdentity& writer, const std::string& resultPath,
                            std::string_view resultText, std::string_view logExtraLines = {});

// The status word after a writing call: 0 when the report and its record were
// written, else 1.
inline int statusAfter(ReportOutcome outcome) { return outcome == ReportOutcome::written ? 0 : 1; }

}  // namespace reportframe
