// Character classification that the process locale cannot change.
#pragma once
#include <cstdint>

namespace PLAT {

// Whether the byte is a letter in the "C" locale.
bool IsAlphaByte(uint8_t c);
// Whether the code point is a letter by the wide classification of the "C.UTF-8" locale (the
// "C" locale's when that one is missing); os.setlocale never changes the answer.
bool IsAlphaWide(uint32_t uCodePoint);

}  // namespace PLAT
