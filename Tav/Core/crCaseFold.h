// Case-insensitive comparison of UTF-8 names by simple case folding, as file names on Windows-authored data need.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace TAV {

// The simple case fold of one code point for ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
// Latin Extended Additional and full-width Latin; other code points fold to themselves.
uint32_t FoldCodePoint(uint32_t uCode);

// True when the two NUL-terminated UTF-8 texts are equal after folding every code point.
// Malformed bytes compare as themselves.
bool Utf8EqualFolded(const char* szA, const char* szB);
// The folded code points of the text (a malformed byte as a value of its own): two texts have
// equal keys exactly when Utf8EqualFolded holds for them.
std::u32string Utf8FoldedKey(const char* szText);

// 'A'..'Z' as 'a'..'z', every other byte as it is: the fold of the ASCII comparisons below, the
// same whatever locale a script sets.
constexpr char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// True when the texts are equal with ASCII letters compared regardless of case (mount, section,
// key and resource names).
bool EqualNoCaseAscii(const char* szA, const char* szB);
// The same for two counted texts (not NUL-terminated).
bool EqualNoCaseAscii(const char* pA, size_t uA, const char* pB, size_t uB);
// True when szText begins with szPrefix, ASCII letters compared regardless of case.
bool StartsWithNoCaseAscii(const char* szText, const char* szPrefix);
// Negative, zero or positive as szA sorts before, with or after szB, byte by byte as unsigned
// values after FoldAscii (a text sorts before its longer continuations).
int CompareNoCaseAscii(const char* szA, const char* szB);

}  // namespace TAV
