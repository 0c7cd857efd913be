// The engine's string hash and the signed-byte text order.
#include "Tav/Core/crText.h"

#include "Tav/Core/crHash.h"

namespace TAV {

uint32_t HashString(const char* szText)
{
    return szText ? HashXX32(szText) : 0;
}

bool StrLess(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        signed char ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb)
            return ca < cb;
        if (!ca)
            return false;
    }
}

}  // namespace TAV
