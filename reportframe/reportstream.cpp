/*
 * Turns numbers into report text: numberformat.h formats each one by the notation and precision in
 * force, then appendPadded adds it to the text, applying and clearing the pending width. Plain
 * text bypasses that step, so a width set before text waits for the next number.
 */
#include "reportframe/reportstream.h"

#include "reportframe/numberformat.h"

namespace reportframe {

ReportStream& ReportStream::operator<<(double value) {
    switch (notation_) {
        case Notation::fixed:
            appendPadded(formatFixed(value, precision_).view());
            break;
        case Notation::scientific:
            appendPadded(formatScientific(value, precision_).view());
            break;
        case Notation::general:
            appendPadded(formatGeneral(value, precision_).view());
            break;
    }
    return *this;
}

ReportStream& ReportStream::operator<<(int value) {
    appendPadded(formatInteger(value).view());
    return *this;
}

void ReportStream::appendPadded(std::string_view number) {
    // The size test keeps the unsigned subtraction from wrapping: 16 characters in width 15 go out
    // whole, unpadded.
    if (width_ > 0 && number.size() < static_cast<std::size_t>(width_))
        text_.append(static_cast<std::size_t>(width_) - number.size(), ' ');
    text_.append(number);
    width_ = 0;
}

void writeGridBlock(ReportStream& out, const double* cells) {
    out << scientific << precision(5);
    for (int line = 0; line < gridLines; ++line) {
        const double* row = cells + line * gridCellsPerLine;
        // The width is set again per cell because appendPadded clears it.
        for (int cell = 0; cell < gridCellsPerLine; ++cell) out << width(15) << row[cell] << ",";
        out << "\n";
    }
}

}  // namespace reportframe
