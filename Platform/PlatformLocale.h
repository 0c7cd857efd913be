// Character classification that the process locale cannot change.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace PLAT {

// Whether the byte is a letter in the "C" locale.
bool IsAlphaByte(uint8_t c);
// Whether the code point is a letter by the wide classification of the "C.UTF-8" locale (the
// "C" locale's when that one is missing); os.setlocale never changes the answer.
bool IsAlphaWide(uint32_t uCodePoint);

// The user's monetary thousands separator (from the environment's locale settings, whatever the
// process locale is), as UTF-8; "" when the locale has none or it cannot be converted.
std::string GetMonetaryThousandsSeparator();
// atof in the "C" locale: leading white space skipped, trailing characters ignored, 0 when
// nothing converts.
double ParseDoubleC(const char* szText);
// snprintf of one double in the "C" locale; the format's only conversion must take a double.
int FormatDoubleC(char* szOut, size_t uSize, const char* szFormat, double d);

}  // namespace PLAT
