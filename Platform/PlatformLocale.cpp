// Character classification through fixed locale objects, independent of setlocale.
#include "Platform/PlatformLocale.h"

#include <ctype.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

namespace PLAT {

namespace {

locale_t MakeLocale(const char* szName)
{
    locale_t loc = newlocale(LC_ALL_MASK, szName, locale_t(0));
    return loc ? loc : newlocale(LC_ALL_MASK, "C", locale_t(0));
}

// Made on first use and kept for the life of the process.
locale_t WideLocale()
{
    static const locale_t s_loc = MakeLocale("C.UTF-8");
    return s_loc;
}

locale_t NarrowLocale()
{
    static const locale_t s_loc = MakeLocale("C");
    return s_loc;
}

}  // namespace

bool IsAlphaByte(uint8_t c)
{
    return isalpha_l(c, NarrowLocale()) != 0;
}

bool IsAlphaWide(uint32_t uCodePoint)
{
    return iswalpha_l(wint_t(uCodePoint), WideLocale()) != 0;
}

std::string GetMonetaryThousandsSeparator()
{
    // The user's settings come from the environment (LC_ALL, LC_MONETARY, LANG); the character
    // set of LC_CTYPE says how the text is encoded.
    locale_t loc = newlocale(LC_MONETARY_MASK | LC_CTYPE_MASK, "", locale_t(0));
    if (!loc)
        return "";
    std::string sText = nl_langinfo_l(MON_THOUSANDS_SEP, loc);
    const std::string sCodeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    bool bAscii = true;
    for (unsigned char c : sText)
        bAscii = bAscii && c < 0x80;
    if (bAscii || sCodeset == "UTF-8")
        return sText;
    iconv_t cd = iconv_open("UTF-8", sCodeset.c_str());
    if (cd == iconv_t(-1))
        return "";
    char szOut[64] = {};
    char* pIn = sText.data();
    size_t uIn = sText.size();
    char* pOut = szOut;
    size_t uOut = sizeof(szOut) - 1;
    const bool bOk = iconv(cd, &pIn, &uIn, &pOut, &uOut) != size_t(-1) && uIn == 0;
    iconv_close(cd);
    return bOk ? std::string(szOut, size_t(pOut - szOut)) : std::string();
}

double ParseDoubleC(const char* szText)
{
    return strtod_l(szText, nullptr, NarrowLocale());
}

int FormatDoubleC(char* szOut, size_t uSize, const char* szFormat, double d)
{
    const locale_t old = uselocale(NarrowLocale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = snprintf(szOut, uSize, szFormat, d);
#pragma GCC diagnostic pop
    uselocale(old);
    return n;
}

}  // namespace PLAT
