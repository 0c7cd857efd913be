// The interface layer's device lifetime (start-up, shut-down, clip reset and the device-reset listener), the colour conversions and the video and minimap items.
#pragma once
#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

class Video;

// Render thread, right after the render device is made: the atlas pages (their top-left texels
// white, which solid shapes sample), the palette texture, the vertex declaration, the start-up
// drawing state, the clip box and the device-reset listener. A texture that cannot be made
// stays -1 and draws as no texture.
void UILInit();
// Render thread, when the device goes: releases what UILInit made, the queued textures and the
// vertex buffer, and deletes every renderer.
void UILShutdown();
// The clip box becomes the whole back buffer (start-up and every device reset).
void UILResetClip();

// Components 0..255; inputs outside that range are clamped.
void RGBtoHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v);
void HSVtoRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b);

// Game thread: a video frame over the box (the whole frame), with the current clip and
// interpolation state and the pending second texture.
void UILDrawVideo(const TAV::Box& destination, Video* pVideo, uint32_t uColor, uint8_t uDesaturation);
// Game thread: the minimap into the box, turned by fAngle radians, under the current mask.
void UILDrawMinimap(const TAV::Box& destination, float fAngle);
// The mask of later minimap items: the texture of that name; null or "" removes it.
void UILSetMinimapMask(const char* szName);

}  // namespace GX
