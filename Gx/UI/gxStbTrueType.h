// stb_truetype for the interface's fonts: the library's declarations, and the one table read it keeps to itself.
#pragma once
#include <stb/stb_truetype.h>

namespace GX {

// The pair kerning of the font's 'kern' table alone, in font units (0 when the font has none);
// the GPOS kerning stb_truetype would prefer is not consulted.
int StbKernFromTable(const stbtt_fontinfo& info, int nGlyph1, int nGlyph2);

}  // namespace GX
