// Character classification through fixed locale objects, independent of setlocale.
#include "Platform/PlatformLocale.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <locale.h>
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
