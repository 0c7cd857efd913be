// Text measuring of the interface layer: single-line widths summed word by word as the text recorders split their runs.
#pragma once
#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

// {width, height, z} of one line of text in a font: every space adds the width of " ", every run
// of other characters its own measured width; the height (and z) are those of the empty text.
// {0, 0, INT_MAX} for an unknown font. Line breaks are not treated specially.
TAV::Point UILMeasureText(int32_t nFont, const char* szText);
// The font by description ("face, size[, bold]"); the current font when null or empty.
TAV::Point UILMeasureTextByName(const char* szFontDescription, const char* szText);

}  // namespace GX
