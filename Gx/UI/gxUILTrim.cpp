// Trimming a tagged interface text to a width with an ellipsis: runs of letters and of other characters measured in turn, tags kept or dropped.
#include "Gx/UI/gxUILTrim.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILText.h"
#include "Gx/UI/gxUILayer.h"
#include "Tav/Core/crUtf8.h"

namespace GX {
namespace {

// Shortens a tagged text to a pixel width and ends it with an ellipsis where it was cut.
// UILTrimText first measures the text as it stands, then walks it in turns: a run of other
// characters, a run of letters, then the tags that follow. TakeRun moves the read position p and
// PlaceRun adds the run to sRetained and nAccumulated or finishes the result. Scale and shadow
// tags change how the later pieces are measured. UILTrimTextByName only looks the font up first.
const char g_szInvalidArgument[] = "invalid stoi argument";
const char g_szOutOfRange[] = "stoi argument out of range";

// Decimal: optional leading spaces and sign, then digits up to the first other character.
const char* ParseTagInt(const std::string& s, int32_t& nOut)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    bool bNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        bNegative = s[i++] == '-';
    // At least one digit is needed. On this and the other failures nOut keeps the caller's value.
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return g_szInvalidArgument;
    int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        // Testing after each digit keeps n far from 64-bit overflow. One more than INT_MAX passes
        // here so that "-2147483648" converts; without the sign it fails the range test below.
        if (n > int64_t(INT_MAX) + 1)
            return g_szOutOfRange;
    }
    n = bNegative ? -n : n;
    if (n > INT_MAX || n < INT_MIN)
        return g_szOutOfRange;
    nOut = int32_t(n);
    return nullptr;
}

// The width of an image already in the image cache; 0 when it is not there.
int64_t CachedImageWidth(const std::string& sName)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    for (const UILImageEntry& e : UILImageEntries())
        if (e.name == sName)
            return e.width;
    return 0;
}

void DropLastChar(std::string& s)
{
    // Continuation bytes go first, then the lead byte, so no partial sequence stays: 61 C3 A9
    // becomes 61. An empty string stays empty.
    while (!s.empty() && !TAV::Utf8IsLead(s.back()))
        s.pop_back();
    if (!s.empty())
        s.pop_back();
}

}  // namespace

const char* Utf8NextChar(const char* p)
{
    if (!*p)
        return p;
    const char* q = p + 1;
    // Stops at the terminator, so a sequence cut short by the end of the text is not read past.
    // The first byte is skipped unseen, so the callers' loops move on even from a stray byte.
    while (*q && !TAV::Utf8IsLead(*q) && q - p < 16)
        ++q;
    return q;
}

const char* UILTrimText(const char* szText, int32_t nFont, int32_t nMaxWidth, int32_t nShadowExtra,
                        const char* szEllipsis, std::string& out)
{
    // out is emptied before szText is read, so szText must not point into out.
    out.clear();
    szText = szText ? szText : "";
    szEllipsis = szEllipsis ? szEllipsis : "...";
    {
        std::lock_guard<std::recursive_mutex> lock(UILLock());
        if (!GetFontFaceById(nFont)) {
            // The fixed dots are used here, not the caller's ellipsis.
            out = "...";
            return nullptr;
        }
    }
    auto Measure = [nFont](const std::string& s) -> int64_t { return UILMeasureText(nFont, s.c_str()).x; };
    const int64_t nEllipsis = UILMeasureText(nFont, szEllipsis).x;
    // The comparison is unsigned, so a negative width such as -1 becomes 4294967295 and the text
    // comes back whole. Tags count as plain characters here, and a text that fits keeps all of
    // them, font and newline included.
    if (uint32_t(UILMeasureText(nFont, szText).x) <= uint32_t(nMaxWidth)) {
        out = szText;
        return nullptr;
    }
    const int64_t nMax = nMaxWidth;
    std::string sRetained;
    // nAccumulated is in pixels with the scale applied; both scales are percentages.
    int64_t nAccumulated = 0, nScale = 100, nImageScale = 100;
    int32_t nShadowMode = 0;
    const char* p = szText;

    // The run of letters (bLetters) or of other characters at p, stopping at "<".
    auto TakeRun = [&p](bool bLetters) {
        const char* pStart = p;
        while (*p && *p != '<') {
            const char* pNext = Utf8NextChar(p);
            if (TAV::Utf8IsSeparator(p, int(pNext - p)) == bLetters)
                break;
            p = pNext;
        }
        return std::string(pStart, p);
    };
    // True when the result is made.
    auto PlaceRun = [&](std::string sRun, bool bLetters) {
        if (sRun.empty())
            return false;
        int64_t nWidth = Measure(sRun);
        // The last letters of the text need no room for an ellipsis. With 60 of 100 pixels used, a
        // final 40 pixel run fits; with more text after it, a 12 pixel ellipsis would make 112 and
        // the run would be cut.
        if (bLetters && !*p && nAccumulated + nWidth * nScale / 100 <= nMax) {
            out = sRetained + sRun;
            return true;
        }
        const int64_t nExtra = nShadowMode != 0 && sRun.back() != ' ' ? nShadowExtra : 0;
        bool bCut = false;
        // Room for the ellipsis is kept for each run, as a later one may need cutting. The rest is
        // measured again after each dropped character, and the run may shrink to nothing.
        while (!sRun.empty() && nAccumulated + (nWidth + nEllipsis) * nScale / 100 + nExtra > nMax) {
            DropLastChar(sRun);
            nWidth = Measure(sRun);
            bCut = true;
        }
        if (bCut) {
            out = sRetained + sRun + szEllipsis;
            return true;
        }
        sRetained += sRun;
        nAccumulated += nWidth * nScale / 100;
        return false;
    };

    while (*p) {
        // A finished first run skips the second TakeRun. Otherwise one of the two takes at least
        // one character unless p is at a tag, so the outer loop ends.
        if (PlaceRun(TakeRun(false), false) || PlaceRun(TakeRun(true), true))
            return nullptr;
        while (*p == '<') {
            const char* pClose = p + 1;
            // Stopping at "<" lets "<a<b>" lose "<a" and still read "<b>" as a tag.
            while (*pClose && *pClose != '<' && *pClose != '>')
                ++pClose;
            if (*pClose != '>') {
                p = pClose;  // unclosed: skipped
                continue;
            }
            const std::string sTag(p, pClose + 1);
            const std::string sInside(p + 1, pClose);
            p = pClose + 1;
            const size_t uSpace = sInside.find(' ');
            const std::string sName = sInside.substr(0, uSpace);
            std::string sValue;
            if (uSpace != std::string::npos) {
                // The value ends at the next space, so a third word stays in the kept tag but is
                // not read.
                const size_t uEnd = sInside.find(' ', uSpace + 1);
                sValue = sInside.substr(uSpace + 1, uEnd == std::string::npos ? std::string::npos : uEnd - uSpace - 1);
            }
            const int64_t nExtra = nShadowMode != 0 ? nShadowExtra : 0;
            if (sName == "font" || sName == "newline")
                continue;
            if (sName == "scale" || sName == "imagescale" || sName == "shadowmode") {
                int32_t nValue = sName == "shadowmode" ? 0 : 100;
                if (!sValue.empty())
                    if (const char* szError = ParseTagInt(sValue, nValue)) {
                        out.clear();
                        return szError;
                    }
                // Shadow modes other than 1 and 2 count as off, and a scale of 0 becomes 1
                // percent.
                if (sName == "shadowmode")
                    nShadowMode = nValue == 1 || nValue == 2 ? nValue : 0;
                else
                    (sName == "scale" ? nScale : nImageScale) = nValue == 0 || nValue == 1 ? 1 : nValue;
                sRetained += sTag;
                continue;
            }
            if (sName == "image" || sName == "imagetransp") {
                if (sValue.empty())
                    continue;
                const int64_t nImage = CachedImageWidth(sValue);
                if (nImage == 0)
                    continue;
                // At scale 150 and image scale 50 the factor is 150 * 50 / 100 * 10 = 750, so a 64
                // pixel image counts as 48.
                const int64_t nScaled = nImage * (nScale * nImageScale / 100 * 10) / 1000;
                // An image cannot be shortened, so the ellipsis takes its place.
                if (nAccumulated + nScaled + nEllipsis * nScale / 100 + nExtra > nMax) {
                    out = sRetained + szEllipsis;
                    return nullptr;
                }
                sRetained += sTag;
                nAccumulated += nScaled;
                continue;
            }
            // Other tags are kept and add no width.
            sRetained += sTag;
        }
    }
    // Reached when the text ends in a tag or in characters other than letters, with nothing cut.
    out = sRetained;
    return nullptr;
}

const char* UILTrimTextByName(const char* szText, const char* szFontDescription, int32_t nMaxWidth,
                              int32_t nShadowExtra, const char* szEllipsis, std::string& out)
{
    return UILTrimText(szText, GetFontID(szFontDescription), nMaxWidth, nShadowExtra, szEllipsis, out);
}

}  // namespace GX
