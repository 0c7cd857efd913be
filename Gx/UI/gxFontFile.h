// The bounds checks a font file passes before stb_truetype reads it: the collection header, the table directory and every table the interface's faces read.
#pragma once
#include <cstddef>
#include <cstdint>

namespace GX {

// The offset of font nIndex in a plain font file (index 0 only) or a collection; -1 when the file
// holds no such font or its header does not fit the file.
int32_t FontOffsetForIndex(const uint8_t* pData, size_t uSize, int32_t nIndex);

// Null when the font at uOffset can be read by stb_truetype without leaving the file: the table
// directory; "head", "hhea", "maxp", "hmtx", "loca" and "glyf" (every glyph's outline, composite
// glyphs without cycles and at most 16 deep); the Unicode "cmap" subtable stb_truetype picks;
// "kern" and "name" when present. Otherwise a short text saying what is wrong.
const char* CheckFontTables(const uint8_t* pData, size_t uSize, uint32_t uOffset);

}  // namespace GX
