// The Windows test build's stand-in for the render engine: the screen quad the Direct3D 9 copy pass draws with.
#pragma once
#include "Tav/Core/crGeomTypes.h"

namespace GX::Engine {
// Draws a screen-aligned quad (a 4-vertex strip of position xy and texture coordinates uv)
// over a box of the bound colour target 0, with Direct3D 9's half-pixel offset.
void DrawScreenQuad(const TAV::Box& box);
}  // namespace GX::Engine
