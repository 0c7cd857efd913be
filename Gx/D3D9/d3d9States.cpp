// The Direct3D 9 device's states: the render-state and sampler caches, viewport, depth, stencil, blending and raster states, vertex input and drawing with instancing.
#include <d3d9.h>

#include <algorithm>
#include <bit>

#include "Gx/D3D9/d3d9Local.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// Sampler states go to the stages the sampler's last SetTexture named.
void SendSampler(int32_t nSampler, D3DSAMPLERSTATETYPE eState, DWORD uValue)
{
    // The index is not checked here; the sampler setters have already held it against
    // kD3D9Samplers. Since the stage flags come from SetTexture, that call has to precede the
    // states meant for a new stage.
    D3D9State& s = D9S();
    const int32_t nStageFlags = s.m_Samplers[nSampler].m_nStageFlags;
    if (nStageFlags & kStagePixel) {
        ++s.m_nSamplerCalls;
        s.m_pDevice->SetSamplerState(DWORD(nSampler), eState, uValue);
    }
    // The vertex stage has its own sampler numbers, counted up from D3DVERTEXTEXTURESAMPLER0. A
    // sampler used by both stages gets the state twice, and each call is counted.
    if ((nStageFlags & kStageVertex) && nSampler < 4) {
        ++s.m_nSamplerCalls;
        s.m_pDevice->SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + DWORD(nSampler), eState, uValue);
    }
}

// Sends without comparing; SetTexture does the filtering before it gets here.
void SendTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture)
{
    ++D9S().m_nSamplerCalls;
    D9S().m_pDevice->SetTexture(uStage, pTexture);
}

// Indexed by the comparison code of the depth and stencil setters, so the order is part of the
// interface. They test for 0 to 7 before the lookup, a limit that must follow the size of the
// table.
const D3DCMPFUNC kCompare[] = {D3DCMP_ALWAYS, D3DCMP_NEVER,   D3DCMP_EQUAL,   D3DCMP_NOTEQUAL,
                               D3DCMP_LESS,   D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_GREATEREQUAL};
// Indexed by blend code; the Blend lambda in SetBlendState guards its 15 entries.
const D3DBLEND kBlend[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,    D3DBLEND_INVSRCCOLOR,
                           D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,    D3DBLEND_INVSRCALPHA,
                           D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR,
                           D3DBLEND_INVBLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLEND_SRCALPHASAT};
const D3DBLENDOP kBlendOp[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                               D3DBLENDOP_MAX};

D3DPRIMITIVETYPE PrimitiveTypeOf(int32_t nPrimitive)
{
    switch (nPrimitive) {
        case kPrimTriangleStrip: return D3DPT_TRIANGLESTRIP;
        case kPrimLineList: return D3DPT_LINELIST;
        case kPrimLineStrip: return D3DPT_LINESTRIP;
        case kPrimPointList: return D3DPT_POINTLIST;
        default: return D3DPT_TRIANGLELIST;
    }
}

// Converts a vertex count (Draw) or an index count (DrawIndexed) to primitives. A strip of 6 makes
// 4 triangles, while a line list of 5 makes 2 lines and drops the odd one. Strips are clamped at
// 0, because an empty strip would give -2 and turn into a huge unsigned count.
UINT PrimitiveCount(int32_t nPrimitive, int32_t nCount)
{
    switch (nPrimitive) {
        case kPrimTriangleStrip: return UINT(std::max(0, nCount - 2));
        case kPrimLineList: return UINT(nCount / 2);
        case kPrimLineStrip: return UINT(std::max(0, nCount - 1));
        case kPrimPointList: return UINT(nCount);
        default: return UINT(nCount / 3);
    }
}

}  // namespace

// Sends a render state unless the cache already holds the value.
void SetD3D9RenderState(D3DRENDERSTATETYPE eState, DWORD uValue)
{
    D3D9State& s = D9S();
    // The value is widened to int64_t, so a DWORD with its top bit set still compares as a
    // positive number. States numbered 256 and up have no slot in the cache and are sent on each
    // call.
    if (uint32_t(eState) < 256 && s.m_anRenderStates[eState] == int64_t(uValue))
        return;
    // Stored before the call and regardless of its result. Code that sets a render state directly
    // on the device would leave this slot stale, and a later call could then be dropped.
    if (uint32_t(eState) < 256)
        s.m_anRenderStates[eState] = int64_t(uValue);
    ++s.m_nRenderStateCalls;
    s.m_pDevice->SetRenderState(eState, uValue);
}

void ApplyD3D9Viewport()
{
    // Direct3D takes the rectangle and the depth range in one structure, so SetViewport and
    // SetDepthRange both end here and the whole is rebuilt from the stored output state. Negative
    // numbers become 0, since -1 as a DWORD would be 4294967295. A depth limit still holding the
    // keep value falls back to 0 or 1.
    D3D9State& s = D9S();
    const OutputState& out = *s.m_pOutput;
    D3DVIEWPORT9 viewport = {DWORD(std::max(0, out.m_anViewport[0])), DWORD(std::max(0, out.m_anViewport[1])),
                             DWORD(std::max(0, out.m_anViewport[2])), DWORD(std::max(0, out.m_anViewport[3])),
                             IsKeepFloat(out.m_fDepthMin) ? 0.0f : out.m_fDepthMin,
                             IsKeepFloat(out.m_fDepthMax) ? 1.0f : out.m_fDepthMax};
    s.m_pDevice->SetViewport(&viewport);
}

void D3D9RenderDevice::ClearColor(int32_t, uint32_t uArgb)
{
    D3D9State& s = D9S();
    // With neither colour target bound there is nothing to clear. The unnamed first argument
    // selects nothing: a single Clear covers the colour targets that are bound.
    if (!GetD3D9Target(s.m_pOutput->m_anColor[0]) && !GetD3D9Target(s.m_pOutput->m_anColor[1]))
        return;
    s.m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, uArgb, 1.0f, 0);
}

void D3D9RenderDevice::ClearDepthStencil(float fDepth, int32_t nStencil)
{
    D3D9State& s = D9S();
    D3D9Target* pDepth = GetD3D9Target(s.m_pOutput->m_nDepthTarget);
    if (!pDepth)
        return;
    // The two parts are chosen separately: the keep value leaves depth alone and -1 leaves stencil
    // alone. With depth kept and stencil 5 on a D24S8 target, only D3DCLEAR_STENCIL is set and the
    // 0.0 passed as depth has no effect.
    DWORD uFlags = IsKeepFloat(fDepth) ? 0 : D3DCLEAR_ZBUFFER;
    const D3DFORMAT eFormat = ToD3D9Format(pDepth->m_Desc.m_nFormat);
    // Stencil is asked for only on these formats, because Direct3D fails the whole Clear, depth
    // included, when the surface has no stencil bits.
    if (nStencil != -1 && (eFormat == D3DFMT_D24S8 || eFormat == kD3D9INTZ || eFormat == kD3D9RAWZ))
        uFlags |= D3DCLEAR_STENCIL;
    if (uFlags)
        s.m_pDevice->Clear(0, nullptr, uFlags, 0, IsKeepFloat(fDepth) ? 0.0f : fDepth, DWORD(std::max(0, nStencil)));
}

void D3D9RenderDevice::Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex)
{
    if (g_nDisableDrawCalls != 0)
        return;
    D9S().m_pDevice->DrawPrimitive(PrimitiveTypeOf(nPrimitive), UINT(nFirstVertex), PrimitiveCount(nPrimitive, nVertexCount));
}

void D3D9RenderDevice::DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex, int32_t nInstanceCount)
{
    if (g_nDisableDrawCalls != 0)
        return;
    D3D9State& s = D9S();
    // Comes after the test for disabled drawing, so suppressed draws are not counted.
    m_Core.CountIndexedDraw(nPrimitive, nIndexCount, nInstanceCount);
    // Instancing in Direct3D 9 is set up per stream and depends on the declaration, so the
    // frequencies are settled here, where the instance count is known. An unknown declaration
    // leaves them as they are.
    if (auto* pDecl = s.m_Table.Get<D3D9Declaration>(s.m_nDeclaration, kResVertexDeclaration))
        for (UINT uStream = 0; uStream < 2; ++uStream) {
            // A negative entry leaves that stream's frequency untouched.
            if (pDecl->m_anInstance[uStream] < 0)
                continue;
            // A nonzero entry makes the stream advance once per instance, a zero one repeats the
            // indexed geometry. With entries 0 and 1 and 10 instances, stream 0 gets
            // D3DSTREAMSOURCE_INDEXEDDATA | 10 and stream 1 gets D3DSTREAMSOURCE_INSTANCEDATA | 1.
            // Below 2 instances stream 0 goes back to the plain frequency 1.
            const uint32_t uFrequency = pDecl->m_anInstance[uStream] ? (D3DSTREAMSOURCE_INSTANCEDATA | 1u)
                                        : nInstanceCount >= 2 ? (D3DSTREAMSOURCE_INDEXEDDATA | uint32_t(nInstanceCount))
                                                              : 1u;
            if (uFrequency != s.m_auFrequency[uStream]) {
                s.m_auFrequency[uStream] = uFrequency;
                s.m_pDevice->SetStreamSourceFreq(uStream, uFrequency);
            }
        }
    // The caller gives no vertex range, so the draw declares everything from 0 to the count that
    // SetVertexBuffer worked out for stream 0. That buffer therefore has to be set before an
    // indexed draw.
    s.m_pDevice->DrawIndexedPrimitive(PrimitiveTypeOf(nPrimitive), nBaseVertex, 0, UINT(s.m_nStream0Vertices),
                                      UINT(nFirstIndex), PrimitiveCount(nPrimitive, nIndexCount));
}

void D3D9RenderDevice::SetVertexDeclaration(int32_t nHandle)
{
    D3D9State& s = D9S();
    if (nHandle == s.m_nDeclaration)
        return;
    // The handle is remembered even when it names no declaration; the device then keeps the
    // previous one. DrawIndexed looks up the same handle for its stream frequencies.
    s.m_nDeclaration = nHandle;
    if (auto* pDecl = s.m_Table.Get<D3D9Declaration>(nHandle, kResVertexDeclaration))
        s.m_pDevice->SetVertexDeclaration(pDecl->m_pDecl);
}

void D3D9RenderDevice::SetIndexBuffer(int32_t nHandle, int32_t)
{
    D3D9State& s = D9S();
    if (nHandle == s.m_nIndexBuffer)
        return;
    // As with declarations, an unknown handle is remembered but leaves the device's current
    // indices bound.
    s.m_nIndexBuffer = nHandle;
    if (auto* pBuffer = s.m_Table.Get<D3D9Buffer>(nHandle, kResIndexBuffer))
        s.m_pDevice->SetIndices(static_cast<IDirect3DIndexBuffer9*>(pBuffer->m_pBuffer));
}

void D3D9RenderDevice::SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride)
{
    D3D9State& s = D9S();
    if (nStream < 0 || nStream > 1)
        return;
    // Holds handle, offset and stride. All three must match to skip the call, since moving the
    // offset within one buffer is a real change.
    int32_t* pCached = s.m_anStreams[nStream];
    if (pCached[0] == nHandle && pCached[1] == nOffset && pCached[2] == nStride)
        return;
    pCached[0] = nHandle;
    pCached[1] = nOffset;
    pCached[2] = nStride;
    auto* pBuffer = s.m_Table.Get<D3D9Buffer>(nHandle, kResVertexBuffer);
    // Unlike the index buffer, a missing vertex buffer is unbound from the device. The stride test
    // also keeps the division below from dividing by zero.
    if (!pBuffer || nStride <= 0) {
        s.m_pDevice->SetStreamSource(UINT(nStream), nullptr, 0, 0);
        return;
    }
    s.m_pDevice->SetStreamSource(UINT(nStream), static_cast<IDirect3DVertexBuffer9*>(pBuffer->m_pBuffer),
                                 UINT(nOffset), UINT(nStride));
    // Whole vertices behind the offset: 64000 bytes, offset 1600 and stride 32 give 62400 / 32 =
    // 1950. Only stream 0 counts, as it is the one DrawIndexed takes its range from.
    if (nStream == 0)
        s.m_nStream0Vertices = std::min(65535, (pBuffer->m_nSize - nOffset) / nStride);
}

void D3D9RenderDevice::SetSamplerFilter(int32_t nSampler, int32_t nFilter)
{
    // One row for each filter code, with the columns magnification, minification and mip.
    // Anisotropic filtering is used for minification only, and D3DTEXF_NONE in the last column
    // turns mipmaps off.
    static const D3DTEXTUREFILTERTYPE kFilters[][3] = {
        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},         {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},     {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    if (nSampler < 0 || nSampler >= kD3D9Samplers)
        return;
    // Replaced before the comparison, so a repeated bad code is recognised as already set.
    if (nFilter < 0 || nFilter > kFilterAnisotropic)
        nFilter = kFilterPointNoMips;
    D3D9Sampler& sampler = D9S().m_Samplers[nSampler];
    if (sampler.m_nFilter == nFilter)
        return;
    sampler.m_nFilter = nFilter;
    SendSampler(nSampler, D3DSAMP_MAGFILTER, kFilters[nFilter][0]);
    SendSampler(nSampler, D3DSAMP_MINFILTER, kFilters[nFilter][1]);
    SendSampler(nSampler, D3DSAMP_MIPFILTER, kFilters[nFilter][2]);
}

void D3D9RenderDevice::SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW)
{
    if (nSampler < 0 || nSampler >= kD3D9Samplers)
        return;
    static const D3DSAMPLERSTATETYPE kStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    const int32_t an[] = {nU, nV, nW};
    D3D9Sampler& sampler = D9S().m_Samplers[nSampler];
    for (int i = 0; i < 3; ++i) {
        // Each axis is kept, compared and sent on its own, so changing U alone costs one state per
        // stage.
        if (an[i] == kKeep || an[i] == sampler.m_anAddress[i])
            continue;
        sampler.m_anAddress[i] = an[i];
        // Codes other than wrap and mirror clamp.
        SendSampler(nSampler, kStates[i],
                    an[i] == kAddressWrap ? D3DTADDRESS_WRAP : an[i] == kAddressMirror ? D3DTADDRESS_MIRROR : D3DTADDRESS_CLAMP);
    }
}

void D3D9RenderDevice::SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue)
{
    if (nSampler < 0 || nSampler >= kD3D9Samplers || !pValue)
        return;
    D3D9Sampler& sampler = D9S().m_Samplers[nSampler];
    // nWhich decides how pValue is read: a float for anisotropy and mip bias, an int32_t for sRGB.
    // A wrong pairing would reinterpret the bits. Other selectors are ignored.
    if (nWhich == kSamplerMaxAnisotropy) {
        const float f = *static_cast<const float*>(pValue);
        if (f == sampler.m_fAnisotropy)
            return;
        sampler.m_fAnisotropy = f;
        // The fraction is cut off, so 7.9 asks for 7. The cache holds the float, and 7.5 after 7.9
        // is therefore sent again as the same 7.
        SendSampler(nSampler, D3DSAMP_MAXANISOTROPY, DWORD(int32_t(f)));
    } else if (nWhich == kSamplerMipBias) {
        const float f = *static_cast<const float*>(pValue);
        // Compared by bits, the form Direct3D receives: a bias of -1.0 goes out as 0xBF800000.
        // This way even a NaN equals itself and is not sent again and again.
        if (std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(sampler.m_fMipBias))
            return;
        sampler.m_fMipBias = f;
        SendSampler(nSampler, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(f));
    } else if (nWhich == kSamplerSRGB) {
        const int32_t n = *static_cast<const int32_t*>(pValue);
        if (n == sampler.m_nSRGB)
            return;
        sampler.m_nSRGB = n;
        SendSampler(nSampler, D3DSAMP_SRGBTEXTURE, n != 0);
    }
}

void D3D9RenderDevice::SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags)
{
    D3D9State& s = D9S();
    if (nSampler < 0 || nSampler >= kD3D9Samplers)
        return;
    D3D9Sampler& sampler = s.m_Samplers[nSampler];
    // The flags are part of the key: the same texture moved from the pixel stage to both stages
    // must go through.
    if (sampler.m_nStageFlags == nStageFlags && sampler.m_nTexture == nHandle)
        return;
    // Stored before anything is sent, and later sampler states follow these flags to their stages.
    sampler.m_nStageFlags = nStageFlags;
    sampler.m_nTexture = nHandle;
    const bool bVertexSampler = nSampler < 4;  // Direct3D 9 has four vertex-texture samplers
    const DWORD uVertex = D3DVERTEXTEXTURESAMPLER0 + DWORD(nSampler);
    // Unbinding clears the sampler in both stages, whatever nStageFlags says.
    if (nHandle == kNoResource) {
        SendTexture(DWORD(nSampler), nullptr);
        if (bVertexSampler)
            SendTexture(uVertex, nullptr);
        return;
    }
    // A handle may name a texture or a render target, whose texture is then sampled. If it is
    // neither, the pointer stays null and the sampler is unbound.
    IDirect3DBaseTexture9* pTexture = nullptr;
    if (D3D9Texture* pRecord = GetD3D9Texture(nHandle))
        pTexture = pRecord->m_pTexture;
    else if (D3D9Target* pTarget = GetD3D9Target(nHandle))
        pTexture = pTarget->m_pTexture;
    // A stage that is not named gets null, so a texture from an earlier call does not stay bound
    // there. With kStagePixel on sampler 1, the vertex sampler is emptied and the pixel sampler
    // gets the texture.
    if (bVertexSampler)
        SendTexture(uVertex, (nStageFlags & kStageVertex) ? pTexture : nullptr);
    SendTexture(DWORD(nSampler), (nStageFlags & kStagePixel) ? pTexture : nullptr);
}

void D3D9RenderDevice::SetViewport(const TAV::Box* pRect)
{
    if (!pRect)
        return;
    // The core stores the rectangle, and its result decides whether the device is updated.
    if (m_Core.StoreViewport(*pRect))
        ApplyD3D9Viewport();
}

void D3D9RenderDevice::SetDepthRange(float fMinimum, float fMaximum)
{
    // The keep value does not keep the current limit here: it selects 0 for the minimum and 1 for
    // the maximum.
    fMinimum = IsKeepFloat(fMinimum) ? 0.0f : fMinimum;
    fMaximum = IsKeepFloat(fMaximum) ? 1.0f : fMaximum;
    if (m_Core.StoreDepthRange(fMinimum, fMaximum))
        ApplyD3D9Viewport();
}

void D3D9RenderDevice::SetScissor(int32_t nEnable, const TAV::Box* pRect)
{
    // The switch and the rectangle are independent, so either can be changed alone. The rectangle
    // has no cache and is sent whenever one is given.
    if (nEnable != kKeep)
        SetD3D9RenderState(D3DRS_SCISSORTESTENABLE, nEnable != 0);
    if (pRect) {
        const RECT rect = {pRect->min.x, pRect->min.y, pRect->max.x, pRect->max.y};
        D9S().m_pDevice->SetScissorRect(&rect);
    }
}

void D3D9RenderDevice::SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite)
{
    if (nEnable != kKeep)
        SetD3D9RenderState(D3DRS_ZENABLE, nEnable ? D3DZB_TRUE : D3DZB_FALSE);
    // A code outside the table lets every pixel pass, and kKeep has to be tested first so that it
    // is not taken for such a code.
    if (nCompare != kKeep)
        SetD3D9RenderState(D3DRS_ZFUNC, nCompare >= 0 && nCompare < 8 ? kCompare[nCompare] : D3DCMP_ALWAYS);
    if (nWrite != kKeep)
        SetD3D9RenderState(D3DRS_ZWRITEENABLE, nWrite != 0);
}

void D3D9RenderDevice::SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask, int32_t nWriteMask, int32_t nFail, int32_t nDepthFail, int32_t nPass, int32_t nFaces)
{
    static const D3DSTENCILOP kOps[] = {D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP,    D3DSTENCILOP_REPLACE,
                                        D3DSTENCILOP_INVERT, D3DSTENCILOP_INCR,  D3DSTENCILOP_DECR,
                                        D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT};
    // Row 0 is the clockwise group, row 1 the counter-clockwise one. After the comparison, the
    // columns run in the order of anOps below, which is why the loop reads column i + 1.
    static const D3DRENDERSTATETYPE kFaces[2][4] = {
        {D3DRS_STENCILFUNC, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS},
        {D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS}};
    if (nEnable != kKeep)
        SetD3D9RenderState(D3DRS_STENCILENABLE, nEnable != 0);
    // Faces 1 is the clockwise (front) group only, 2 the counter-clockwise one only.
    for (int nFace = 0; nFace < 2; ++nFace) {
        // For nFaces 1 the first pass compares with 2 and runs, the second compares with 1 and is
        // skipped; for 2 it is the other way round. Any other value sets both groups.
        if (nFaces == 2 - nFace)
            continue;
        if (nCompare != kKeep)
            SetD3D9RenderState(kFaces[nFace][0], nCompare >= 0 && nCompare < 8 ? kCompare[nCompare] : D3DCMP_ALWAYS);
        const int32_t anOps[3] = {nFail, nDepthFail, nPass};
        for (int i = 0; i < 3; ++i)
            if (anOps[i] != kKeep)
                SetD3D9RenderState(kFaces[nFace][i + 1], anOps[i] >= 0 && anOps[i] < 8 ? kOps[anOps[i]] : D3DSTENCILOP_KEEP);
    }
    // Direct3D 9 has one reference and one pair of masks for both faces, so these are set outside
    // the loop and ignore nFaces.
    if (nReference != kKeep)
        SetD3D9RenderState(D3DRS_STENCILREF, DWORD(nReference));
    if (nReadMask != kKeep)
        SetD3D9RenderState(D3DRS_STENCILMASK, DWORD(nReadMask));
    if (nWriteMask != kKeep)
        SetD3D9RenderState(D3DRS_STENCILWRITEMASK, DWORD(nWriteMask));
}

void D3D9RenderDevice::SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation, int32_t nChannels)
{
    if (nEnable != kKeep)
        SetD3D9RenderState(D3DRS_ALPHABLENDENABLE, nEnable != 0);
    // Unknown codes fall back to a zero factor and to addition. kKeep is sorted out before these
    // are called.
    auto Blend = [](int32_t n) { return n >= 0 && n < 15 ? kBlend[n] : D3DBLEND_ZERO; };
    auto Op = [](int32_t n) { return n >= 0 && n < 5 ? kBlendOp[n] : D3DBLENDOP_ADD; };
    // Colour and alpha have separate states, and each group is skipped only when the other was
    // asked for exclusively. The alpha group takes effect because ResetStateCache switches on
    // D3DRS_SEPARATEALPHABLENDENABLE.
    if (nChannels != kBlendAlphaOnly) {
        if (nSource != kKeep)
            SetD3D9RenderState(D3DRS_SRCBLEND, Blend(nSource));
        if (nDestination != kKeep)
            SetD3D9RenderState(D3DRS_DESTBLEND, Blend(nDestination));
        if (nOperation != kKeep)
            SetD3D9RenderState(D3DRS_BLENDOP, Op(nOperation));
    }
    if (nChannels != kBlendColorOnly) {
        if (nSource != kKeep)
            SetD3D9RenderState(D3DRS_SRCBLENDALPHA, Blend(nSource));
        if (nDestination != kKeep)
            SetD3D9RenderState(D3DRS_DESTBLENDALPHA, Blend(nDestination));
        if (nOperation != kKeep)
            SetD3D9RenderState(D3DRS_BLENDOPALPHA, Op(nOperation));
    }
}

void D3D9RenderDevice::SetBlendColor(const float* pColor)
{
    if (!pColor)
        return;
    // Clamping first keeps a component from spilling into its neighbour's byte, and the added half
    // rounds: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
    auto Byte = [](float f) { return DWORD(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // The input is ordered red, green, blue, alpha, while the macro wants alpha first.
    SetD3D9RenderState(D3DRS_BLENDFACTOR, D3DCOLOR_ARGB(Byte(pColor[3]), Byte(pColor[0]), Byte(pColor[1]), Byte(pColor[2])));
}

void D3D9RenderDevice::SetColorWriteMask(int32_t nTarget, int32_t nMask)
{
    // Only targets 0 and 1 have a mask here; other indices are ignored. The mask is cut to the
    // four channel bits, so 0x1F becomes 0xF.
    if (nMask != kKeep && (nTarget == 0 || nTarget == 1))
        SetD3D9RenderState(nTarget ? D3DRS_COLORWRITEENABLE1 : D3DRS_COLORWRITEENABLE, DWORD(nMask & 0xF));
}

void D3D9RenderDevice::SetDepthBias(float fBias, float fSlopeScale)
{
    // Render states are DWORDs, so the float travels as its bits: 1.0 becomes 0x3F800000.
    // Converting the number instead would send 1, which Direct3D would read as a tiny fraction.
    if (!IsKeepFloat(fBias))
        SetD3D9RenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(fBias));
    if (!IsKeepFloat(fSlopeScale))
        SetD3D9RenderState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(fSlopeScale));
}

void D3D9RenderDevice::SetCullMode(int32_t nMode)
{
    // The mode names the winding that is discarded; a value other than these two turns culling
    // off.
    if (nMode != kKeep)
        SetD3D9RenderState(D3DRS_CULLMODE, nMode == kCullClockwise ? D3DCULL_CW : nMode == kCullCounterClockwise ? D3DCULL_CCW : D3DCULL_NONE);
}

void D3D9RenderDevice::SetRasterState(int32_t nWhich, int32_t nValue)
{
    // There is no keep value in this method: each call sets the state that nWhich selects, and an
    // unknown selector does nothing.
    if (nWhich == kRasterFillMode)
        SetD3D9RenderState(D3DRS_FILLMODE, nValue == kFillWireframe ? D3DFILL_WIREFRAME : nValue == kFillPoints ? D3DFILL_POINT : D3DFILL_SOLID);
    else if (nWhich == kRasterDither)
        SetD3D9RenderState(D3DRS_DITHERENABLE, nValue != 0);
    else if (nWhich == kRasterPointSize)
        SetD3D9RenderState(D3DRS_POINTSIZE, DWORD(nValue));
    else if (nWhich == kRasterClipPlanes)
        SetD3D9RenderState(D3DRS_CLIPPLANEENABLE, DWORD(nValue));
    else if (nWhich == kRasterSRGBWrite)
        SetD3D9RenderState(D3DRS_SRGBWRITEENABLE, nValue != 0);
}

void D3D9RenderDevice::SetClipPlane(int32_t nIndex, const float* pPlane)
{
    // Sent each time, as planes are not cached. Setting one does not enable it; that takes its bit
    // in kRasterClipPlanes.
    if (pPlane)
        D9S().m_pDevice->SetClipPlane(DWORD(nIndex), pPlane);
}

void D3D9RenderDevice::ResetStateCache()
{
    D3D9State& s = D9S();
    // This changes the cache, not the device: with the slots unknown, the next value for each
    // state is sent even if it equals the old one. It is needed when the device's states may have
    // changed behind the cache.
    std::fill(std::begin(s.m_anRenderStates), std::end(s.m_anRenderStates), kD3D9UnknownState);
    s.m_pOutput->Forget();
    s.m_nDeclaration = s.m_nIndexBuffer = kStateReset;
    // Resetting the handle is enough, since SetVertexBuffer skips only when all three numbers
    // match.
    for (auto& stream : s.m_anStreams)
        stream[0] = kStateReset;
    // Differs from the frequencies that DrawIndexed builds for ordinary instance counts, so its
    // next draw sends them again.
    s.m_auFrequency[0] = s.m_auFrequency[1] = 0xFFFFFFFFu;
    for (D3D9Sampler& sampler : s.m_Samplers) {
        // The stage flags outlive the reset because SendSampler needs them to route states that
        // arrive before the next SetTexture.
        const int32_t nStageFlags = sampler.m_nStageFlags;
        sampler = D3D9Sampler();
        sampler.m_nStageFlags = nStageFlags;
    }
    // These two come after the fill, so the cache cannot swallow them. SetBlendState relies on the
    // first for its alpha group and SetStencilState on the second for its counter-clockwise group.
    SetD3D9RenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    SetD3D9RenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
}

}  // namespace GX
