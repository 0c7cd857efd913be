// xxHash through its header-only build, so no library needs linking.
#include "Tav/Core/crHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace TAV {
uint32_t HashXX32(const void* p, size_t uBytes, uint32_t uSeed)
{
    return XXH32(p, uBytes, uSeed);
}
}  // namespace TAV
