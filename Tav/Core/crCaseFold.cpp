// Simple case folding of code points and the folded comparison of UTF-8 names.
#include "Tav/Core/crCaseFold.h"

namespace TAV {

// Folds code points by range rules instead of a table, and builds the name comparisons on that.
// The UTF-8 functions decode with NextCodePoint and fold each result, so Utf8EqualFolded and
// Utf8FoldedKey agree on what is equal. The ASCII functions work byte by byte through FoldAscii
// and leave bytes from 0x80 up unchanged. Texts without a length must end in NUL, which is what
// stops the loops.
uint32_t FoldCodePoint(uint32_t c)
{
    if (c < 0x80)
        return uint32_t(FoldAscii(char(c)));
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // These four fall outside the upper/lower pairing of the block and would be shifted onto
        // an unrelated letter by the parity rules below.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149)
            return c;
        if (c == 0x178)
            return 0xFF;
        if (c == 0x17F)
            return 's';
        // Capitals are odd in these two ranges, so 0x139 folds to 0x13A; in the rest of the block
        // they are even, so 0x100 folds to 0x101.
        bool bOddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (bOddUpper)
            return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    // The final sigma folds to the ordinary small sigma, which the capital 0x3A3 also reaches
    // through the + 32 above.
    if (c == 0x3C2)
        return 0x3C3;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x1E00 && c <= 0x1E95))
        return (c & 1) ? c : c + 1;
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 32;
    return c;
}

// Decodes one code point and advances; a malformed byte decodes as itself (above the code range,
// so it can only equal the same malformed byte).
static uint32_t NextCodePoint(const unsigned char*& p)
{
    uint32_t c = *p++;
    if (c < 0x80)
        return c;
    int nTail = (c >= 0xF0 && c < 0xF8) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : -1;
    if (nTail < 0)
        return 0x110000 + c;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for one tail byte, 0x0F for two
    // and 0x07 for three.
    uint32_t uValue = c & (0x3F >> nTail);
    for (int i = 0; i < nTail; ++i) {
        // NUL is not a tail byte, so a sequence cut short by the end of the text stops here. Just
        // the lead byte has been consumed; the bytes after it are decoded afresh.
        if ((p[i] & 0xC0) != 0x80)
            return 0x110000 + c;
        uValue = (uValue << 6) | (p[i] & 0x3F);
    }
    p += nTail;
    return uValue;
}

bool Utf8EqualFolded(const char* szA, const char* szB)
{
    auto* pA = reinterpret_cast<const unsigned char*>(szA);
    auto* pB = reinterpret_cast<const unsigned char*>(szB);
    while (*pA && *pB)
        if (FoldCodePoint(NextCodePoint(pA)) != FoldCodePoint(NextCodePoint(pB)))
            return false;
    // At least one text has ended here, so this holds only if both have.
    return *pA == *pB;
}

std::u32string Utf8FoldedKey(const char* szText)
{
    std::u32string key;
    for (auto* p = reinterpret_cast<const unsigned char*>(szText); *p;)
        key += char32_t(FoldCodePoint(NextCodePoint(p)));
    return key;
}

bool EqualNoCaseAscii(const char* szA, const char* szB)
{
    for (;; ++szA, ++szB) {
        const char a = FoldAscii(*szA);
        // A shorter text fails here, as its NUL differs from the other's next byte.
        if (a != FoldAscii(*szB))
            return false;
        if (!a)
            return true;
    }
}

bool EqualNoCaseAscii(const char* pA, size_t uA, const char* pB, size_t uB)
{
    if (uA != uB)
        return false;
    for (size_t i = 0; i < uA; ++i)
        if (FoldAscii(pA[i]) != FoldAscii(pB[i]))
            return false;
    return true;
}

bool StartsWithNoCaseAscii(const char* szText, const char* szPrefix)
{
    // A text shorter than the prefix mismatches at its NUL, so it is not read beyond its end; an
    // empty prefix matches every text.
    for (; *szPrefix; ++szText, ++szPrefix)
        if (FoldAscii(*szText) != FoldAscii(*szPrefix))
            return false;
    return true;
}

int CompareNoCaseAscii(const char* szA, const char* szB)
{
    for (;; ++szA, ++szB) {
        const int a = uint8_t(FoldAscii(*szA)), b = uint8_t(FoldAscii(*szB));
        if (a != b || !a)
            return a - b;
    }
}

}  // namespace TAV
