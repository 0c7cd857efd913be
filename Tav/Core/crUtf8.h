// UTF-8 and UCS-2 text conversion, code-point stepping, and the small string and colour helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TAV {

// The one error text of this unit.
extern const char* const g_szUtf8Overflow;  // "UTF8 buffer overflow"

// Converts uCount + 1 units of pSrc (so the terminator too when uCount is the string length) into
// [pOut, pOutEnd). A unit below 0x80 gives one byte, below 0x800 two, others three; surrogates are
// not combined. Fails with g_szUtf8Overflow when a unit's bytes do not fit; bytes already written
// stay. Stops after a terminating unit even when uCount reaches further.
const char* Ucs2ToUtf8(const char16_t* pSrc, uint32_t uCount, char* pOut, char* pOutEnd);

// Decodes UTF-8 into UCS-2 units in [pOut, pOutEnd). nCount -1 means the number of code points
// plus one (the terminator included). Values are truncated to 16 bits; a lone tail byte gives its
// low 6 bits. Fails with g_szUtf8Overflow when the output end is reached before a unit.
const char* Utf8ToUcs2(const char* pSrc, char16_t* pOut, char16_t* pOutEnd, int nCount = -1);

// The UTF-8 form of a NUL-terminated UCS-2 string; *ppErr (optional) receives the conversion error.
std::string WideToUtf8(const char16_t* pWide, const char** ppErr = nullptr);

// Whether a byte starts a code point (every byte but 0x80..0xBF).
inline bool Utf8IsLead(char c)
{
    return int8_t(c) >= -64;
}

// Number of code points (counted by their lead bytes).
uint32_t Utf8Length(const char* szText);
// Moves forward n code points, stopping at the terminator.
const char* Utf8Advance(const char* pPos, int n);
// Moves back n code points, never before pStart.
const char* Utf8Back(const char* pPos, const char* pStart, int n);
// The last code-point boundary at which szPattern occurs; null when either text is empty or the
// pattern has more code points than the text.
const char* Utf8FindLast(const char* szText, const char* szPattern);
// Whether the code point at pPos (nLength bytes, -1: its own length) is not a letter.
bool Utf8IsSeparator(const char* pPos, int nLength = -1);
// Decodes backslash-u escapes (\uXXXX) of szText (nLength bytes, -1: up to the terminator) into
// UTF-8. pBuffer, when given, holds at least nLength + 1 units of scratch space.
void UnescapeUnicode(std::string& out, const char* szText, int nLength = -1,
                     char16_t* pBuffer = nullptr);
// Value of a hexadecimal digit, -1 for any other byte.
int HexDigitValue(char c);

// Appends every maximal run of bytes not in szDelimiters; empty pieces never appear.
void SplitString(const char* szText, const char* szDelimiters, std::vector<std::string>& pieces);
// The text after the last slash or backslash (the whole path without either); null for "".
const char* GetFileName(const char* szPath);
// The text after the last "." anywhere in the path; null without a "." or for a null path.
const char* GetFileExt(const char* szPath);
// Whether the whole text matches the whole pattern ("*" any run, "?" one byte; ASCII letters
// compare without regard to case).
bool WildcardMatch(const char* szText, const char* szPattern);
// printf-style formatting; output beyond 16383 characters is cut.
std::string StrFormat(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string ToUpper(const char* szText);
std::string ToLower(const char* szText);

// Colours are packed: alpha in bits 24-31, then red, green, blue.
// HSV packed as value in bits 0-9, saturation in bits 10-19 (1020 = 1), hue from bit 20
// (modulo 1020, six sectors of 170); the result has alpha 0.
uint32_t HsvToRgb(uint32_t uHsv);
// Red, green and blue in hue sector nSector (0 to 5 round the colour wheel; any other counts as 5)
// from the value v and the sector's ramps: p the lowest, q falling and t rising across it.
void HueSectorToRgb(int nSector, int v, int p, int q, int t, int& r, int& g, int& b);
// Each channel from + t * (to - from) / duration (product first, truncated toward zero, kept to
// its low 8 bits, so a t outside 0..duration wraps); duration 0 gives to.
uint32_t BlendColor(int nDuration, int nT, uint32_t uFrom, uint32_t uTo);

} // namespace TAV
