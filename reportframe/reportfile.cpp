#include "reportframe/reportfile.h"

#include <algorithm>
#include <cstdio>

#include "reportframe/timestamp.h"

namespace reportframe {
namespace {

// Opens `path` in text mode with `mode`, writes `text` and closes the file;
// true only when every step succeeded.
bool writeTextFile(const std::string& path, std::string_view text, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;  // flushes what is still buffered
    return written && closed;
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
    if (!writeTextFile(resultPath, resultText, "w")) {
        std::remove(resultPath.c_str());  // whatever part of it reached the disk
        return ReportOutcome::resultFileFailed;
    }

    std::string record;
    record.reserve(200);
    record.append("File Created with ").append(writer.name).append(" \n");
    record.append(writer.fileNameLabel).append(resultPath).append("\n");
    record.append(logExtraLines);
    record.append(currentTimeStampLine());
    record.append("\n");
    if (!writeTextFile(platformPath(writer.logPath), record, "a")) return ReportOutcome::logFileFailed;
    return ReportOutcome::written;
}

}  // namespace reportframe
