// The Windows test build's screen quad: made and drawn on each call, which is all the device tests need.
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"

namespace GX::Engine {

// The box is in pixels of colour target 0. Dividing by the target's size gives the 0 to 1
// fractions that serve as texture coordinates and, through X and Y, as clip positions.
void DrawScreenQuad(const TAV::Box& box)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return;
    int32_t nWidth = 0, nHeight = 0;
    pDevice->GetRenderTargetSize(pDevice->GetRenderTarget(0), &nWidth, &nHeight);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // Direct3D 9 puts pixel centres on whole coordinates. Clip space spans 2 units, so half a
    // pixel is 1 / width: 0.00625 for a width of 160, moving the left edge from -1 to -1.00625.
    const bool bHalfPixel = pDevice->GetDeviceType() == kDeviceD3D9;
    const float fHX = bHalfPixel ? 1.0f / float(nWidth) : 0.0f;
    const float fHY = bHalfPixel ? 1.0f / float(nHeight) : 0.0f;
    const float s = float(box.min.x) / float(nWidth), t = float(box.max.x) / float(nWidth);
    const float p = float(box.min.y) / float(nHeight), q = float(box.max.y) / float(nHeight);
    auto X = [&](float u) { return 2.0f * u - 1.0f - fHX; };
    auto Y = [&](float v) { return 1.0f - 2.0f * v + fHY; };
    // Strip order: top left, top right, bottom left, bottom right. Each vertex takes 16 bytes,
    // with uv at byte 8.
    const float aVertices[16] = {X(s), Y(p), s, p, X(t), Y(p), t, p, X(s), Y(q), s, q, X(t), Y(q), t, q};
    const VertexElement aElements[2] = {{kUsagePosition, 0, kElemFloat2, 0, 0}, {kUsageTexCoord0, 0, kElemFloat2, 8, 0}};
    const int32_t hDeclaration = pDevice->CreateVertexDeclaration(2, aElements);
    const int32_t hVertices = pDevice->CreateVertexBuffer(sizeof(aVertices), 0);
    pDevice->UpdateBuffer(hVertices, 0, sizeof(aVertices), 0, aVertices);
    pDevice->SetVertexDeclaration(hDeclaration);
    pDevice->SetVertexBuffer(0, hVertices, 0, 16);
    pDevice->Draw(kPrimTriangleStrip, 4, 0);
    // Unbound before release; the caller's earlier bindings are not restored.
    pDevice->SetVertexBuffer(0, -1, 0, 0);
    pDevice->SetVertexDeclaration(-1);
    pDevice->ReleaseResource(hVertices);
    pDevice->ReleaseResource(hDeclaration);
}

}  // namespace GX::Engine
