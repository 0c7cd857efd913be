// Direct3D 11 clears, fills, blits and the depth resolve: straight API copies and clears where they do the job, else small passes drawn with the effects "Clear.fx", "Blit.fx" and "Resolve.fx".
#include <algorithm>
#include <cstring>

#include "Gx/D3D11/d3d11Local.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// A pass's effect instance: asked of the shader cache once and kept, then made ready. Null when
// there is no cache or the effect has no program; a pass without its effect draws nothing rather
// than leaving the device's draws switched off, which applying an effect without a program does.
Shader* PassShader(Shader*& pKept, const char* szEffect, const char* szDefines)
{
    // A pass whose effect cannot be had gets null here, and callers test for that before they
    // change any device state.
    D3D11DeviceState& s = D3S();
    if (!s.m_pShaderCache)
        return nullptr;
    // pKept refers to one of the pass fields in the device state, so the first successful lookup
    // is stored there. A failed lookup leaves it null, and the next call asks the cache again.
    if (!pKept)
        pKept = s.m_pShaderCache->GetShaderForDefines(TAV::StrID(szEffect), szDefines ? TAV::StrID(szDefines) : TAV::StrID());
    if (!pKept)
        return nullptr;
    // Called on every use, not just the first, so m_pProgram is tested below only after the cache
    // has had its chance to provide it.
    s.m_pShaderCache->MakeReady(pKept);
    if (!pKept->m_pProgram) {
        g_LogGX.PrintfOnce("the pass effect %s%s has no program; the pass is not drawn", szEffect,
                           szDefines ? szDefines : "");
        return nullptr;
    }
    return pKept;
}

// Sets one four-float constant of a pass; pValue must point to four floats. The shader must come
// from a successful PassShader call, since m_pProgram is used without a test. A handle of 0 means
// the effect has no such parameter, and the value is dropped.
void SetPassVector(Shader& shader, const char* szName, const float* pValue)
{
    if (const int32_t h = shader.GetParameter(szName))
        shader.m_pProgram->SetConstants(h, pValue, 1);
}

// The pass's own viewport when the cached one differs; the old one comes back with Restore.
class PassViewport {
public:
    PassViewport(RenderDevice& device, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight) : m_Device(device)
    {
        const D3D11DeviceState& s = D3S();
        // Copied before SetViewport is called below, so Restore has the values from before the
        // pass. The four values are x, y, width and height, not corners.
        std::copy(s.m_pOutput->m_anViewport, s.m_pOutput->m_anViewport + 4, m_anSaved);
        const int32_t v[4] = {nX, nY, nWidth, nHeight};
        // An unknown viewport has a negative width, so it never equals a pass's positive one and
        // the pass's viewport is then set.
        m_bChanged = !std::equal(v, v + 4, m_anSaved);
        if (m_bChanged) {
            // The box is built from two corners: x 16 with width 64 gives a box from 16 to 80.
            const TAV::Box box(TAV::Point(nX, nY), TAV::Point(nX + nWidth, nY + nHeight));
            m_Device.SetViewport(&box);
        }
    }
    void Restore()
    {
        if (!m_bChanged)
            return;
        if (m_anSaved[2] < 0) {
            // The viewport was unknown: it stays so, and the next setter applies it.
            std::copy(m_anSaved, m_anSaved + 4, D3S().m_pOutput->m_anViewport);
            return;
        }
        // Turns the saved position and size back into corners, the reverse of what the constructor
        // compared.
        const TAV::Box box(TAV::Point(m_anSaved[0], m_anSaved[1]),
                           TAV::Point(m_anSaved[0] + m_anSaved[2], m_anSaved[1] + m_anSaved[3]));
        m_Device.SetViewport(&box);
    }

private:
    RenderDevice& m_Device;
    int32_t m_anSaved[4];
    bool m_bChanged;
};

// What a pass switches off or replaces and puts back afterwards: sampler 0 and the depth,
// stencil and blend switches, each with its block's dirty word.
struct SavedPassStates {
    D3D11_SAMPLER_DESC m_Sampler;
    uint32_t m_uSamplerDirty;
    int32_t m_nSamplerStages;
    D3D11_DEPTH_STENCIL_DESC m_Depth;
    uint32_t m_uDepthDirty;
    // Only the enable switches of the two targets are kept; the rest of the blend description is
    // not put back by Restore.
    BOOL m_abBlend[2];
    uint32_t m_uBlendDirty;

    // Takes the snapshot on construction, so the object must be made before the pass changes a
    // sampler, depth or blend setting.
    SavedPassStates()
    {
        const D3D11DeviceState& s = D3S();
        m_Sampler = s.m_Samplers[0].m_Current;
        m_uSamplerDirty = s.m_Samplers[0].m_uDirty;
        m_nSamplerStages = s.m_Samplers[0].m_nStageFlags;
        m_Depth = s.m_Depth.m_Current;
        m_uDepthDirty = s.m_Depth.m_uDirty;
        m_abBlend[0] = s.m_Blend.m_Current.RenderTarget[0].BlendEnable;
        m_abBlend[1] = s.m_Blend.m_Current.RenderTarget[1].BlendEnable;
        m_uBlendDirty = s.m_Blend.m_uDirty;
    }
    void Restore() const
    {
        D3D11DeviceState& s = D3S();
        s.m_Samplers[0].m_Current = m_Sampler;
        // Both dirty bits are forced on, even if the block was clean before the pass. A saved
        // value of 0 becomes 3, because the object bound by now may be the pass's, and without the
        // bits the next flush could leave it in place.
        s.m_Samplers[0].m_uDirty = m_uSamplerDirty | kDirtyDesc | kDirtyApply;
        s.m_Samplers[0].m_nStageFlags = m_nSamplerStages;
        s.m_Depth.m_Current = m_Depth;
        s.m_Depth.m_uDirty = m_uDepthDirty | kDirtyDesc | kDirtyApply;
        s.m_Blend.m_Current.RenderTarget[0].BlendEnable = m_abBlend[0];
        s.m_Blend.m_Current.RenderTarget[1].BlendEnable = m_abBlend[1];
        s.m_Blend.m_uDirty = m_uBlendDirty | kDirtyDesc | kDirtyApply;
    }
};

// A level of a texture or render target as a blit end sees it.
struct BlitEnd {
    ID3D11Resource* m_pResource = nullptr;
    ID3D11ShaderResourceView* m_pView = nullptr;     // the sampled view (the source side)
    // Null for a plain texture; Blit then makes a temporary view of the level.
    ID3D11RenderTargetView* m_pTarget = nullptr;      // a render target's own view
    // The width and height are those of the chosen level, while the mip count is that of the whole
    // resource.
    int32_t m_nFormat = 0, m_nWidth = 0, m_nHeight = 0, m_nMips = 1;
    // The Direct3D subresource index of the level, as CopySubresourceRegion takes it.
    UINT m_uSub = 0;
    bool m_bCube = false;
};

// bSource: a render target with a single-sample copy is read from the copy, which is what
// samplers see of it (a multisampled texture cannot be copied from region by region).
bool FindBlitEnd(int32_t nHandle, int32_t nMip, int32_t nFace, bool bSource, BlitEnd& end)
{
    // Tries the handle as a texture first, then as a render target. Returns false for a handle
    // that is neither or whose resource does not exist, and callers then do nothing.
    D3D11DeviceState& s = D3S();
    if (D3D11Texture* pTexture = GetD3D11Texture(nHandle)) {
        end.m_pResource = pTexture->m_pTexture;
        end.m_pView = pTexture->m_pView;
        end.m_nFormat = pTexture->m_nFormat;
        // Each level halves the size but never goes below 1: a width of 256 at level 3 gives 32,
        // and a width of 4 at level 5 gives 1 instead of 0.
        end.m_nWidth = std::max(1, pTexture->m_nWidth >> nMip);
        end.m_nHeight = std::max(1, pTexture->m_nHeight >> nMip);
        end.m_nMips = pTexture->m_nMips;
        end.m_bCube = s.m_Table.GetType(nHandle) == kResCubeTexture;
        // Subresources run through all levels of one face before the next face. In a cube with 9
        // levels, level 1 of face 2 is 1 + 2 * 9 = 19. For other textures the face is ignored.
        end.m_uSub = UINT(nMip + (end.m_bCube ? nFace * pTexture->m_nMips : 0));
        return end.m_pResource != nullptr;
    }
    if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nHandle)) {
        // As a destination the target's main texture is used even if it has a copy, so writes go
        // to the texture that is rendered to.
        end.m_pResource = bSource && pTarget->m_pCopy ? pTarget->m_pCopy : pTarget->m_pTexture;
        end.m_pView = pTarget->m_pCopyView ? pTarget->m_pCopyView : pTarget->m_pView;
        // Follows the current sRGB write switch, so a drawn blit encodes colours as an ordinary
        // draw into this target would.
        end.m_pTarget = pTarget->ColorView(s.m_bSRGBWrite);
        end.m_nFormat = pTarget->m_Desc.m_nFormat;
        end.m_nWidth = std::max(1, pTarget->m_Desc.m_nWidth >> nMip);
        end.m_nHeight = std::max(1, pTarget->m_Desc.m_nHeight >> nMip);
        end.m_nMips = pTarget->m_nMips;
        end.m_uSub = UINT(nMip);
        return end.m_pResource != nullptr;
    }
    return false;
}

// A render-target view of one level (a cube's face as a one-slice array); the caller releases it.
ID3D11RenderTargetView* TemporaryTargetView(const BlitEnd& end, int32_t nMip, int32_t nFace)
{
    // Returns null for a format outside the table or when Direct3D refuses the view, for example
    // because the texture was not created to be a render target.
    const D3D11Format* pFormat = FindD3D11Format(end.m_nFormat);
    if (!pFormat)
        return nullptr;
    D3D11_RENDER_TARGET_VIEW_DESC desc = {};
    desc.Format = pFormat->m_eView;
    // Direct3D sees a cube as an array of six slices, so the face is chosen by the first slice and
    // a count of one.
    if (end.m_bCube) {
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.MipSlice = UINT(nMip);
        desc.Texture2DArray.FirstArraySlice = UINT(nFace);
        desc.Texture2DArray.ArraySize = 1;
    } else {
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = UINT(nMip);
    }
    ID3D11RenderTargetView* pView = nullptr;
    if (FAILED(D3S().m_pDevice->CreateRenderTargetView(end.m_pResource, &desc, &pView)))
        return nullptr;
    return pView;
}

}  // namespace

void ForgetD3D11Passes()
{
    // Only the pointers are dropped, since the cache owns the effects. The next use of each pass
    // asks the current cache again.
    D3D11DeviceState& s = D3S();
    s.m_pClearColorPass = s.m_pClearDepthPass = s.m_pBlitPass = s.m_pResolvePass = nullptr;
}

// The target index is ignored: both bound colour targets are cleared to the same colour.
void D3D11RenderDevice::ClearColor(int32_t, uint32_t uArgb)
{
    D3D11DeviceState& s = D3S();
    // The packed order is alpha, red, green, blue from the top byte down, while Direct3D wants red
    // first. 0x80FF4000 becomes red 1.0, green about 0.25, blue 0 and alpha about 0.5.
    const float color[4] = {float((uArgb >> 16) & 0xFF) / 255.0f, float((uArgb >> 8) & 0xFF) / 255.0f,
                            float(uArgb & 0xFF) / 255.0f, float(uArgb >> 24) / 255.0f};
    // The first bound colour target gives the size the viewport is measured against; with none
    // bound there is nothing to clear.
    D3D11RenderTarget* pFirst = GetD3D11RenderTarget(s.m_pOutput->m_anColor[0]);
    if (!pFirst)
        pFirst = GetD3D11RenderTarget(s.m_pOutput->m_anColor[1]);
    if (!pFirst)
        return;
    // ClearRenderTargetView ignores the viewport and the scissor, so it may be used only when
    // neither of them limits the area.
    const bool bWhole = s.m_pOutput->ViewportIsWhole(pFirst->m_Desc.m_nWidth, pFirst->m_Desc.m_nHeight) &&
                        !s.m_Raster.m_Current.ScissorEnable;
    if (bWhole) {
        for (int i = 0; i < 2; ++i)
            if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(s.m_pOutput->m_anColor[i]))
                if (ID3D11RenderTargetView* pView = pTarget->ColorView(s.m_bSRGBWrite))
                    s.m_pContext->ClearRenderTargetView(pView, color);
        return;
    }
    // Part of a target: the viewport and scissor limit a drawn clear.
    bool bSecondDrawn = false;
    for (int i = 0; i < 2; ++i) {
        D3D11RenderTarget* pTarget = GetD3D11RenderTarget(s.m_pOutput->m_anColor[i]);
        if (!pTarget)
            continue;
        Shader* pPass = PassShader(s.m_pClearColorPass, "Clear.fx", "|CLEAR_COLOR");
        if (!pPass)
            break;
        // The second target is put alone into the first output slot, so the same one-colour pass
        // can draw to it. ApplyD3D11Targets undoes this after the loop.
        if (i == 1) {
            ID3D11RenderTargetView* pView = pTarget->ColorView(s.m_bSRGBWrite);
            s.m_pContext->OMSetRenderTargets(1, &pView, s.m_pDepthView);
            bSecondDrawn = true;
        }
        SetPassVector(*pPass, "Color", color);
        pPass->Apply();
        Draw(kPrimTriangleStrip, 4, 0);
    }
    if (bSecondDrawn)
        ApplyD3D11Targets();
}

void D3D11RenderDevice::ClearDepthStencil(float fDepth, int32_t nStencil)
{
    D3D11DeviceState& s = D3S();
    D3D11RenderTarget* pDepth = GetD3D11RenderTarget(s.m_pOutput->m_nDepthTarget);
    if (!pDepth || !pDepth->m_pDepthView)
        return;
    UINT uFlags = 0;
    // A "keep" depth leaves the clear flag off. The value is then replaced by 0 so that an
    // ordinary number goes on to the call or the pass constant.
    if (!IsKeepFloat(fDepth))
        uFlags |= D3D11_CLEAR_DEPTH;
    else
        fDepth = 0.0f;
    // A stencil value of -1 means the stencil is to be left as it is.
    if (nStencil != -1)
        uFlags |= D3D11_CLEAR_STENCIL;
    const bool bWhole = s.m_pOutput->ViewportIsWhole(pDepth->m_Desc.m_nWidth, pDepth->m_Desc.m_nHeight);
    if (bWhole) {
        if (uFlags)
            s.m_pContext->ClearDepthStencilView(pDepth->m_pDepthView, uFlags, fDepth, UINT8(nStencil));
        return;
    }
    Shader* pPass = PassShader(s.m_pClearDepthPass, "Clear.fx", "|CLEAR_DEPTH");
    if (!pPass)
        return;
    const float depth[4] = {fDepth, 0.0f, 0.0f, 0.0f};
    SetPassVector(*pPass, "Depth", depth);
    pPass->Apply();
    // With depth switched off the quad neither tests nor writes depth, so a stencil-only clear
    // keeps the old depths. Set after Apply, so that it has the last word over any depth state the
    // effect brings.
    if (!(uFlags & D3D11_CLEAR_DEPTH))
        SetDepthState(0, 0, 0);
    if (uFlags & D3D11_CLEAR_STENCIL)
        SetStencilState(1, 0, nStencil, kKeep, kKeep, kKeep, kKeep, kKeep, 0);
    Draw(kPrimTriangleStrip, 4, 0);
}

void D3D11RenderDevice::FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB,
                                    float fA)
{
    const float color[4] = {fR, fG, fB, fA};
    // A render target is cleared through its own view; the level and face arguments play no part
    // here.
    if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nHandle)) {
        if (ID3D11RenderTargetView* pView = pTarget->ColorView(D3S().m_bSRGBWrite))
            D3S().m_pContext->ClearRenderTargetView(pView, color);
        return;
    }
    // Volume textures and other resource types are left alone, as TemporaryTargetView can describe
    // only 2D levels and cube faces.
    const int32_t nType = D3S().m_Table.GetType(nHandle);
    if (nType != kResTexture && nType != kResCubeTexture)
        return;
    BlitEnd end;
    if (!FindBlitEnd(nHandle, nMip, nFace, false, end))
        return;
    // The clear covers the whole level whatever the viewport is. If no view can be made, the
    // texture stays unchanged.
    if (ID3D11RenderTargetView* pView = TemporaryTargetView(end, nMip, nFace)) {
        D3S().m_pContext->ClearRenderTargetView(pView, color);
        pView->Release();
    }
}

void D3D11RenderDevice::Blit(int32_t nDestination, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY,
                             int32_t nDW, int32_t nDH, int32_t nSource, int32_t nSourceMip, int32_t nSourceFace,
                             int32_t nSX, int32_t nSY, int32_t nSW, int32_t nSH, int32_t nFilter)
{
    D3D11DeviceState& s = D3S();
    BlitEnd dest, source;
    if (!FindBlitEnd(nDestination, nDestMip, nDestFace, false, dest) ||
        !FindBlitEnd(nSource, nSourceMip, nSourceFace, true, source))
        return;
    // A width and height that are both zero mean the rest of the level from the given corner: x 64
    // in a level 256 wide gives 192. If just one of them is zero, the blit is dropped below.
    if (nDW == 0 && nDH == 0) {
        nDW = dest.m_nWidth - nDX;
        nDH = dest.m_nHeight - nDY;
    }
    if (nSW == 0 && nSH == 0) {
        nSW = source.m_nWidth - nSX;
        nSH = source.m_nHeight - nSY;
    }
    if (nDW <= 0 || nDH <= 0 || nSW <= 0 || nSH <= 0)
        return;
    // Rounds a right or bottom edge up to whole blocks, as copies of block-compressed formats
    // need: with a block side of 4, an edge at 6 becomes 8. Formats with a block side of 1, or
    // outside the table, keep the edge as it is.
    auto Round = [](int32_t nFormat, int32_t n) {
        const D3D11Format* pFormat = FindD3D11Format(nFormat);
        const int32_t nBlock = pFormat ? pFormat->m_nBlock : 1;
        return (n + nBlock - 1) / nBlock * nBlock;
    };
    const int32_t nDestRight = Round(dest.m_nFormat, nDX + nDW), nDestBottom = Round(dest.m_nFormat, nDY + nDH);
    const int32_t nSourceRight = Round(source.m_nFormat, nSX + nSW), nSourceBottom = Round(source.m_nFormat, nSY + nSH);
    // CopySubresourceRegion neither scales nor converts, so the formats and the rounded sizes must
    // match. In a format with blocks of 4, widths of 6 and 8 from x 0 both round to 8 and are
    // copied. nFilter has no effect on this path.
    if (dest.m_nFormat == source.m_nFormat && nDestRight - nDX == nSourceRight - nSX &&
        nDestBottom - nDY == nSourceBottom - nSY) {
        const D3D11_BOX box = {UINT(nSX), UINT(nSY), 0, UINT(nSourceRight), UINT(nSourceBottom), 1};
        s.m_pContext->CopySubresourceRegion(dest.m_pResource, dest.m_uSub, UINT(nDX), UINT(nDY), 0, source.m_pResource,
                                            source.m_uSub, &box);
        return;
    }
    // Scaled or converted: drawn through "Blit.fx".
    Shader* pPass = PassShader(s.m_pBlitPass, "Blit.fx", nullptr);
    if (!pPass || !source.m_pView)
        return;
    ID3D11RenderTargetView* pTemporary = nullptr;
    ID3D11RenderTargetView* pView = dest.m_pTarget;
    // A plain texture has no target view of its own, so one is made for this level and released at
    // the end.
    if (!GetD3D11RenderTarget(nDestination))
        pView = pTemporary = TemporaryTargetView(dest, nDestMip, nDestFace);
    // The last early exit. After this point state is changed, and the restoring steps at the end
    // must run.
    if (!pView)
        return;

    const int32_t nColor0 = s.m_pOutput->m_anColor[0];
    s.m_pContext->OMSetRenderTargets(1, &pView, nullptr);
    // The cached colour target is blanked while another view is bound in its place; the old handle
    // goes back before ApplyD3D11Targets.
    s.m_pOutput->m_anColor[0] = kStateReset;
    // Must come before SetSamplerFilter, which already changes sampler 0.
    const SavedPassStates saved;
    SetSamplerFilter(0, nFilter);
    D3D11Sampler& sampler = s.m_Samplers[0];
    // Bit 0x80 makes a Direct3D filter a comparison filter, which returns test results instead of
    // texels. Clearing it turns 0x95, linear with comparison, into 0x15, plain linear.
    sampler.m_Current.Filter = D3D11_FILTER(UINT(sampler.m_Current.Filter) & ~0x80u);
    sampler.m_Current.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.m_nStageFlags |= kStagePixel;
    sampler.m_uDirty |= kDirtyDesc | kDirtyApply;
    // The quad must reach every pixel of the rectangle unblended, so depth, stencil and blending
    // are switched off in the descriptions and marked dirty for the flush.
    s.m_Depth.m_Current.DepthEnable = FALSE;
    s.m_Depth.m_Current.StencilEnable = FALSE;
    s.m_Depth.m_uDirty |= kDirtyDesc;
    s.m_Blend.m_Current.RenderTarget[0].BlendEnable = FALSE;
    s.m_Blend.m_Current.RenderTarget[1].BlendEnable = FALSE;
    s.m_Blend.m_uDirty |= kDirtyDesc;
    PassViewport viewport(*this, nDX, nDY, nDW, nDH);

    // Bound after the output views were replaced, because Direct3D does not let a resource be read
    // by a shader while it is still bound for output.
    s.m_pContext->PSSetShaderResources(0, 1, &source.m_pView);
    const float fWidth = float(source.m_nWidth), fHeight = float(source.m_nHeight);
    // Scale in the first two values, offset in the last two, as fractions of the source level.
    // Reading 128 texels from x 64 of a level 256 wide gives a scale of 0.5 and an offset of 0.25.
    const float remap[4] = {float(nSW) / fWidth, float(nSH) / fHeight, float(nSX) / fWidth, float(nSY) / fHeight};
    const float lod[4] = {float(nSourceMip), 0.0f, 0.0f, 0.0f};
    SetPassVector(*pPass, "tc_remap", remap);
    SetPassVector(*pPass, "lod", lod);
    pPass->Apply();
    Draw(kPrimTriangleStrip, 4, 0);
    // Unbinds the source, so that it does not remain a shader input when it is next used as a
    // target.
    ID3D11ShaderResourceView* pNone = nullptr;
    s.m_pContext->PSSetShaderResources(0, 1, &pNone);
    // The pixel stage's texture 0 is now none, whatever sampler 0 held.
    s.m_Samplers[0].m_nTexture = kStateReset;

    viewport.Restore();
    saved.Restore();
    // The handle must be back before ApplyD3D11Targets, so that the caller's targets are bound
    // again and not the blanked one.
    s.m_pOutput->m_anColor[0] = nColor0;
    ApplyD3D11Targets();
    if (pTemporary)
        pTemporary->Release();
}

void D3D11RenderDevice::CopyPass(int32_t nTexture)
{
    // The zero sizes select the whole of both top levels. With equal format and size this ends as
    // a plain copy; otherwise it is drawn with the given filter.
    Blit(D3S().m_pOutput->m_anColor[0], 0, 0, 0, 0, 0, 0, nTexture, 0, 0, 0, 0, 0, 0, kFilterLinearMipPoint);
}

void ResolveD3D11Depth(int32_t nDestination, D3D11RenderTarget& destination, D3D11RenderTarget& source)
{
    D3D11DeviceState& s = D3S();
    RenderDevice* pDevice = g_pRenderDevice;
    Shader* pPass = PassShader(s.m_pResolvePass, "Resolve.fx", nullptr);
    // When a target is resolved into itself and has a copy, the depth is drawn into the copy,
    // since one texture cannot be sampled and written as depth in the same draw.
    ID3D11Texture2D* pTexture = destination.m_pCopy && &destination == &source ? destination.m_pCopy : destination.m_pTexture;
    if (!pPass || !pDevice || !pTexture || !source.m_pView)
        return;
    D3D11_TEXTURE2D_DESC textureDesc;
    pTexture->GetDesc(&textureDesc);
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc = {};
    // The format is taken from the texture itself and mapped to one a depth view accepts, because
    // a typeless format cannot be used for the view directly.
    viewDesc.Format = DepthViewFormat(textureDesc.Format);
    viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView* pDepthView = nullptr;
    // Leaves before any cached or bound state has changed, so nothing needs to be put back.
    if (FAILED(s.m_pDevice->CreateDepthStencilView(pTexture, &viewDesc, &pDepthView)))
        return;

    const SavedPassStates saved;
    const int32_t nDepthTarget = s.m_pOutput->m_nDepthTarget;
    ID3D11DepthStencilView* pSavedView = s.m_pDepthView;
    PassViewport viewport(*pDevice, 0, 0, destination.m_Desc.m_nWidth, destination.m_Desc.m_nHeight);

    // The destination stands in as the cached depth target, matching the view bound below.
    s.m_pOutput->m_nDepthTarget = nDestination;
    ID3D11RenderTargetView* apNone[2] = {};
    // Both colour slots are emptied, so the pass writes only through the depth view.
    s.m_pContext->OMSetRenderTargets(2, apNone, pDepthView);
    // Wherever the pass writes nothing, the depth stays at 1.0, the far end, and the stencil at 0.
    s.m_pContext->ClearDepthStencilView(pDepthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    s.m_pContext->PSSetShaderResources(0, 1, &source.m_pView);
    // The flush must not swap in the target's own views while the pass draws.
    s.m_pDepthView = pDepthView;
    // The cached colour views and handles are blanked together, so that the flush finds no colour
    // target to bind during the draw.
    ID3D11RenderTargetView* apColor[2] = {s.m_apColorViews[0], s.m_apColorViews[1]};
    s.m_apColorViews[0] = s.m_apColorViews[1] = nullptr;
    const int32_t anColor[2] = {s.m_pOutput->m_anColor[0], s.m_pOutput->m_anColor[1]};
    s.m_pOutput->m_anColor[0] = s.m_pOutput->m_anColor[1] = kStateReset;

    pPass->Apply();
    pDevice->Draw(kPrimTriangleStrip, 4, 0);

    viewport.Restore();
    saved.Restore();
    s.m_pOutput->m_anColor[0] = anColor[0];
    s.m_pOutput->m_anColor[1] = anColor[1];
    s.m_apColorViews[0] = apColor[0];
    s.m_apColorViews[1] = apColor[1];
    s.m_pOutput->m_nDepthTarget = nDepthTarget;
    // The cache must let go of the temporary view before its release below, or it would keep a
    // dangling pointer. All cached handles and views are back by the time ApplyD3D11Targets runs.
    s.m_pDepthView = pSavedView;
    ApplyD3D11Targets();
    ID3D11ShaderResourceView* pNone = nullptr;
    s.m_pContext->PSSetShaderResources(0, 1, &pNone);
    pDepthView->Release();
}

}  // namespace GX
