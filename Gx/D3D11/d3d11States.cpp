// Direct3D 11 states, drawing and statistics: the state blocks behind the piecewise setters, their object caches, the flush before every draw with its view choice, the output merger and the statistics text.
#include <algorithm>
#include <cstring>
#include <new>

#include "Gx/D3D11/d3d11Local.h"
#include "Gx/Device/gxDeviceStats.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// Turns the engine's piecewise state calls into Direct3D 11 calls. Depth, raster, blend and
// sampler setters edit a description in the shared device state and mark it dirty, and
// FlushD3D11State, run by Draw and DrawIndexed, turns changed descriptions into cached state
// objects and applies them. Buffers, textures, targets and viewports go to the context as they are
// set, with handles remembered to skip repeats. The flush also picks the depth view for the draw,
// and it does so after the depth block because that choice reads the applied depth state. GPU
// timers and the statistics text stand apart from this path.
const D3D11_COMPARISON_FUNC kCompare[] = {
    D3D11_COMPARISON_ALWAYS, D3D11_COMPARISON_NEVER,   D3D11_COMPARISON_EQUAL,   D3D11_COMPARISON_NOT_EQUAL,
    D3D11_COMPARISON_LESS,   D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_GREATER, D3D11_COMPARISON_GREATER_EQUAL};
// The position in the table is the engine's operation number, so the order must not change:
// ToStencilOp(4) gives INCR, which wraps, while 6 gives INCR_SAT, which clamps.
const D3D11_STENCIL_OP kStencilOps[] = {
    D3D11_STENCIL_OP_ZERO, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_REPLACE,  D3D11_STENCIL_OP_INVERT,
    D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_INCR_SAT, D3D11_STENCIL_OP_DECR_SAT};
const D3D11_BLEND kBlendColor[] = {
    D3D11_BLEND_ZERO,         D3D11_BLEND_ONE,          D3D11_BLEND_SRC_COLOR,       D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_DEST_COLOR,   D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA,
    D3D11_BLEND_DEST_ALPHA,   D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_BLEND_FACTOR,  D3D11_BLEND_INV_BLEND_FACTOR,
    D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_SRC_ALPHA_SAT};
// Direct3D 11 refuses the _COLOR factors in the alpha equation, so entries 2 to 5 hold the
// matching _ALPHA factors here. Source factor 2 thus means SRC_COLOR for colour and SRC_ALPHA for
// alpha.
const D3D11_BLEND kBlendAlpha[] = {
    D3D11_BLEND_ZERO,         D3D11_BLEND_ONE,          D3D11_BLEND_SRC_ALPHA,       D3D11_BLEND_INV_SRC_ALPHA,
    D3D11_BLEND_DEST_ALPHA,   D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA,
    D3D11_BLEND_DEST_ALPHA,   D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_INV_BLEND_FACTOR,
    D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_SRC_ALPHA_SAT};
const D3D11_BLEND_OP kBlendOps[] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                                    D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};

// The range check keeps an unknown number from reading past the table; it falls back to ALWAYS, so
// the test passes. Number 5 gives LESS_EQUAL. The bound 8 has to follow the size of kCompare, and
// the same goes for the helpers below and their tables.
D3D11_COMPARISON_FUNC Compare(int32_t n) { return n >= 0 && n < 8 ? kCompare[n] : D3D11_COMPARISON_ALWAYS; }
D3D11_STENCIL_OP ToStencilOp(int32_t n) { return n >= 0 && n < 8 ? kStencilOps[n] : D3D11_STENCIL_OP_KEEP; }
// An unknown factor becomes ZERO, which removes that term from the blend. Both blend tables hold
// 15 entries and must stay the same length, because SetBlendState passes the same number to either
// one.
D3D11_BLEND BlendColor(int32_t n) { return n >= 0 && n < 15 ? kBlendColor[n] : D3D11_BLEND_ZERO; }
D3D11_BLEND BlendAlpha(int32_t n) { return n >= 0 && n < 15 ? kBlendAlpha[n] : D3D11_BLEND_ZERO; }
D3D11_BLEND_OP ToBlendOp(int32_t n) { return n >= 0 && n < 5 ? kBlendOps[n] : D3D11_BLEND_OP_ADD; }

// Writes a field when it differs and marks the block's description changed.
template <class T, class Block>
void Put(Block& block, T& field, T value)
{
    // Equal values leave the dirty word alone, so repeating a setter costs no work at the next
    // flush. The comparison is with the pending value, not with the applied one; FlushBlock makes
    // that second comparison.
    if (field == value)
        return;
    field = value;
    block.m_uDirty |= kDirtyDesc;
}

template <class Desc>
std::string DescBytes(const Desc& desc)
{
    // The length is given explicitly because a description contains zero bytes that would end a C
    // string. The key covers padding as well, so descriptions equal in their fields but not in
    // their padding would get separate entries.
    return std::string(reinterpret_cast<const char*>(&desc), sizeof(desc));
}

// The cached object of a description, made on first sight.
template <class Desc, class Object, class Create>
Object* Lookup(D3D11StateCache<Object>& cache, const Desc& desc, Create create)
{
    const std::string key = DescBytes(desc);
    auto it = cache.m_Entries.find(key);
    if (it != cache.m_Entries.end()) {
        // A hit only raises the use count. No COM reference is added: the cache keeps the one from
        // creation and the blocks and samplers borrow the pointer.
        ++it->second.m_nUses;
        return it->second.m_pObject;
    }
    Object* pObject = nullptr;
    create(&desc, &pObject);
    ++cache.m_nCreated;
    // The result is stored whatever the create call returned. A failed creation therefore leaves a
    // null entry, and the same description later finds that null instead of asking the device
    // again. Nothing here evicts entries, so the cache grows by one for each new description.
    cache.m_Entries.emplace(key, typename D3D11StateCache<Object>::Entry{pObject, 1});
    return pObject;
}

// Runs the block's part of the flush: a changed description finds its object, a non-zero dirty
// word applies it.
template <class Desc, class Object, class Create, class Apply>
void FlushBlock(D3D11StateBlock<Desc, Object>& block, D3D11StateCache<Object>& cache, Create create, Apply apply)
{
    // Compares with the last applied description, so a field changed and changed back between two
    // draws costs a memcmp and no context call. The null test covers the first flush, when there
    // is no object whose description m_Applied could stand for.
    if ((block.m_uDirty & kDirtyDesc) && (!block.m_pObject || std::memcmp(&block.m_Current, &block.m_Applied, sizeof(Desc)))) {
        block.m_pObject = Lookup(cache, block.m_Current, create);
        block.m_Applied = block.m_Current;
        block.m_uDirty |= kDirtyApply;
    }
    // The apply bit can also be set alone, as for a new stencil reference or blend factor. Those
    // values are arguments of the context call and not part of the description, so the same object
    // is bound again with the new argument.
    if (block.m_uDirty & kDirtyApply)
        apply(block.m_pObject);
    // Cleared last, because the lookup above may add kDirtyApply during this same flush.
    block.m_uDirty = 0;
}

D3D11_PRIMITIVE_TOPOLOGY Topology(int32_t nPrimitive)
{
    switch (nPrimitive) {
        case kPrimTriangleStrip: return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
        case kPrimLineList: return D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
        case kPrimLineStrip: return D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP;
        case kPrimPointList: return D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
        // Triangle lists and unknown primitive numbers both end here.
        default: return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    }
}

void ApplyViewport()
{
    D3D11DeviceState& s = D3S();
    const OutputState& out = *s.m_pOutput;
    // The four stored integers are left, top, width and height in the order D3D11_VIEWPORT
    // expects. A depth limit still holding the keep marker has not been given a value, so the full
    // range 0 to 1 is used.
    D3D11_VIEWPORT viewport = {float(out.m_anViewport[0]), float(out.m_anViewport[1]), float(out.m_anViewport[2]),
                               float(out.m_anViewport[3]), IsKeepFloat(out.m_fDepthMin) ? 0.0f : out.m_fDepthMin,
                               IsKeepFloat(out.m_fDepthMax) ? 1.0f : out.m_fDepthMax};
    s.m_pContext->RSSetViewports(1, &viewport);
}

// Gives the number of integer bias steps that make up a depth of 1.0: 2^16 for formats 24 and 28,
// 2^24 for 26 and 30. Other formats return 0, which switches the constant bias off.
int32_t DepthBiasScale(int32_t nFormat)
{
    if (nFormat == 24 || nFormat == 28)
        return 65536;
    if (nFormat == 26 || nFormat == 30)
        return 16777216;
    return 0;
}

// Direct3D 11 takes the constant bias as an integer, so the stored fraction is scaled by the bound
// depth format. A bias of 0.0001 becomes 6 at scale 65536 and 1677 at 16777216, as the cast drops
// the rest. It has to run again when either the bias or the depth target changes; with no depth
// target the 2^24 scale is assumed.
void UpdateDepthBias()
{
    D3D11DeviceState& s = D3S();
    D3D11RenderTarget* pDepth = GetD3D11RenderTarget(s.m_pOutput->m_nDepthTarget);
    const int32_t nScale = pDepth ? DepthBiasScale(pDepth->m_Desc.m_nFormat) : 16777216;
    Put(s.m_Raster, s.m_Raster.m_Current.DepthBias, INT(s.m_fDepthBias * float(nScale)));
}

}  // namespace

// Rewrites the pending descriptions directly, without Put, so it sets no dirty bits. The new
// values reach the context once something marks the blocks dirty, as ResetStateCache does for the
// three blocks and the samplers.
void ResetD3D11Defaults()
{
    D3D11DeviceState& s = D3S();
    D3D11_DEPTH_STENCIL_DESC& depth = s.m_Depth.m_Current;
    // Zeroing first also fills the fields that are not named below. The description is compared
    // and hashed as raw bytes, so a field left over from before would make a different key.
    depth = {};
    depth.DepthEnable = TRUE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D11_COMPARISON_LESS;
    depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
    depth.FrontFace = depth.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
    D3D11_RASTERIZER_DESC& raster = s.m_Raster.m_Current;
    raster = {};
    raster.FillMode = D3D11_FILL_SOLID;
    // FrontCounterClockwise stays FALSE from the zeroing, so clockwise triangles count as front
    // faces. SetCullMode relies on that winding.
    raster.CullMode = D3D11_CULL_BACK;
    raster.DepthClipEnable = TRUE;
    D3D11_BLEND_DESC& blend = s.m_Blend.m_Current;
    blend = {};
    // Without this Direct3D would use the entry of target 0 for the other targets too, and
    // SetColorWriteMask could not give target 1 a mask of its own.
    blend.IndependentBlendEnable = TRUE;
    for (int i = 0; i < 2; ++i)
        blend.RenderTarget[i] = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                                 D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
    for (D3D11Sampler& sampler : s.m_Samplers) {
        D3D11_SAMPLER_DESC& desc = sampler.m_Current;
        desc = {};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxAnisotropy = 16;
        // NEVER is also what SetTexture writes for a texture that is not compared, so binding an
        // ordinary texture leaves this default description unchanged.
        desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
        // The widest float range, so the sampler itself does not clamp the mip level.
        desc.MinLOD = -3.402823466e+38f;
        desc.MaxLOD = 3.402823466e+38f;
    }
}

// Gives back the one reference the caches hold for each object. The pointers borrowed by the
// blocks and samplers are not reset here, so the state must not be flushed from them afterwards.
void ReleaseD3D11StateCaches()
{
    D3D11DeviceState& s = D3S();
    for (auto& [key, entry] : s.m_DepthCache.m_Entries)
        SafeRelease(entry.m_pObject);
    for (auto& [key, entry] : s.m_RasterCache.m_Entries)
        SafeRelease(entry.m_pObject);
    for (auto& [key, entry] : s.m_BlendCache.m_Entries)
        SafeRelease(entry.m_pObject);
    for (auto& [key, entry] : s.m_SamplerCache.m_Entries)
        SafeRelease(entry.m_pObject);
}

// Binds both colour slots and the depth view in one call, since Direct3D 11 replaces them
// together. A null entry leaves its slot empty, which is how a view is kept off while its target
// is sampled or does not fit.
void ApplyD3D11Targets()
{
    D3D11DeviceState& s = D3S();
    s.m_pContext->OMSetRenderTargets(2, s.m_apColorViews, s.m_pDepthView);
}

// Brings the context up to date just before a draw. The state blocks come first, because the
// choice of depth view reads m_Depth.m_Applied, which is current only after its FlushBlock. Target
// changes are collected in bTargets so that they cost at most one bind.
void FlushD3D11State()
{
    D3D11DeviceState& s = D3S();
    ID3D11Device* pDevice = s.m_pDevice;
    ID3D11DeviceContext* pContext = s.m_pContext;
    // Fields that cannot matter are made equal, so such descriptions share one object.
    D3D11_DEPTH_STENCIL_DESC& depth = s.m_Depth.m_Current;
    // The neutral values overwrite m_Current itself, so masks and operations given while stencil
    // is off do not outlast the flush. A caller that turns stencil on later has to pass them
    // again.
    if (!depth.StencilEnable) {
        depth.StencilReadMask = depth.StencilWriteMask = 0;
        depth.FrontFace = depth.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                            D3D11_COMPARISON_ALWAYS};
    }
    // Two draws with depth off, one left at LESS and one at GREATER_EQUAL, end up with the same
    // key here. The write mask becomes ZERO as well, so it has to be set again together with
    // DepthEnable.
    if (!depth.DepthEnable) {
        depth.DepthFunc = D3D11_COMPARISON_LESS;
        depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    }
    // The stencil reference goes in with the object, which is why SetStencilState needs just the
    // apply bit for a new reference.
    FlushBlock(s.m_Depth, s.m_DepthCache,
               [&](const D3D11_DEPTH_STENCIL_DESC* p, ID3D11DepthStencilState** pp) { pDevice->CreateDepthStencilState(p, pp); },
               [&](ID3D11DepthStencilState* p) { pContext->OMSetDepthStencilState(p, UINT(s.m_nStencilRef)); });
    FlushBlock(s.m_Raster, s.m_RasterCache,
               [&](const D3D11_RASTERIZER_DESC* p, ID3D11RasterizerState** pp) { pDevice->CreateRasterizerState(p, pp); },
               [&](ID3D11RasterizerState* p) { pContext->RSSetState(p); });
    for (int i = 0; i < 2; ++i) {
        D3D11_RENDER_TARGET_BLEND_DESC& target = s.m_Blend.m_Current.RenderTarget[i];
        // With blending off the factors and operations have no effect, so they are levelled too.
        // The write mask is left alone because it still applies without blending. As above, the
        // factors must be passed again when blending is turned back on.
        if (!target.BlendEnable) {
            target.SrcBlend = target.DestBlend = target.SrcBlendAlpha = target.DestBlendAlpha = D3D11_BLEND_ZERO;
            target.BlendOp = target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        }
    }
    // The blend factor is an argument of this call, so SetBlendColor sets the apply bit without
    // touching the description. The full sample mask lets writes reach all samples.
    FlushBlock(s.m_Blend, s.m_BlendCache,
               [&](const D3D11_BLEND_DESC* p, ID3D11BlendState** pp) { pDevice->CreateBlendState(p, pp); },
               [&](ID3D11BlendState* p) { pContext->OMSetBlendState(p, s.m_afBlendFactor, 0xFFFFFFFFu); });
    // Follows the same steps as FlushBlock, but a sampler is applied per shader stage, to the
    // pixel stage, the vertex stage or both, according to the flags stored by SetTexture.
    for (UINT i = 0; i < kD3D11Samplers; ++i) {
        D3D11Sampler& sampler = s.m_Samplers[i];
        if ((sampler.m_uDirty & kDirtyDesc) &&
            (!sampler.m_pObject || std::memcmp(&sampler.m_Current, &sampler.m_Applied, sizeof(D3D11_SAMPLER_DESC)))) {
            sampler.m_pObject = Lookup(s.m_SamplerCache, sampler.m_Current,
                                       [&](const D3D11_SAMPLER_DESC* p, ID3D11SamplerState** pp) {
                                           pDevice->CreateSamplerState(p, pp);
                                       });
            sampler.m_Applied = sampler.m_Current;
            sampler.m_uDirty |= kDirtyApply;
        }
        if (sampler.m_uDirty & kDirtyApply) {
            if (sampler.m_nStageFlags & kStagePixel)
                pContext->PSSetSamplers(i, 1, &sampler.m_pObject);
            if (sampler.m_nStageFlags & kStageVertex)
                pContext->VSSetSamplers(i, 1, &sampler.m_pObject);
        }
        sampler.m_uDirty = 0;
    }
    UploadD3D11Constants();
    bool bTargets = false;
    // The depth view for this draw: a depth target that is also sampled is bound read-only
    // while the draw only tests against it.
    D3D11RenderTarget* pDepth = GetD3D11RenderTarget(s.m_pOutput->m_nDepthTarget);
    // Uses the applied state, so the blocks must have been flushed already. When neither depth nor
    // stencil is enabled the current view is left as it is, because the draw does not use it.
    if (pDepth && (s.m_Depth.m_Applied.DepthEnable || s.m_Depth.m_Applied.StencilEnable)) {
        // The sampler slots are searched for the handle at each such draw, so unbinding the
        // texture is noticed here without SetTexture having to restore the view.
        bool bSampled = false;
        for (const D3D11Sampler& sampler : s.m_Samplers)
            bSampled |= sampler.m_nTexture == s.m_pOutput->m_nDepthTarget;
        // Direct3D 11 needs the bound colour and depth views to agree in size and sample count.
        // One colour target that differs in width, height or m_nMultisample is enough to keep a
        // missing depth view from returning.
        bool bFits = true;  // a colour target of another shape keeps the depth view off
        for (int i = 0; i < 2; ++i)
            if (const D3D11RenderTarget* pColor = GetD3D11RenderTarget(s.m_pOutput->m_anColor[i]))
                bFits &= pColor->m_Desc.m_nWidth == pDepth->m_Desc.m_nWidth &&
                         pColor->m_Desc.m_nHeight == pDepth->m_Desc.m_nHeight &&
                         pColor->m_Desc.m_nMultisample == pDepth->m_Desc.m_nMultisample;
        // Two cases change the view. A read-only view whose target is no longer sampled goes back
        // to the writable one. A missing view, dropped by SetTexture or SetRenderTarget, is chosen
        // afresh if the shapes fit. In other cases the view stays.
        ID3D11DepthStencilView* pView = s.m_pDepthView;
        if (pView && pView == pDepth->m_pReadOnlyDepthView && !bSampled)
            pView = pDepth->m_pDepthView;
        else if (!pView && bFits) {
            // Read-only needs a draw that does not write depth. It also needs a target without
            // m_pCopy, whose own texture is what gets sampled, or one flagged kRTSingleSampleCopy.
            // Otherwise the writable view is used, since the sampler normally reads the copy.
            const bool bReadOnly = s.m_Depth.m_Applied.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ZERO &&
                                   (!pDepth->m_pCopy || (pDepth->m_Desc.m_nFlags & kRTSingleSampleCopy));
            pView = bReadOnly ? pDepth->m_pReadOnlyDepthView : pDepth->m_pDepthView;
        }
        // The rebind is skipped when the choice comes out the same, which is the usual case over a
        // run of similar draws.
        if (pView != s.m_pDepthView) {
            s.m_pDepthView = pView;
            bTargets = true;
        }
    }
    // Refill a colour view dropped for a depth target of another size.
    for (int i = 0; i < 2; ++i)
        if (!s.m_apColorViews[i])
            if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(s.m_pOutput->m_anColor[i]))
                if (!s.m_pDepthView || !GetD3D11RenderTarget(s.m_pOutput->m_nDepthTarget)) {
                    // Reached when no depth view is bound or the depth handle no longer names a
                    // target, so there is nothing for the colour view to clash with. The view is
                    // fetched again instead of remembered, because m_bSRGBWrite may have changed
                    // since it was dropped.
                    s.m_apColorViews[i] = pTarget->ColorView(s.m_bSRGBWrite);
                    bTargets = true;
                }
    if (bTargets)
        ApplyD3D11Targets();
    if (s.m_bStreamOutChanged) {
        // Slots start out null, so a gap between used slots, or a handle that is not a vertex
        // buffer, is bound as an empty slot.
        ID3D11Buffer* apBuffers[4] = {};
        UINT auOffsets[4] = {};
        for (int i = 0; i < s.m_nStreamOutCount; ++i) {
            const int32_t nType = s.m_Table.GetType(s.m_anStreamOut[i]);
            if (nType == kResVertexBuffer)
                apBuffers[i] = static_cast<D3D11Buffer*>(s.m_Table.Get(s.m_anStreamOut[i]))->m_pBuffer;
            // An offset of -1 turns into 0xFFFFFFFF, which Direct3D 11 takes as a request to
            // append after the data already in the buffer.
            auOffsets[i] = UINT(s.m_anStreamOutOffset[i]);
        }
        // A count of zero passes null arrays and unbinds the stream-out buffers, as Direct3D
        // clears the slots beyond the count.
        pContext->SOSetTargets(UINT(s.m_nStreamOutCount), s.m_nStreamOutCount ? apBuffers : nullptr,
                               s.m_nStreamOutCount ? auOffsets : nullptr);
        s.m_bStreamOutChanged = false;
    }
}

// Makes the remembered state match nothing, for use when the context may no longer hold what was
// set through here. The setters compare against kStateReset and so pass their next real handle on,
// and the dirty bits make the next flush apply the blocks and samplers again.
void D3D11RenderDevice::ResetStateCache()
{
    D3D11DeviceState& s = D3S();
    s.m_nDeclaration = s.m_nIndexBuffer = kStateReset;
    for (D3D11Stream& stream : s.m_Streams)
        stream = {kStateReset, -1, -1};
    s.m_pOutput->Forget();
    for (D3D11Sampler& sampler : s.m_Samplers) {
        sampler.m_nTexture = kStateReset;
        // Both bits are needed: the description bit has the object looked up if it changed, and
        // the apply bit binds it even when the description is the same as before.
        sampler.m_uDirty = kDirtyApply | kDirtyDesc;
    }
    s.m_Depth.m_uDirty = s.m_Raster.m_uDirty = s.m_Blend.m_uDirty = kDirtyApply | kDirtyDesc;
    s.m_bStreamOutChanged = true;
    s.m_bSRGBWrite = false;
}

// Drawing.

void D3D11RenderDevice::Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex)
{
    // Leaves before the flush, so pending changes and sampler requests stay recorded and take
    // effect at the next draw that is let through.
    if (g_nDisableDrawCalls != 0)
        return;
    D3D11DeviceState& s = D3S();
    // Must precede the draw call, because the depth, raster, blend and sampler setters have so far
    // changed just their descriptions.
    FlushD3D11State();
    s.m_pContext->IASetPrimitiveTopology(Topology(nPrimitive));
    s.m_pContext->Draw(UINT(nVertexCount), UINT(nFirstVertex));
    // The sRGB and multisample requests made through SetSamplerParam belong to one draw, so the
    // bits start from zero for the next. Clearing them does not rebind anything: the view stays
    // until SetTexture or RebindD3D11Sampler replaces it.
    for (D3D11Sampler& sampler : s.m_Samplers)
        sampler.m_nRequest = 0;
}

void D3D11RenderDevice::DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                                    int32_t nInstanceCount)
{
    if (g_nDisableDrawCalls != 0)
        return;
    D3D11DeviceState& s = D3S();
    FlushD3D11State();
    s.m_pContext->IASetPrimitiveTopology(Topology(nPrimitive));
    m_Core.CountIndexedDraw(nPrimitive, nIndexCount, nInstanceCount);
    // An instance count of 0 or 1 takes the plain call, so a caller that does not use instancing
    // still gets its one draw.
    if (nInstanceCount > 1)
        s.m_pContext->DrawIndexedInstanced(UINT(nIndexCount), UINT(nInstanceCount), UINT(nFirstIndex), nBaseVertex, 0);
    else
        s.m_pContext->DrawIndexed(UINT(nIndexCount), UINT(nFirstIndex), nBaseVertex);
    for (D3D11Sampler& sampler : s.m_Samplers)
        sampler.m_nRequest = 0;
}

// Goes straight to the context without FlushD3D11State, so constants, samplers and other changes
// still waiting for a draw are not sent by this call.
void D3D11RenderDevice::Dispatch(int32_t nX, int32_t nY, int32_t nZ)
{
    D3S().m_pContext->Dispatch(UINT(nX), UINT(nY), UINT(nZ));
}

// Input assembly, samplers and textures.

void D3D11RenderDevice::SetConstantBuffers(int32_t nSlot, int32_t nHandle, int32_t nStageMask)
{
    D3D11DeviceState& s = D3S();
    // A negative handle unbinds the slot in the chosen stages. No binding is remembered here, so
    // repeated calls reach the context again.
    ID3D11Buffer* pBuffer = nHandle < 0 ? nullptr : s.m_Table.Get<ID3D11Buffer>(nHandle, kResConstantBuffer);
    const UINT uSlot = UINT(nSlot);
    if (nStageMask & kStageMaskVertex)
        s.m_pContext->VSSetConstantBuffers(uSlot, 1, &pBuffer);
    if (nStageMask & kStageMaskHull)
        s.m_pContext->HSSetConstantBuffers(uSlot, 1, &pBuffer);
    if (nStageMask & kStageMaskDomain)
        s.m_pContext->DSSetConstantBuffers(uSlot, 1, &pBuffer);
    if (nStageMask & kStageMaskGeometry)
        s.m_pContext->GSSetConstantBuffers(uSlot, 1, &pBuffer);
    if (nStageMask & kStageMaskPixel)
        s.m_pContext->PSSetConstantBuffers(uSlot, 1, &pBuffer);
    if (nStageMask & kStageMaskCompute)
        s.m_pContext->CSSetConstantBuffers(uSlot, 1, &pBuffer);
}

// A handle that is not a vertex declaration clears the input layout. The handle is stored either
// way, so repeating it is skipped.
void D3D11RenderDevice::SetVertexDeclaration(int32_t nHandle)
{
    D3D11DeviceState& s = D3S();
    if (nHandle == s.m_nDeclaration)
        return;
    s.m_nDeclaration = nHandle;
    auto* pDecl = s.m_Table.Get<D3D11Declaration>(nHandle, kResVertexDeclaration);
    s.m_pContext->IASetInputLayout(pDecl ? pDecl->m_pLayout : nullptr);
}

// Indices are bound as 16-bit values from the start of the buffer, so one index reaches up to
// vertex 65535. DrawIndexed gets further through nBaseVertex and picks its part of the buffer
// through nFirstIndex. The second parameter is ignored.
void D3D11RenderDevice::SetIndexBuffer(int32_t nHandle, int32_t)
{
    D3D11DeviceState& s = D3S();
    if (nHandle == s.m_nIndexBuffer)
        return;
    s.m_nIndexBuffer = nHandle;
    auto* pBuffer = s.m_Table.Get<D3D11Buffer>(nHandle, kResIndexBuffer);
    s.m_pContext->IASetIndexBuffer(pBuffer ? pBuffer->m_pBuffer : nullptr, DXGI_FORMAT_R16_UINT, 0);
}

// Handles streams 0 and 1 and ignores other numbers. Buffer, offset and stride are compared
// together, since a change in any of them needs a new bind.
void D3D11RenderDevice::SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride)
{
    D3D11DeviceState& s = D3S();
    if (nStream < 0 || nStream > 1)
        return;
    D3D11Stream& stream = s.m_Streams[nStream];
    if (stream.m_nBuffer == nHandle && stream.m_nOffset == nOffset && stream.m_nStride == nStride)
        return;
    stream = {nHandle, nOffset, nStride};
    auto* pBuffer = s.m_Table.Get<D3D11Buffer>(nHandle, kResVertexBuffer);
    ID3D11Buffer* pNative = pBuffer ? pBuffer->m_pBuffer : nullptr;
    // Negative values are clamped because the cast would turn -1 into 4294967295. The stream
    // record above keeps the values as given, so a repeated call still compares equal.
    const UINT uStride = UINT(std::max(0, nStride)), uOffset = UINT(std::max(0, nOffset));
    s.m_pContext->IASetVertexBuffers(UINT(nStream), 1, &pNative, &uStride, &uOffset);
}

// Changes the pending description, and the object is found at the next flush. A filter number that
// is not recognised gives point sampling, while kKeep leaves the filter alone.
void D3D11RenderDevice::SetSamplerFilter(int32_t nSampler, int32_t nFilter)
{
    if (nSampler < 0 || nSampler >= kD3D11Samplers || nFilter == kKeep)
        return;
    D3D11Sampler& sampler = D3S().m_Samplers[nSampler];
    UINT uFilter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    if (nFilter == kFilterLinearNoMips || nFilter == kFilterLinearMipPoint)
        uFilter = D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    else if (nFilter == kFilterTrilinear)
        uFilter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    else if (nFilter == kFilterAnisotropic)
        uFilter = D3D11_FILTER_ANISOTROPIC;
    // Bit 0x80 is what separates Direct3D's comparison filters from the plain ones: trilinear 0x15
    // becomes 0x95. SetTexture decides the bit from the texture format, and dropping it here would
    // break depth comparison on a filter change.
    uFilter |= UINT(sampler.m_Current.Filter) & 0x80;  // a depth texture keeps comparing
    Put(sampler, sampler.m_Current.Filter, D3D11_FILTER(uFilter));
}

void D3D11RenderDevice::SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW)
{
    if (nSampler < 0 || nSampler >= kD3D11Samplers)
        return;
    D3D11Sampler& sampler = D3S().m_Samplers[nSampler];
    // Numbers other than wrap and mirror give clamp. Each axis is tested against kKeep before this
    // is called, so the marker does not end up as a clamp.
    auto Mode = [](int32_t n) {
        return n == kAddressWrap ? D3D11_TEXTURE_ADDRESS_WRAP
                                 : n == kAddressMirror ? D3D11_TEXTURE_ADDRESS_MIRROR : D3D11_TEXTURE_ADDRESS_CLAMP;
    };
    if (nU != kKeep)
        Put(sampler, sampler.m_Current.AddressU, Mode(nU));
    if (nV != kKeep)
        Put(sampler, sampler.m_Current.AddressV, Mode(nV));
    if (nW != kKeep)
        Put(sampler, sampler.m_Current.AddressW, Mode(nW));
}

void D3D11RenderDevice::SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue)
{
    if (nSampler < 0 || nSampler >= kD3D11Samplers || !pValue)
        return;
    D3D11Sampler& sampler = D3S().m_Samplers[nSampler];
    float fValue;
    int32_t nValue;
    // The same four bytes are read both as a float and as an integer, and nWhich decides which
    // reading counts. memcpy avoids an aliasing or alignment problem with the untyped pointer.
    std::memcpy(&fValue, pValue, 4);
    std::memcpy(&nValue, pValue, 4);
    switch (nWhich) {
        // The anisotropy arrives as a float, so 8.0f becomes 8. It takes effect with the
        // anisotropic filter.
        case kSamplerMaxAnisotropy: Put(sampler, sampler.m_Current.MaxAnisotropy, UINT(fValue)); break;
        case kSamplerMipBias: Put(sampler, sampler.m_Current.MipLODBias, fValue); break;
        case kSamplerSRGB:
        case kSamplerReadMultisampled:
            // These two settings pick a view of the bound texture instead of changing the sampler
            // description, so SetTexture has to come first. With a negative handle there is
            // nothing to pick from.
            if (sampler.m_nTexture < 0)
                break;
            // Requests add up within one draw: sRGB sets bit 1 and multisampled reading bit 2, so
            // both give 3. A zero value does not take an earlier request back; the bits are
            // cleared after the draw.
            if (nValue != 0)
                sampler.m_nRequest |= nWhich == kSamplerSRGB ? 1 : 2;
            RebindD3D11Sampler(nSampler);
            break;
        default: break;
    }
}

// Binds the plain view of a texture or target, drops output views that would clash with it and
// sets up depth comparison. An sRGB or multisampled read is asked for afterwards through
// SetSamplerParam.
void D3D11RenderDevice::SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags)
{
    D3D11DeviceState& s = D3S();
    if (nSampler < 0 || nSampler >= kD3D11Samplers)
        return;
    D3D11Sampler& sampler = s.m_Samplers[nSampler];
    // Stored even when the texture is unchanged, because the sampler flush and RebindD3D11Sampler
    // use the flags to choose the stages.
    sampler.m_nStageFlags = nStageFlags;
    if (nHandle == sampler.m_nTexture)
        return;
    sampler.m_nTexture = nHandle;
    // Sampler n owns bit n, so sampler 3 uses the value 8. Both bits are cleared first, and one is
    // set again below if the new texture is a depth or colour target.
    const uint16_t uBit = uint16_t(1u << nSampler);
    s.m_uDepthSamplers &= ~uBit;
    s.m_uColorSamplers &= ~uBit;
    ID3D11ShaderResourceView* pView = nullptr;
    int32_t nFormat = -1;
    if (D3D11Texture* pTexture = GetD3D11Texture(nHandle)) {
        pView = pTexture->m_pView;
        nFormat = pTexture->m_nFormat;
    } else if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nHandle)) {
        if (!(pTarget->m_Desc.m_nFlags & kRTTexture))
            return;
        // A target that has a copy is read through it; RebindD3D11Sampler can go to the target's
        // own view when a multisampled read is requested.
        pView = pTarget->m_pCopyView ? pTarget->m_pCopyView : pTarget->m_pView;
        nFormat = pTarget->m_Desc.m_nFormat;
        // A target cannot be written and read at once: drop its output view while it is sampled.
        if (pTarget->IsDepth()) {
            s.m_uDepthSamplers |= uBit;
            // The depth view is not lost for good: at the next draw that uses depth or stencil,
            // the flush may bring it back, read-only if that draw does not write depth.
            if (nHandle == s.m_pOutput->m_nDepthTarget)
                s.m_pDepthView = nullptr;
        } else {
            s.m_uColorSamplers |= uBit;
            for (int i = 0; i < 2; ++i)
                if (s.m_pOutput->m_anColor[i] == nHandle)
                    s.m_apColorViews[i] = nullptr;
        }
    }
    // Textures of these two formats are sampled with comparison. An empty or unknown handle leaves
    // nFormat at -1 and so returns the sampler to plain filtering.
    const bool bCompare = nFormat == 28 || nFormat == 30;
    const UINT uFilter = bCompare ? (UINT(sampler.m_Current.Filter) | 0x80) : (UINT(sampler.m_Current.Filter) & ~0x80u);
    Put(sampler, sampler.m_Current.Filter, D3D11_FILTER(uFilter));
    // The filter bit and the function change as a pair: a comparison filter paired with NEVER
    // would fail each test. LESS passes where the shader's reference value is below the stored
    // depth.
    Put(sampler, sampler.m_Current.ComparisonFunc, bCompare ? D3D11_COMPARISON_LESS : D3D11_COMPARISON_NEVER);
    // Must come before the view is bound. Direct3D 11 replaces a shader view with null if its
    // resource is still bound for output, so the changed targets have to reach the context first.
    ApplyD3D11Targets();
    if (nStageFlags & kStageVertex)
        s.m_pContext->VSSetShaderResources(UINT(nSampler), 1, &pView);
    if (nStageFlags & kStagePixel)
        s.m_pContext->PSSetShaderResources(UINT(nSampler), 1, &pView);
}

// Chooses the view again for the texture already in the slot, from the request bits, and binds it
// straight away. A handle that is neither a texture nor a sampled target leaves the binding as it
// was.
void RebindD3D11Sampler(int32_t nSampler)
{
    D3D11DeviceState& s = D3S();
    D3D11Sampler& sampler = s.m_Samplers[nSampler];
    const bool bSRGB = sampler.m_nRequest & 1;
    ID3D11ShaderResourceView* pView = nullptr;
    if (D3D11Texture* pTexture = GetD3D11Texture(sampler.m_nTexture)) {
        // The sRGB view is made on first request and kept with the texture, so later requests
        // reuse it.
        if (bSRGB && pTexture->m_pView && !pTexture->m_pSRGBView) {
            D3D11_SHADER_RESOURCE_VIEW_DESC desc;
            // Starting from the plain view's description keeps the same dimension and mip range,
            // so the two views differ in format alone.
            pTexture->m_pView->GetDesc(&desc);
            desc.Format = SRGBTwin(desc.Format);
            if (desc.Format != DXGI_FORMAT_UNKNOWN &&
                FAILED(s.m_pDevice->CreateShaderResourceView(pTexture->m_pTexture, &desc, &pTexture->m_pSRGBView)))
                pTexture->m_pSRGBView = nullptr;
        }
        // A format without an sRGB twin is read linear rather than not at all.
        pView = bSRGB && pTexture->m_pSRGBView ? pTexture->m_pSRGBView : pTexture->m_pView;
    } else if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(sampler.m_nTexture)) {
        if (!(pTarget->m_Desc.m_nFlags & kRTTexture))
            return;
        // The copy is used if it has a view of the wanted kind and bit 2 is clear. A request of 3
        // therefore reads the target's own sRGB view, and if that does not exist its plain view.
        ID3D11ShaderResourceView* pCopy = bSRGB ? pTarget->m_pCopySRGBView : pTarget->m_pCopyView;
        ID3D11ShaderResourceView* pOwn = bSRGB && pTarget->m_pSRGBView ? pTarget->m_pSRGBView : pTarget->m_pView;
        pView = pCopy && !(sampler.m_nRequest & 2) ? pCopy : pOwn;
    } else {
        return;
    }
    if (sampler.m_nStageFlags & kStageVertex)
        s.m_pContext->VSSetShaderResources(UINT(nSampler), 1, &pView);
    if (sampler.m_nStageFlags & kStagePixel)
        s.m_pContext->PSSetShaderResources(UINT(nSampler), 1, &pView);
}

// One disjoint query tells whether the clock was steady and at what frequency, and two timestamps
// mark the ends. The first failure skips the remaining creations, and ReleaseGpuTimer then frees
// what was made, so the caller gets either a complete timer or null.
GpuTimer* D3D11RenderDevice::CreateGpuTimer()
{
    auto* pTimer = new (std::nothrow) GpuTimer;
    if (!pTimer)
        return nullptr;
    D3D11_QUERY_DESC desc = {D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    HRESULT hr = D3S().m_pDevice->CreateQuery(&desc, &pTimer->m_pDisjoint);
    desc.Query = D3D11_QUERY_TIMESTAMP;
    if (SUCCEEDED(hr))
        hr = D3S().m_pDevice->CreateQuery(&desc, &pTimer->m_pBegin);
    if (SUCCEEDED(hr))
        hr = D3S().m_pDevice->CreateQuery(&desc, &pTimer->m_pEnd);
    if (FAILED(hr)) {
        ReleaseGpuTimer(pTimer);
        return nullptr;
    }
    return pTimer;
}

void D3D11RenderDevice::ReleaseGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer)
        return;
    SafeRelease(pTimer->m_pDisjoint);
    SafeRelease(pTimer->m_pBegin);
    SafeRelease(pTimer->m_pEnd);
    delete pTimer;
}

void D3D11RenderDevice::BeginGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer)
        return;
    ID3D11DeviceContext* pContext = D3S().m_pContext;
    // A non-zero m_uPendingFrame means the last measurement was begun and has not been read by
    // ResolveGpuTimer.
    if (pTimer->m_uPendingFrame) {
        // The queries are about to be reused: the measurement in flight is waited for and dropped.
        D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint;
        // Flag 0 lets GetData flush the context, so the wait can end even if the commands were not
        // yet submitted. This stalls the CPU; resolving the timer before it is reused avoids that.
        // An error code also ends the loop.
        while (pContext->GetData(pTimer->m_pDisjoint, &disjoint, sizeof(disjoint), 0) == S_FALSE) {
        }
        UINT64 u;
        pContext->GetData(pTimer->m_pBegin, &u, sizeof(u), 0);
        pContext->GetData(pTimer->m_pEnd, &u, sizeof(u), 0);
    }
    // The added 1 keeps the value apart from 0, which stands for no measurement, even in frame 0.
    pTimer->m_uPendingFrame = D3S().m_uFrameCounter + 1;
    // The disjoint query has to open before the first timestamp, so that the whole interval lies
    // inside it. Timestamp queries have no Begin; End records the time.
    pContext->Begin(pTimer->m_pDisjoint);
    pContext->End(pTimer->m_pBegin);
}

void D3D11RenderDevice::EndGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer)
        return;
    // The second timestamp is taken before the disjoint query closes, otherwise it would lie
    // outside the checked interval.
    D3S().m_pContext->End(pTimer->m_pEnd);
    D3S().m_pContext->End(pTimer->m_pDisjoint);
}

// Polls without waiting. False means the results are not ready or cannot be used, and the timer
// stays pending so that it can be asked again. On success the two times are stored in microseconds
// and the timer is free for reuse.
bool D3D11RenderDevice::ResolveGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer || !pTimer->m_uPendingFrame)
        return false;
    ID3D11DeviceContext* pContext = D3S().m_pContext;
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint;
    UINT64 uBegin = 0, uEnd = 0;
    // Keeps the poll from submitting the command buffer just to look for a result.
    const UINT uFlags = D3D11_ASYNC_GETDATA_DONOTFLUSH;
    if (pContext->GetData(pTimer->m_pDisjoint, &disjoint, sizeof(disjoint), uFlags) != S_OK ||
        pContext->GetData(pTimer->m_pBegin, &uBegin, sizeof(uBegin), uFlags) != S_OK ||
        pContext->GetData(pTimer->m_pEnd, &uEnd, sizeof(uEnd), uFlags) != S_OK || disjoint.Disjoint ||
        !disjoint.Frequency)
        return false;
    // A counter slower than 1 MHz has no whole ticks per microsecond to divide by.
    const UINT64 uFrequency = disjoint.Frequency;
    auto Microseconds = [uFrequency](UINT64 uTicks) {
        // At 10 MHz there are 10 ticks per microsecond, so 12345 ticks give 1234. At 500 kHz the
        // integer divisor would be 0; the floating-point branch turns 1000 ticks into 2000
        // microseconds.
        return uFrequency >= 1000000 ? uTicks / (uFrequency / 1000000)
                                     : uint64_t(double(uTicks) * 1000000.0 / double(uFrequency));
    };
    pTimer->m_uStart = Microseconds(uBegin);
    pTimer->m_uEnd = Microseconds(uEnd);
    pTimer->m_uPendingFrame = 0;
    return true;
}

// Viewport, depth and raster state.

void D3D11RenderDevice::SetViewport(const TAV::Box* pRect)
{
    if (!pRect)
        return;
    // The context is touched only when StoreViewport returns true. ApplyViewport then reads the
    // stored values back, together with the depth range.
    if (m_Core.StoreViewport(*pRect))
        ApplyViewport();
}

// Here the keep marker means the full range, 0 for the minimum and 1 for the maximum, and not the
// previous value.
void D3D11RenderDevice::SetDepthRange(float fMinimum, float fMaximum)
{
    D3D11DeviceState& s = D3S();
    if (IsKeepFloat(fMinimum))
        fMinimum = 0.0f;
    if (IsKeepFloat(fMaximum))
        fMaximum = 1.0f;
    if (!m_Core.StoreDepthRange(fMinimum, fMaximum))
        return;
    // A negative stored width means that no viewport has been set yet. Since Direct3D sets depth
    // range and rectangle together, the whole of colour target 0 is filled in first, starting from
    // a size of 1 by 1.
    if (s.m_pOutput->m_anViewport[2] < 0) {
        int32_t nWidth = 1, nHeight = 1;
        GetRenderTargetSize(s.m_pOutput->m_anColor[0], &nWidth, &nHeight);
        s.m_pOutput->SetWholeViewport(nWidth, nHeight);
    }
    ApplyViewport();
}

// The rectangle goes to the context at once, while the enable flag waits for the next flush.
// Either can be given without the other: kKeep leaves the flag and a null pointer leaves the
// rectangle.
void D3D11RenderDevice::SetScissor(int32_t nEnable, const TAV::Box* pRect)
{
    D3D11DeviceState& s = D3S();
    if (nEnable != kKeep)
        Put(s.m_Raster, s.m_Raster.m_Current.ScissorEnable, BOOL(nEnable != 0));
    if (pRect) {
        D3D11_RECT rect = {pRect->min.x, pRect->min.y, pRect->max.x, pRect->max.y};
        s.m_pContext->RSSetScissorRects(1, &rect);
    }
}

void D3D11RenderDevice::SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite)
{
    D3D11DeviceState& s = D3S();
    D3D11_DEPTH_STENCIL_DESC& d = s.m_Depth.m_Current;
    if (nEnable != kKeep)
        Put(s.m_Depth, d.DepthEnable, BOOL(nEnable != 0));
    if (nCompare != kKeep)
        Put(s.m_Depth, d.DepthFunc, Compare(nCompare));
    if (nWrite != kKeep)
        Put(s.m_Depth, d.DepthWriteMask, nWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO);
}

void D3D11RenderDevice::SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask,
                                        int32_t nWriteMask, int32_t nFail, int32_t nDepthFail, int32_t nPass,
                                        int32_t nFaces)
{
    D3D11DeviceState& s = D3S();
    D3D11_DEPTH_STENCIL_DESC& d = s.m_Depth.m_Current;
    if (nEnable != kKeep)
        Put(s.m_Depth, d.StencilEnable, BOOL(nEnable != 0));
    // The reference is not part of the state object, so a change asks for a new bind of the same
    // object and no lookup.
    if (nReference != kKeep && nReference != s.m_nStencilRef) {
        s.m_nStencilRef = nReference;
        s.m_Depth.m_uDirty |= kDirtyApply;
    }
    // The read and write masks are shared by both faces in Direct3D 11, so nFaces does not affect
    // them. The cast keeps the low 8 bits.
    if (nReadMask != kKeep)
        Put(s.m_Depth, d.StencilReadMask, UINT8(nReadMask));
    if (nWriteMask != kKeep)
        Put(s.m_Depth, d.StencilWriteMask, UINT8(nWriteMask));
    for (int nFace = 0; nFace < 2; ++nFace) {
        // nFaces 1 changes the front face alone and 2 the back face alone; other values change
        // both.
        if ((nFaces == 1 && nFace == 1) || (nFaces == 2 && nFace == 0))
            continue;
        D3D11_DEPTH_STENCILOP_DESC& op = nFace == 0 ? d.FrontFace : d.BackFace;
        if (nCompare != kKeep)
            Put(s.m_Depth, op.StencilFunc, Compare(nCompare));
        if (nFail != kKeep)
            Put(s.m_Depth, op.StencilFailOp, ToStencilOp(nFail));
        if (nDepthFail != kKeep)
            Put(s.m_Depth, op.StencilDepthFailOp, ToStencilOp(nDepthFail));
        if (nPass != kKeep)
            Put(s.m_Depth, op.StencilPassOp, ToStencilOp(nPass));
    }
}

// Writes the same settings to both colour targets. nChannels limits the factors and the operation
// to colour or alpha, but not the enable flag, which covers both.
void D3D11RenderDevice::SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation,
                                      int32_t nChannels)
{
    D3D11DeviceState& s = D3S();
    for (int i = 0; i < 2; ++i) {
        D3D11_RENDER_TARGET_BLEND_DESC& t = s.m_Blend.m_Current.RenderTarget[i];
        if (nEnable != kKeep)
            Put(s.m_Blend, t.BlendEnable, BOOL(nEnable != 0));
        if (nChannels != kBlendAlphaOnly) {
            if (nSource != kKeep)
                Put(s.m_Blend, t.SrcBlend, BlendColor(nSource));
            if (nDestination != kKeep)
                Put(s.m_Blend, t.DestBlend, BlendColor(nDestination));
            if (nOperation != kKeep)
                Put(s.m_Blend, t.BlendOp, ToBlendOp(nOperation));
        }
        if (nChannels != kBlendColorOnly) {
            if (nSource != kKeep)
                Put(s.m_Blend, t.SrcBlendAlpha, BlendAlpha(nSource));
            if (nDestination != kKeep)
                Put(s.m_Blend, t.DestBlendAlpha, BlendAlpha(nDestination));
            if (nOperation != kKeep)
                Put(s.m_Blend, t.BlendOpAlpha, ToBlendOp(nOperation));
        }
    }
}

void D3D11RenderDevice::SetBlendColor(const float* pColor)
{
    D3D11DeviceState& s = D3S();
    if (!pColor || std::equal(pColor, pColor + 4, s.m_afBlendFactor))
        return;
    std::copy(pColor, pColor + 4, s.m_afBlendFactor);
    s.m_Blend.m_uDirty |= kDirtyApply;
}

// Reorders packed ARGB into the RGBA floats the blend factor needs: 0x80FF0000 becomes 1, 0, 0 and
// about 0.502.
void D3D11RenderDevice::SetBlendFactor(uint32_t uArgb)
{
    const float color[4] = {float((uArgb >> 16) & 0xFF) / 255.0f, float((uArgb >> 8) & 0xFF) / 255.0f,
                            float(uArgb & 0xFF) / 255.0f, float(uArgb >> 24) / 255.0f};
    SetBlendColor(color);
}

void D3D11RenderDevice::SetAlphaToCoverage(bool bOn)
{
    Put(D3S().m_Blend, D3S().m_Blend.m_Current.AlphaToCoverageEnable, BOOL(bOn));
}

// Works whether or not blending is enabled. The low four bits are passed on in Direct3D's own
// order, red 1, green 2, blue 4 and alpha 8.
void D3D11RenderDevice::SetColorWriteMask(int32_t nTarget, int32_t nMask)
{
    if (nTarget < 0 || nTarget > 7 || nMask == kKeep)
        return;
    Put(D3S().m_Blend, D3S().m_Blend.m_Current.RenderTarget[nTarget].RenderTargetWriteMask, UINT8(nMask & 0xF));
}

void D3D11RenderDevice::SetDepthBias(float fBias, float fSlopeScale)
{
    D3D11DeviceState& s = D3S();
    // The bias is kept as the caller gave it, not scaled, so that UpdateDepthBias can convert it
    // again when a depth target of another format is bound.
    if (!IsKeepFloat(fBias))
        s.m_fDepthBias = fBias;
    if (!IsKeepFloat(fSlopeScale))
        Put(s.m_Raster, s.m_Raster.m_Current.SlopeScaledDepthBias, fSlopeScale);
    UpdateDepthBias();
}

void D3D11RenderDevice::SetCullMode(int32_t nMode)
{
    if (nMode == kKeep)
        return;
    // Clockwise triangles are the front faces under the raster defaults, so culling clockwise
    // means culling the front. A mode that is neither of the two turns culling off.
    const D3D11_CULL_MODE eMode =
        nMode == kCullClockwise ? D3D11_CULL_FRONT : nMode == kCullCounterClockwise ? D3D11_CULL_BACK : D3D11_CULL_NONE;
    Put(D3S().m_Raster, D3S().m_Raster.m_Current.CullMode, eMode);
}

void D3D11RenderDevice::SetRasterState(int32_t nWhich, int32_t nValue)
{
    D3D11DeviceState& s = D3S();
    switch (nWhich) {
        case kRasterFillMode:
            Put(s.m_Raster, s.m_Raster.m_Current.FillMode, nValue == kFillWireframe ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
            break;
        case kRasterPointSize:
            // The integer parameter carries the bits of a float, so it is copied and not
            // converted.
            std::memcpy(&s.m_fPointSize, &nValue, 4);
            SetD3D11PixelSize(s.m_nBackBufferWidth, s.m_nBackBufferHeight);
            break;
        case kRasterClipPlanes:
            std::memcpy(s.m_aDeviceConstants + 32, &nValue, 4);
            // Bit 0 marks the device constants as changed. SetClipPlane writes to the same array
            // and sets the same bit.
            s.m_uConstantsDirty |= 1;
            break;
        case kRasterSRGBWrite: {
            const bool bOn = nValue != 0;
            // Without a change there is no need to fetch other views and bind the targets again.
            if (bOn == s.m_bSRGBWrite)
                break;
            s.m_bSRGBWrite = bOn;
            for (int i = 0; i < 2; ++i)
                if (D3D11RenderTarget* pTarget = GetD3D11RenderTarget(s.m_pOutput->m_anColor[i]))
                    s.m_apColorViews[i] = pTarget->ColorView(bOn);
            ApplyD3D11Targets();
            break;
        }
        default: break;
    }
}

// Copies four floats, the plane equation, into the device constants. The index is ignored, so a
// later call replaces the plane from an earlier one.
void D3D11RenderDevice::SetClipPlane(int32_t, const float* pPlane)
{
    if (!pPlane)
        return;
    std::memcpy(D3S().m_aDeviceConstants + 16, pPlane, 16);
    D3S().m_uConstantsDirty |= 1;
}

// Output merger.

void D3D11RenderDevice::SetRenderTarget(int32_t nIndex, int32_t nTarget)
{
    D3D11DeviceState& s = D3S();
    // The output record is updated first, because UpdateDepthBias and the shape checks below read
    // the bound handles from it. A negative index stands for the depth target.
    if (!s.m_pOutput->BindTarget(nIndex, nTarget))
        return;
    m_Core.SetTargetResolved(nTarget, false);
    if (nTarget == kNoResource) {
        (nIndex < 0 ? reinterpret_cast<void*&>(s.m_pDepthView) : reinterpret_cast<void*&>(s.m_apColorViews[nIndex])) =
            nullptr;
        ApplyD3D11Targets();
        return;
    }
    D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nTarget);
    if (!pTarget)
        return;
    auto SameShape = [](const D3D11RenderTarget& a, const D3D11RenderTarget& b) {
        return a.m_Desc.m_nWidth == b.m_Desc.m_nWidth && a.m_Desc.m_nHeight == b.m_Desc.m_nHeight &&
               a.m_Desc.m_nMultisample == b.m_Desc.m_nMultisample;
    };
    if (nIndex < 0) {
        // The latest binding wins: colour views whose shape differs from the new depth target are
        // dropped, not refused. Their handles stay in the output record, so the flush can bring
        // the views back once no depth view is bound.
        for (int i = 0; i < 2; ++i)
            if (D3D11RenderTarget* pColor = GetD3D11RenderTarget(s.m_pOutput->m_anColor[i]))
                if (!SameShape(*pColor, *pTarget))
                    s.m_apColorViews[i] = nullptr;
        UpdateDepthBias();
        bool bSampled = false;
        for (const D3D11Sampler& sampler : s.m_Samplers)
            bSampled |= sampler.m_nTexture == nTarget;
        // A depth target that is still being sampled is left unbound here. The flush chooses
        // between the read-only and the writable view when it knows whether the draw writes depth.
        s.m_pDepthView = bSampled ? nullptr : pTarget->m_pDepthView;
    } else {
        // The mirror case: a depth view of another shape gives way to the new colour target and
        // returns in the flush when the shapes fit again.
        if (D3D11RenderTarget* pDepth = GetD3D11RenderTarget(s.m_pOutput->m_nDepthTarget))
            if (!SameShape(*pDepth, *pTarget))
                s.m_pDepthView = nullptr;
        s.m_apColorViews[nIndex] = pTarget->ColorView(s.m_bSRGBWrite);
    }
    ApplyD3D11Targets();
    // Binding colour target 0 resets the viewport to the whole target, so a smaller viewport has
    // to be set after the target, not before.
    if (nIndex == 0) {
        s.m_pOutput->SetWholeViewport(pTarget->m_Desc.m_nWidth, pTarget->m_Desc.m_nHeight);
        ApplyViewport();
    }
}

void D3D11RenderDevice::SetStreamOutTarget(int32_t nIndex, int32_t nHandle, int32_t nOffset)
{
    D3D11DeviceState& s = D3S();
    if (nIndex < 0 || nIndex > 3)
        return;
    s.m_anStreamOut[nIndex] = nHandle;
    s.m_anStreamOutOffset[nIndex] = nOffset;
    // The count is the highest used slot plus one, because Direct3D takes a run of slots from 0.
    // Slots 0 and 2 in use give 3, with slot 1 bound as null.
    s.m_nStreamOutCount = 0;
    for (int i = 0; i < 4; ++i)
        if (s.m_anStreamOut[i] != kNoResource)
            s.m_nStreamOutCount = i + 1;
    s.m_bStreamOutChanged = true;
}

int32_t D3D11RenderDevice::GetStreamOutTarget(int32_t nIndex)
{
    return nIndex >= 0 && nIndex <= 3 ? D3S().m_anStreamOut[nIndex] : kNoResource;
}

// Statistics.

void D3D11RenderDevice::AccumulateFrameStats()
{
    RenderDevice::AccumulateFrameStats();
    // D3S is not called until the state is known to exist, so statistics can be gathered before
    // the device state is made or after it is gone.
    if (!g_pD3D11State)
        return;
    D3D11DeviceState& s = D3S();
    D3D11Counters& t = s.m_Total;
    const D3D11Counters& f = s.m_Frame;
    t.m_nBufferDefault += f.m_nBufferDefault;
    t.m_nBufferDynamic += f.m_nBufferDynamic;
    t.m_nTextureDefault += f.m_nTextureDefault;
    t.m_nTextureDynamic += f.m_nTextureDynamic;
}

void D3D11RenderDevice::WriteStatsLines(StatsText& text, float fSeconds)
{
    if (!g_pD3D11State)
        return;
    D3D11DeviceState& s = D3S();
    D3D11Counters& t = s.m_Total;
    const DrawCounters& draws = m_Core.Totals();
    const int64_t nTotalFrames = m_Core.TotalFrames();
    // With no frames counted the divisor becomes 1, so the per-frame figures below do not divide
    // by zero.
    const int64_t nFrames = nTotalFrames ? nTotalFrames : 1;
    const float f = float(nFrames);
    // With 120 frames in 2 seconds the frame time is 16.67 ms. K stands for 1024 here, so 6000000
    // triangles over those frames print as 48 KTris/frame, the integer divisions dropping the
    // rest.
    text.Printf("%0.2f fps %0.2f ms   %d DIPs/frame %d KTris/frame %d KVerts/frame\n", FramesPerSecond(uint32_t(nFrames), fSeconds),
                nTotalFrames ? fSeconds / f * 1000.0f : 0.0f, int32_t(draws.m_nDraws / nFrames),
                int32_t(draws.m_nTriangles / nFrames / 1024), int32_t(draws.m_nVertices / nFrames / 1024));
    if (fSeconds > 0.0f)
        text.Printf("    per-second:  %6.0f DIPs/sec   %6.2f MTris/sec   %6.2f MVerts/sec\n", double(draws.m_nDraws) / fSeconds,
                    double(draws.m_nTriangles) / fSeconds / 1048576.0, double(draws.m_nVertices) / fSeconds / 1048576.0);
    text.Printf("Buffer updates: %d bytes/frame (default), %d bytes/frame (dynamic)\n",
                int32_t(t.m_nBufferDefault / nFrames), int32_t(t.m_nBufferDynamic / nFrames));
    text.Printf("Texture updates: %d bytes/frame (default), %d bytes/frame (dynamic)\n",
                int32_t(t.m_nTextureDefault / nFrames), int32_t(t.m_nTextureDynamic / nFrames));
    text.Printf("Shader uniforms updates: %d bytes/frame\n", int32_t(t.m_nUniformBytes / nFrames));
    text.Printf("Shader constant buffer update frequency: %d updates/frame (%d bytes/frame)\n",
                int32_t(t.m_nConstantUploads / nFrames), int32_t(t.m_nConstantBytes / nFrames));
    WriteRenderTargetList(text, s.m_Table, *this);
    // The Direct3D counters restart after printing, so the next text covers the time since this
    // one. The draw totals and frame count belong to m_Core and are not cleared here.
    t = D3D11Counters();
}

}  // namespace GX
