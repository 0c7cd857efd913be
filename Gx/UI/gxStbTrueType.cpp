// The one build of stb_truetype (Debian's header), compiled with the engine's flags and sanitizers.
#include <cstdlib>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_malloc(uSize, pUser) ((void)(pUser), std::malloc(uSize))
#define STBTT_free(p, pUser) ((void)(pUser), std::free(p))
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include "Gx/UI/gxStbTrueType.h"
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace GX {

int StbKernFromTable(const stbtt_fontinfo& info, int nGlyph1, int nGlyph2)
{
    return info.kern ? stbtt__GetGlyphKernInfoAdvance(&info, nGlyph1, nGlyph2) : 0;
}

}  // namespace GX
