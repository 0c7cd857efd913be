// UTF-8 and UCS-2 text conversion, code-point stepping, and the small string and colour helpers.
#include "Tav/Core/crUtf8.h"

#include "Platform/PlatformLocale.h"
#include "Tav/Core/crCaseFold.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace TAV {

// Converts text between 16-bit units and UTF-8 in caller-supplied buffers and builds the other
// text helpers around that. Both converters use their return value as status: null means success,
// and this message means the output ran out of room. WideToUtf8 wraps one converter in a buffer of
// its own, and UnescapeUnicode gathers 16-bit units first and then goes through WideToUtf8.
// Length, stepping and searching rest on the same lead-byte test. The functions keep no state
// between calls, and the colour helpers work on packed integers apart from the text code.
const char* const g_szUtf8Overflow = "UTF8 buffer overflow";

const char* Ucs2ToUtf8(const char16_t* pSrc, uint32_t uCount, char* pOut, char* pOutEnd)
{
    // The 64-bit counter lets the inclusive bound work even for the largest uCount, where a 32-bit
    // counter would wrap and never end the loop.
    for (uint64_t i = 0; i <= uint64_t(uCount); ++i) {
        uint32_t u = pSrc[i];
        uint8_t bytes[3];
        int n;
        if (u < 0x80) {
            bytes[0] = uint8_t(u);
            n = 1;
        } else if (u < 0x800) {
            bytes[0] = uint8_t(0xC0 | (u >> 6));
            bytes[1] = uint8_t(0x80 | (u & 0x3F));
            n = 2;
        } else {
            bytes[0] = uint8_t(0xE0 | (u >> 12));
            bytes[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = uint8_t(0x80 | (u & 0x3F));
            n = 3;
        }
        // Room is checked for the whole sequence before any of it is copied, so an overflow never
        // leaves half a character in the output.
        if (pOutEnd - pOut < n)
            return g_szUtf8Overflow;
        memcpy(pOut, bytes, n);
        pOut += n;
        if (u == 0)
            break;
    }
    return nullptr;
}

const char* Utf8ToUcs2(const char* pSrc, char16_t* pOut, char16_t* pOutEnd, int nCount)
{
    if (nCount < 0)
        nCount = int(Utf8Length(pSrc)) + 1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pSrc);
    for (int i = 0; i < nCount; ++i) {
        if (pOut >= pOutEnd)
            return g_szUtf8Overflow;
        uint32_t c = *p++;
        uint32_t uValue = c;
        if (c >= 0xC0) {
            int nLen = 0;
            // The leading one bits of the first byte give the sequence length, and the mask below
            // keeps its payload. For E2 82 AC the length is 3 and the payload 2; the two tail
            // bytes then make 0x82 and 0x20AC.
            while (nLen < 8 && (c & (0x80u >> nLen)))
                ++nLen;
            uValue = c & (0x7Fu >> nLen);
            // A sequence cut short (by the terminator or a new lead byte) ends where it is cut,
            // so decoding never reads past the terminator.
            for (int k = 1; k < nLen && (*p & 0xC0) == 0x80; ++k)
                uValue = (uValue << 6) | (*p++ & 0x3F);
        } else if (c >= 0x80) {
            uValue = c & 0x3F;
        }
        *pOut++ = char16_t(uValue);
        if (c == 0)
            break;
    }
    return nullptr;
}

std::string WideToUtf8(const char16_t* pWide, const char** ppErr)
{
    size_t uLen = 0;
    while (pWide[uLen])
        ++uLen;
    // A unit gives at most three bytes, so four per unit plus one for the terminator is enough.
    std::unique_ptr<char[]> buffer(new char[uLen * 4 + 1]);
    const char* szErr = Ucs2ToUtf8(pWide, uint32_t(uLen), buffer.get(), buffer.get() + uLen * 4 + 1);
    if (ppErr)
        *ppErr = szErr;
    if (szErr)
        return std::string();
    // The conversion covered uLen + 1 units, so the buffer already ends in a zero byte and can be
    // read as a C string.
    return std::string(buffer.get());
}

uint32_t Utf8Length(const char* szText)
{
    uint32_t n = 0;
    for (; *szText; ++szText)
        n += Utf8IsLead(*szText);
    return n;
}

const char* Utf8Advance(const char* pPos, int n)
{
    while (n > 0 && *pPos) {
        // The first byte is stepped over without a test, so a start inside a sequence moves to the
        // next lead byte and counts as one step.
        ++pPos;
        while (*pPos && !Utf8IsLead(*pPos))
            ++pPos;
        --n;
    }
    return pPos;
}

const char* Utf8Back(const char* pPos, const char* pStart, int n)
{
    while (n > 0 && pPos > pStart) {
        --pPos;
        // Tail bytes are skipped until a lead byte is reached; the pStart test comes first so that
        // nothing before it is read.
        while (pPos > pStart && !Utf8IsLead(*pPos))
            --pPos;
        --n;
    }
    return pPos;
}

const char* Utf8FindLast(const char* szText, const char* szPattern)
{
    if (!*szText || !*szPattern || Utf8Length(szPattern) > Utf8Length(szText))
        return nullptr;
    size_t uPattern = strlen(szPattern);
    const char* pEnd = szText + strlen(szText);
    // The code-point test above does not cover this: a pattern of one three-byte character has
    // fewer code points than "ab" but more bytes, and the start pointer below would fall before
    // the text.
    if (size_t(pEnd - szText) < uPattern)
        return nullptr;
    for (const char* p = pEnd - uPattern;; --p) {
        // The scan runs backwards from the last place the pattern can fit, so the first hit is the
        // last occurrence. The lead-byte test rejects matches that begin inside a character.
        if (Utf8IsLead(*p) && memcmp(p, szPattern, uPattern) == 0)
            return p;
        if (p == szText)
            return nullptr;
    }
}

bool Utf8IsSeparator(const char* pPos, int nLength)
{
    if (nLength < 0) {
        nLength = 1;
        while (pPos[nLength] && !Utf8IsLead(pPos[nLength]))
            ++nLength;
    }
    if (nLength == 1)
        return !PLAT::IsAlphaByte(uint8_t(*pPos));
    char16_t units[16];
    if (Utf8ToUcs2(pPos, units, units + 16, 1))
        return false;
    return !PLAT::IsAlphaWide(units[0]);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void UnescapeUnicode(std::string& out, const char* szText, int nLength, char16_t* pBuffer)
{
    if (nLength < 0)
        nLength = int(strlen(szText));
    std::unique_ptr<char16_t[]> owned;
    if (!pBuffer) {
        owned.reset(new char16_t[nLength + 1]);
        pBuffer = owned.get();
    }
    // Each unit written uses up at least one input byte, so at most nLength units are stored and
    // the cleared extra one remains as the terminator that WideToUtf8 needs.
    memset(pBuffer, 0, (size_t(nLength) + 1) * sizeof(char16_t));
    char16_t* pUnit = pBuffer;
    for (int i = 0; i < nLength;) {
        // An escape takes six bytes, so one cut off by the end of the text is copied as ordinary
        // characters.
        if (i < nLength - 5 && szText[i] == '\\' && szText[i + 1] == 'u') {
            int nValue = 0;
            bool bHex = true;
            for (int k = 2; k < 6 && bHex; ++k) {
                int d = HexDigitValue(szText[i + k]);
                bHex = d >= 0;
                nValue = nValue * 16 + d;
            }
            // A bad digit leaves i where it was, so the backslash is copied as plain text and
            // scanning goes on with the next byte.
            if (bHex) {
                *pUnit++ = char16_t(nValue);
                i += 6;
                continue;
            }
        }
        *pUnit++ = char16_t(int16_t(int8_t(szText[i])));
        ++i;
    }
    out = WideToUtf8(pBuffer);
}

void SplitString(const char* szText, const char* szDelimiters, std::vector<std::string>& pieces)
{
    while (*szText) {
        size_t uSkip = strspn(szText, szDelimiters);
        szText += uSkip;
        // After trailing delimiters the run is empty, which is why nothing is added for them.
        size_t uRun = strcspn(szText, szDelimiters);
        if (uRun)
            pieces.emplace_back(szText, uRun);
        szText += uRun;
    }
}

// A path that ends in a slash gives an empty string, not null: "dir/" returns a pointer to its
// terminator.
const char* GetFileName(const char* szPath)
{
    if (!szPath || !*szPath)
        return nullptr;
    const char* pName = szPath;
    for (const char* p = szPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            pName = p + 1;
    return pName;
}

const char* GetFileExt(const char* szPath)
{
    if (!szPath)
        return nullptr;
    const char* pDot = strrchr(szPath, '.');
    return pDot ? pDot + 1 : nullptr;
}

// Greedy matching that remembers only the latest star. For "abcbd" against "a*bd" the star first
// tries "bcbd", fails at c, retries from "cbd" and then from "bd", which matches to the end.
bool WildcardMatch(const char* szText, const char* szPattern)
{
    const char* t = szText;
    const char* p = szPattern;
    const char* pResumePattern = nullptr;
    const char* pResumeText = nullptr;
    for (;;) {
        // Once the text is used up only stars may remain, even after a finished star run.
        if (!*t)
            break;
        if (*p == '*') {
            int nSingles = 0;
            while (*p == '*' || *p == '?')
                nSingles += *p++ == '?';
            if (!*p)
                return true;
            for (; nSingles > 0; --nSingles) {
                if (!*t)
                    return false;
                ++t;
            }
            pResumePattern = p;
            pResumeText = t;
            continue;
        }
        if (*p && (*p == '?' || FoldAscii(*p) == FoldAscii(*t))) {
            ++p;
            ++t;
            continue;
        }
        if (!pResumePattern)
            return false;
        // On a mismatch the latest star takes one more byte and the pattern restarts just behind
        // it. Earlier stars need no retry, since a later one can absorb whatever they would have.
        p = pResumePattern;
        t = ++pResumeText;
    }
    while (*p == '*')
        ++p;
    return !*p;
}

std::string StrFormat(const char* szFormat, ...)
{
    char buffer[16384];
    va_list args;
    va_start(args, szFormat);
    int n = vsnprintf(buffer, sizeof(buffer), szFormat, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // vsnprintf terminates the buffer even when it cuts the output, so n is needed only to detect
    // an error.
    return std::string(buffer);
}

std::string ToUpper(const char* szText)
{
    std::string s(szText);
    // The cast to an unsigned byte matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s)
        c = char(toupper(uint8_t(c)));
    return s;
}

std::string ToLower(const char* szText)
{
    std::string s(szText);
    for (char& c : s)
        c = char(tolower(uint8_t(c)));
    return s;
}

// Full scale is 1020 = 4 * 255, so dividing by 4 or by 4080 brings results to 0..255. With value
// 1020, saturation 1020 and hue 85, the sector is 0, f is 510, p is 0 and t is 127, giving
// 0xFF7F00.
uint32_t HsvToRgb(uint32_t uHsv)
{
    int nValue = int(uHsv & 0x3FF);
    int nSat = int((uHsv >> 10) & 0x3FF);
    int nHue = int((uHsv >> 20) % 1020);
    int w = nValue / 4;
    int r, g, b;
    if (nSat == 0) {
        r = g = b = w;
    } else {
        int nSector = nHue / 170;
        int f = nSat * (nHue % 170) / 170;
        int p = (1020 - nSat) * nValue / 4080;
        int q = (1020 - f) * nValue / 4080;
        int t = (1020 - nSat + f) * nValue / 4080;
        HueSectorToRgb(nSector, w, p, q, t, r, g, b);
    }
    return (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}

void HueSectorToRgb(int nSector, int v, int p, int q, int t, int& r, int& g, int& b)
{
    switch (nSector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

uint32_t BlendColor(int nDuration, int nT, uint32_t uFrom, uint32_t uTo)
{
    if (nDuration == 0)
        return uTo;
    uint32_t uResult = 0;
    for (int nShift = 0; nShift < 32; nShift += 8) {
        int64_t from = (uFrom >> nShift) & 0xFF;
        int64_t to = (uTo >> nShift) & 0xFF;
        // The 64-bit product cannot overflow for any int time. Halfway through a duration of 100,
        // 0 to 255 gives 127 but 255 to 0 gives 128, because the quotient is truncated toward
        // zero.
        int64_t v = from + int64_t(nT) * (to - from) / nDuration;
        uResult |= uint32_t(v & 0xFF) << nShift;
    }
    return uResult;
}

} // namespace TAV
