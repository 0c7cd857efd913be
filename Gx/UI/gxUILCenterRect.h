// The centre rectangles of nine-slice images, read from the marker pixels of their first row and column.
#pragma once
#include "Tav/Core/crGeomTypes.h"

namespace GX {

// The box {(x0, y0), (x1, y1)} (2-D) of an image's stretching centre: the columns of the first two
// marker pixels (low 24 bits not zero) of the first row, the rows of the first two of the first
// column; 0 and the last column or row where a marker is missing. The name resolves like a
// texture's. An empty name, a file that cannot be opened, and a name first asked after the
// start-up pass over "*.rect.tga" give {(0, 0), (-1, -1)}, which a frame takes as the whole
// image. Results are cached by resolved name.
TAV::Box UILGetCenterRectangle(const char* szName);
// Forgets the cached boxes, so that the next request reads its file again.
void UILClearCenterRectangles();

}  // namespace GX
