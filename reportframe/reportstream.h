// The text of a report file, written the way a C++ output stream would but
// with the number formats of numberformat.h.
//
// The format state carries over from one write to the next: the notation
// (general, fixed or scientific) and the precision stay as last set; a field
// width applies to the next number only (right-aligned, padded with spaces on
// the left) and falls back to 0 after it.  A fresh stream is general-6, the
// default of a C++ stream.
//
//     ReportStream out;
//     out << fixed << precision(1) << "  Time = " << 10.0 << "\n";   // "  Time = 10.0"
//     out << scientific << precision(5) << width(15) << 1234.5 << ",";
//
// The text is kept in memory; the report frame writes it to its file at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reportframe {

enum class Notation { general, fixed, scientific };

inline constexpr Notation general = Notation::general;
inline constexpr Notation fixed = Notation::fixed;
inline constexpr Notation scientific = Notation::scientific;

struct Precision {
    int digits;
};
struct Width {
    int characters;
};
constexpr Precision precision(int digits) { return {digits}; }
constexpr Width width(int characters) { return {characters}; }

class ReportStream {
public:
    ReportStream() = default;
    explicit ReportStream(std::size_t expectedSize) { text_.reserve(expectedSize); }

    ReportStream& operator<<(std::string_view text) {
        text_.append(text);
        return *this;
    }
    ReportStream& operator<<(const char* text) { return *this << std::string_view(text); }
    // In the notation and precision in force, padded to the pending width.
    ReportStream& operator<<(double value);
    // Decimal digits whatever the notation, padded to the pending width.
    ReportStream& operator<<(int value);

    ReportStream& operator<<(Notation notation) {
        notation_ = notation;
        return *this;
    }
    ReportStream& operator<<(Precision p) {
        precision_ = p.digits;
        return *this;
    }
    ReportStream& operator<<(Width w) {
        width_ = w.characters;
        return *this;
    }

    const std::string& text() const { return text_; }

private:
    void appendPadded(std::string_view number);

    std::string text_;
    Notation notation_ = Notation::general;
    int precision_ = 6;
    int width_ = 0;
};

// One per-cell array of 10,000 values as 100 lines of 100 cells: each cell in
// scientific-5, right-aligned in 15 characters and followed by ",", the line
// ended by "\n" right after its hundredth comma.  Leaves the stream in
// scientific-5.
void writeGridBlock(ReportStream& out, const double* cells);

inline constexpr int gridLines = 100;
inline constexpr int gridCellsPerLine = 100;
// Characters of one grid line, its "\n" included.
inline constexpr std::size_t gridLineLength = 15 * gridCellsPerLine + gridCellsPerLine + 1;

}  // namespace reportframe
