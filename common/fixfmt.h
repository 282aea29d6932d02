// Fixed-field number formats: a double with d decimals in w columns, a
// double in scientific form with one digit before the point, an integer in
// w columns. A text that does not fit its field becomes w asterisks. These
// are the formats of the report's fixed columns, where writereal's choice
// of notation would move what readers look for.
#pragma once

#include <cstdint>
#include <string>

namespace kez {

// v rounded to d decimals (ties away from zero), with a decimal point even
// when d = 0, right-aligned in w columns. A text one column too long that
// begins with "0." or "-0." loses that zero; a minus sign goes when every
// printed digit is zero. NaN and the infinities are the words "NaN",
// "Infinity" and "-Infinity".
std::string fixtext(double v, int w, int d);

// fixtext(v, w, d), the field widened as far as a finite v needs when its
// text does not fit in w columns.
std::string fixtextfit(double v, int w, int d);

// fixtextfit(v, w, d) for a field that follows other text: a text that
// grows past its w columns is preceded by one blank, so that it never runs
// into that text.
std::string fixtextapart(double v, int w, int d);

// v in scientific form with one digit before the point and d decimals,
// right-aligned in w columns: "-1.23456789E+08"; an exponent of three digits
// is written "+308" without the letter.
std::string scitext(double v, int w, int d);

// The integer right-aligned in w columns.
std::string inttext(std::int64_t v, int w);

// inttext(v, w), the field widened as far as v needs.
std::string inttextfit(std::int64_t v, int w);

// The value as fixtext(v, 16, 6) when it is above -100000000, else as
// scitext(v, 16, 8): the log-likelihood of the step search.
std::string lnltext(double v);

}  // namespace kez
