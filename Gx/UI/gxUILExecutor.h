// The interface layer's executor: the draw items turned into vertices and batches with their clipping, the draw pass over "UIL.fx", the palette upload and the effect's parameter binder.
#pragma once
#include <cstdint>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/UI/gxUILTypes.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

// The declaration of UILVertex: position and main coordinates, second coordinates,
// desaturation with the second angle and aspect, colour.
extern const VertexElement kUILVertexElements[4];

// Render thread, under the UI lock, when the rebuild flag is set: the command list becomes the
// shared vertex array and the batch list, and the vertices go to the UI vertex buffer (grown
// when a frame needs more unless a release setup keeps it small). Clears the flag.
void UILBuildVertices();
// Render thread, every frame: draws the batches.
void UILDrawBatches();
// Writes the pending palette (its first 256 colours) into the palette texture.
void UILUploadPalette();
// The palette the next replay uploads (UIL.SetPalette).
void UILSetPalette(const uint32_t* pArgb, int32_t nCount);

// The handles of "UIL.fx" texture parameters, in lookup order.
class UILShaderData : public IShaderData {
public:
    enum Param { kTex, kTex2Wrap, kTex2Clamp, kTexIndexed, kTexPalette, kParamCount };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }

    int32_t m_aHandles[kParamCount] = {};
};

// The texels a quad batch samples, in its texture of textureSize: its source (the whole texture
// when empty), cut to the current sprite frame when its item is animated.
TAV::Box UILBatchSourceRect(const UILBatch& b);

// Segment clipping on floats (Cohen-Sutherland); false when the segment lies wholly outside.
bool UILClipSegment(float& x0, float& y0, float& x1, float& y1, float cx0, float cy0, float cx1, float cy1);
// A convex polygon cut by the four half-planes of the box (x >= cx0, y >= cy0, x <= cx1,
// y <= cy1 in this order); answers the vertex count left, 0 once a pass leaves fewer than three.
// pXY holds room for 7 points (14 floats) and holds nCount on entry.
int32_t UILClipPolygon(float* pXY, int32_t nCount, float cx0, float cy0, float cx1, float cy1);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nUIL_NumVertices;  // "gx.UIL_NumVertices", 1024
extern ORB::LuaInt g_nUIL_DoGrow;  // "gx.UIL_DoGrow", 1

}  // namespace GX
