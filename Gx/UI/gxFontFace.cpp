// The UTF-16 conversion scratch the font faces share: one array per thread, so no two threads ever convert into the same one.
#include "Gx/UI/gxFontFace.h"

#include <new>
#include <string>

#include "Tav/Core/crUtf8.h"

namespace GX {

namespace {

thread_local char16_t t_aWideScratch[kWideScratchUnits];

}  // namespace

char16_t* Utf8ToWideScratch(const char* szText, int32_t* pnCount)
{
    uint32_t uCount = 0;
    if (szText) {
        for (const char* p = szText; *p; ++p)
            uCount += TAV::Utf8IsLead(*p) ? 1 : 0;
    }
    char16_t* pOut = t_aWideScratch;
    if (uCount + 1 > kWideScratchUnits)
        pOut = new (std::nothrow) char16_t[uCount + 1];
    if (pOut && szText && !TAV::Utf8ToUcs2(szText, pOut, pOut + uCount + 1)) {
        pOut[uCount] = 0;
        // A NUL decoded from an overlong sequence ends the text early.
        uCount = uint32_t(std::char_traits<char16_t>::length(pOut));
        if (pnCount)
            *pnCount = int32_t(uCount);
        return pOut;
    }
    if (pOut != t_aWideScratch)
        delete[] pOut;
    t_aWideScratch[0] = 0;
    if (pnCount)
        *pnCount = 0;
    return t_aWideScratch;
}

void FreeWideScratch(char16_t* pWide)
{
    if (pWide != t_aWideScratch)
        delete[] pWide;
}

}  // namespace GX
