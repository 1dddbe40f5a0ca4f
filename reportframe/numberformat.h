// Number formats of the report files, byte for byte the same on every
// platform.
//
//   integer        decimal digits, "-" in front of a negative value
//   fixed-N        N digits after the point (no point when N = 0)
//   scientific-N   d.<N digits>e<sign><three exponent digits>, e.g. 1.23450e+003
//   general-N      at most N significant digits, fixed form when the rounded
//                  exponent X has -4 <= X < N, else exponent form; trailing
//                  zeros and a trailing point dropped (C's %g, with three
//                  exponent digits): 10, 0.0001, 1e-005, 1.23457e+008
//
// Rounding is to nearest on the exact binary value of the double, halves away
// from zero: 0.125 in fixed-2 is 0.13, while 1.005, stored as
// 1.00499999999999989..., is 1.00.  The C library is not used for the text:
// it prints two exponent digits and rounds halves to even.
//
// Sign: a negative value keeps its "-" also where it rounds to zero or is a
// negative zero (-0.0 in fixed-2 is "-0.00"), as a C++ stream writes it.
// Non-finite values are written "inf", "-inf" and "nan" in every format.
#pragma once

#include <string_view>

namespace reportframe {

// Precisions above this are treated as this (no format of the reports comes near).
inline constexpr int maxPrecision = 40;

// Text of one formatted number; long enough for fixed-40 of the largest double.
struct FormattedNumber {
    char text[400];
    int length = 0;
    std::string_view view() const { return {text, static_cast<std::size_t>(length)}; }
};

FormattedNumber formatInteger(long long value);
FormattedNumber formatFixed(double value, int digits);
FormattedNumber formatScientific(double value, int digits);
FormattedNumber formatGeneral(double value, int significantDigits);

// An input double cut toward zero to a 32-bit integer (2.9 -> 2, -0.5 -> 0).
// Defined for every double: values beyond the int range saturate to
// INT_MAX or INT_MIN (infinities included) and NaN gives 0.
int truncateToInt(double value);

}  // namespace reportframe
