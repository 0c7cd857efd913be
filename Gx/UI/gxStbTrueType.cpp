// The one build of stb_truetype (Debian's header), compiled with the engine's flags and sanitizers.
#include <cstdlib>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_malloc(uSize, pUser) ((void)(pUser), std::malloc(uSize))
#define STBTT_free(p, pUser) ((void)(pUser), std::free(p))
// Clang reads GCC's diagnostic pragmas too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Gx/UI/gxStbTrueType.h"
#pragma GCC diagnostic pop

namespace GX {

int StbKernFromTable(const stbtt_fontinfo& info, int nGlyph1, int nGlyph2)
{
    return info.kern ? stbtt__GetGlyphKernInfoAdvance(&info, nGlyph1, nGlyph2) : 0;
}

}  // namespace GX
