// Road render objects: the shared vertex pool, index buffers and "RoadSpline" materials, the road and crossroad meshes, and the road ops' draws.
#include "Gx/Road/gxRoadRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Road/gxRoadSystem.h"
#include "Gx/Road/gxTrailRenderObj.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/RoadSystem.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"

namespace GX {

// Builds a vertex mesh for each road or crossroad from its spline, its neighbours and the terrain,
// and draws it through buffers shared by all of them. InitDevice fills a pool of vertex buffers,
// and CreateRenderObj gives each object one slot until its destructor returns it. Update picks the
// material, then rebuilds the mesh while the component's nRoadMeshStale flag is set. PushRenderOps
// queues one or two ops, which look the buffer up by slot when drawn. The network's links and the
// slot list are shared and used under the recursive road lock. Setting this variable to 0 only
// stops the queuing; meshes still update.
ORB::LuaInt g_nRenderRoads("gx.RenderRoads", nullptr, 1, false);

using ORB::ComponentRoad;
using ORB::GameObject;
using TAV::Point;

namespace {

// Null without a session, a realm or a loaded terrain. The mesh builders accept that and lay the
// mesh at height 0.
const ORB::Terrain* LoadedTerrain()
{
    ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
    return pRealm ? ORB::GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
}

// World units; 0 without a terrain.
int32_t HeightAt(const ORB::Terrain* pTerrain, int32_t x, int32_t y)
{
    return pTerrain ? pTerrain->GetHeight(Point(x, y)) : 0;
}

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Converts world units (centimetres) to metres. A point without a z becomes height 0 instead of
// carrying the invalid-z marker into the arithmetic.
Vec3 Metres(const Point& p) { return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f}; }

// Packs a direction into one colour word, x in bits 16-23, y in 8-15 and z in 0-7. Each component
// maps from -1..1 to 0..255: -1 gives 0, 0 gives 127 (127.5 truncated) and 1 gives 255.
uint32_t PackDir(Vec3 a)
{
    auto c = [](float f) { return uint32_t(int32_t((f + 1.0f) * 127.5f)) & 0xFFu; };
    return c(a.x) << 16 | c(a.y) << 8 | c(a.z);
}

// Squared 2-D distance, widened to 64 bits before multiplying: a difference of 50000 units squares
// to 2.5 billion, which no longer fits in an int32_t.
int64_t Dist2(const Point& a, const Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

// What the mesh builder needs of one end of a plain road, copied under the road lock.
struct RoadEnd {
    bool bNeighbour = false;
    bool bCrossroad = false;
    bool bPlain = false;
    // Compared with the "idle" state index to decide which way a road in transition runs.
    int16_t nState = -1;
    Point endPos[2], endDir[2];
    // The crossroad corners this end must meet, A for the left edge and B for the right as seen
    // along the road's own direction.
    Point cornerA, cornerB;
};

}  // namespace

RoadDeviceState& GetRoadDevice()
{
    static RoadDeviceState s_state;
    return s_state;
}

// Joins rows of three vertices with four triangles per gap, so pOut needs room for 12 * (nRows -
// 1) indices. For r = 0 the triangles are 0 1 3, 1 4 3, 1 2 4 and 2 5 4, all with the same
// winding. Both mesh builders must store vertex c of row r at r * 3 + c for this to hold.
void FillRoadIndices(uint16_t* pOut, int32_t nRows)
{
    for (int32_t r = 0; r + 1 < nRows; ++r) {
        const uint16_t b = uint16_t(3 * r);
        const uint16_t tri[12] = {b,           uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 1),
                                  uint16_t(b + 4), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2),
                                  uint16_t(b + 4), uint16_t(b + 2), uint16_t(b + 5), uint16_t(b + 4)};
        memcpy(pOut + 12 * r, tri, sizeof(tri));
    }
}

// The tangent at the spline end nearer to pt, pointing from that end into the road whichever end
// it is. On equal distances the P3 end is taken.
Point EndDirNear(const TAV::BS3Spline& s, const Point& pt)
{
    if (Dist2(pt, s.P0) < Dist2(pt, s.P3))
        return s.P1 - s.P0;
    return s.P2 - s.P3;
}

// Finds the two crossroad corners that a road leaving in direction d attaches to. It steps half
// the crossroad's width from the centre along d and takes the two corners nearest to that point,
// then orders them by side.
void CrossroadCornersFor(const GameObject* pCrossroad, const Point (&corners)[4], const Point& d, Point& first,
                         Point& second)
{
    int32_t nWidth = 0, nTexture = 0;
    GetRoadMetrics(const_cast<GameObject*>(pCrossroad), nWidth, nTexture);
    const Point& c = pCrossroad->m_ptPos;
    Point dir(d.x, d.y);
    dir.SetLen2D(nWidth / 2);
    const Point p(c.x + dir.x, c.y + dir.y);
    int i0 = -1, i1 = -1;
    // Keeps the best two in one pass: a new nearest pushes the former nearest to second place.
    // With four corners both indices are set when the loop ends.
    for (int i = 0; i < 4; ++i) {
        const int64_t di = Dist2(corners[i], p);
        if (i0 < 0 || di < Dist2(corners[i0], p)) {
            i1 = i0;
            i0 = i;
        } else if (i1 < 0 || di < Dist2(corners[i1], p)) {
            i1 = i;
        }
    }
    first = corners[i0];
    second = corners[i1];
    // The cross product tells the side of d on which the first corner lies. With d = (1, 0), a
    // corner at (1, 1) from the centre gives -1 and stays first, while (1, -1) gives 1 and is
    // swapped. So first ends on the (-d.y, d.x) side, which BuildRoadMesh calls left.
    if ((int64_t(first.x) - c.x) * d.y - (int64_t(first.y) - c.y) * d.x >= 0)
        std::swap(first, second);
}

// ---- Shared device objects ----

int RoadSystem::AllocVertexSlot()
{
    // Returns a pool index or -1. Freed slots are reused first, the latest freed before the
    // others; only then is a new buffer made, up to g_nMaxRoadElements. The function takes no lock
    // itself, so the caller must hold the road lock, as InitDevice and CreateRenderObj do.
    RoadDeviceState& dev = GetRoadDevice();
    if (!dev.m_FreeSlots.empty()) {
        const int32_t n = dev.m_FreeSlots.back();
        dev.m_FreeSlots.pop_back();
        return n;
    }
    if (!g_pRenderDevice || int64_t(dev.m_Pool.size()) >= int64_t(g_nMaxRoadElements.m_nValue))
        return -1;
    // The pool's records are reserved up front: queued updates keep pointers to them.
    if (dev.m_Pool.size() == dev.m_Pool.capacity())
        return -1;
    const int32_t h = g_pRenderDevice->CreateVertexBuffer(kRoadBlockBytes, 0);
    if (h < 0)
        return -1;
    VertexBuffer& vb = dev.m_Pool.emplace_back("RoadSystem");
    vb.m_nHandle = h;
    vb.m_nOffset = 0;
    vb.m_nCount = kRoadVertexCount;
    vb.m_nStride = int32_t(sizeof(RoadVertex));
    return int32_t(dev.m_Pool.size()) - 1;
}

namespace {

// Creates an index buffer of nCount 16-bit indices, hence nCount * 2 bytes, and fills it for nRows
// rows. nCount must be at least 12 * (nRows - 1), or FillRoadIndices would write past the locked
// range.
bool FillIndexBuffer(IndexBuffer& ib, int32_t nRows, int32_t nCount)
{
    const int32_t h = g_pRenderDevice->CreateIndexBuffer(nCount * 2, 0);
    if (h < 0)
        return false;
    ib.Init(h, 0, nCount);
    void* p = nullptr;
    if (g_pRenderDevice->LockBuffer(h, 0, 0, kLockWrite | kLockDiscard, &p) != 0 || !p)
        return false;
    FillRoadIndices(static_cast<uint16_t*>(p), nRows);
    g_pRenderDevice->UnlockBuffer(h);
    return true;
}

}  // namespace

bool RoadSystem::InitDevice()
{
    RoadDeviceState& dev = GetRoadDevice();
    if (!g_pRenderDevice)
        return false;
    // Once per device: a second call keeps what the first made.
    if (dev.m_bReady && dev.m_Strip.m_nHandle >= 0)
        return true;
    dev.m_bReady = true;
    // The offsets must match RoadVertex: four 16-bit position values take bytes 0-7, the along and
    // across coordinates 8-11, and the two packed directions 12-15 and 16-19.
    const VertexElement elements[4] = {
        {kUsagePosition, 0, kElemShort4N, 0, 0},
        {kUsageTexCoord0, 0, kElemShort2N, 8, 0},
        {kUsageNormal, 0, kElemColor, 12, 0},
        {kUsageTexCoord0 + 1, 0, kElemColor, 16, 0},
    };
    dev.m_hDecl = g_pRenderDevice->CreateVertexDeclaration(4, elements);
    if (!FillIndexBuffer(dev.m_Strip, kRoadRows, kRoadStripIndexCount) ||
        !FillIndexBuffer(dev.m_Grid, 3, kRoadGridIndexCount)) {
        // Taking the ready mark back makes CreateRenderObj return null, so no road object exists
        // without its index buffers.
        dev.m_bReady = false;
        return false;
    }
    const int32_t nMax = std::max<int32_t>(int32_t(g_nMaxRoadElements.m_nValue), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
        dev.m_Pool.clear();
        dev.m_FreeSlots.clear();
        // Must come before the slots are made: AllocVertexSlot refuses to grow the pool past its
        // capacity.
        dev.m_Pool.reserve(size_t(nMax));
        // Creates the buffers ahead of use. A failed creation only leaves the pool shorter, which
        // is why the next loop counts the pool and not nMax when it lists the slots as free.
        for (int32_t i = 0; i < nMax; ++i)
            AllocVertexSlot();
        for (int32_t i = 0; i < int32_t(dev.m_Pool.size()); ++i)
            dev.m_FreeSlots.push_back(i);
    }
    LoadMaterials();
    return true;
}

void RoadSystem::ReleaseDevice()
{
    RoadDeviceState& dev = GetRoadDevice();
    // Held throughout, so that no slot is handed out or returned while the pool is being emptied.
    std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
    for (VertexBuffer& vb : dev.m_Pool) {
        ReleaseDeviceHandle(vb.m_nHandle);
        vb.Clear();
    }
    dev.m_Pool.clear();
    dev.m_FreeSlots.clear();
    int32_t h = dev.m_Strip.m_nHandle;
    ReleaseDeviceHandle(h);
    dev.m_Strip.Clear();
    h = dev.m_Grid.m_nHandle;
    ReleaseDeviceHandle(h);
    dev.m_Grid.Clear();
    ReleaseDeviceHandle(dev.m_hDecl);
    dev.m_bReady = false;
    // Forgetting the materials lets LoadMaterials look them up again after the next InitDevice; it
    // returns at once while m_pTransition is set.
    dev.m_pTransition = dev.m_pIdle = nullptr;
}

void RoadSystem::LoadMaterials()
{
    RoadDeviceState& dev = GetRoadDevice();
    if (dev.m_pTransition)
        return;
    ORB::Entity* pEntity = ORB::FindEntity(TAV::StrID("RoadSpline"));
    if (!pEntity)
        return;
    const int32_t nTransition = ORB::Entity::GetStateIdx(TAV::StrID("transition"));
    static const TAV::StrID s_idle("idle");
    const int32_t nIdle = ORB::Entity::GetStateIdx(s_idle);
    // One of the two states is enough to go on. The lookup below gives null for a state the entity
    // lacks.
    if (!pEntity->GetState(nTransition) && !pEntity->GetState(nIdle))
        return;
    dev.m_nTransitionState = nTransition;
    auto lookup = [&](int32_t nState) -> Material* {
        if (!g_pMaterialManager || !pEntity->GetState(nState))
            return nullptr;
        return g_pMaterialManager->FindMaterial(pEntity->GetLODMaterialId(nState, 0, 0).c_str());
    };
    Material* pTransition = lookup(nTransition);
    dev.m_pIdle = lookup(nIdle);
    // The shared transition material gets its shader defines here, once, before the pointer is
    // stored and SetMeshMaterial can compare against it.
    if (pTransition)
        pTransition->m_idDefines = TAV::StrID("|TRANSITION|ROAD");
    dev.m_pTransition = pTransition;
}

// Null if the device is not ready, the object has no road component or the pool is used up. The
// new object owns its slot until its destructor runs.
RenderObj* RoadSystem::CreateRenderObj(GameObject* pObject)
{
    RoadDeviceState& dev = GetRoadDevice();
    if (!dev.m_bReady || !pObject || !pObject->GetComponentRoad())
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
    const int32_t nSlot = AllocVertexSlot();
    if (nSlot < 0)
        return nullptr;
    RoadRenderObj* p = new (std::nothrow) RoadRenderObj(pObject, nSlot);
    // Without an object there is no destructor to return the slot, so it goes back by hand.
    if (!p)
        dev.m_FreeSlots.push_back(nSlot);
    return p;
}

namespace {

// Roads and trails, as the render engine drives them.
class EngineRoadRenderer final : public IRoadRenderer {
public:
    RenderObj* CreateRoadRenderObj(GameObject* pObject) override { return RoadSystem::CreateRenderObj(pObject); }
    RenderObj* CreateTrailRenderObj(GameObject* pObject) override { return new (std::nothrow) TrailRenderObj(pObject); }
    void Init() override
    {
        RoadSystem::InitDevice();
        TrailRenderObj::InitShared();
    }
    // Undoes Init in reverse order, trails first and then roads.
    void Shutdown() override
    {
        TrailRenderObj::ReleaseShared();
        RoadSystem::ReleaseDevice();
    }
};

}  // namespace

void InstallRoadRenderer()
{
    // Static, because the renderer services are given its address and it has to outlive this call.
    static EngineRoadRenderer s_roads;
    GetRendererServices().SetRoads(&s_roads);
}

// ---- Render object ----

RoadRenderObj::RoadRenderObj(GameObject* pOwner, int32_t nSlot) : RenderObj(pOwner), m_nSlot(nSlot)
{
    m_uFlags = (m_uFlags & ~0x9u) | 0x6u;
    ComponentRoad* pRoad = pOwner->GetComponentRoad();
    int32_t nOrder = 0;
    if (pRoad) {
        // Makes the first Update that gets past the base class build the mesh.
        pRoad->m_uFlags |= ORB::nRoadMeshStale;
        // The order adds up from 10 for a base road, 1 for a crossroad and 2 for an object that is
        // not permanent. A permanent plain road gets 0, a permanent base crossroad 11 and a base
        // crossroad that is not permanent 13.
        if (pRoad->m_uFlags & ORB::nRoadBase)
            nOrder += 10;
        if (pRoad->m_uFlags & ORB::nRoadCrossroad) {
            nOrder += 1;
            m_bCrossroad = true;
        }
    }
    if (!(pOwner->m_gameFlags & ORB::gofPermanent))
        nOrder += 2;
    m_nDrawOrder = nOrder;
    // The ops sit in an array of the derived type, so the base class needs their real size to step
    // from one to the next.
    SetOps(m_aOps, 2, int32_t(sizeof(RoadRenderOp)));
    ApplyDrawOrder();
    // The state's material is picked by the first update.
    m_nState = -1;
}

RoadRenderObj::~RoadRenderObj()
{
    std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
    RoadDeviceState& dev = GetRoadDevice();
    // After ReleaseDevice the pool is empty and the slot number means nothing, so the range check
    // keeps it off the free list.
    if (m_nSlot >= 0 && m_nSlot < int32_t(dev.m_Pool.size()))
        dev.m_FreeSlots.push_back(m_nSlot);
    m_nSlot = -1;
}

void RoadRenderObj::ApplyDrawOrder()
{
    // Replaces bits 16-23 of each pass's key word with the draw order; order 13 becomes
    // 0x000D0000. The bits are cleared first, so repeated calls give the same result.
    for (RoadRenderOp& op : m_aOps)
        for (int32_t p = 0; p < kRenderPassCount; ++p)
            op.m_auStateKeys[p] = (op.m_auStateKeys[p] & ~0x00FF0000u) | uint32_t(m_nDrawOrder & 0xFF) << 16;
}

void RoadRenderObj::SetMeshMaterial(const Material* pMaterial)
{
    const RoadDeviceState& dev = GetRoadDevice();
    // The null test matters: before the materials are loaded m_pTransition is null too, and an
    // object without a material would pass for one in transition.
    if (pMaterial && pMaterial == dev.m_pTransition) {
        // In transition the road is drawn twice, the idle material by op 0 and the transition
        // material by op 1.
        m_aOps[0].SetMaterial(dev.m_pIdle);
        m_aOps[1].SetMaterial(dev.m_pTransition);
        if (m_pOwner)
            if (ComponentRoad* pRoad = m_pOwner->GetComponentRoad()) {
                std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
                // BuildRoadMesh may reverse the rows of a road in transition, so entering that
                // state needs a new mesh and not just new materials.
                pRoad->m_uFlags |= ORB::nRoadMeshStale;
            }
    } else {
        m_aOps[0].SetMaterial(pMaterial);
        // Op 1 stays unused here: PushRenderOps queues it only when it holds the transition
        // material.
        m_aOps[1].SetMaterial(dev.m_pIdle);
    }
    // The materials' sort order shares the key words: the draw order goes in last.
    ApplyDrawOrder();
    m_bStateWordsStale = true;
}

// The order of steps matters: the state change sets materials and may mark the mesh stale, the
// transform gives BuildMesh its origin, and the state words are computed last from the final
// materials.
bool RoadRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    GameObject* pOwner = m_pOwner;
    if (!pOwner)
        return false;
    // The constructor leaves m_nState at -1, so an owner in a valid state has its material picked
    // on the first call.
    if (pOwner->m_state != m_nState) {
        m_nState = pOwner->m_state;
        const Material* pMaterial = nullptr;
        if (pOwner->m_pEntity && g_pMaterialManager && pOwner->m_pEntity->GetState(m_nState))
            pMaterial = g_pMaterialManager->FindMaterial(pOwner->m_pEntity->GetLODMaterialId(m_nState, 0, 0).c_str());
        SetMeshMaterial(pMaterial);
        uFlags |= 0x4;
    }
    // One of two transforms, chosen by the prepare slot. BindObject reads by the draw slot, so
    // preparing a frame can leave the one being drawn alone.
    RenderTransform& t = m_Transforms[g_RenderFrame.m_nPrepareSlot & 1];
    ComputeObjectTransform(pOwner, int32_t(nTime), -1, t);
    // A true result ends the update before the mesh is built. The stale flag stays set and a later
    // update does the work.
    if (RenderObj::Update(nTime, uFlags))
        return true;
    const ComponentRoad* pRoad = pOwner->GetComponentRoad();
    if (pRoad && (pRoad->m_uFlags & ORB::nRoadMeshStale))
        BuildMesh(pOwner);
    if (m_bStateWordsStale && pOwner->m_pEntity) {
        const int32_t nBias = pOwner->m_pClass ? pOwner->m_pClass->m_nShadowBiasClass : 0;
        for (int32_t i = 1; i >= 0; --i)
            ComputeStateWords(m_aOps[i], m_uFlags, nBias);
        m_bStateWordsStale = false;
    }
    // The road may have moved without a rebuild, so the world sphere follows the transform on each
    // full update: its centre is the translation and its radius the local one times the scale.
    for (int i = 0; i < 3; ++i)
        m_afWorldSphere[i] = t.m_Translation[i];
    m_afWorldSphere[3] = m_afSphere[3] * t.m_fScale;
    return false;
}

bool RoadRenderObj::PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade)
{
    if (!g_nRenderRoads.m_nValue)
        return true;
    // Op 0 is queued ahead of op 1. With the variable at 0 nothing is queued, yet the result is
    // still true.
    RenderQueue::PushOp(&m_aOps[0], queue, batch, m_fCameraDistance, uFlags, fFade);
    const Material* pTransition = GetRoadDevice().m_pTransition;
    if (pTransition && m_aOps[1].m_pMaterial == pTransition)
        RenderQueue::PushOp(&m_aOps[1], queue, batch, m_fCameraDistance, uFlags, fFade);
    return true;
}

bool RoadRenderObj::GetBoundingSphere(float out[4]) const
{
    memcpy(out, m_afSphere, sizeof(m_afSphere));
    return true;
}

bool RoadRenderObj::GetBoundingBox(float out[6]) const
{
    memcpy(out, m_afBox, sizeof(m_afBox));
    return true;
}

// Meant only for values that do not fit: it does no range check, so even 5.0 would return 32767.
// 40000 gives 32767, -40000 gives -32768 and NaN gives 0. The m_bClamped mark makes BuildMesh log
// the road, once per object.
int16_t RoadRenderObj::ClampCentimetres(float fCentimetres)
{
    m_bClamped = true;
    if (std::isnan(fCentimetres))
        return 0;
    return fCentimetres > 0.0f ? int16_t(32767) : int16_t(-32768);
}

namespace {

// Grows a box of int16 centimetres (min x, y, z, max x, y, z) by a vertex.
inline void GrowBox(int16_t (&box)[6], const RoadVertex& v)
{
    for (int c = 0; c < 3; ++c) {
        box[c] = std::min(box[c], v.m_aPos[c]);
        box[3 + c] = std::max(box[3 + c], v.m_aPos[c]);
    }
}

}  // namespace

// Builds the vertices, uploads them, derives the bounds and publishes the road's ends to its
// neighbours. Each builder takes the road lock just long enough to copy what it needs, so the long
// work runs without it.
void RoadRenderObj::BuildMesh(GameObject* pOwner)
{
    ComponentRoad* pRoad = pOwner ? pOwner->GetComponentRoad() : nullptr;
    if (!pRoad)
        return;
    const RenderTransform& t = m_Transforms[g_RenderFrame.m_nPrepareSlot & 1];
    // Vertices are stored relative to this origin, which lets 16-bit centimetres reach about 327 m
    // each way from the road's position.
    for (int i = 0; i < 3; ++i)
        m_afOrigin[i] = t.m_Translation[i];
    m_bClamped = false;
    // Starts inside out, so that the first vertex sets both limits. If it is still inside out
    // later, no vertex was written.
    int16_t box[6] = {INT16_MAX, INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN, INT16_MIN};
    RoadEnds ends;
    if (m_bCrossroad)
        BuildCrossroadMesh(pOwner, box);
    else
        BuildRoadMesh(pOwner, box, ends);
    if (m_bClamped && !m_bClampLogged) {
        m_bClampLogged = true;
        g_LogGameRenderObjectDbg.Printf("Road at (%d, %d) reaches beyond 327.67 m from its position: clamped",
                                        pOwner->m_ptPos.x, pOwner->m_ptPos.y);
    }

    RoadDeviceState& dev = GetRoadDevice();
    if (m_nSlot >= 0 && m_nSlot < int32_t(dev.m_Pool.size())) {
        VertexBuffer& vb = dev.m_Pool[size_t(m_nSlot)];
        bool bWritten = false;
        // The buffer is locked directly only on the render thread; other threads queue the upload.
        if (g_pRenderDevice && IsRenderThread()) {
            void* p = nullptr;
            if (g_pRenderDevice->LockBuffer(vb.m_nHandle, vb.m_nOffset, kRoadBlockBytes, kLockWrite | kLockDiscard, &p) ==
                    0 &&
                p) {
                memcpy(p, m_aVertices, kRoadBlockBytes);
                g_pRenderDevice->UnlockBuffer(vb.m_nHandle);
            }
            bWritten = true;
        }
        if (!bWritten) {
            // The queued update gets a block of its own, since m_aVertices may be rebuilt before
            // the update runs. The block is passed on with kUpdateHandedOver and not freed here.
            void* pBlock = TAV::MemAlloc(kRoadBlockBytes);
            if (pBlock) {
                memcpy(pBlock, m_aVertices, kRoadBlockBytes);
                QueueVertexBufferUpdate(&vb, 0, kRoadVertexCount, pBlock, kUpdateHandedOver, kLockDiscard, false);
            }
        }
    }

    // Bounds of the written vertices; nothing written: an empty box at the origin.
    if (box[0] > box[3])
        std::fill(box, box + 6, int16_t(0));
    for (int c = 0; c < 6; ++c)
        m_afBox[c] = float(box[c]) * 0.01f;
    // The radius is half the box's diagonal plus 3 m: a flat box of 6 m by 8 m gives 5 + 3 = 8.
    const float dx = m_afBox[3] - m_afBox[0], dy = m_afBox[4] - m_afBox[1], dz = m_afBox[5] - m_afBox[2];
    m_afSphere[0] = m_afSphere[1] = m_afSphere[2] = 0.0f;
    m_afSphere[3] = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + 3.0f;
    for (int i = 0; i < 3; ++i)
        m_afWorldSphere[i] = t.m_Translation[i];
    m_afWorldSphere[3] = m_afSphere[3] * t.m_fScale;
    std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
    // Neighbouring roads read these ends in BuildRoadMesh to take over the direction at the joint.
    // Crossroads have none to publish.
    if (!m_bCrossroad)
        for (int j = 0; j < 2; ++j) {
            pRoad->m_ptEndDir[j] = ends.m_aDir[j];
            pRoad->m_ptEndPos[j] = ends.m_aPos[j];
        }
    pRoad->m_uFlags &= ~ORB::nRoadMeshStale;
}

// Lays a grid of 3 by 3 vertices over the crossroad's four corners, after pushing the corners a
// little towards the roads that join it.
void RoadRenderObj::BuildCrossroadMesh(GameObject* pOwner, int16_t (&box)[6])
{
    const ORB::Terrain* pTerrain = LoadedTerrain();
    Point q[4];
    Point arms[4];
    bool bArm[4] = {};
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
        const ComponentRoad& road = *pOwner->GetComponentRoad();
        // A crossroad keeps its four corners in the spline's control points, in order around the
        // outline, so they are not evaluated as a curve.
        q[0] = road.m_Spline.P0;
        q[1] = road.m_Spline.P1;
        q[2] = road.m_Spline.P2;
        q[3] = road.m_Spline.P3;
        for (int k = 0; k < 4; ++k) {
            const GameObject* pArm = road.m_pNeighbours[k];
            const ComponentRoad* pArmRoad = pArm ? const_cast<GameObject*>(pArm)->GetComponentRoad() : nullptr;
            if (pArmRoad && !(pArmRoad->m_uFlags & ORB::nRoadCrossroad)) {
                bArm[k] = true;
                // Here m_nParams[k] is a parameter on the arm's spline, not on the crossroad's
                // own: it gives the point where arm k joins.
                arms[k] = TAV::BS3_GetPos2D(pArmRoad->m_Spline, road.m_nParams[k]);
            }
        }
    }
    // Heights are sampled before the corners move and put back afterwards, so the push below
    // shifts the outline only in x and y.
    int32_t z[4];
    for (int i = 0; i < 4; ++i)
        z[i] = HeightAt(pTerrain, q[i].x, q[i].y);
    const Point& pos = pOwner->m_ptPos;
    for (int k = 0; k < 4; ++k) {
        if (!bArm[k])
            continue;
        const Point& e = arms[k];
        Point o(e.x - pos.x, e.y - pos.y);
        o.SetLen2D(5);
        int idx[4] = {0, 1, 2, 3};
        // Sorts the corner indices by distance to the arm's joint. The strict comparison never
        // swaps equal distances, which is what lets the loop end. Corners pushed by an earlier arm
        // are measured where they now are.
        for (bool bSwapped = true; bSwapped;) {
            bSwapped = false;
            for (int i = 0; i + 1 < 4; ++i)
                if (Dist2(q[idx[i + 1]], e) < Dist2(q[idx[i]], e)) {
                    std::swap(idx[i], idx[i + 1]);
                    bSwapped = true;
                }
        }
        // The two corners nearest to the arm move 5 units outwards. The road mesh starts at the
        // unmoved corners from the spline, so the crossroad reaches slightly past that line.
        for (int i = 0; i < 2; ++i) {
            q[idx[i]].x += o.x;
            q[idx[i]].y += o.y;
        }
    }
    for (int i = 0; i < 4; ++i)
        q[i].z = z[i];
    auto unit = [](const Point& a, const Point& b) {
        Vec3 d = Metres(b) - Metres(a);
        const float l = std::sqrt(d.x * d.x + d.y * d.y);
        // Scaled by the 2-D length, so z holds the slope. Coinciding corners give a zero vector
        // instead of a division by zero.
        return l > 0.0f ? d * (1.0f / l) : Vec3{};
    };
    const uint32_t uAlong = PackDir(unit(q[0], q[1]));
    const uint32_t uAcross = PackDir(unit(q[0], q[3]));
    const Vec3 origin{m_afOrigin[0], m_afOrigin[1], m_afOrigin[2]};
    for (int r = 0; r < 3; ++r) {
        // Multiplying before halving makes the last row and column land exactly on the corners: r
        // = 2 gives q[1] and q[2], while r = 1 gives the middle of each side.
        const Point s = q[0] + (q[1] - q[0]) * r / 2;
        const Point e = q[3] + (q[2] - q[3]) * r / 2;
        for (int c = 0; c < 3; ++c) {
            const Point v = s + (e - s) * c / 2;
            const Vec3 rel = Metres(v) - origin;
            RoadVertex& out = m_aVertices[r * 3 + c];
            out.m_aPos[0] = ToCentimetres(rel.x);
            out.m_aPos[1] = ToCentimetres(rel.y);
            out.m_aPos[2] = ToCentimetres(rel.z);
            out.m_nW = 1;
            // Texture coordinates in thousandths, running 0, 500, 1000 over the grid in both
            // directions.
            out.m_nAlong = int16_t(r * 500);
            out.m_nAcross = int16_t(c * 500);
            out.m_uAlongDir = uAlong;
            out.m_uAcrossDir = uAcross;
            GrowBox(box, out);
        }
    }
}

// Sweeps kRoadRows rows of left, middle and right vertices along the spline, fits the ends to the
// neighbours and takes the edge heights from the terrain. It returns the road's ends in own, and
// BuildMesh stores them.
void RoadRenderObj::BuildRoadMesh(GameObject* pOwner, int16_t (&box)[6], RoadEnds& own)
{
    const ORB::Terrain* pTerrain = LoadedTerrain();
    const RoadDeviceState& dev = GetRoadDevice();
    int32_t nWidth = 0, nTexture = 0;
    GetRoadMetrics(pOwner, nWidth, nTexture);
    const float w = float(nWidth) * 0.01f;
    const float L = float(nTexture) * 0.01f;

    // The network as it stands, copied under the road lock: Update and Destroy change it.
    TAV::BS3Spline spline;
    int32_t p0 = 0, p1 = 4096;
    RoadEnd ends[2];
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
        const ComponentRoad& road = *pOwner->GetComponentRoad();
        spline = road.m_Spline;
        p0 = road.m_nParams[0];
        p1 = road.m_nParams[1];
        for (int i = 0; i < 2; ++i) {
            GameObject* pNb = road.m_pNeighbours[i];
            const ComponentRoad* pNbRoad = pNb ? pNb->GetComponentRoad() : nullptr;
            if (!pNbRoad)
                continue;
            RoadEnd& e = ends[i];
            e.bNeighbour = true;
            e.nState = pNb->m_state;
            if (pNbRoad->m_uFlags & ORB::nRoadCrossroad) {
                e.bCrossroad = true;
                const Point corners[4] = {pNbRoad->m_Spline.P0, pNbRoad->m_Spline.P1, pNbRoad->m_Spline.P2,
                                          pNbRoad->m_Spline.P3};
                // The direction passed points from the crossroad into the road, so A is left and B
                // right for a road starting there. At the far end the road runs towards the
                // crossroad, which exchanges left and right, hence the swap for i == 1.
                CrossroadCornersFor(pNb, corners, EndDirNear(spline, pNb->m_ptPos), e.cornerA, e.cornerB);
                if (i == 1)
                    std::swap(e.cornerA, e.cornerB);
            } else {
                e.bPlain = true;
                for (int m = 0; m < 2; ++m) {
                    e.endPos[m] = pNbRoad->m_ptEndPos[m];
                    e.endDir[m] = pNbRoad->m_ptEndDir[m];
                }
            }
        }
    }

    Point samples[kRoadRows];
    // Evenly spaced in the spline parameter, not in length. The first row is exactly at p0 and the
    // last exactly at p1, so roads that share an end can match positions.
    for (int32_t k = 0; k < kRoadRows; ++k)
        samples[k] = TAV::BS3_GetPos2D(spline, p0 + (p1 - p0) * k / (kRoadRows - 1));
    if (dev.m_nTransitionState >= 0 && pOwner->m_state == dev.m_nTransitionState) {
        // The global "idle" state, looked up only for a road in transition.
        static const TAV::StrID s_idle("idle");
        const int32_t nIdle = ORB::Entity::GetStateIdx(s_idle);
        // The rows should run towards an idle neighbour. They are reversed if the start neighbour
        // is idle, or if only the end has a neighbour and it is not idle. The start neighbour
        // decides when both exist.
        if ((ends[0].bNeighbour && ends[0].nState == nIdle) ||
            (!ends[0].bNeighbour && ends[1].bNeighbour && ends[1].nState != nIdle)) {
            std::reverse(samples, samples + kRoadRows);
            std::swap(ends[0], ends[1]);
        }
    }
    int32_t heights[kRoadRows];
    for (int32_t k = 0; k < kRoadRows; ++k)
        heights[k] = HeightAt(pTerrain, samples[k].x, samples[k].y);

    // The edge points half the width to the left and right of c, across the direction d whose
    // reciprocal 2-D length is fInv.
    const float fHalf = w * 0.5f;
    auto edges = [fHalf](const Vec3& c, const Point& d, float fInv, Vec3& left, Vec3& right) {
        const Vec3 side{-float(d.y) * fInv * fHalf, float(d.x) * fInv * fHalf, 0.0f};
        left = c + side;
        right = c - side;
    };
    // Divides by the length, so callers must rule out a zero direction first.
    auto inverseLength2D = [](const Point& d) {
        return 1.0f / std::sqrt(float(d.x) * float(d.x) + float(d.y) * float(d.y));
    };
    auto centre = [&](int32_t k) {
        return Vec3{float(samples[k].x) * 0.01f, float(samples[k].y) * 0.01f, float(heights[k]) * 0.01f};
    };
    // Offsets from the computed edges to the crossroad corners at the start and the end.
    Vec3 startOff[2], endOff[2];
    // Worked out before the loop because the rows leading up to the end already need it. The
    // start's offset can wait for row 0.
    if (ends[1].bCrossroad) {
        const Point d = samples[kRoadRows - 1] - samples[kRoadRows - 2];
        if (d.x || d.y) {
            Vec3 l, r;
            edges(centre(kRoadRows - 1), d, inverseLength2D(d), l, r);
            endOff[0] = Metres(Point(ends[1].cornerA.x, ends[1].cornerA.y, 0)) - l;
            endOff[1] = Metres(Point(ends[1].cornerB.x, ends[1].cornerB.y, 0)) - r;
            // Height is left out of the blending; the edges get theirs from the terrain
            // afterwards.
            endOff[0].z = endOff[1].z = 0.0f;
        }
    }

    const Vec3 origin{m_afOrigin[0], m_afOrigin[1], m_afOrigin[2]};
    float fAlong = 0.0f;
    Vec3 prevMid;
    bool bPrev = false;
    for (int32_t k = 0; k < kRoadRows; ++k) {
        const Vec3 c = centre(k);
        // Each row uses the step from the row before it; row 0 has none and borrows the step to
        // row 1.
        Point d = k == 0 ? samples[1] - samples[0] : samples[k] - samples[k - 1];
        d.z = k == 0 ? heights[1] - heights[0] : heights[k] - heights[k - 1];
        if (k == 0 || k == kRoadRows - 1) {
            const int j = k == 0 ? 0 : 1;
            const RoadEnd& e = ends[j];
            if (e.bPlain)
                for (int m = 0; m < 2; ++m)
                    if (e.endPos[m].x == samples[k].x && e.endPos[m].y == samples[k].y) {
                        // Either end of the neighbour may be the shared one, so both are compared
                        // by exact position. Taking over its direction puts both roads' edge
                        // points on the same line across the joint. It is negated when it points
                        // against this road, as when two roads start at the same point.
                        Point nd = e.endDir[m];
                        if (int64_t(nd.x) * d.x + int64_t(nd.y) * d.y <= 0)
                            nd = Point(-nd.x, -nd.y, nd.HasZ() ? -nd.z : TAV::nInvalidZ);
                        d = nd;
                        if (!d.HasZ())
                            d.z = 0;
                        break;
                    }
            // Recorded before the zero-direction check, so both ends are filled in even if that
            // row is skipped. A direction taken from the neighbour is recorded as taken.
            own.m_aDir[j] = d;
            own.m_aPos[j] = samples[k];
        }
        // Without a direction there is no side to offset the edges to, and the reciprocal length
        // would divide by zero.
        if (d.x == 0 && d.y == 0)
            continue;
        const float fInv = inverseLength2D(d);
        const Vec3 n{float(d.x) * fInv, float(d.y) * fInv, float(d.z) * fInv};
        Vec3 left, right;
        edges(c, d, fInv, left, right);
        if (ends[0].bCrossroad) {
            if (k == 0) {
                const Vec3 a = Metres(Point(ends[0].cornerA.x, ends[0].cornerA.y, 0));
                const Vec3 b = Metres(Point(ends[0].cornerB.x, ends[0].cornerB.y, 0));
                startOff[0] = a - left;
                startOff[1] = b - right;
                startOff[0].z = startOff[1].z = 0.0f;
                // Row 0 sits exactly on the corners. The next four rows keep 0.8, 0.6, 0.4 and 0.2
                // of the offset, so the edge bends gradually back to the road's own width.
                left = {a.x, a.y, left.z};
                right = {b.x, b.y, right.z};
            } else if (k < 5) {
                const float f = 1.0f - float(k) / 5.0f;
                left = left + startOff[0] * f;
                right = right + startOff[1] * f;
            }
        }
        // The mirror image at the end: the factor rises from 0.2 at row kRoadRows - 5 to 1 at the
        // last row, which lands on the corners.
        if (ends[1].bCrossroad && k >= kRoadRows - 5) {
            const float f = 1.0f - float(kRoadRows - 1 - k) / 5.0f;
            left = left + endOff[0] * f;
            right = right + endOff[1] * f;
        }
        if (pTerrain) {
            // The 0.1 guards against truncation: a product such as 1233.9999 would otherwise
            // become 1233 instead of 1234.
            for (Vec3* p : {&left, &right})
                p->z = float(HeightAt(pTerrain, int32_t(p->x * 100.0f + 0.1f), int32_t(p->y * 100.0f + 0.1f))) * 0.01f;
        } else {
            left.z = right.z = 0.0f;
        }
        Vec3 across = right - left;
        if (const float l = Length(across); l > 0.0f)
            across = across * (1.0f / l);
        // The middle vertex takes the mean height of the two edges, not the terrain height beneath
        // it.
        const Vec3 mid = (left + right) * 0.5f;
        // Counts in texture lengths along the middle line: with L = 8, rows 4 m apart add 0.5
        // each. A length of 0 leaves the coordinate at 0 instead of dividing by it.
        if (bPrev && L > 0.0f)
            fAlong += Length(mid - prevMid) / L;
        prevMid = mid;
        bPrev = true;
        const uint32_t uAlong = PackDir(n);
        const uint32_t uAcross = PackDir(across);
        // Stored in thousandths, so 0.5 becomes 500, and held at 32767, about 32.8 texture
        // lengths. NaN passes through the clamp, so the next line catches it before the integer
        // conversion.
        const float fAlongK = std::clamp(fAlong * 1000.0f, -32768.0f, 32767.0f);
        const int16_t nAlong = std::isnan(fAlongK) ? int16_t(0) : int16_t(int32_t(fAlongK));
        const Vec3 points[3] = {left - origin, mid - origin, right - origin};
        RoadVertex* pRow = &m_aVertices[k * 3];
        for (int i = 0; i < 3; ++i) {
            RoadVertex& out = pRow[i];
            out.m_aPos[0] = ToCentimetres(points[i].x);
            out.m_aPos[1] = ToCentimetres(points[i].y);
            out.m_aPos[2] = ToCentimetres(points[i].z);
            out.m_nW = 1;
            out.m_nAlong = nAlong;
            out.m_nAcross = int16_t(i * 500);
            out.m_uAlongDir = uAlong;
            out.m_uAcrossDir = uAcross;
        }
        // The two edges are enough, as the middle vertex lies between them.
        GrowBox(box, pRow[0]);
        GrowBox(box, pRow[2]);
    }
}

// ---- Ops ----

void RoadRenderObj::RoadRenderOp::BindObject(Shader* pShader, float fFade)
{
    const RenderObj* pOwner = m_pRenderObj;
    if (!pShader || !pOwner)
        return;
    // The draw slot's transform, the counterpart of the prepare slot that Update writes.
    const TAV::Matrix44 world = GetWorldMatrix(pOwner->m_Transforms[g_RenderFrame.m_nDrawSlot & 1]);
    ShaderObjectView view;
    view.m_pObject = pOwner->m_pOwner;
    view.m_uColorModifier = pOwner->m_uColorModifier;
    ShaderMaterialView material;
    if (m_pMaterial)
        FillShaderMaterialView(*m_pMaterial, material);
    pShader->BindObjectParameters(&view, world.m, m_pMaterial ? &material : nullptr, nullptr, pOwner->m_uFlags, fFade);
    ShaderProgram* pProgram = pShader->m_pProgram.Get();
    if (!pProgram)
        return;
    // The vertices hold centimetres; 0.01 is the same factor that BuildMesh uses to turn its box
    // into metres.
    const float params[4] = {0.0f, 0.0f, 0.0f, 0.01f};
    if (const int32_t h = pShader->m_aObjectHandles[kOpMiscInstancedParams])
        pProgram->SetConstants(h, params, 1);
}

void RoadRenderObj::RoadRenderOp::GetDrawDesc(DrawDesc& out)
{
    const auto* pOwner = static_cast<const RoadRenderObj*>(m_pRenderObj);
    const RoadDeviceState& dev = GetRoadDevice();
    out = DrawDesc();
    // An object without a valid slot leaves the description at its defaults, which also covers a
    // pool emptied by ReleaseDevice.
    if (!pOwner || pOwner->m_nSlot < 0 || pOwner->m_nSlot >= int32_t(dev.m_Pool.size()))
        return;
    const VertexBuffer& vb = dev.m_Pool[size_t(pOwner->m_nSlot)];
    out.m_hVertexBuffer = vb.m_nHandle;
    out.m_nVertexOffset = vb.m_nOffset;
    out.m_nStride = vb.m_nStride;
    out.m_hVertexDecl = dev.m_hDecl;
    // Both kinds use a full-size vertex block, but a crossroad fills only its first 9 vertices.
    // The index buffer and the two counts must therefore be chosen by the same flag.
    const IndexBuffer& ib = pOwner->m_bCrossroad ? dev.m_Grid : dev.m_Strip;
    out.m_hIndexBuffer = ib.m_nHandle;
    // The buffer's offset is in bytes and an index takes two of them.
    out.m_nFirstIndex = ib.m_nOffset > 0 ? ib.m_nOffset / 2 : 0;
    out.m_nVertexCount = pOwner->m_bCrossroad ? 9 : kRoadVertexCount;
    out.m_nIndexCount = pOwner->m_bCrossroad ? kRoadGridIndexCount : kRoadStripIndexCount;
}

void RoadRenderObj::RoadRenderOp::GetDebugName(char* pOut, size_t uSize)
{
    if (uSize)
        snprintf(pOut, uSize, "road");
}

}  // namespace GX
