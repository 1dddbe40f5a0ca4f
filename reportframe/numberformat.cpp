#include "reportframe/numberformat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

// std::to_chars with a precision rounds the exact binary value correctly but
// sends halves to even.  A half can only occur where the exact decimal
// expansion of the double ends in a 5 right after the last printed digit, and
// that is decided exactly from the binary exponent: a double odd * 2^e with
// e < 0 has exactly -e digits after the point and its last digit is a 5; with
// e >= 0 it is a whole number.  Where a half is possible the digits are taken
// exactly (one more than wanted) and rounded away from zero here.

namespace reportframe {
namespace {

// The e of |value| = odd * 2^e (value finite, nonzero).
int lowestBitExponent(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;  // subnormal
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    return exponent + std::countr_zero(mantissa);
}

// Whether |value| = odd * 2^e is a whole multiple of 10^position.
bool isMultipleOfPowerOfTen(double magnitude, int e, int position) {
    if (e < 0) return position <= e;  // last nonzero digit stands at 10^e
    if (position <= 0) return true;   // a whole number
    // 10^position divides odd * 2^e only if 5^position divides odd < 2^53,
    // impossible beyond 5^22; up to 10^22 the powers are exact doubles.
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (position > 22) return false;
    return std::fmod(magnitude, powersOfTen[position]) == 0.0;  // fmod is exact
}

// Adds one unit in the last digit of [first, last), skipping a point.
// Returns true when the carry runs out of the front (all digits were 9).
bool incrementDigits(char* first, char* last) {
    for (char* p = last; p != first;) {
        --p;
        if (*p == '.') continue;
        if (*p == '9') {
            *p = '0';
            continue;
        }
        ++*p;
        return false;
    }
    return true;
}

FormattedNumber fromText(std::string_view text) {
    FormattedNumber result;
    std::memcpy(result.text, text.data(), text.size());
    result.length = static_cast<int>(text.size());
    return result;
}

FormattedNumber nonFinite(double value) {
    if (std::isnan(value)) return fromText("nan");
    return fromText(value < 0 ? "-inf" : "inf");
}

// A magnitude rounded to `count` significant digits, halves away from zero:
// the digits without a point and the decimal exponent after rounding
// (9.999995 to 6 digits is 100000 with exponent 1).
struct SignificantDigits {
    char digits[maxPrecision + 2];
    int count;
    int exponent;
};

// Digits and exponent of to_chars' scientific text "d[.ddd]e[+-]dd[d]".
void parseScientific(const char* first, const char* last, SignificantDigits& out) {
    int count = 0;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p)
        if (*p != '.') out.digits[count++] = *p;
    out.count = count;
    ++p;  // 'e'
    const bool negative = *p == '-';
    ++p;
    int exponent = 0;
    std::from_chars(p, last, exponent);
    out.exponent = negative ? -exponent : exponent;
}

SignificantDigits roundSignificant(double magnitude, int decimals) {
    SignificantDigits result;
    char text[96];
    auto written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, decimals);
    parseScientific(text, written.ptr, result);
    if (magnitude == 0.0) return result;

    // A half needs the exact value to end one digit after the last printed
    // one, so its lowest bit can stand no lower than that digit's place
    // (the exponent may be one less than printed when rounding carried).
    const int e = lowestBitExponent(magnitude);
    if (e < result.exponent - decimals - 2) return result;

    SignificantDigits longer;
    written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, decimals + 1);
    parseScientific(text, written.ptr, longer);
    if (!isMultipleOfPowerOfTen(magnitude, e, longer.exponent - decimals - 1)) return result;  // no half

    // `longer` holds the exact value: round its last digit away from zero.
    result.exponent = longer.exponent;
    std::memcpy(result.digits, longer.digits, static_cast<std::size_t>(result.count));
    if (longer.digits[result.count] >= '5' && incrementDigits(result.digits, result.digits + result.count)) {
        result.digits[0] = '1';  // 9.99999|5 -> 1.00000, one decade up
        ++result.exponent;
    }
    return result;
}

// Appends "e", the exponent's sign and three digits (every double has |X| <= 324).
char* writeExponent(char* p, int exponent) {
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    *p++ = static_cast<char>('0' + magnitude / 100);
    *p++ = static_cast<char>('0' + magnitude / 10 % 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    return p;
}

// Removes trailing zeros after a point, and then the point itself.
char* dropTrailingZeros(char* first, char* last) {
    if (std::find(first, last, '.') == last) return last;
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
    return last;
}

}  // namespace

FormattedNumber formatInteger(long long value) {
    FormattedNumber result;
    const auto written = std::to_chars(result.text, result.text + sizeof result.text, value);
    result.length = static_cast<int>(written.ptr - result.text);
    return result;
}

FormattedNumber formatFixed(double value, int digits) {
    if (!std::isfinite(value)) return nonFinite(value);
    digits = std::clamp(digits, 0, maxPrecision);
    FormattedNumber result;
    char* const end = result.text + sizeof result.text;
    const double magnitude = std::fabs(value);

    // A half of the last digit's unit is exactly an odd multiple of 2^-(digits+1).
    if (magnitude == 0.0 || lowestBitExponent(magnitude) != -(digits + 1)) {
        const auto written = std::to_chars(result.text, end, value, std::chars_format::fixed, digits);
        result.length = static_cast<int>(written.ptr - result.text);
        return result;
    }

    // Exact digits, one more than wanted, behind a spare place for a carry.
    char* const start = result.text + 1;
    const auto written = std::to_chars(start, end, value, std::chars_format::fixed, digits + 1);
    char* last = written.ptr - 1;  // drop the final 5 ...
    if (digits == 0) --last;       // ... and the point before it
    char* const firstDigit = start + (value < 0 ? 1 : 0);
    char* first = start;
    if (incrementDigits(firstDigit, last)) {  // 99.5 -> 100: a new leading 1
        first = result.text;
        if (value < 0) {
            first[0] = '-';
            first[1] = '1';  // over the old sign; zeros follow
        } else {
            first[0] = '1';
        }
    }
    result.length = static_cast<int>(last - first);
    std::memmove(result.text, first, static_cast<std::size_t>(result.length));
    return result;
}

FormattedNumber formatScientific(double value, int digits) {
    if (!std::isfinite(value)) return nonFinite(value);
    digits = std::clamp(digits, 0, maxPrecision);
    const SignificantDigits rounded = roundSignificant(std::fabs(value), digits);
    FormattedNumber result;
    char* p = result.text;
    if (std::signbit(value)) *p++ = '-';
    *p++ = rounded.digits[0];
    if (digits > 0) {
        *p++ = '.';
        std::memcpy(p, rounded.digits + 1, static_cast<std::size_t>(digits));
        p += digits;
    }
    p = writeExponent(p, rounded.exponent);
    result.length = static_cast<int>(p - result.text);
    return result;
}

FormattedNumber formatGeneral(double value, int significantDigits) {
    if (!std::isfinite(value)) return nonFinite(value);
    const int precision = std::clamp(significantDigits, 1, maxPrecision + 1);
    const SignificantDigits rounded = roundSignificant(std::fabs(value), precision - 1);
    const int exponent = rounded.exponent;
    FormattedNumber result;
    char* p = result.text;
    if (std::signbit(value)) *p++ = '-';
    char* const number = p;

    if (exponent >= -4 && exponent < precision) {
        if (exponent >= 0) {
            std::memcpy(p, rounded.digits, static_cast<std::size_t>(exponent + 1));
            p += exponent + 1;
            *p++ = '.';
            std::memcpy(p, rounded.digits + exponent + 1, static_cast<std::size_t>(precision - exponent - 1));
            p += precision - exponent - 1;
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int i = -1; i > exponent; --i) *p++ = '0';
            std::memcpy(p, rounded.digits, static_cast<std::size_t>(precision));
            p += precision;
        }
        p = dropTrailingZeros(number, p);
    } else {
        *p++ = rounded.digits[0];
        *p++ = '.';
        std::memcpy(p, rounded.digits + 1, static_cast<std::size_t>(precision - 1));
        p = dropTrailingZeros(number, p + precision - 1);
        p = writeExponent(p, exponent);
    }
    result.length = static_cast<int>(p - result.text);
    return result;
}

int truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT_MAX;
    if (value <= -2147483649.0) return INT_MIN;
    return static_cast<int>(value);  // in range: cut toward zero
}

}  // namespace reportframe
