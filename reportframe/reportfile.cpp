#include "reportframe/reportfile.h"

#include <algorithm>
#include <cstdio>

#include "reportframe/timestamp.h"

namespace reportframe {
namespace {

enum class WriteResult { written, notOpened, failedPartWay };

// Opens `path` in text mode with `mode`, writes `text` and closes the file.
WriteResult writeTextFile(const std::string& path, std::string_view text, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) return WriteResult::notOpened;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;  // flushes what is still buffered
    return written && closed ? WriteResult::written : WriteResult::failedPartWay;
}

}  // namespace

std::string platformPath(std::string_view literal) {
    std::string path(literal);
#if !defined(_WIN32)
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

void writeHeaderLine(ReportStream& out, const WriterIdentity& writer) {
    out << fixed << precision(2);
    out << writer.headerLiteral << "Version: " << writer.version << " --- " << 2015 << "   KWB\n";
}

ReportOutcome publishReport(const WriterIdentity& writer, const std::string& resultPath,
                            std::string_view resultText, std::string_view logExtraLines) {
    switch (writeTextFile(resultPath, resultText, "w")) {
        case WriteResult::written:
            break;
        case WriteResult::failedPartWay:
            // Leave no truncated report that looks complete; the file was
            // emptied when it was opened, so nothing more is lost.
            std::remove(resultPath.c_str());
            return ReportOutcome::resultFileFailed;
        case WriteResult::notOpened:
            return ReportOutcome::resultFileFailed;
    }

    std::string record;
    record.reserve(200);
    record.append("File Created with ").append(writer.name).append(" \n");
    record.append(writer.fileNameLabel).append(resultPath).append("\n");
    record.append(logExtraLines);
    record.append(currentTimeStampLine());
    record.append("\n");
    if (writeTextFile(platformPath(writer.logPath), record, "a") != WriteResult::written)
        return ReportOutcome::logFileFailed;
    return ReportOutcome::written;
}

}  // namespace reportframe
