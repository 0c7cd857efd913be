// Trails: the shared ring buffer, the two-lap index buffers and the material cache, spot families, fixed-step sampling of the attach chain and the ribbon's draw.
#include "Gx/Road/gxTrailRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"

namespace GX {

// Draws ribbons behind attached objects by sampling a row of the parent's spots at fixed time
// steps. Each trail claims one slot of a shared vertex buffer and uses it as a ring of rows; index
// buffers that run round the ring twice let a wrapped range be drawn in one call. InitShared must
// run before a trail is made, because ring length, slots and index buffers come from it. Update
// claims the slot, advances the samples and stores row count and start under the prepare parity,
// while BindObject and GetDrawDesc read by the draw parity.
ORB::LuaInt g_nMaxTrails("gx.MaxTrails", nullptr, 40, false);
// InitShared reads this and gx.MaxTrails behind a run-once guard, so changing either variable
// afterwards does not resize the buffers.
ORB::LuaInt g_nMaxTrailLength("gx.MaxTrailLength", nullptr, 128, false);

// Tested only when ops are pushed: with 0 a trail still samples its rows, so its ring is up to
// date when drawing is turned on again.
static ORB::LuaInt g_nRenderTrails("gx.RenderTrails", nullptr, 1, false);

// Read by no engine code; scripts see it through the variable functions.
ORB::LuaInt g_nTrailsPartialSkelSampling("gx.TrailsPartialSkelSampling", nullptr, 1, false);

namespace {

// Either bit makes Update read the owner's colour again. Update clears only gofDirtyVisuals, so
// while 0x10000000 stays set the colour is read at each update that gets that far.
constexpr uint32_t kOwnerVisualsBits = ORB::gofDirtyVisuals | 0x10000000u;

// Position in metres at byte 0 and two 16-bit coordinates at byte 12, 16 bytes in all. The
// declaration built in InitShared repeats these offsets, so both must change together.
struct TrailVertex {
    float m_afPos[3];
    int16_t m_nRing;
    int16_t m_nAcross;
};
static_assert(sizeof(TrailVertex) == kTrailVertexBytes);

}  // namespace

// Strips digits from the end only, so "edge12" gives "edge" and a name made of digits gives an
// empty base. szName must not be null; AttachSpots passes "" for a name without text.
std::string SpotFamilyBase(const char* szName)
{
    std::string base = szName;
    while (!base.empty() && base.back() >= '0' && base.back() <= '9')
        base.pop_back();
    return base;
}

bool FormatSpotName(const std::string& base, int32_t k, char (&out)[64])
{
    const int nLen = snprintf(out, sizeof(out), "%s%i", base.c_str(), int(k));
    // A name that does not fit ends the family: a cut name would find another spot.
    return nLen >= 0 && nLen < int(sizeof(out));
}

int32_t ClampTrailLength(int32_t nLength)
{
    return std::clamp(nLength, kTrailMinLength, kTrailMaxLength);
}

TrailShared& GetTrailShared()
{
    static TrailShared s_shared;
    return s_shared;
}

// Runs once: any slot count other than -1 returns at the guard. A failure sets the count to 0,
// which makes Update and AttachSpots give up early.
void TrailRenderObj::InitShared()
{
    TrailShared& s = GetTrailShared();
    if (s.m_nSlotCount != -1)
        return;
    const int32_t nSlots = std::max<int32_t>(int32_t(g_nMaxTrails.m_nValue), 0);
    s.m_nSlotCount = nSlots;
    if (nSlots == 0)
        return;
    s.m_nLength = ClampTrailLength(int32_t(g_nMaxTrailLength.m_nValue));
    // Computed in 64 bits because the device takes a 32-bit size. At 2048 rows a slot needs 2048 *
    // 32 * 16 = 1 MiB, so 2048 slots would pass INT32_MAX and trails are turned off instead.
    const int64_t nBytes = int64_t(nSlots) * s.m_nLength * kTrailMaxSpots * kTrailVertexBytes;
    const int32_t h = g_pRenderDevice && nBytes <= INT32_MAX ? g_pRenderDevice->CreateVertexBuffer(int32_t(nBytes), 0) : -1;
    if (h < 0) {
        g_LogGameRenderObjectDbg.Printf("Trails are off: no vertex buffer of %lld bytes for %d trails of %d rows",
                                        static_cast<long long>(nBytes), nSlots, s.m_nLength);
        s.m_nSlotCount = 0;
        return;
    }
    s.m_pSlots = std::make_unique<std::atomic<int32_t>[]>(size_t(nSlots));
    for (int32_t i = 0; i < nSlots; ++i)
        s.m_pSlots[i].store(0);
    s.m_Vertices.m_nHandle = h;
    s.m_Vertices.m_nOffset = 0;
    s.m_Vertices.m_nCount = nSlots * s.m_nLength * kTrailMaxSpots;
    s.m_Vertices.m_nStride = kTrailVertexBytes;
    const VertexElement elements[2] = {
        {kUsagePosition, 0, kElemFloat3, 0, 0},
        {kUsageTexCoord0, 0, kElemShort2N, 12, 0},
    };
    s.m_hDecl = g_pRenderDevice->CreateVertexDeclaration(2, elements);
    IShaderCache* pCache = g_pRenderDevice->GetShaderCache();
    s.m_pEffect = pCache ? pCache->GetShaderForName(TAV::StrID("Trail.fx")) : nullptr;
    // Needs m_nLength from above, since each index buffer is laid out for that ring length. One
    // spot gives no ribbon, so counts start at 2.
    for (int32_t n = 2; n <= kTrailMaxSpots; ++n)
        CreateIndexBuffer(n);
}

void TrailRenderObj::CreateIndexBuffer(int32_t n)
{
    TrailShared& s = GetTrailShared();
    if (n < 2 || n > kTrailMaxSpots || s.m_aIndices[n].m_nCount != 0 || !g_pRenderDevice || s.m_nLength < 2)
        return;
    const int32_t L = s.m_nLength;
    // 2L - 2 row pairs, n - 1 quads each, 6 indices per quad. With L = 128 and n = 2 that is 127 *
    // 1 * 12 = 1524 indices, or 3048 bytes.
    const int32_t nCount = (L - 1) * (n - 1) * 12;
    const int32_t h = g_pRenderDevice->CreateIndexBuffer(nCount * 2, 0);
    if (h < 0)
        return;
    s.m_ahIndices[n] = h;
    s.m_aIndices[n].Init(h, 0, nCount);
    void* p = nullptr;
    if (g_pRenderDevice->LockBuffer(h, 0, 0, kLockWrite, &p) != 0 || !p)
        return;
    uint16_t* pOut = static_cast<uint16_t*>(p);
    // The last strip a draw can need starts at row L - 1 and spans L rows, so it ends at pair (L -
    // 1) + (L - 2) = 2L - 3. A single lap would not cover a range that wraps.
    for (int32_t i = 0; i <= 2 * L - 3; ++i) {
        const int32_t a = (i % L) * n, b = ((i + 1) % L) * n;
        for (int32_t k = 0; k + 1 < n; ++k) {
            *pOut++ = uint16_t(a + k);
            *pOut++ = uint16_t(a + k + 1);
            *pOut++ = uint16_t(b + k + 1);
            *pOut++ = uint16_t(a + k);
            *pOut++ = uint16_t(b + k + 1);
            *pOut++ = uint16_t(b + k);
        }
    }
    g_pRenderDevice->UnlockBuffer(h);
}

void TrailRenderObj::ReleaseShared()
{
    TrailShared& s = GetTrailShared();
    s.m_pEffect = nullptr;
    const int32_t hVertices = s.m_Vertices.m_nHandle;
    s.m_Vertices.Clear();
    if (hVertices >= 0 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(hVertices);
    for (int32_t n = 0; n <= kTrailMaxSpots; ++n) {
        s.m_aIndices[n].Clear();
        if (s.m_ahIndices[n] >= 0) {
            if (g_pRenderDevice)
                g_pRenderDevice->ReleaseResource(s.m_ahIndices[n]);
            s.m_ahIndices[n] = -1;
        }
    }
    ReleaseDeviceHandle(s.m_hDecl);
    {
        std::lock_guard<std::mutex> lock(s.m_Lock);
        // The cache owns the materials and the texture references taken in Update; trails only
        // point at them, so both are given back here and not in a trail's destructor.
        for (auto& [name, pMaterial] : s.m_Materials) {
            for (int32_t& t : pMaterial->m_aTextures)
                if (t != -1) {
                    if (g_pTextureManager)
                        g_pTextureManager->ReleaseTexture(t);
                    t = -1;
                }
            delete pMaterial;
        }
        // A freed material left in the cache would be handed to the next trail.
        s.m_Materials.clear();
    }
    // 0 and not -1, so a later InitShared returns at its guard and trails stay off. The
    // destructor's range check then also skips the slot table that is freed next.
    s.m_nSlotCount = 0;
    s.m_pSlots.reset();
}

TrailRenderObj::TrailRenderObj(ORB::GameObject* pOwner) : RenderObj(pOwner)
{
    m_uPassFlags = 0x304000;
    // The segment lengths are indexed by ring row and the array is never resized, so the shared
    // ring length must be final before a trail is made.
    const int32_t L = std::max(GetTrailShared().m_nLength, kTrailMinLength);
    m_pLengths = std::make_unique<float[]>(size_t(L));
    m_uFlags = (m_uFlags & ~0xFu) | 0x5u;
    // The object serves as its own single draw op, which is why it implements BindObject and
    // GetDrawDesc itself.
    SetOps(static_cast<IRenderOp*>(this), 1, int32_t(sizeof(TrailRenderObj)));
}

TrailRenderObj::~TrailRenderObj()
{
    TrailShared& s = GetTrailShared();
    // Undoes the 0 to 1 exchange of AttachSpots, so another trail can claim the slot.
    if (m_nSlot >= 0 && m_nSlot < s.m_nSlotCount && s.m_pSlots)
        s.m_pSlots[m_nSlot].fetch_sub(1);
    m_nSlot = -1;
}

bool TrailRenderObj::Update(int64_t nTime, uint32_t /*uFlags*/)
{
    ORB::GameObject* pOwner = m_pOwner;
    if (!pOwner)
        return false;
    const int32_t nParity = g_RenderFrame.m_nPrepareSlot & 1;
    // Copied before any early return, so this parity describes the current ring even when no row
    // is added. AppendRow then updates the same entries as it changes the ring.
    m_anRowCount[nParity] = m_nRowCount;
    m_anStart[nParity] = m_nStart;
    ORB::ComponentCustomData* pData = pOwner->GetComponentCustomData();
    if (!pData)
        return false;
    TrailShared& s = GetTrailShared();
    if (pData->m_changed) {
        if (pData->m_changed & 1) {
            std::lock_guard<std::mutex> lock(s.m_Lock);
            const std::string name = pData->m_id.c_str() ? pData->m_id.c_str() : "";
            auto it = s.m_Materials.find(name);
            if (it == s.m_Materials.end()) {
                auto* pMaterial = new Material();
                pMaterial->m_aTextures[0] = g_pTextureManager ? g_pTextureManager->GetTexture(name.c_str(), 0) : -1;
                it = s.m_Materials.emplace(name, pMaterial).first;
            }
            // Kept apart from the op's material: the op draws "Trail.fx" whatever the material.
            m_pTrailMaterial = it->second;
        }
        const int32_t nRows = pData->m_custom[0];
        // Held to 2..L: fewer than two rows make no strip, and more than L would overwrite rows
        // still in use.
        m_nMaxRows = nRows > 1 ? std::min(nRows, std::max(s.m_nLength, kTrailMinLength)) : 2;
        // Centimetres to metres, to match the sampled positions: 250 becomes 2.5. The unsigned
        // cast turns a negative value into a very large length.
        m_fMaxLength = float(uint32_t(pData->m_custom[1])) * 0.01f;
        pData->m_changed = 0;
    }
    const int32_t t = int32_t(nTime);
    if (m_nSlot < 0) {
        if (!AttachSpots())
            return false;
        // Makes the time test below equal, so the update that claims the slot adds no row;
        // sampling starts at the next update with another time.
        m_nLastSample = t;
        m_nProvisional = 0;
    }
    if (s.m_nSlotCount <= 0)
        return false;
    ComputeObjectTransform(pOwner, t, -1, m_Transforms[nParity]);
    // The right side is the time of the newest row, so a second update at the same time adds
    // nothing. A custom step of 0 means 4 ms.
    if (t != m_nLastSample + m_nProvisional)
        Advance(pOwner, t, pData->m_custom[2] ? pData->m_custom[2] : 4);
    if (pOwner->m_gameFlags & kOwnerVisualsBits) {
        m_uColor = uint32_t(pOwner->GetOpacity(t)) << 24 | (pOwner->GetColorModifier(t) & 0xFFFFFFu);
        pOwner->m_gameFlags &= ~ORB::gofDirtyVisuals;
    }
    // The local sphere is relative to the owner's position, so adding the current translation
    // keeps it with the owner even when Advance did not run.
    const RenderTransform& tr = m_Transforms[nParity];
    for (int i = 0; i < 3; ++i)
        m_afWorldSphere[i] = tr.m_Translation[i] + m_afSphere[i];
    m_afWorldSphere[3] = m_afSphere[3];
    return false;
}

bool TrailRenderObj::PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade)
{
    // One row has no neighbour to form a quad with, so nothing is queued before the second row.
    if (!g_nRenderTrails.m_nValue || m_anRowCount[g_RenderFrame.m_nPrepareSlot & 1] <= 1)
        return false;
    RenderQueue::PushOp(this, queue, batch, m_fCameraDistance, uFlags, fFade);
    return true;
}

bool TrailRenderObj::GetBoundingSphere(float out[4]) const
{
    memcpy(out, m_afSphere, sizeof(m_afSphere));
    return true;
}

bool TrailRenderObj::GetBoundingBox(float out[6]) const
{
    memcpy(out, m_afBox, sizeof(m_afBox));
    return true;
}

// Strips the number from the owner's spot name and collects base1, base2 and so on until one is
// missing: hanging at "edge2" takes "edge1", "edge2", "edge3". Numbering must start at 1 without
// gaps, and at least two spots are needed. The spot indices are then kept for the trail's life.
bool TrailRenderObj::AttachSpots()
{
    TrailShared& s = GetTrailShared();
    ORB::GameObject* pOwner = m_pOwner;
    if (!pOwner || s.m_nSlotCount <= 0 || !s.m_pSlots || (pOwner->m_enumFlags & ORB::efRoot))
        return false;
    const ORB::ComponentAttach* pAttach = pOwner->GetComponentAttach();
    ORB::GameObject* pParent = pAttach ? pAttach->m_pParent : nullptr;
    if (!pParent || !pParent->m_pEntity)
        return false;
    ORB::Entity* pEntity = pParent->m_pEntity;
    const TAV::StrID attachName = pEntity->GetAttachName(pAttach->m_nSpot);
    const std::string base = SpotFamilyBase(attachName.c_str() ? attachName.c_str() : "");
    int32_t n = 0;
    for (int32_t k = 1; k <= kTrailMaxSpots; ++k) {
        char szName[64];
        if (!FormatSpotName(base, k, szName))
            break;
        const int32_t nType = ORB::Entity::GetSpotTypeByName(TAV::StrID(szName));
        if (nType < 0)
            break;
        int nFirst = 0, nEnd = 0;
        pEntity->GetSpotRange(pParent->m_state, nType, nFirst, nEnd);
        if (nEnd <= nFirst)
            break;
        m_anSpots[n++] = nFirst;
    }
    if (n < 2)
        return false;
    for (int32_t i = 0; i < s.m_nSlotCount; ++i) {
        int32_t nFree = 0;
        // The atomic exchange of 0 for 1 lets only one trail win a slot, even if several try at
        // once.
        if (s.m_pSlots[i].compare_exchange_strong(nFree, 1)) {
            m_nSlot = i;
            m_nSpots = n;
            m_pSpotParent = pParent;
            // Only pass 0 gets a shader, so the ribbon has none for the other passes.
            for (int32_t p = 0; p < kRenderPassCount; ++p)
                m_apShaders[p] = nullptr;
            m_apShaders[0] = s.m_pEffect;
            m_nRowCount = m_nStart = 0;
            m_anRowCount[0] = m_anRowCount[1] = m_anStart[0] = m_anStart[1] = 0;
            m_afParams[0] = 0.0f;
            return true;
        }
    }
    return false;
}

// Poses the attach chain at each step since the last sample and records a row there, then adds a
// provisional row for nTime so the ribbon reaches the present. With the last sample at 100, a
// provisional row at 103, step 4 and nTime 110, the row of 103 is rewritten at 104, one is
// appended at 108 and a provisional one at 110.
void TrailRenderObj::Advance(ORB::GameObject* pOwner, int32_t nTime, int32_t nStep)
{
    // The render objects of the attach chain, parent first.
    m_nChain = 0;
    for (ORB::GameObject* p = pOwner; p;) {
        const ORB::ComponentAttach* pAttach = (p->m_enumFlags & ORB::efRoot) ? nullptr : p->GetComponentAttach();
        ORB::GameObject* pParent = pAttach ? pAttach->m_pParent : nullptr;
        if (!pParent)
            break;
        RenderObj* pObj = pParent->m_pRenderObj.load();
        // Without the whole chain the spots cannot be posed at past times, so no row is written
        // and m_nLastSample stays; a later call catches up.
        if (!pObj || m_nChain == kTrailMaxChain)
            return;
        m_apChain[m_nChain++] = pObj;
        p = pParent;
    }
    if (m_nChain == 0)
        return;
    // Runs from the outermost parent down to the nearest, since an object's pose builds on that of
    // the object it hangs on.
    auto poseChain = [&](int32_t t) {
        for (int32_t i = m_nChain - 1; i >= 0; --i)
            m_apChain[i]->Update(t, 2);
    };
    const RenderTransform& parent = m_apChain[0]->m_Transforms[g_RenderFrame.m_nPrepareSlot & 1];
    // Starts the box at the parent's position; WriteRowAt widens it with each spot it samples.
    for (int i = 0; i < 3; ++i)
        m_afGrow[i] = m_afGrow[3 + i] = parent.m_Translation[i];
    // A step below 1 would keep the loop below from ever reaching nTime.
    const int32_t nStepMs = std::max(nStep, 1);
    bool bStepped = false;
    while (nTime - m_nLastSample >= nStepMs) {
        m_nLastSample += nStepMs;
        poseChain(m_nLastSample);
        bStepped = true;
        // The provisional row is the newest one, so it becomes the row of this step instead of
        // leaving an extra row between two steps.
        if (m_nProvisional != 0) {
            m_nProvisional = 0;
            WriteRow();
        } else {
            AppendRow();
        }
    }
    // The loop left the chain posed at an earlier step; it must be back at nTime for the
    // provisional row and for whatever reads those transforms afterwards.
    if (bStepped && nTime != m_nLastSample)
        poseChain(nTime);
    // An existing provisional row is moved to nTime, so the ring holds at most one row off the
    // step grid.
    if (nTime != m_nLastSample + m_nProvisional) {
        if (m_nProvisional != 0)
            WriteRow();
        else
            AppendRow();
        m_nProvisional = nTime - m_nLastSample;
    }
    const RenderTransform& own = m_Transforms[g_RenderFrame.m_nPrepareSlot & 1];
    const float pos[3] = {own.m_Translation[0], own.m_Translation[1], own.m_Translation[2]};
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        m_afBox[i] = m_afGrow[i] - pos[i];
        m_afBox[3 + i] = m_afGrow[3 + i] - pos[i];
        m_afSphere[i] = 0.5f * (m_afBox[i] + m_afBox[3 + i]);
        d2 += (m_afBox[3 + i] - m_afBox[i]) * (m_afBox[3 + i] - m_afBox[i]);
    }
    // Half the box diagonal, so the sphere encloses the whole box.
    m_afSphere[3] = 0.5f * std::sqrt(d2);
}

void TrailRenderObj::WriteRowAt(int32_t nRow, float* pLast)
{
    TrailShared& s = GetTrailShared();
    const int32_t n = m_nSpots;
    if (n < 2 || m_nSlot < 0 || s.m_nLength < 2 || !m_pSpotParent)
        return;
    RenderObj* pParentObj = m_pSpotParent->m_pRenderObj.load();
    // Not freed here: the block goes to the vertex buffer update with kUpdateHandedOver.
    auto* pBlock = static_cast<TrailVertex*>(TAV::MemAlloc(size_t(n) * sizeof(TrailVertex)));
    if (!pBlock)
        return;
    for (int32_t i = 0; i < n; ++i) {
        // The parent's own position stands in when it has no render object, with height 0 if it
        // has no z.
        int32_t p[3] = {m_pSpotParent->m_ptPos.x, m_pSpotParent->m_ptPos.y, m_pSpotParent->m_ptPos.HasZ() ? m_pSpotParent->m_ptPos.z : 0};
        if (pParentObj)
            pParentObj->GetSpotPos(m_anSpots[i], p);
        TrailVertex& v = pBlock[i];
        for (int c = 0; c < 3; ++c) {
            v.m_afPos[c] = float(p[c]) * 0.01f;
            m_afGrow[c] = std::min(m_afGrow[c], v.m_afPos[c]);
            m_afGrow[3 + c] = std::max(m_afGrow[3 + c], v.m_afPos[c]);
        }
        // Both coordinates run 0..2048, along the ring and across the ribbon; three spots get 0,
        // 1024 and 2048 across. WriteRow leaves m_afParams[0] alone, so a rewritten row keeps its
        // ring coordinate.
        v.m_nRing = int16_t(m_afParams[0] * 2048.0f);
        v.m_nAcross = int16_t(i * 2048 / (n - 1));
    }
    memcpy(pLast, pBlock[n - 1].m_afPos, 3 * sizeof(float));
    // Slots are spaced for 32 spots, but rows inside a slot are packed n apart, as the index
    // buffer for n expects. Slot 1, L = 128, n = 4, row 5 gives 4096 + 20 = 4116.
    const int32_t nFirst = m_nSlot * s.m_nLength * kTrailMaxSpots + nRow * n;
    QueueVertexBufferUpdate(&s.m_Vertices, nFirst, n, pBlock, kUpdateHandedOver, 0, IsRenderThread());
}

void TrailRenderObj::WriteRow()
{
    const int32_t L = GetTrailShared().m_nLength;
    if (L < 2 || m_nRowCount == 0)
        return;
    // The lengths and the last point stay those of the appended rows.
    float last[3];
    WriteRowAt((m_nStart + m_nRowCount - 1) % L, last);
}

void TrailRenderObj::AppendRow()
{
    const int32_t L = GetTrailShared().m_nLength;
    if (L < 2 || m_nSpots < 2)
        return;
    const int32_t nRow = (m_nStart + m_nRowCount) % L;
    m_afParams[0] = float(nRow) / float(L - 1);
    // Filled beforehand so that, if WriteRowAt returns without writing, the point stays and the
    // new segment has length 0.
    float last[3] = {m_afLastPoint[0], m_afLastPoint[1], m_afLastPoint[2]};
    WriteRowAt(nRow, last);
    float b = 0.0f;
    if (m_bHasPrevious) {
        const float dx = last[0] - m_afLastPoint[0], dy = last[1] - m_afLastPoint[1], dz = last[2] - m_afLastPoint[2];
        b = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    m_bHasPrevious = true;
    memcpy(m_afLastPoint, last, sizeof(last));
    m_fTotalLength += b;
    const int32_t nParity = g_RenderFrame.m_nPrepareSlot & 1;
    if (m_nRowCount < m_nMaxRows) {
        ++m_nRowCount;
        m_anRowCount[nParity] = m_nRowCount;
    } else {
        // The ring is full, so the oldest row is dropped. When m_nMaxRows equals L the new row
        // takes that same place, so its old length must be subtracted before m_pLengths is
        // overwritten below.
        m_nOldest = (m_nOldest + 1) % L;
        m_nStart = (m_nStart + 1) % L;
        m_anStart[nParity] = m_nStart;
        m_fTotalLength -= m_pLengths[size_t(m_nOldest)];
    }
    m_pLengths[size_t(nRow)] = b;
    // A factor on the fade in BindObject: 0 while the trail is shorter than m_fMaxLength, 1 once
    // it reaches it. A maximum of 0 gives 1 from the first row.
    m_fLengthFlag = m_fMaxLength > m_fTotalLength ? 0.0f : 1.0f;
    const int32_t nCount = m_anRowCount[nParity];
    // Scales the ring coordinate so the rows in use span 0.8 in total. With L = 128 and 11 rows
    // the factor is 127 * 0.8 / 10 = 10.16, and the rows cover 10 / 127 of the ring.
    m_afParams[1] = nCount > 1 ? float(L - 1) * 0.8f / float(nCount - 1) : 0.0f;
}

void TrailRenderObj::BindObject(Shader* pShader, float fFade)
{
    if (!pShader)
        return;
    const TAV::Matrix44 world = GetWorldMatrix(m_Transforms[g_RenderFrame.m_nDrawSlot & 1]);
    ShaderObjectView view;
    view.m_pObject = m_pOwner;
    ShaderMaterialView material;
    if (m_pTrailMaterial)
        FillShaderMaterialView(*m_pTrailMaterial, material);
    pShader->BindObjectParameters(&view, world.m, m_pTrailMaterial ? &material : nullptr, nullptr, m_uFlags,
                                  m_fLengthFlag * fFade);
    const uint32_t c = m_uColor;
    // The colour bytes count in hundredths, so 100 (0x64) becomes 1.0 and the initial 0x64646464
    // leaves the ribbon unchanged. The top byte, the owner's opacity, goes last as alpha.
    const float color[4] = {float((c >> 16) & 255) * 0.01f, float((c >> 8) & 255) * 0.01f, float(c & 255) * 0.01f,
                            float(c >> 24) * 0.01f};
    const int32_t hParams = pShader->GetParameter("Params");
    const int32_t hColor = pShader->GetParameter("ColorModifier");
    ShaderProgram* pProgram = pShader->m_pProgram.Get();
    if (!pProgram)
        return;
    if (hParams)
        pProgram->SetConstants(hParams, m_afParams, 1);
    if (hColor)
        pProgram->SetConstants(hColor, color, 1);
}

void TrailRenderObj::GetDrawDesc(DrawDesc& out)
{
    TrailShared& s = GetTrailShared();
    // Reset first, so an early return hands back a default description and no stale handles.
    out = DrawDesc();
    const int32_t n = m_nSpots;
    if (m_nSlot < 0 || n < 2 || n > kTrailMaxSpots || s.m_nLength < 2)
        return;
    const int32_t L = s.m_nLength;
    const int32_t nParity = g_RenderFrame.m_nDrawSlot & 1;
    out.m_hVertexBuffer = s.m_Vertices.m_nHandle;
    out.m_nVertexOffset = m_nSlot * L * kTrailMaxSpots * kTrailVertexBytes + std::max(s.m_Vertices.m_nOffset, 0);
    // The whole ring, because a wrapped range uses rows from both its ends.
    out.m_nVertexCount = L * n;
    out.m_nStride = kTrailVertexBytes;
    out.m_hVertexDecl = s.m_hDecl;
    const IndexBuffer& ib = s.m_aIndices[n];
    out.m_hIndexBuffer = ib.m_nHandle;
    // The byte offset is halved to count 16-bit indices, then one row pair is skipped per start
    // row. With L = 128, n = 2, start 126 and 5 rows, the draw begins at index 756 and takes 24,
    // joining rows 126, 127, 0, 1 and 2.
    out.m_nFirstIndex = std::max(ib.m_nOffset, 0) / 2 + m_anStart[nParity] * (n - 1) * 6;
    out.m_nIndexCount = std::max(m_anRowCount[nParity] - 1, 0) * (n - 1) * 6;
}

void TrailRenderObj::GetDebugName(char* pOut, size_t uSize)
{
    if (uSize)
        snprintf(pOut, uSize, "trail");
}

}  // namespace GX
