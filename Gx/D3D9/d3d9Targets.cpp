// The Direct3D 9 device's render targets: allocation, binding, the resolved and filled marks through the core, and the copy pass.
#include <d3d9.h>

#include "Gx/D3D9/d3d9Local.h"
#include "Gx/Device/gxRenderError.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// Creates, binds and draws into Direct3D 9 render targets, with the device, the handle table and
// the cached passes shared through D9S(). CreateRenderTarget allocates the surfaces first and then
// enters the target in the table, whose handle SetRenderTarget later resolves to a surface. A
// depth target may be a texture or a plain surface, while a colour target is a texture with its
// top level taken as the surface. CopyPass draws a texture over the viewport of whatever is bound,
// so the destination and its viewport must be set before it is called.
ORB::LuaInt g_nEvictManagedAtCreate("gx.EvictManagedAtCreate", nullptr, 1, false);

// Draws a rectangle of the bound colour target 0 as a textured strip (coordinates 0 to 1 across
// the target, moved by half a pixel as Direct3D 9 samples), through the device's own operations.
void DrawScreenQuad(RenderDevice& device, const TAV::Box& box)
{
    int32_t nWidth = 0, nHeight = 0;
    device.GetRenderTargetSize(device.GetRenderTarget(0), &nWidth, &nHeight);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // One pixel spans 2 / width in post-projection space, so 1 / width is half a pixel. On a
    // target 1280 wide the left edge goes to -1 - 1/1280, which lines texel centres up with pixel
    // centres.
    const float fHX = 1.0f / float(nWidth), fHY = 1.0f / float(nHeight);
    const float s = float(box.min.x) / float(nWidth), t = float(box.max.x) / float(nWidth);
    const float p = float(box.min.y) / float(nHeight), q = float(box.max.y) / float(nHeight);
    auto X = [&](float u) { return 2.0f * u - 1.0f - fHX; };
    auto Y = [&](float v) { return 1.0f - 2.0f * v + fHY; };
    // Four corners of position and texture coordinate in strip order: left-top, right-top,
    // left-bottom, right-bottom. Each takes 16 bytes with the coordinate at byte 8, which the
    // declaration and the stride below must match.
    const float aVertices[16] = {X(s), Y(p), s, p, X(t), Y(p), t, p, X(s), Y(q), s, q, X(t), Y(q), t, q};
    const VertexElement aElements[2] = {{kUsagePosition, 0, kElemFloat2, 0, 0}, {kUsageTexCoord0, 0, kElemFloat2, 8, 0}};
    const int32_t hDeclaration = device.CreateVertexDeclaration(2, aElements);
    const int32_t hVertices = device.CreateVertexBuffer(sizeof(aVertices), 0);
    device.UpdateBuffer(hVertices, 0, sizeof(aVertices), 0, aVertices);
    device.SetVertexDeclaration(hDeclaration);
    device.SetVertexBuffer(0, hVertices, 0, 16);
    device.Draw(kPrimTriangleStrip, 4, 0);
    // The stream and the declaration are unbound before their handles are released, so the device
    // is not left pointing at resources given up here.
    device.SetVertexBuffer(0, -1, 0, 0);
    device.SetVertexDeclaration(-1);
    device.ReleaseResource(hVertices);
    device.ReleaseResource(hDeclaration);
}

}  // namespace

bool AllocateD3D9Target(D3D9Target& target)
{
    D3D9State& s = D9S();
    const RenderTargetDesc& d = target.m_Desc;
    // A surface owned elsewhere counts as allocated without touching the device.
    if (target.m_bNotOwned)
        return target.m_bAllocated = true;
    // Video memory as free as it gets before a large allocation.
    if (g_nEvictManagedAtCreate)
        s.m_pDevice->EvictManagedResources();
    const D3DFORMAT eFormat = ToD3D9Format(d.m_nFormat);
    // Starting from failure sends an unknown format or an empty size down the same error path as a
    // failed device call.
    HRESULT hr = E_FAIL;
    if (eFormat != D3DFMT_UNKNOWN && d.m_nWidth > 0 && d.m_nHeight > 0) {
        if (target.IsDepth()) {
            // The INTZ, DF24 and RAWZ formats exist to be sampled, so they become textures even
            // without kRTTexture; other depth formats get a plain surface unless the flag asks for
            // a texture.
            if (eFormat == kD3D9INTZ || eFormat == kD3D9DF24 || eFormat == kD3D9RAWZ || (d.m_nFlags & kRTTexture)) {
                hr = s.m_pDevice->CreateTexture(UINT(d.m_nWidth), UINT(d.m_nHeight), 1, D3DUSAGE_DEPTHSTENCIL, eFormat,
                                                D3DPOOL_DEFAULT, &target.m_pTexture, nullptr);
                if (SUCCEEDED(hr))
                    hr = target.m_pTexture->GetSurfaceLevel(0, &target.m_pSurface);
            } else {
                // The TRUE argument permits discarding, so the depth contents can't be relied on
                // once another depth surface has been bound.
                hr = s.m_pDevice->CreateDepthStencilSurface(UINT(d.m_nWidth), UINT(d.m_nHeight), eFormat,
                                                            D3DMULTISAMPLE_NONE, 0, TRUE, &target.m_pSurface, nullptr);
            }
        } else {
            const DWORD uUsage = D3DUSAGE_RENDERTARGET | ((d.m_nFlags & kRTAutoMips) ? D3DUSAGE_AUTOGENMIPMAP : 0);
            // Zero levels asks Direct3D for the whole mip chain, which the autogenerate usage
            // fills from the top level. Without kRTAutoMips there is exactly one level.
            hr = s.m_pDevice->CreateTexture(UINT(d.m_nWidth), UINT(d.m_nHeight), (d.m_nFlags & kRTAutoMips) ? 0 : 1,
                                            uUsage, eFormat, D3DPOOL_DEFAULT, &target.m_pTexture, nullptr);
            if (SUCCEEDED(hr))
                hr = target.m_pTexture->GetSurfaceLevel(0, &target.m_pSurface);
        }
    }
    if (FAILED(hr)) {
        // The texture may exist although fetching its surface failed, so both are released before
        // the error is recorded.
        D3D9Release(target.m_pSurface);
        D3D9Release(target.m_pTexture);
        SetRenderTargetError(int32_t(hr), target.IsDepth(), d.m_Name.c_str(), d.m_nWidth, d.m_nHeight, d.m_nFormat);
        return target.m_bAllocated = false;
    }
    return target.m_bAllocated = true;
}

int32_t D3D9RenderDevice::CreateRenderTarget(const RenderTargetDesc* pDesc)
{
    if (!pDesc)
        return kNoResource;
    auto* pTarget = new D3D9Target;
    pTarget->m_Desc = *pDesc;
    // A failed allocation deletes the target before it reaches the table, marks the failure in the
    // core and gives the caller kNoResource.
    if (!AllocateD3D9Target(*pTarget)) {
        delete pTarget;
        m_Core.SetResourceFailed(true);
        return kNoResource;
    }
    const int32_t nHandle = D9S().m_Table.Add(kResRenderTarget, pTarget);
    if (nHandle < 0) {
        D3D9Release(pTarget->m_pSurface);
        D3D9Release(pTarget->m_pTexture);
        delete pTarget;
    }
    TrackRenderTarget(nHandle, pDesc->m_Name);
    return nHandle;
}

void D3D9RenderDevice::SetRenderTarget(int32_t nIndex, int32_t nTarget)
{
    D3D9State& s = D9S();
    // A false result ends the call here, before the resolved mark or the device is changed.
    if (!s.m_pOutput->BindTarget(nIndex, nTarget))
        return;
    D3D9Target* pTarget = GetD3D9Target(nTarget);
    m_Core.SetTargetResolved(nTarget, false);
    IDirect3DSurface9* pSurface = pTarget ? pTarget->m_pSurface : nullptr;
    // A negative index means the depth slot. A null surface is passed on there, which leaves the
    // device without a depth buffer.
    if (nIndex < 0) {
        s.m_pDevice->SetDepthStencilSurface(pSurface);
        return;
    }
    // Target 0 can never be empty: the device's own colour surface stands in.
    s.m_pDevice->SetRenderTarget(DWORD(nIndex), pSurface || nIndex ? pSurface : s.m_pDefaultColor);
    // Direct3D 9 resets its viewport when target 0 changes, so the output's own record is set to
    // the full size of the new target and applied again.
    if (nIndex == 0 && pTarget) {
        s.m_pOutput->SetWholeViewport(pTarget->m_Desc.m_nWidth, pTarget->m_Desc.m_nHeight);
        ApplyD3D9Viewport();
    }
}

void D3D9RenderDevice::CopyPass(int32_t nTexture)
{
    D3D9State& s = D9S();
    if (!s.m_pShaderCache)
        return;
    // Both passes are looked up on the first call and kept; a copy pass that was not found is
    // looked up again on the next call.
    if (!s.m_pCopyPass) {
        const TAV::StrID idEffect("PostProcCommon.fx");
        s.m_pCopyPass = s.m_pShaderCache->GetShaderForDefines(idEffect, TAV::StrID("|PASS_COPY"));
        s.m_pFillPass = s.m_pShaderCache->GetShaderForDefines(idEffect, TAV::StrID("|PASS_FILL_COLOR"));
    }
    Shader* pCopy = s.m_pCopyPass;
    if (!pCopy)
        return;
    s.m_pShaderCache->MakeReady(pCopy);
    if (!pCopy->m_pProgram) {
        // Applying an effect without a program would leave every later draw switched off.
        g_LogGX.PrintfOnce("the copy pass effect PostProcCommon.fx|PASS_COPY has no program; nothing is copied");
        return;
    }
    const int32_t hTexture = pCopy->GetParameter("tex0");
    pCopy->m_pProgram->SetTexture(hTexture, nTexture);
    pCopy->Apply();
    TAV::Box box;
    GetViewport(&box);
    DrawScreenQuad(*this, box);
    // The source is taken off the sampler after the draw, since a texture can't be sampled while
    // it is bound as a render target.
    pCopy->m_pProgram->SetTexture(hTexture, -1);
    pCopy->UnbindTextures();
}

}  // namespace GX
