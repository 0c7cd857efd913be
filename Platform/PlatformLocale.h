// Character classification that the process locale cannot change.
#pragma once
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

}  // namespace PLAT
