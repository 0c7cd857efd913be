// The interface layer's nine-slice frames: an image cut by its inner rectangle into corners, edges and centre, each an image item.
#pragma once
#include "Tav/Core/crGeomTypes.h"

namespace GX {

// Draws the image of the cache into the destination in the current colour and desaturation:
// corners at their size in the destination's corners, edges and centre between them, tiled at
// image size (the last copies cut) unless bStretch. An inner rectangle without area means the
// whole image. With a scale other than {100, 100} the corners' sides are multiplied by
// scale.x / scale.y and edges and centre are stretched. Nothing without an image-cache entry.
void UILDrawFrame(const TAV::Box& destination, const char* szImage, const TAV::Box& inner, bool bStretch,
                  bool bNoCenter, const TAV::Point& scale);

}  // namespace GX
