// The minimap on the device: the objects layer redrawn where objects changed, and the item the interface replays (terrain picture, influence overlay, objects, camera trapezoid) through "Minimap.fx".
#include "Gx/Terrain/gxMinimapRender.h"

#include <algorithm>
#include <cstring>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Terrain/gxMinimapObjects.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Terrain/gxInfluence.h"
#include "Gx/Terrain/gxMinimap.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"

namespace GX {

// Carries map changes to the screen in two halves. On the game thread TakeMinimapDirtyBox feeds
// CollectMinimapObjects, which widens the pending box and refills the object list; on the render
// thread BuildMinimapObjects paints that list into an off-screen target and empties both. The list
// and the box are shared between the threads and are touched here under the lock from
// SetMinimapLock. To show the result, SetMinimapView must run first, then DrawMinimapTerrain and
// DrawMinimap, which lay their shader passes over one another in the view kept in s_Minimap.
static ORB::LuaInt g_nMiniMapSize("gx.MiniMapSize", nullptr, 256, false);
static ORB::LuaInt g_nRenderMinimapCameraFrustum("gx.RenderMinimapCameraFrustum", nullptr, 1, false);

namespace {

constexpr int32_t kMinimapVertexBytes = 24;
constexpr int32_t kMinimapStandInSide = 4;
constexpr uint32_t kMinimapStandInColor = 0xFF3A4A32u;  // the terrain picture's stand-in: a dark olive
// What GetLuaMemberInt answers for a missing member.
constexpr int32_t kMinimapMissingMember = -2147483647;

// The offsets must follow MinimapVertex: three floats fill bytes 0 to 11, the colour 12 to 15 and
// the two texture floats 16 to 23, which gives the 24-byte stride. The size check below does not
// notice two fields that trade places, so change both together.
const VertexElement kMinimapElements[3] = {
    {kUsagePosition, 0, kElemFloat3, 0, 0},
    {kUsageColor0, 0, kElemColor, 12, 0},
    {kUsageTexCoord0, 0, kElemFloat2, 16, 0},
};

struct MinimapVertex {
    float x, y, z;
    uint32_t uColor;
    float u, v;
};
static_assert(sizeof(MinimapVertex) == kMinimapVertexBytes);

// Texture coordinates run against the position: u = 1 - x and v = 1 - y, so corner (0, 1) carries
// (1, 0). The trapezoid's points have the same flip (1 - 100 X / map width), which keeps both in
// step under one transform.
const MinimapVertex kMinimapQuad[4] = {
    {0.0f, 1.0f, 0.0f, 0, 1.0f, 0.0f},
    {1.0f, 1.0f, 0.0f, 0, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0, 1.0f, 1.0f},
    {1.0f, 0.0f, 0.0f, 0, 0.0f, 1.0f},
};

// A handle of -1 means not created; CreateMinimap and ReleaseMinimap test for that. There is room
// for one view, so each minimap item has to set its own before it is drawn.
struct MinimapState {
    int32_t hObjects = -1;
    int32_t nSize = 0;
    int32_t hDeclaration = -1;
    int32_t hQuad = -1;
    int32_t hStandIn = -1;
    TAV::Box destination, clip;
    int32_t nMask = -1;
    float fAngle = 0.0f;
    uint32_t uLastResetCount = 0;
};

MinimapState s_Minimap;
// Borrowed: whoever passes it in keeps it alive. It stands outside MinimapState, so the reset in
// ReleaseMinimap does not lose it.
std::recursive_mutex* s_pMinimapLock = nullptr;

// The guard of the object list and the pending box; owning nothing without a lock.
std::unique_lock<std::recursive_mutex> LockMinimapLists()
{
    return s_pMinimapLock ? std::unique_lock<std::recursive_mutex>(*s_pMinimapLock) : std::unique_lock<std::recursive_mutex>();
}

// Looks the variant up by its define string at each call, so no shader pointer is kept here across
// frames. On null the caller leaves out its layer and the rest is still drawn.
Shader* MinimapPass(const char* szDefines)
{
    static const TAV::StrID s_idEffect("Minimap.fx");
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    Shader* pShader = pCache ? pCache->GetShaderForDefines(s_idEffect, TAV::StrID(szDefines)) : nullptr;
    if (!pShader)
        return nullptr;
    // Only a shader without data gets a new object, so the handles stored in an existing one
    // survive the repeated calls.
    if (!pShader->GetShaderData())
        pShader->SetShaderData(new MiShaderData());
    pShader->EnsureLoaded();
    return pShader;
}

// Answers 0 without data or program, and the setters below take 0 as "no such parameter" and do
// nothing. The cast is unchecked: the shader must carry MiShaderData.
int32_t MinimapHandle(const Shader& shader, MiShaderData::Param param)
{
    const auto* pData = static_cast<const MiShaderData*>(shader.GetShaderData());
    return pData && shader.m_pProgram ? pData->m_aHandles[param] : 0;
}

void SetMinimapVector(Shader& shader, MiShaderData::Param param, const float* v)
{
    if (const int32_t h = MinimapHandle(shader, param))
        shader.m_pProgram->SetConstants(h, v, 1);
}

void SetMinimapTexture(Shader& shader, MiShaderData::Param param, int32_t hTexture)
{
    if (const int32_t h = MinimapHandle(shader, param))
        shader.m_pProgram->SetTexture(h, hTexture);
}

// Runs after the draw. Without it the objects target could still be bound for sampling when
// BuildMinimapObjects next renders into it.
void UnbindMinimapTextures(Shader& shader)
{
    for (int32_t i = 0; i < MiShaderData::kParamCount; ++i)
        SetMinimapTexture(shader, MiShaderData::Param(i), -1);
}

// The mask's device texture, -1 without one.
int32_t MinimapMaskTexture()
{
    if (s_Minimap.nMask < 0 || !g_pTextureManager)
        return -1;
    return g_pTextureManager->GetDeviceTexture(s_Minimap.nMask);
}

void SetMinimapMask(Shader& shader)
{
    // Whether there is a mask is judged by the device texture, not by the id: an id whose texture
    // is not available gives the same zero remap and empty slot as no mask at all.
    const int32_t hMask = MinimapMaskTexture();
    float remap[4];
    MinimapMaskRemap(hMask >= 0, s_Minimap.destination, s_Minimap.clip, remap);
    SetMinimapVector(shader, MiShaderData::kMaskMap, remap);
    SetMinimapTexture(shader, MiShaderData::kMask, hMask);
}

TerrainScene* MinimapTerrainScene() { return dynamic_cast<TerrainScene*>(g_pTerrainScene); }

// The callers dereference the terrain scene, the engine, its frame and the main scene without
// further checks, so a new use of another pointer there needs its test here. An empty destination
// box also stops the drawing.
bool CanDrawMinimapItem()
{
    return g_pRenderDevice && !s_Minimap.destination.IsEmpty() && MinimapTerrainScene() && g_pEngine &&
           g_pEngine->m_pFrameToRender && g_pEngine->m_pFrameToRender->m_pMainScene;
}

// Expects the vertex declaration and an applied shader; it binds only the buffer and takes it off
// again.
void DrawMinimapQuad(RenderDevice& dev)
{
    dev.SetVertexBuffer(0, s_Minimap.hQuad, 0, kMinimapVertexBytes);
    dev.Draw(kPrimTriangleStrip, 4, 0);
    dev.SetVertexBuffer(0, -1, 0, 0);
}

void DrawMinimapOverlay(RenderDevice& dev, TerrainScene& scene)
{
    int32_t hInfluence = -1, hPalette = -1, nValue = 0;
    bool bFlag1 = false, bFlag2 = false, bFlag3 = false;
    GetInfluenceTexture(&hInfluence, &hPalette, &bFlag1, &bFlag2, &bFlag3, &nValue);
    if (!g_nShowInfluenceGrid.m_nValue || hInfluence < 0 || hPalette < 0)
        return;
    Shader* pShader = MinimapPass("|PASS_OVERLAY");
    if (!pShader)
        return;
    Shader& s = *pShader;
    SetMinimapTransform(s);
    SetMinimapTexture(s, MiShaderData::kInfMap, hInfluence);
    SetMinimapTexture(s, MiShaderData::kInfPalette, hPalette);
    // The first flag decides two things together: when it is false, x is 1 and the normal map is
    // bound; when it is true, x is 0 and the normal map is not set.
    const float clipWater[4] = {bFlag1 ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f};
    SetMinimapVector(s, MiShaderData::kClipWater, clipWater);
    if (!bFlag1)
        SetMinimapTexture(s, MiShaderData::kNormalMap, scene.GetNormalMap());
    const float fSide = float(std::max<int32_t>(int32_t(g_nTerrainInfluenceTextureSize.m_nValue), 1));
    // x is a border of nValue texels as a share of the side, y what is left after taking one off
    // at either end: with nValue 1 and a side of 256 they are 1/256 and 254/256.
    const float remap[4] = {float(nValue) / fSide, 1.0f - 2.0f * float(nValue) / fSide, 0.0f, 0.0f};
    SetMinimapVector(s, MiShaderData::kInfRemap, remap);
    SetMinimapMask(s);
    SetMinimapTexture(s, MiShaderData::kExplorationMap, -1);
    s.Apply();
    DrawMinimapQuad(dev);
    UnbindMinimapTextures(s);
}

void DrawMinimapTrapezoid(const TSceneDescr& scene, int32_t nParity)
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm)
        return;
    const TAV::Box map = pRealm->GetMapBox();
    const float* pCamera = scene.m_afCameraParity[nParity];
    // The camera's floats are hundredths of the map's units. The 0.1 makes up for float error
    // before the cast cuts off the fraction: 1233.99 becomes 1234.09 and then 1234, not 1233.
    const TAV::Point camera(int32_t(pCamera[0] * 100.0f + 0.1f), int32_t(pCamera[1] * 100.0f + 0.1f));
    const ORB::Terrain* pTerrain = g_pEngine ? g_pEngine->m_pRealmTerrain : nullptr;
    // The ground is taken as a flat plane at the height under the camera, brought back to the
    // frustum's scale; 0 without a terrain.
    const float h = pTerrain ? float(pTerrain->GetHeight(camera)) * 0.01f : 0.0f;
    const auto& frustum = scene.m_Frustum[nParity];
    // MinimapTrapezoid reads planes 1 to 4, so indices up to 4 must exist.
    if (frustum.m_nPlanes < 5)
        return;
    float P[4][2];
    if (!MinimapTrapezoid(frustum.m_Planes, h, map.max.x, map.max.y, P))
        return;
    MinimapBandVertex band[12];
    MinimapBand(P, band);
    MinimapVertex vertices[12];
    for (int i = 0; i < 12; ++i)
        vertices[i] = {band[i].x, band[i].y, 0.0f, band[i].uColor, band[i].u, band[i].v};
    Shader* pShader = MinimapPass("|PASS_TRAPEZZE");
    if (!pShader)
        return;
    // The same transform and mask as the quads, so the outline turns with the picture and is cut
    // by the same shape.
    SetMinimapTransform(*pShader);
    SetMinimapMask(*pShader);
    pShader->Apply();
    DrawDynamicShape(vertices, g_aMinimapBandIndices);
    UnbindMinimapTextures(*pShader);
}

}  // namespace

// The pointer itself is not guarded, so set it while neither thread is inside a function that
// takes the lock.
void SetMinimapLock(std::recursive_mutex* pLock) { s_pMinimapLock = pLock; }

// Each resource is made only when its handle is negative, so a further call fills in what is
// missing and keeps the rest. The object list is emptied and the reset count set anew every time
// there is a device.
void CreateMinimap()
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return;
    MinimapState& s = s_Minimap;
    {
        auto guard = LockMinimapLists();
        g_MinimapObjects.clear();
    }
    if (s.hObjects < 0) {
        // The setting is read only when the target is created; a later change of gx.MiniMapSize
        // waits until ReleaseMinimap has run. g_nMinimapSize must carry the same number, since
        // GetDirtyPixelRect scales by it.
        s.nSize = std::max<int32_t>(int32_t(g_nMiniMapSize.m_nValue), 1);
        s.hObjects = CreateDeviceTarget(TAV::StrID("minimap_objects"), s.nSize, s.nSize, kRTTexture, kFormatBGRA8);
        g_nMinimapSize = s.nSize;
    }
    if (s.hDeclaration < 0)
        s.hDeclaration = pDevice->CreateVertexDeclaration(3, kMinimapElements);
    if (s.hQuad < 0) {
        s.hQuad = pDevice->CreateVertexBuffer(int32_t(sizeof(kMinimapQuad)), 0);
        if (s.hQuad >= 0)
            pDevice->UpdateBuffer(s.hQuad, 0, int32_t(sizeof(kMinimapQuad)), 0, kMinimapQuad);
    }
    if (s.hStandIn < 0) {
        s.hStandIn = pDevice->CreateTexture(kMinimapStandInSide, kMinimapStandInSide, 1, kFormatBGRA8, 0);
        if (s.hStandIn >= 0) {
            uint32_t texels[kMinimapStandInSide * kMinimapStandInSide];
            std::fill(std::begin(texels), std::end(texels), kMinimapStandInColor);
            pDevice->UpdateTexture(s.hStandIn, 0, 0, 0, 0, kMinimapStandInSide, kMinimapStandInSide, kMinimapStandInSide * 4, texels);
        }
    }
    // The target starts without contents: the first dirty-box take asks for the whole map.
    s.uLastResetCount = uint32_t(pDevice->GetResetCount()) + 1;
}

void ReleaseMinimap()
{
    MinimapState& s = s_Minimap;
    if (RenderDevice* pDevice = g_pRenderDevice)
        for (int32_t* p : {&s.hObjects, &s.hQuad, &s.hDeclaration, &s.hStandIn})
            if (*p >= 0)
                pDevice->ReleaseResource(*p);
    // Done after the loop, which still needs the handles, and also without a device, so no old
    // handle outlives the call.
    s = MinimapState();
    auto guard = LockMinimapLists();
    g_MinimapObjects.clear();
    g_MinimapDirtyBox = ORB::Realm::EmptyBox();
}

void SetMinimapView(const TAV::Box& destination, const TAV::Box& clip, int32_t nMask, float fAngle)
{
    s_Minimap.destination = destination;
    s_Minimap.clip = clip;
    s_Minimap.nMask = nMask;
    s_Minimap.fAngle = fAngle;
}

// The size comes from the target bound at this moment, so bind the target first and call again
// after changing it. The effect must carry MiShaderData, as MinimapHandle casts to it.
void SetMinimapTransform(Shader& effect)
{
    int32_t w = 0, h = 0;
    if (RenderDevice* pDevice = g_pRenderDevice)
        pDevice->GetRenderTargetSize(pDevice->GetRenderTarget(0), &w, &h);
    float scaleRot[4], trans[4];
    MinimapTransform(w, h, s_Minimap.destination, s_Minimap.fAngle, scaleRot, trans);
    SetMinimapVector(effect, MiShaderData::kScaleRot, scaleRot);
    SetMinimapVector(effect, MiShaderData::kTrans, trans);
}

void DrawMinimapTerrain()
{
    if (!CanDrawMinimapItem())
        return;
    RenderDevice& dev = *g_pRenderDevice;
    TerrainScene& scene = *MinimapTerrainScene();
    Shader* pShader = MinimapPass("|PASS_TERRAIN");
    if (!pShader)
        return;
    Shader& s = *pShader;
    // Turned on after the last early return, so no path leaves the scissor on.
    dev.SetScissor(1, &s_Minimap.clip);
    dev.SetVertexDeclaration(s_Minimap.hDeclaration);
    SetMinimapTransform(s);
    SetMinimapTexture(s, MiShaderData::kNormalMap, scene.GetNormalMap());
    const int32_t hPicture = scene.GetMinimapTexture();
    SetMinimapTexture(s, MiShaderData::kTerrain, hPicture >= 0 ? hPicture : s_Minimap.hStandIn);
    SetMinimapMask(s);
    s.Apply();
    DrawMinimapQuad(dev);
    UnbindMinimapTextures(s);
    dev.SetScissor(0, nullptr);
}

// Later layers cover earlier ones: overlay, objects, then the trapezoid on top. A layer whose
// shader or data is missing is skipped, and the scissor still goes off at the end.
void DrawMinimap()
{
    if (!CanDrawMinimapItem())
        return;
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetScissor(1, &s_Minimap.clip);
    dev.SetVertexDeclaration(s_Minimap.hDeclaration);
    DrawMinimapOverlay(dev, *MinimapTerrainScene());
    if (Shader* pShader = MinimapPass("|PASS_OBJECTS")) {
        Shader& s = *pShader;
        // Set again before this part and the next, so neither relies on what the layer before it
        // left bound.
        dev.SetVertexDeclaration(s_Minimap.hDeclaration);
        SetMinimapTransform(s);
        SetMinimapMask(s);
        SetMinimapTexture(s, MiShaderData::kObjects, s_Minimap.hObjects);
        s.Apply();
        DrawMinimapQuad(dev);
        UnbindMinimapTextures(s);
    }
    if (g_nRenderMinimapCameraFrustum.m_nValue) {
        dev.SetVertexDeclaration(s_Minimap.hDeclaration);
        DrawMinimapTrapezoid(*g_pEngine->m_pFrameToRender->m_pMainScene, g_pEngine->m_nRenderParity);
    }
    dev.SetScissor(0, nullptr);
}

// The early return leaves the stored reset count alone, so a reset that happens while there is no
// realm is still noticed later.
bool TakeMinimapDirtyBox(TAV::Box& out)
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pRealm || !pRealm->m_pMap || !pDevice)
        return false;
    TAV::Box drained;
    // CreateMinimap stores the count plus one: with a count of 3 the stored 4 differs, and the
    // first call lands here. Areas left undrained would come back on later calls and be redrawn
    // for nothing.
    if (uint32_t(pDevice->GetResetCount()) != s_Minimap.uLastResetCount) {
        // Every change is in the whole map: the map's own box is emptied.
        while (pRealm->m_pMap->TakeMinimapDirtyBox(drained)) {
        }
        return MinimapDirtyAfterReset(uint32_t(pDevice->GetResetCount()), s_Minimap.uLastResetCount,
                                      pRealm->GetMapBox(), out);
    }
    return pRealm->m_pMap->TakeMinimapDirtyBox(out);
}

void CollectMinimapObjects(const TAV::Box& box)
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (box.IsEmpty() || !pRealm || !pRealm->m_pMap)
        return;
    const TAV::Box map = pRealm->GetMapBox();
    auto guard = LockMinimapLists();
    // The box adds up over calls, since the render thread may not have drawn since the last one.
    // The list is therefore rebuilt for the whole pending area, not just for the newest change.
    GrowMinimapPending(g_MinimapDirtyBox, box, map.max.x, map.max.y);
    TAV::Box query = ORB::Realm::EmptyBox();
    // Widened a second time, because the pending area is cleared and squares centred outside it
    // can reach in. With a pending edge at 50000 the query goes to 60000, so an object at 55000
    // with half size 8000, reaching back to 47000, is painted again.
    GrowMinimapPending(query, g_MinimapDirtyBox, map.max.x, map.max.y);
    g_MinimapObjects.clear();
    ORB::MapObjectList objects;
    pRealm->m_pMap->CollectBox(query, objects, ORB::efVisibleOnMinimap, 0xFFFFFFFFu);
    for (ORB::GameObject* pObject : objects) {
        if (!(pObject->m_enumFlags & ORB::efVisible) || pObject->GetOpacity(pObject->GetTime()) == 0)
            continue;
        const int32_t nSize = ORB::GetLuaMemberInt(pObject, "minimap_size");
        const int32_t nColor = ORB::GetLuaMemberInt(pObject, "minimap_color");
        // An object without a class gets -1 and so sorts behind those of priority 0 or more.
        const int32_t nPriority = pObject->m_pClass ? pObject->m_pClass->m_nMinimapPriority : -1;
        // The object's custom-data block carries no colour of its own here: the script member's.
        MinimapObject record{};
        if (MakeMinimapRecord(nPriority, pObject->m_ptPos, nSize != kMinimapMissingMember, nSize, 0, nColor != kMinimapMissingMember,
                              uint32_t(nColor), record))
            Minimap::AppendObject(record);
    }
    SortMinimapObjects(g_MinimapObjects);
}

void BuildMinimapObjects()
{
    RenderDevice* pDevice = g_pRenderDevice;
    MinimapState& s = s_Minimap;
    // The session's realm is read only while the engine draws a world: at a map change the game
    // thread deletes it once the engine has let go of its world (between frames, on this
    // thread), and frames go on being drawn meanwhile.
    if (!g_pEngine || !g_pEngine->m_pRealmMap || !ORB::g_pGameSession || !pDevice || s.hObjects < 0)
        return;
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm)
        return;
    // Held to the end of the function, so the game thread cannot refill the list during the loop
    // or add to the box between the drawing and its emptying.
    auto guard = LockMinimapLists();
    if (g_MinimapDirtyBox.IsEmpty())
        return;
    RenderDevice& dev = *pDevice;
    const TAV::Box map = pRealm->GetMapBox();
    const int32_t hColor = dev.GetRenderTarget(0), hDepth = dev.GetRenderTarget(-1);
    dev.SetColorWriteMask(0, 0xF);
    dev.SetRenderTarget(-1, -1);
    dev.SetRenderTarget(0, s.hObjects);
    g_nMinimapSize = s.nSize;
    // Starts as the whole target, because GetDirtyPixelRect leaves the box untouched when the map
    // has no positive size.
    TAV::Box rect(TAV::Point(0, 0), TAV::Point(s.nSize, s.nSize));
    // For a 256-pixel target and a map 100000 wide, a box from 10000 to 30000 gives 25.6 and 76.8,
    // so pixels 25 to 77.
    Minimap::GetDirtyPixelRect(map, rect);
    // Must precede the clear: the list holds just the objects around the pending box, so squares
    // wiped elsewhere would not be painted again.
    dev.SetScissor(1, &rect);
    dev.ClearColor(-1, 0);
    if (Shader* pShader = MinimapPass("|PASS_BUILD_OBJS")) {
        const float scale[4] = {float(map.max.x), float(map.max.y), 0.0f, 0.0f};
        SetMinimapVector(*pShader, MiShaderData::kBuildObjsScale, scale);
        pShader->Apply();
        // Over the cleared area a pixel keeps the colour of the first opaque square that covers
        // it: squares drawn earlier (higher priority) stay in front.
        dev.SetBlendState(kKeep, kBlendInvDestAlpha, kBlendDestAlpha, kKeep, kBlendColorOnly);
        // Alpha takes the larger value. After the clear it is 0, so the first opaque square gets
        // full colour and raises it to 1; the next one then has factor 0 and changes nothing. Over
        // an alpha of 0.5 the two mix half and half.
        dev.SetBlendState(kKeep, kBlendOne, kBlendOne, kBlendOpMax, kBlendAlphaOnly);
        dev.SetBlendState(1, kKeep, kKeep, kKeep, kBlendColorAndAlpha);
        // With no objects the clear alone has done the work: it removes the squares of objects
        // that have gone.
        if (!g_MinimapObjects.empty()) {
            ImmDraw::Begin(ImmDraw::kFormatColor | ImmDraw::kFormatTexCoord, ImmDraw::kSpaceOwnShader,
                           kPrimTriangleList);
            for (const MinimapObject& r : g_MinimapObjects) {
                const float x = float(r.m_Pos.x), y = float(r.m_Pos.y), h = float(uint32_t(r.m_nHalfSize));
                const float corners[6][4] = {{x - h, y - h, 0, 0}, {x + h, y - h, 1, 0}, {x + h, y + h, 1, 1},
                                             {x + h, y + h, 1, 1}, {x - h, y + h, 0, 1}, {x - h, y - h, 0, 0}};
                ImmDraw::SetColor(r.m_uColor);
                for (const auto& c : corners) {
                    ImmDraw::SetTexCoord(c[2], c[3]);
                    ImmDraw::Vertex(c[0], c[1], 0.0f);
                }
            }
            ImmDraw::Flush();
        }
        UnbindMinimapTextures(*pShader);
    }
    g_MinimapObjects.clear();
    dev.ResolveRenderTarget(s.hObjects, &rect);
    // Puts back the targets saved above, and the lines after it the scissor, depth and blend
    // states, so that the views drawn next do not inherit this pass's settings.
    dev.SetRenderTarget(0, hColor);
    dev.SetRenderTarget(-1, hDepth);
    dev.SetDepthState(1, kKeep, kKeep);
    dev.SetScissor(0, nullptr);
    dev.SetBlendState(0, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, kBlendColorAndAlpha);
    g_MinimapDirtyBox = ORB::Realm::EmptyBox();
}

namespace {

// The objects layer's target and quad live with the engine's device; the layer is redrawn once
// per drawn frame, before the views.
class MinimapObjectsPass : public IDrawPass {
public:
    const char* GetName() const override { return "minimap objects"; }
    BeginPhase GetBeginPhase() const override { return BeginPhase::OwnTargets; }
    void SetUp() override { CreateMinimap(); }
    void TearDown() override { ReleaseMinimap(); }
    void BeginFrame(const DrawPassArgs&) override { BuildMinimapObjects(); }
};

}  // namespace

namespace {

// The minimap as the interface layer reaches it.
class EngineMinimapRenderer final : public IMinimapRenderer {
public:
    bool TakeDirtyBox(TAV::Box& box) override { return TakeMinimapDirtyBox(box); }
    void CollectObjects(const TAV::Box& box) override { CollectMinimapObjects(box); }
    void SetView(const TAV::Box& destination, const TAV::Box& clip, int32_t nMask, float fAngle) override
    {
        SetMinimapView(destination, clip, nMask, fAngle);
    }
    void DrawTerrain() override { DrawMinimapTerrain(); }
    void Draw() override { DrawMinimap(); }
};

}  // namespace

void InstallMinimapRenderer()
{
    // Static because their addresses are handed out and used long after this function has
    // returned.
    static EngineMinimapRenderer s_minimap;
    GetRendererServices().SetMinimap(&s_minimap);
    static MinimapObjectsPass s_pass;
    GetDrawPasses().Register(&s_pass);
}

int32_t GetMinimapObjectsTarget() { return s_Minimap.hObjects; }

// Returns a copy made while the lock is still held.
TAV::Box GetMinimapPendingBox()
{
    auto guard = LockMinimapLists();
    return g_MinimapDirtyBox;
}

}  // namespace GX
