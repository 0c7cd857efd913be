// The sky cylinder: geometry, shaders, background loading, switching and fading, the Top and Sides passes, and the sky sprites.
#include "Gx/Sky/gxSky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Sky/gxBillboards.h"
#include "Orb/World/GameSession.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileOps.h"

namespace GX {

// When this is 0, Update never asks for the ".top.dds" file and uses the side texture's handle for
// both, and DrawTop draws nothing, the floor quad included.
ORB::LuaInt g_nRenderSkyTop("gx.RenderSkyTop", nullptr, 1, false);

static ORB::LuaInt g_nRenderSky("gx.RenderSky", nullptr, 1, false);
// Selects the YCOCG define. EnsureSkyShaders compares it with the value it last used, so a change
// takes effect at the next Render.
static ORB::LuaInt g_nSkyYCoCg("gx.SkyYCoCg", nullptr, 0, false);
static ORB::LuaInt g_nDisableSkySprites("gx.DisableSkySprites", nullptr, 0, false);

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0f;
// Elevation angles of the cylinder's lower and upper edge seen from its centre. The sprites'
// vertical scale also starts at kBottomDeg and covers the same 40 degrees.
constexpr float kBottomDeg = -10.0f, kTopDeg = 30.0f;
// Must equal sizeof(SkyVertex): five floats, position at byte 0 and texture coordinate at byte 12,
// as the vertex declaration says.
constexpr int32_t kStride = 20;

// Shared by every SkyCylinder. A handle of -1 means there is no resource, and the create, draw and
// release code all test for that value.
SkyResources g_Sky;

// The seven parameters of "Skybox.fx" in their order.
enum SkyParam { kViewNoTransProj, kRot, kDiffuseMap, kTexRemap, kSkyboxRemap, kDiffModulation, kParams, kSkyParamCount };
// Indexed by SkyParam, so the names must stay in the order of the enum.
const char* const g_aszSkyParams[kSkyParamCount] = {"matViewNoTransProj", "matRot", "DiffuseMap", "TexRemap",
                                                    "SkyboxRemap", "diff_modulation", "Params"};

// Keeps the parameter handles with the shader, so that drawing does not look names up again. A
// handle of 0 stands for an absent parameter, and the setters below skip it.
class TSkyShaderData final : public IShaderData {
public:
    void LookUpParameters(Shader& shader) override
    {
        for (int32_t i = 0; i < kSkyParamCount; ++i)
            m_aHandles[i] = shader.m_pProgram ? shader.GetParameter(g_aszSkyParams[i]) : 0;
    }
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[kSkyParamCount] = {};
};

// The cast is unchecked: pass only shaders that came from FetchShader, which attaches a
// TSkyShaderData. A null shader, one without a program or one without data gives 0, so the setters
// need no checks of their own.
int32_t Handle(Shader* pShader, SkyParam e)
{
    if (!pShader || !pShader->m_pProgram)
        return 0;
    const auto* pData = static_cast<const TSkyShaderData*>(pShader->GetShaderData());
    return pData ? pData->m_aHandles[e] : 0;
}

// p must hold four floats for each register; the matrices are passed as 4 registers.
void SetVec(Shader* pShader, SkyParam e, const float* p, int32_t nRegisters = 1)
{
    if (const int32_t h = Handle(pShader, e))
        pShader->m_pProgram->SetConstants(h, p, nRegisters);
}

void SetVec4(Shader* pShader, SkyParam e, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    SetVec(pShader, e, v);
}

void SetTex(Shader* pShader, SkyParam e, int32_t hTexture)
{
    if (const int32_t h = Handle(pShader, e))
        pShader->m_pProgram->SetTexture(h, hTexture);
}

void MakeReady(Shader* pShader)
{
    if (pShader && pShader->m_bPending && g_pRenderDevice)
        if (IShaderCache* pCache = g_pRenderDevice->GetShaderCache())
            pCache->MakeReady(pShader);
}

// Returns null when there is no device or cache. The defines string is part of the key, so each
// set of defines asks for its own shader. The new data object is handed to the shader, and its
// IsOwnedByShader returns true, so nothing here deletes it.
Shader* FetchShader(const char* szDefines)
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    static const TAV::StrID s_Name("Skybox.fx");
    ShaderKey key;
    key.m_idDefines = TAV::StrID(szDefines);
    Shader* pShader = pCache->GetShader(s_Name, &key, true);
    if (pShader)
        pShader->SetShaderData(new TSkyShaderData);
    return pShader;
}

// Alpha 255 draws opaque; below it the pass is weighted by the blend factor.
void SetPassBlend(RenderDevice& dev, int32_t nAlpha)
{
    if (nAlpha >= 255) {
        dev.SetBlendState(0, -1, -1, -1, 0);
        return;
    }
    dev.SetBlendState(1, 10, 11, 0, 0);
    // The same weight goes into the three low bytes and the top byte stays 0: an nAlpha of 127
    // gives 0x7F7F7F.
    const uint32_t a = uint32_t(nAlpha) & 0xFF;
    dev.SetBlendFactor((a << 16) | (a << 8) | a);
}

struct SkyVertex {
    float x, y, z, u, v;
};

// Forwards to the texture manager, the engine and the game session, each of which may be absent.
// Without a manager GetTexture returns -1, which Update handles as a failed load, so a prefetch
// still comes to an end.
class EngineSkyHost final : public ISkyHost {
public:
    TextureId GetTexture(const char* szName, uint8_t uMode) override
    {
        return g_pTextureManager ? g_pTextureManager->GetTexture(szName, uMode) : -1;
    }
    int32_t GetDeviceTexture(TextureId nId) override
    {
        return g_pTextureManager ? g_pTextureManager->GetDeviceTexture(nId) : -1;
    }
    uint8_t GetLoadState(TextureId nId) override
    {
        if (!g_pTextureManager)
            return 0;
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        return g_pTextureManager->GetLoadState(nId);
    }
    TAV::Point GetTextureSize(TextureId nId) override
    {
        return g_pTextureManager ? g_pTextureManager->GetTextureSize(nId) : TAV::Point{};
    }
    void ReleaseTexture(TextureId nId) override
    {
        if (g_pTextureManager)
            g_pTextureManager->ReleaseTexture(nId);
    }
    // The engine keeps two game times, and the render parity picks the one that belongs to the
    // frame being rendered. Without an engine the time is 0.
    int32_t GetGameTime() override { return g_pEngine ? g_pEngine->m_nGameTime[g_pEngine->m_nRenderParity & 1] : 0; }
    bool IsTimeStopped() override { return !ORB::g_pGameSession || ORB::g_pGameSession->IsTimeStopped(); }
};

// Changes 0 to 1 and leaves any other value alone, so repeated requests do not pile up in a
// counter that is later lowered by one.
void RaiseToOne(std::atomic<int32_t>& n)
{
    int32_t nZero = 0;
    n.compare_exchange_strong(nZero, 1);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // casts are needed since std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

ISkyHost& GetEngineSkyHost()
{
    static EngineSkyHost s_Host;
    return s_Host;
}

// Heights are the cylinder radius times the tangent of the elevation, so an edge appears at that
// angle from the centre.
float SkyZBottom() { return kSkyRadius * std::tan(kBottomDeg * kDeg); }
float SkyZTop() { return kSkyRadius * std::tan(kTopDeg * kDeg); }
// The cap sits at 29.7 degrees, just under the side's upper edge at 30, so the two overlap and no
// gap shows between them.
float SkyZCap() { return kSkyRadius * std::tan(0.99f * kTopDeg * kDeg); }

const SkyResources& GetSkyResources() { return g_Sky; }

// Builds the fixed geometry. The cylinder buffer holds the cap fan followed by one quarter of the
// side wall, which DrawSides draws four times with different rotations. The floor has a buffer of
// its own, and the sprite buffer is left to DrawSprites, which knows the size it needs.
void CreateSkyResources()
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    if (g_Sky.m_hDecl == -1) {
        const VertexElement aElements[2] = {{kUsagePosition, 0, kElemFloat3, 0, 0}, {kUsageTexCoord0, 0, kElemFloat2, 12, 0}};
        g_Sky.m_hDecl = pDev->CreateVertexDeclaration(2, aElements);
    }
    // The 63 vertices are 1 cap centre, 40 rim points and 11 side columns of 2. The 180 indices
    // are 40 cap triangles (120) and 10 side quads (60).
    g_Sky.m_hCylinderVB = pDev->CreateVertexBuffer(63 * kStride, 0);
    g_Sky.m_hCylinderIB = pDev->CreateIndexBuffer(180 * 2, 0);
    if (g_Sky.m_hCylinderVB == -1 || g_Sky.m_hCylinderIB == -1)
        return;
    void* pV = nullptr;
    void* pI = nullptr;
    pDev->LockBuffer(g_Sky.m_hCylinderVB, 0, 63 * kStride, 2, &pV);
    pDev->LockBuffer(g_Sky.m_hCylinderIB, 0, 180 * 2, 2, &pI);
    if (pV && pI) {
        std::vector<SkyVertex> v(63);
        std::vector<uint16_t> idx(180);
        const float zCap = SkyZCap(), zTop = SkyZTop(), zBottom = SkyZBottom();
        v[0] = {0.0f, 0.0f, zCap, 0.5f, 0.5f};
        for (int32_t i = 0; i < 40; ++i) {
            // A fortieth of a turn per step, 9 degrees, the same step as the side columns, so the
            // rim points line up with the wall.
            const float a = float(i) * kPi / 20.0f;
            const float c = std::cos(a), s = std::sin(a);
            // Maps the rim onto a circle that touches the texture's edges: angle 0 gives (0, 0.5)
            // and 90 degrees gives (0.5, 0), around the centre's (0.5, 0.5).
            v[size_t(1 + i)] = {kSkyRadius * c, kSkyRadius * s, zCap, (1.0f - c) / 2.0f, (1.0f - s) / 2.0f};
        }
        for (int32_t j = 1; j <= 40; ++j) {
            idx[size_t(3 * (j - 1))] = 0;
            idx[size_t(3 * (j - 1) + 1)] = uint16_t(j);
            // The modulo closes the fan: triangle 40 uses vertices 0, 40 and 1.
            idx[size_t(3 * (j - 1) + 2)] = uint16_t(j % 40 + 1);
        }
        for (int32_t k = 0; k <= 10; ++k) {
            // The columns run from 45 to 135 degrees, one quarter of the circle, while u goes from
            // 0 to 1.
            const float a = (45.0f + 9.0f * float(k)) * kDeg;
            const float x = kSkyRadius * std::cos(a), y = kSkyRadius * std::sin(a);
            v[size_t(41 + 2 * k)] = {x, y, zTop, 0.1f * float(k), 0.0f};
            v[size_t(42 + 2 * k)] = {x, y, zBottom, 0.1f * float(k), 1.0f};
        }
        for (int32_t k = 0; k < 10; ++k) {
            // Side indices count from 0, not from 41, and reach 21. The draw call supplies 41 as
            // the base vertex, so both numbers must change together.
            const uint16_t b = uint16_t(2 * k);
            const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
            std::memcpy(&idx[size_t(120 + 6 * k)], tri, sizeof(tri));
        }
        std::memcpy(pV, v.data(), v.size() * sizeof(SkyVertex));
        std::memcpy(pI, idx.data(), idx.size() * sizeof(uint16_t));
    }
    // Each buffer is unlocked by its own test, because one lock may succeed while the other fails.
    if (pV)
        pDev->UnlockBuffer(g_Sky.m_hCylinderVB);
    if (pI)
        pDev->UnlockBuffer(g_Sky.m_hCylinderIB);
    // Render passes these to the shader as "Params": bottom height, top height and two zeros.
    g_Sky.m_afHeights[0] = SkyZBottom(), g_Sky.m_afHeights[1] = SkyZTop(), g_Sky.m_afHeights[2] = g_Sky.m_afHeights[3] = 0.0f;
    g_Sky.m_hFloorVB = pDev->CreateVertexBuffer(6 * kStride, 0);
    if (g_Sky.m_hFloorVB != -1) {
        // At -9.9 degrees the floor lies slightly above the side's lower edge, overlapping it as
        // the cap does at the top. All six vertices carry the texture coordinate (0, 1).
        const float z = kSkyRadius * std::tan(0.99f * kBottomDeg * kDeg);
        const SkyVertex floor[6] = {{20, 20, z, 0, 1},   {-20, 20, z, 0, 1},  {20, -20, z, 0, 1},
                                    {20, -20, z, 0, 1}, {-20, -20, z, 0, 1}, {-20, 20, z, 0, 1}};
        pDev->UpdateBuffer(g_Sky.m_hFloorVB, 0, int32_t(sizeof(floor)), 0, floor);
    }
}

// Render calls this every frame. It returns at once while the setting is unchanged and the sky
// shader exists; a sky shader that could not be fetched is therefore asked for again on the next
// call.
void EnsureSkyShaders()
{
    const int64_t nYCoCg = g_nSkyYCoCg.m_nValue;
    if (nYCoCg == g_Sky.m_nYCoCg && g_Sky.m_pSkyShader)
        return;
    g_Sky.m_nYCoCg = nYCoCg;
    g_Sky.m_pSkyShader = FetchShader(nYCoCg ? "|PASS_SKY|YCOCG" : "|PASS_SKY");
    g_Sky.m_pSpriteShader = FetchShader(nYCoCg ? "|PASS_SPRITE|YCOCG" : "|PASS_SPRITE");
}

void ReleaseSkyResources()
{
    // Handles are reset to -1 even when the device is already gone, so a later CreateSkyResources
    // starts from a clean state.
    for (int32_t* p : {&g_Sky.m_hDecl, &g_Sky.m_hCylinderVB, &g_Sky.m_hCylinderIB, &g_Sky.m_hFloorVB, &g_Sky.m_hSpriteVB}) {
        if (*p != -1 && g_pRenderDevice)
            g_pRenderDevice->ReleaseResource(*p);
        *p = -1;
    }
    // The capacity must go to 0 with the sprite buffer, or DrawSprites would think it still had
    // room and lock a handle of -1.
    g_Sky.m_nSpriteCapacity = 0;
    g_Sky.m_pSkyShader = g_Sky.m_pSpriteShader = nullptr;
    // SetSky and Render do not touch this value; -1 differs from a setting of 0 or 1, so the next
    // EnsureSkyShaders fetches both shaders again.
    g_Sky.m_nYCoCg = -1;
}

namespace {
SkyCylinder* g_pEngineSky = nullptr;
}

SkyCylinder* GetEngineSky() { return g_pEngineSky; }

void CreateEngineSky()
{
    // CreateSkyResources makes new buffers whatever handles g_Sky holds, so a second call must not
    // reach it.
    if (g_pEngineSky)
        return;
    g_pEngineSky = new SkyCylinder();
    CreateSkyResources();
    EnsureSkyShaders();
}

void DestroyEngineSky()
{
    delete g_pEngineSky;
    g_pEngineSky = nullptr;
    ReleaseSkyResources();
}

void RenderEngineSky(const FrameConstants& constants)
{
    // GetName takes the sky lock and gives it back before Render takes it; the lock is a plain
    // std::mutex and cannot be held twice by one thread. An empty name, which SetSky also stores
    // for null, skips the drawing.
    if (!g_pEngineSky || !g_pRenderDevice || !g_nRenderSky.m_nValue || g_pEngineSky->GetName().empty())
        return;
    RenderDevice& dev = *g_pRenderDevice;
    dev.SetCullMode(0);
    dev.SetDepthState(1, kCmpLessEqual, 0);
    g_pEngineSky->Render(constants);
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(-1, kCmpLessEqual, 1);
}

// ---- The sky object ----

SkyCylinder::SkyCylinder(ISkyHost* pHost) : m_pHost(pHost ? pHost : &GetEngineSkyHost())
{
    m_mViewNoTransProj = m_mQuarterLeft = m_mQuarterRight = TAV::Matrix44::Identity();
}

std::string SkyCylinder::GetName()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_strName;
}

// Returns a copy made under the lock, since a swap in Render or SetSky may exchange the two sets
// at any moment.
SkyTextureSet SkyCylinder::GetShownSet()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_Shown;
}

SkyTextureSet SkyCylinder::GetIncomingSet()
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_Incoming;
}

// Only records the request; Update does the loading on later calls, and SetSky accepts the result
// once m_nReady is raised. The path is given without extension: "Sky/Day" leads to "Sky/Day.dds"
// and "Sky/Day.top.dds".
void SkyCylinder::Prefetch(const char* szPath)
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    m_Incoming.m_bEmpty = false;
    // An empty path asks for no sky. There is nothing to load, so it is ready at once, and a later
    // blend fades the shown sky out.
    if (!szPath || !*szPath) {
        m_Incoming.m_bEmpty = true;
        m_nReady.fetch_add(1);
        return;
    }
    std::string sFolder, sName, sExt;
    TAV::SplitPath(szPath, sFolder, sName, sExt);
    // The textures of this path are already loaded and waiting in m_Incoming, so no new request is
    // made.
    if (EqualNoCase(sFolder.empty() ? sName : sFolder + "/" + sName, m_strPrefetched))
        return;
    m_strRequested = szPath;
    RaiseToOne(m_nLoadRequested);
}

std::string SkyCylinder::GetPrefetchedName()
{
    if (m_nReady.load() == 0)
        return std::string();
    std::lock_guard<std::mutex> lock(GetSkyLock());
    return m_strPrefetched;
}

void SkyCylinder::ResetBlend()
{
    m_nBlendStart.store(0);
    m_nBlendEnd.store(0);
}

// Moves a requested load one step on and never waits: it starts the load, returns while a texture
// is still loading, and then ends it as ready or failed. It has to be called repeatedly until
// m_nLoadRequested is back at 0.
void SkyCylinder::Update()
{
    if (m_nLoadRequested.load() == 0)
        return;
    // A new load would overwrite m_Incoming, which Render is still fading in, so it waits for the
    // blend to end. When the host reports stopped time the load goes ahead.
    if (m_nBlendStart.load() != 0 && !m_pHost->IsTimeStopped())
        return;
    std::lock_guard<std::mutex> lock(GetSkyLock());
    const std::string sSide = m_strRequested + ".dds", sTop = m_strRequested + ".top.dds";
    if (m_nLoading.load() == 0) {
        const TextureId nSide = m_pHost->GetTexture(sSide.c_str(), kResidencyAsync);
        // With the top disabled both handles are the same texture, which the release test below
        // has to allow for.
        const TextureId nTop = g_nRenderSkyTop.m_nValue ? m_pHost->GetTexture(sTop.c_str(), kResidencyAsync) : nSide;
        // The old incoming textures may also belong to the shown set, as after a swap between
        // skies that share a file, and must not be released then. The top is also skipped when it
        // equals the side, or one handle would be released twice.
        if (nSide != m_Shown.m_nSide && m_Incoming.m_nSide != m_Shown.m_nSide && m_Incoming.m_nSide != -1)
            m_pHost->ReleaseTexture(m_Incoming.m_nSide);
        if (nTop != m_Shown.m_nTop && m_Incoming.m_nTop != m_Shown.m_nTop && m_Incoming.m_nTop != -1 &&
            m_Incoming.m_nTop != m_Incoming.m_nSide)
            m_pHost->ReleaseTexture(m_Incoming.m_nTop);
        m_Incoming.m_nSide = nSide, m_Incoming.m_nTop = nTop;
        m_pHost->GetDeviceTexture(nSide);
        m_pHost->GetDeviceTexture(nTop);
        m_nLoading.fetch_add(1);
        // Remembers which path this load is for, because Prefetch can replace m_strRequested while
        // it runs.
        m_strLoading = m_strRequested;
    }
    // Ends the load but still raises m_nReady, so SetSky does not refuse for ever; m_nFailed tells
    // it to keep the shown sky. Clearing m_strPrefetched lets the same path be requested again.
    auto fail = [&] {
        TAV::g_LogSystem.Printf("Failed to initialize skybox textures for %s", sSide.c_str());
        m_nFailed.fetch_add(1);
        m_nLoadRequested.fetch_sub(1);
        RaiseToOne(m_nReady);
        m_nLoading.fetch_sub(1);
        m_strLoading.clear();
        m_strPrefetched.clear();
    };
    if (m_Incoming.m_nSide == -1 || m_Incoming.m_nTop == -1) {
        fail();
        return;
    }
    const uint8_t s1 = m_pHost->GetLoadState(m_Incoming.m_nSide), s2 = m_pHost->GetLoadState(m_Incoming.m_nTop);
    // State 1 on either texture means try again on the next call. Success needs state 3 on both,
    // and any other pair counts as failed.
    if (s1 == 1 || s2 == 1)
        return;
    if (m_strLoading == m_strRequested) {
        if (s1 == 3 && s2 == 3) {
            m_nLoading.fetch_sub(1);
            m_nLoadRequested.fetch_sub(1);
            RaiseToOne(m_nReady);
            m_strPrefetched = m_strRequested;
            m_strLoading.clear();
        } else {
            // A read that failed is not retried for ever: the prefetch ends failed, so a script
            // waiting for it goes on and the shown sky stays.
            fail();
        }
        return;
    }
    // Another path was requested during the load. The result is dropped and the request stays
    // raised, so the next call starts over with the new path.
    m_nLoading.fetch_sub(1);
    RaiseToOne(m_nLoadRequested);
    m_strLoading.clear();
}

// Returns false, changing nothing, until a prefetch has finished. On success it uses up one ready
// mark and either starts a blend, which FadeAmount completes, or swaps the sets at once when
// nBlendMs is 0.
bool SkyCylinder::SetSky(const char* szName, int32_t nAngleDegrees, int32_t nBlendMs)
{
    std::lock_guard<std::mutex> lock(GetSkyLock());
    if (m_nReady.load() == 0 || m_nLoading.load() != 0)
        return false;
    m_nReady.fetch_sub(1);
    m_strName = szName ? szName : "";
    // A start time of 0 means that no blend is running, so a game time of 0 is raised to 1.
    const int32_t t = std::max(m_pHost->GetGameTime(), 1);
    if (m_nFailed.load() != 0) {
        // After a failed load the shown set stays and any blend is cancelled, but the call still
        // counts as accepted and the new name is kept.
        m_nBlendStart.store(0), m_nBlendEnd.store(0);
        m_nFailed.fetch_sub(1);
        return true;
    }
    m_Incoming.m_fAngle = float(nAngleDegrees) * kDeg;
    if (nBlendMs != 0) {
        m_nBlendStart.store(t);
        m_nBlendEnd.store(int32_t(int64_t(t) + nBlendMs));
    } else {
        std::swap(m_Shown, m_Incoming);
        // Prefetch compares against this name; left in place, it would skip a request for a set
        // that has moved out of m_Incoming.
        m_strPrefetched.clear();
    }
    return true;
}

// The weight of the incoming set, 0 to 255. With a start of 1000 and an end of 3000, time 2000
// gives 1000 * 255 / 2000 = 127. It also finishes the blend by swapping the sets, so call it once
// per frame, with the sky lock held, before the sets are read.
int32_t SkyCylinder::FadeAmount(int32_t t)
{
    const int32_t nStart = m_nBlendStart.load(), nEnd = m_nBlendEnd.load();
    if (nStart == 0)
        return 0;
    // The swap comes only after the end time has passed; at the end time itself the incoming set
    // is still drawn, at 255.
    if (t > nEnd) {
        m_nBlendStart.store(0);
        m_strPrefetched.clear();
        std::swap(m_Shown, m_Incoming);
        return 0;
    }
    if (nStart == nEnd)
        return 0;
    const int64_t a = (int64_t(t) - nStart) * 255 / (int64_t(nEnd) - nStart);
    return int32_t(std::clamp<int64_t>(a, 0, 255));
}

void SkyCylinder::Render(const FrameConstants& constants)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    RenderDevice& dev = *pDev;
    // The sprite list shares the sky's lock: take the copy first.
    const std::vector<SkySprite> sprites = g_nDisableSkySprites.m_nValue ? std::vector<SkySprite>() : g_SkySprites.Copy();
    std::lock_guard<std::mutex> lock(GetSkyLock());
    EnsureSkyShaders();
    m_mQuarterLeft = TAV::Matrix44::Identity();
    m_mQuarterLeft(0, 0) = 0.0f, m_mQuarterLeft(0, 1) = 1.0f, m_mQuarterLeft(1, 0) = -1.0f, m_mQuarterLeft(1, 1) = 0.0f;
    m_mQuarterRight = TAV::Matrix44::Identity();
    m_mQuarterRight(0, 0) = 0.0f, m_mQuarterRight(0, 1) = -1.0f, m_mQuarterRight(1, 0) = 1.0f, m_mQuarterRight(1, 1) = 0.0f;
    TAV::Matrix44 V, P;
    std::copy(constants.m_aMatrices[kMxView], constants.m_aMatrices[kMxView] + 16, V.m);
    std::copy(constants.m_aMatrices[kMxProjection], constants.m_aMatrices[kMxProjection] + 16, P.m);
    // Clears the view's translation row, so the sky stays centred on the camera and only turns
    // with it.
    V(3, 0) = V(3, 1) = V(3, 2) = 0.0f;
    TAV::Matrix44::Multiply(V, P, m_mViewNoTransProj);
    dev.SetDepthBias(0.0f, 0.0f);
    Shader* pSky = g_Sky.m_pSkyShader;
    MakeReady(pSky);
    if (pSky)
        pSky->BindFrameParameters();
    SetVec4(pSky, kTexRemap, 0, 1, 1, 0);
    SetVec(pSky, kParams, g_Sky.m_afHeights);

    const int32_t t = m_pHost->GetGameTime();
    // Must come before the tests of m_bEmpty below, since it may swap the two sets.
    const int32_t a = FadeAmount(t);
    m_nLastFade = a;
    const SkyTextureSet& S = m_Shown;
    const SkyTextureSet& I = m_Incoming;
    // With two skies the shown one is drawn opaque and the incoming one laid over it by its
    // weight, so nothing behind shows through during the fade. With only one, that one fades out
    // or in by itself.
    if (!S.m_bEmpty && !I.m_bEmpty) {
        DrawTop(S, 255);
        DrawTop(I, a);
        DrawSides(S, 255);
        if (a)
            DrawSides(I, a);
    } else if (!S.m_bEmpty) {
        const int32_t b = 255 - a;
        DrawTop(S, b);
        if (b)
            DrawSides(S, b);
    } else if (!I.m_bEmpty) {
        DrawTop(I, a);
        if (a)
            DrawSides(I, a);
    }
    if (pSky)
        pSky->UnbindTextures();
    if (!g_nDisableSkySprites.m_nValue && !sprites.empty())
        DrawSprites(sprites, t);
    dev.SetVertexBuffer(0, -1, 0, 0);
    dev.SetIndexBuffer(-1, 0);
}

// Draws the cap with the top texture, then the floor quad with the side texture. The cap is turned
// through the cosine and sine in TexRemap, while its geometry keeps an identity rotation.
void SkyCylinder::DrawTop(const SkyTextureSet& set, int32_t nAlpha)
{
    if (!g_nRenderSkyTop.m_nValue || nAlpha == 0)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    Shader* pSky = g_Sky.m_pSkyShader;
    SetPassBlend(dev, nAlpha);
    SetTex(pSky, kDiffuseMap, m_pHost->GetDeviceTexture(set.m_nTop));
    SetVec4(pSky, kSkyboxRemap, 0, 0, 1, 1);
    dev.SetVertexDeclaration(g_Sky.m_hDecl);
    dev.SetVertexBuffer(0, g_Sky.m_hCylinderVB, 0, kStride);
    dev.SetIndexBuffer(g_Sky.m_hCylinderIB, kIndex16);
    SetVec(pSky, kViewNoTransProj, m_mViewNoTransProj.m, 4);
    SetVec(pSky, kRot, TAV::Matrix44::Identity().m, 4);
    SetVec4(pSky, kTexRemap, 0, 1, std::cos(set.m_fAngle), std::sin(set.m_fAngle));
    if (pSky)
        pSky->Apply();
    // The first 120 indices are the cap's fan.
    dev.DrawIndexed(kPrimTriangleList, 120, 0, 0, 1);
    SetTex(pSky, kDiffuseMap, m_pHost->GetDeviceTexture(set.m_nSide));
    SetVec4(pSky, kSkyboxRemap, 0, 0, 1, 1);
    dev.SetVertexBuffer(0, g_Sky.m_hFloorVB, 0, kStride);
    if (pSky)
        pSky->Apply();
    dev.Draw(kPrimTriangleList, 6, 0);
    dev.SetVertexBuffer(0, -1, 0, 0);
}

void SkyCylinder::DrawSides(const SkyTextureSet& set, int32_t nAlpha)
{
    RenderDevice& dev = *g_pRenderDevice;
    Shader* pSky = g_Sky.m_pSkyShader;
    SetPassBlend(dev, nAlpha);
    SetTex(pSky, kDiffuseMap, m_pHost->GetDeviceTexture(set.m_nSide));
    dev.SetVertexDeclaration(g_Sky.m_hDecl);
    dev.SetVertexBuffer(0, g_Sky.m_hCylinderVB, 0, kStride);
    dev.SetIndexBuffer(g_Sky.m_hCylinderIB, kIndex16);
    const TAV::Point size = m_pHost->GetTextureSize(set.m_nSide);
    // The share of the texture's width that one quarter covers: 4096 x 512 gives 2 * 512 / 4096 =
    // 0.25, so four quarters use the image once. A width of 0, as when no size is known, gives 0
    // instead of a division by zero.
    const float fStep = size.x > 0 ? 2.0f * float(size.y) / float(size.x) : 0.0f;
    // The sky's angle becomes a shift along the texture, a full turn being 1, so the wall itself
    // is not rotated by it.
    float fOffset = set.m_fAngle / (2.0f * kPi);
    SetVec4(pSky, kTexRemap, fOffset, fStep, 1, 0);
    SetVec4(pSky, kSkyboxRemap, 0, 0, 1, 1);
    // Starts a quarter turn to the right; each step multiplies by a quarter turn to the left, so
    // the second pass has the identity and the four passes close the circle.
    TAV::Matrix44 R = m_mQuarterRight;
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            fOffset += fStep;
            SetVec4(pSky, kTexRemap, fOffset, fStep, 1, 0);
            TAV::Matrix44::Multiply(m_mQuarterLeft, R, R);
        }
        SetVec(pSky, kViewNoTransProj, m_mViewNoTransProj.m, 4);
        SetVec(pSky, kRot, R.m, 4);
        if (pSky)
            pSky->Apply();
        // 60 indices from index 120 with base vertex 41: the side quarter that follows the cap in
        // both buffers.
        dev.DrawIndexed(kPrimTriangleList, 60, 120, 41, 1);
    }
}

// ---- Sprites ----

void SkySpriteRect(const SkySprite& s, int32_t t, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1)
{
    const int64_t nStart = s.m_nStartTime, nEnd = s.m_nEndTime;
    const int64_t tc = std::clamp<int64_t>(t, std::min(nStart, nEnd), std::max(nStart, nEnd));
    auto lerp = [&](int64_t a, int64_t b) { return nEnd == nStart ? b : a + (b - a) * (tc - nStart) / (nEnd - nStart); };
    x0 = lerp(s.m_Start.min.x, s.m_End.min.x);
    y0 = lerp(s.m_Start.min.y, s.m_End.min.y);
    x1 = lerp(s.m_Start.max.x, s.m_End.max.x);
    y1 = lerp(s.m_Start.max.y, s.m_End.max.y);
}

// 4096 units are a full turn, cut into at most 40 segments of 9 degrees, rounded up. A width of
// 1024 gives 10, a width of 100 gives 1, and an empty or reversed box gives 0, which DrawSprites
// skips.
int32_t SkySpriteSegments(int64_t x0, int64_t x1)
{
    const int64_t w = std::min<int64_t>(std::max<int64_t>(x1 - x0, 0), 4096);
    return int32_t((w * 40 + 4095) / 4096);
}

void SkyCylinder::DrawSprites(const std::vector<SkySprite>& sprites, int32_t t)
{
    RenderDevice& dev = *g_pRenderDevice;
    Shader* pSprite = g_Sky.m_pSpriteShader;
    MakeReady(pSprite);
    dev.SetVertexDeclaration(g_Sky.m_hDecl);
    dev.SetVertexBuffer(0, g_Sky.m_hSpriteVB, 0, kStride);
    SetVec(pSprite, kViewNoTransProj, m_mViewNoTransProj.m, 4);
    dev.SetBlendState(1, -1, -1, -1, 0);
    for (const SkySprite& s : sprites) {
        const int64_t nStart = s.m_nStartTime, nEnd = s.m_nEndTime;
        const int64_t tc = std::clamp<int64_t>(t, std::min(nStart, nEnd), std::max(nStart, nEnd));
        // Equal times give 1, the end colour, to match the end box that SkySpriteRect returns.
        const float f = nEnd == nStart ? 1.0f : float(double(tc - nStart) / double(nEnd - nStart));
        float color[4];
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t nShift = c == 3 ? 24 : 16 - 8 * c;  // red, green, blue, alpha
            const float c0 = float((s.m_uStartColor >> nShift) & 0xFF) / 255.0f;
            const float c1 = float((s.m_uEndColor >> nShift) & 0xFF) / 255.0f;
            color[c] = c0 + (c1 - c0) * f;
        }
        SetVec(pSprite, kDiffModulation, color);
        SetVec4(pSprite, kTexRemap, 0, 0, 1, 1);
        SetVec4(pSprite, kSkyboxRemap, 0, 0, 1, 1);
        // A sprite whose texture was not found when it was added is looked up by name again each
        // time it is drawn.
        const TextureId nTexture = s.m_nTexture != -1 ? s.m_nTexture : m_pHost->GetTexture(s.m_strTexture.c_str(), kResidencyWhole);
        SetTex(pSprite, kDiffuseMap, m_pHost->GetDeviceTexture(nTexture));
        int64_t x0, y0, x1, y1;
        SkySpriteRect(s, t, x0, y0, x1, y1);
        const int32_t n = SkySpriteSegments(x0, x1);
        if (n == 0)
            continue;
        // The capacity counts vertices, six per segment. The buffer only grows and is shared by
        // all sprites, each of which refills it before its draw. A failed creation leaves the
        // capacity at 0, so the next sprite tries again.
        if (g_Sky.m_nSpriteCapacity < 6 * n) {
            if (g_Sky.m_hSpriteVB != -1)
                dev.ReleaseResource(g_Sky.m_hSpriteVB);
            g_Sky.m_hSpriteVB = dev.CreateVertexBuffer(6 * n * kStride, 1);
            g_Sky.m_nSpriteCapacity = g_Sky.m_hSpriteVB != -1 ? 6 * n : 0;
            if (g_Sky.m_hSpriteVB == -1)
                continue;
            // The buffer bound before the loop has been replaced, so the new handle must be bound.
            dev.SetVertexBuffer(0, g_Sky.m_hSpriteVB, 0, kStride);
        }
        const double w = double(std::min<int64_t>(x1 - x0, 4096));
        // For x from 1024 to 2048 the sprite starts at 90 degrees and has 10 segments of 9 degrees
        // each.
        const double fA0 = double(x0) * 360.0 / 4096.0, fStep = w * 360.0 / 4096.0 / double(n);
        // 512 units of height cover the wall's 40 degrees: y = 0 is -10 degrees, 128 the horizon
        // and 512 the upper edge at 30.
        const double e0 = kBottomDeg + double(y0) * 40.0 / 512.0, e1 = kBottomDeg + double(y1) * 40.0 / 512.0;
        const float z0 = float(kSkyRadius * std::tan(e0 * kDeg)), z1 = float(kSkyRadius * std::tan(e1 * kDeg));
        void* p = nullptr;
        dev.LockBuffer(g_Sky.m_hSpriteVB, 0, 6 * n * kStride, 6, &p);
        if (!p)
            continue;
        auto* v = static_cast<SkyVertex*>(p);
        for (int32_t i = 0; i < n; ++i) {
            const float a0 = float((fA0 + i * fStep) * kDeg), a1 = float((fA0 + (i + 1) * fStep) * kDeg);
            const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
            const float cx0 = kSkyRadius * std::cos(a0), cy0 = kSkyRadius * std::sin(a0);
            const float cx1 = kSkyRadius * std::cos(a1), cy1 = kSkyRadius * std::sin(a1);
            // The y0 edge takes v = 1 and the y1 edge v = 0, so the image's lower row lies at y0.
            v[6 * i + 0] = {cx0, cy0, z0, u0, 1};
            v[6 * i + 1] = {cx0, cy0, z1, u0, 0};
            v[6 * i + 2] = {cx1, cy1, z0, u1, 1};
            v[6 * i + 3] = {cx1, cy1, z0, u1, 1};
            v[6 * i + 4] = {cx0, cy0, z1, u0, 0};
            v[6 * i + 5] = {cx1, cy1, z1, u1, 0};
        }
        dev.UnlockBuffer(g_Sky.m_hSpriteVB);
        if (pSprite)
            pSprite->Apply();
        dev.SetDepthState(-1, -1, 0);
        // The test keeps the index inside kSkySpriteBlends; for other values the blend state is
        // left as it is.
        if (s.m_nBlend >= 0 && s.m_nBlend < 3)
            dev.SetBlendState(-1, kSkySpriteBlends[s.m_nBlend].m_nSource, kSkySpriteBlends[s.m_nBlend].m_nDest, -1, 0);
        dev.Draw(kPrimTriangleList, 6 * n, 0);
    }
    if (pSprite)
        pSprite->UnbindTextures();
}

// Looks the texture up now and keeps the name as well, so DrawSprites can retry if this gives -1.
// A null name is stored as an empty string. The returned id is the one RemoveSkySprite takes.
int32_t AddSkySprite(const char* szTexture, const TAV::Box& start, const TAV::Box& end, int32_t nStartTime,
                     int32_t nEndTime, uint32_t uStartColor, uint32_t uEndColor, int32_t nBlend)
{
    SkySprite s;
    s.m_strTexture = szTexture ? szTexture : "";
    s.m_nTexture = GetEngineSkyHost().GetTexture(s.m_strTexture.c_str(), kResidencyWhole);
    s.m_Start = start, s.m_End = end;
    s.m_nStartTime = nStartTime, s.m_nEndTime = nEndTime;
    s.m_uStartColor = uStartColor, s.m_uEndColor = uEndColor;
    s.m_nBlend = nBlend;
    return g_SkySprites.Add(std::move(s));
}

void RemoveSkySprite(int32_t nId) { g_SkySprites.Remove(nId); }

void ClearSkySprites() { g_SkySprites.Clear(); }

namespace {

// The engine's sky cylinder and the billboards, as the render engine drives them.
class EngineSkyRenderer final : public ISkyRenderer {
public:
    void CreateSky() override { CreateEngineSky(); }
    void DestroySky() override { DestroyEngineSky(); }
    ISky* GetSky() override { return GetEngineSky(); }
    void UpdateSky() override
    {
        // The engine sky does not exist before CreateSky or after DestroySky.
        if (SkyCylinder* pSky = GetEngineSky())
            pSky->Update();
    }
    void RenderSky(const FrameConstants& constants) override { RenderEngineSky(constants); }
    void InitBillboards() override { Billboards::Init(); }
    void ReleaseBillboards() override { Billboards::Release(); }
    void UpdateBillboards() override { Billboards::Update(); }
    void RenderBillboards(TSceneDescr& scene, int32_t nView) override { Billboards::Render(scene, nView); }
    bool HasBillboardsInPatches(const TSceneDescr& scene) override { return Billboards::HasBillboardsInPatches(scene); }
};

}  // namespace

void InstallSky()
{
    // Static because the services are given its address, which has to stay valid after this
    // function returns.
    static EngineSkyRenderer s_sky;
    GetRendererServices().SetSky(&s_sky);
}

}  // namespace GX
