// Small text helpers: the engine's string hash and the signed-byte text order.
#pragma once
#include <cstdint>

namespace TAV {

// xxHash32 of the text's bytes with seed 0x12345678; 0 for null.
uint32_t HashString(const char* szText);
// Orders NUL-terminated texts comparing bytes as signed 8-bit values.
bool StrLess(const char* a, const char* b);
struct StrLessPred {
    bool operator()(const char* a, const char* b) const { return StrLess(a, b); }
};

}  // namespace TAV
