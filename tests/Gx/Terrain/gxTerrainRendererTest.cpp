// Tests of the terrain renderer and its shader data: the permutation builder and cache, the LOD tables, which passes draw which patch records, texture ids, and the statistics report.
#include "Gx/Terrain/gxTerrainRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainLayers.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "TerrainTypesFixture.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::ScopedFloat;
using TEST::ScopedInt;
using TEST::ScopedTerrainTypes;
using TEST::TypedTerrain;

// Every parameter the terrain effects name, so each binder finds its handles.
TEST::FakeShaderProgram* TerrainProgram(TAV::StrID, const GX::ShaderKey&)
{
    // The two matrices are declared with a count of 4 and every name from the two binder tables
    // with 1, so one fake program serves both the terrain binder and the baking binder.
    std::vector<std::pair<std::string, int32_t>> params = {{"World", 4}, {"WorldViewProjection", 4}};
    for (const char* sz : GX::TeShaderData::s_aNames)
        params.emplace_back(sz, 1);
    for (const char* sz : GX::BakingShaderData::s_aNames)
        params.emplace_back(sz, 1);
    return new TEST::FakeShaderProgram(params);
}

// Fixture that puts a recording device and a fake shader cache behind the globals the terrain code
// reads. Requests for a terrain shader then end in TerrainProgram, and the resulting key can be
// inspected as text.
class TerrainShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        // The permutation cache is global and outlives a test, while m_Cache dies with the
        // fixture. Emptying it at both ends keeps one test's shader pointers and sizes out of the
        // next.
        GX::ClearTerrainShaderCache();
    }
    void TearDown() override
    {
        // The permutations go first, while the device and the shader cache they came from are
        // still installed.
        GX::ClearTerrainShaderCache();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = nullptr;
    }
    // The define text a key composes to.
    static std::string Defines(const GX::ShaderKey& key)
    {
        char sz[256];
        GX::TComposeString compose(sz, sizeof(sz));
        GX::ShaderKey::Compose(key, compose);
        return sz;
    }
    TEST::RecordingRenderDevice m_Device;
    TEST::FakeShaderCache m_Cache{&TerrainProgram};
};

// Each row is checked twice: TerrainDefineString must give only the part after the map and pass
// defines, and the shader's key must compose to the whole text. A plain type with the splat flag
// in pass 2 gives "|SPLAT" and "|DIFFUSEMAP|PASS_SHADE|SPLAT".
TEST_F(TerrainShaderTest, PermutationsNameTheirMapsPassAndLayerFlags)
{
    // The types differ only in the fields set here. The vertical one names no picture at all,
    // which is why its row expects no DIFFUSEMAP.
    ORB::TerrainTypeDef plain, mapped, vertical;
    plain.diffuse = "d";
    mapped.diffuse = "d";
    mapped.normal = "n";
    mapped.specular = "s";
    mapped.selfillum = "i";
    vertical.vertical = 1;
    // m_szRest is the expected TerrainDefineString result, m_szDefines the text of the composed
    // key. A null type stands for a request that belongs to no terrain type, as the baked and LOD
    // draws make.
    struct Case {
        const ORB::TerrainTypeDef* m_pType;
        uint32_t m_uFlags;
        int32_t m_nPass;
        const char* m_szRest;
        const char* m_szDefines;
        const char* m_szEffect;
    };
    // Pass 0 selects Terrain.fx, passes 1 to 3 DL_Terrain.fx. Pass 1 adds PASS_DEFER and pass 2
    // PASS_SHADE, while pass 3 adds no define and is told apart from pass 0 by its effect alone.
    const Case aCases[] = {
        {nullptr, GX::kTerrainBaked, 0, "|BAKED", "|DIFFUSEMAP|BAKED", "Terrain.fx"},
        {nullptr, GX::kTerrainLOD | GX::kTerrainBaked, 0, "|LOD|BAKED", "|DIFFUSEMAP|NORMALMAP|LOD|BAKED", "Terrain.fx"},
        {&plain, 0, 1, "", "|DIFFUSEMAP|PASS_DEFER", "DL_Terrain.fx"},
        {&plain, GX::kTerrainSplat, 2, "|SPLAT", "|DIFFUSEMAP|PASS_SHADE|SPLAT", "DL_Terrain.fx"},
        {&plain, 0, 3, "", "|DIFFUSEMAP", "DL_Terrain.fx"},
        // A type without a normal map asked for a LOD layer still gets one.
        {&plain, GX::kTerrainLOD, 0, "|LOD", "|DIFFUSEMAP|NORMALMAP|LOD", "Terrain.fx"},
        // A baked request of a type with normal and specular maps uses neither.
        {&mapped, GX::kTerrainBaked, 0, "|BAKED", "|DIFFUSEMAP|SIMAP|BAKED", "Terrain.fx"},
        {&mapped, GX::kTerrainSplat, 0, "|SPLAT", "|DIFFUSEMAP|NORMALMAP|GLOSSMAP|SIMAP|SPLAT", "Terrain.fx"},
        {&vertical, GX::kTerrainSplat, 0, "|VERTICAL|SPLAT", "|VERTICAL|SPLAT", "Terrain.fx"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szDefines);
        EXPECT_EQ(GX::TerrainDefineString(c.m_pType, c.m_uFlags), c.m_szRest);
        GX::Shader* pShader = GX::GetTerrainShader(c.m_pType, c.m_uFlags, c.m_nPass);
        ASSERT_NE(pShader, nullptr);
        EXPECT_STREQ(pShader->m_idEffect.c_str(), c.m_szEffect);
        EXPECT_EQ(Defines(pShader->m_Key), c.m_szDefines);
        EXPECT_NE(dynamic_cast<GX::TeShaderData*>(pShader->GetShaderData()), nullptr) << "a terrain binder is attached";
    }
}

// The cache is keyed by a code that includes the global noise and ambient occlusion state as well
// as the arguments, so the same call can answer with different shaders as that state changes.
TEST_F(TerrainShaderTest, CacheAnswersRepeatsAndFollowsNoiseAndAmbientOcclusion)
{
    ORB::TerrainTypeDef grass;
    grass.diffuse = "d";
    GX::Shader* pFirst = GX::GetTerrainShader(&grass, GX::kTerrainSplat, 0);
    // Counted after the first request, so an equal count later shows that the repeat did not reach
    // the shader cache.
    const int32_t nShaders = m_Cache.GetProgramCount();
    EXPECT_EQ(GX::GetTerrainShader(&grass, GX::kTerrainSplat, 0), pFirst);
    EXPECT_EQ(m_Cache.GetProgramCount(), nShaders) << "a repeated code asks the cache nothing";
    EXPECT_EQ(GX::GetTerrainShaderCacheSize(), 1);
    {
        // The scoped value is put back at the end of the block; the requests below therefore run
        // without noise again.
        ScopedInt noise(GX::g_nTerrainNoiseNear, 1);
        GX::Shader* pNoise = GX::GetTerrainShader(&grass, GX::kTerrainSplat, 0);
        EXPECT_NE(pNoise, pFirst);
        EXPECT_EQ(Defines(pNoise->m_Key), "|DIFFUSEMAP|SPLAT|NOISE_NEAR");
    }
    // An id other than -1 adds AOMAP among the map defines, ahead of the layer flag; -1 takes it
    // away again.
    GX::SetTerrainAOTexture(7);
    EXPECT_EQ(Defines(GX::GetTerrainShader(&grass, GX::kTerrainSplat, 0)->m_Key), "|DIFFUSEMAP|AOMAP|SPLAT");
    GX::SetTerrainAOTexture(-1);
    EXPECT_EQ(GX::GetTerrainShader(&grass, GX::kTerrainSplat, 0), pFirst) << "the old permutations stay cached";
    // Three codes have been asked for: splat alone, splat with near noise, and splat with ambient
    // occlusion.
    EXPECT_EQ(GX::GetTerrainShaderCacheSize(), 3);
    GX::ResetTerrainShaderCache();
    EXPECT_EQ(GX::GetTerrainShaderCacheSize(), 0);
    // The shader cache still holds the effect: the same instance comes back.
    EXPECT_EQ(GX::GetTerrainShader(&grass, GX::kTerrainSplat, 0), pFirst);
}

// Takes each handle the binder stored, asks the program for the name behind it and compares that
// with the name table. A handle stored under the wrong index would show up as a different name.
TEST_F(TerrainShaderTest, BindersLookUpTheirParametersByName)
{
    GX::Shader* pShader = GX::GetTerrainShader(nullptr, GX::kTerrainBaked, 0);
    auto* pData = dynamic_cast<GX::TeShaderData*>(pShader->GetShaderData());
    ASSERT_NE(pData, nullptr);
    const TEST::FakeShaderProgram& program = TEST::ProgramOf(*pShader);
    for (int i = 0; i < GX::TeShaderData::kCount; ++i)
        EXPECT_EQ(program.Name(pData->m_aHandles[i]), GX::TeShaderData::s_aNames[i]);
    // Each lookup order names every parameter once.
    std::vector<int> order(GX::TeShaderData::s_aLookup, GX::TeShaderData::s_aLookup + GX::TeShaderData::kCount);
    // After sorting, a complete order reads 0, 1, 2 and so on. A parameter listed twice or left
    // out shifts the values and fails at that index.
    std::sort(order.begin(), order.end());
    for (int i = 0; i < GX::TeShaderData::kCount; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

// A 2 x 2 patch map of grass with sand over patch (1, 1), its renderer and a view whose patch
// list the test fills.
class TerrainRendererTest : public TerrainShaderTest {
protected:
    // The base fixture must come first, because the renderer is built against the global device.
    // The terrain has 33 vertices a side, which is two patches of 16 cells, or 9600 units at 300
    // per cell.
    void SetUp() override
    {
        TerrainShaderTest::SetUp();
        m_Terrain.Fill(17, 17, 32, 32, 1);
        m_pRenderer = std::make_unique<GX::TerrainRenderer>(m_Terrain.Get(), nullptr);
        m_pRenderer->ReloadTypeTextures();
        m_pRenderer->PrepareBaking();
        m_pRenderer->StartBake(TAV::Box({0, 0, TAV::nInvalidZ}, {9600, 9600, TAV::nInvalidZ}));
        // This position is in metres: 48 is half of the 96 m side, so the near geometry is
        // streamed around the middle of the map.
        GX::StreamNearPatches(48.0f, 48.0f, m_Terrain.Get());
        m_Scene.m_nFlags = GX::kSceneMain;
    }
    // The reverse of SetUp: the baking resources and the renderer go while the device is still
    // installed, since the base TearDown clears the global pointer.
    void TearDown() override
    {
        m_pRenderer->ReleaseBaking();
        m_pRenderer.reset();
        TerrainShaderTest::TearDown();
    }
    // Builds a patch record; the distance is squared. The tests use flags 0x9 for a record that is
    // drawn, 0x8 alone for one that is not, 0x4 for a band record with its own box, and 0xB for
    // one that also counts as a shadow patch.
    static GX::TerrainPatch Record(int32_t nCol, int32_t nRow, int32_t nSize, float fDist2, uint8_t uFlags = 0x9)
    {
        GX::TerrainPatch p;
        p.m_nCol = nCol;
        p.m_nRow = nRow;
        p.m_nSize = nSize;
        p.m_fDist2 = fDist2;
        p.m_uFlags = uFlags;
        return p;
    }
    // The list the renderer reads for the current draw slot. The low bit picks one of the scene's
    // two lists, so filling the other one would draw nothing.
    std::vector<GX::TerrainPatch>& List() { return m_Scene.m_Patches[GX::g_RenderFrame.m_nDrawSlot & 1]; }
    // The draws of the last render by kind: the base layer, further layers, baked, baked LOD.
    struct Draws {
        int32_t m_nBase = 0, m_nLayer = 0, m_nBaked = 0, m_nLod = 0;
        bool operator==(const Draws& o) const
        {
            return m_nBase == o.m_nBase && m_nLayer == o.m_nLayer && m_nBaked == o.m_nBaked && m_nLod == o.m_nLod;
        }
    };
    // Replays the recorded calls in order, remembering the last vertex declaration and blend
    // state, and files each DrawIndexed under the state then in force. With the textured
    // declaration, blend state 1 means a further layer and any other value the base layer.
    Draws Tally() const
    {
        const GX::PatchGeometry& g = GX::GetPatchGeometry();
        Draws d;
        int32_t hDecl = -1, nBlend = 0;
        for (const std::string& s : m_Device.Calls()) {
            if (std::sscanf(s.c_str(), "SetVertexDeclaration(%d)", &hDecl) == 1)
                continue;
            // Only the first argument is read; the pattern leaves out the closing bracket because
            // more arguments may follow.
            if (std::sscanf(s.c_str(), "SetBlendState(%d", &nBlend) == 1)
                continue;
            if (s.rfind("DrawIndexed(", 0) != 0)
                continue;
            if (hDecl == g.m_hDeclTextured)
                ++(nBlend == 1 ? d.m_nLayer : d.m_nBase);
            else if (hDecl == g.m_hDeclPlain)
                ++d.m_nBaked;
            else if (hDecl == g.m_hDeclPool)
                ++d.m_nLod;
        }
        return d;
    }
    // Declaration order matters: the type table is built before the terrain and the renderer and
    // destroyed after them. Grass is type 0 and sand type 1.
    ScopedTerrainTypes m_Types{{{"Grass", "Textures/grass.tga"}, {"Sand", "Textures/sand.tga"}}};
    TypedTerrain m_Terrain{33, 33};
    std::unique_ptr<GX::TerrainRenderer> m_pRenderer;
    GX::TSceneDescr m_Scene{0};
};

// The limits are kept squared for comparison with m_fDist2: 62500 is 250 squared. The baked near
// limit is the blend start of 200 less the diagonal of a 48 m patch, about 132.1, squared.
TEST_F(TerrainRendererTest, DistancesAndLodEntriesFollowTheSettings)
{
    m_pRenderer->BeginView(m_Scene);
    EXPECT_FLOAT_EQ(m_pRenderer->GetSplatDistance2(), 62500.0f);
    const float fNear = 200.0f - 48.0f * 1.4142f;
    EXPECT_FLOAT_EQ(m_pRenderer->GetBakedNearDistance2(), fNear * fNear);
    {
        // 10 less the diagonal of 67.9 is negative. The clamp to 0 has to come before the
        // squaring, which would otherwise turn -57.9 into a distance of about 3350.
        ScopedFloat start(GX::g_fBakedBlendStart, 10.0f);
        m_pRenderer->BeginView(m_Scene);
        EXPECT_FLOAT_EQ(m_pRenderer->GetBakedNearDistance2(), 0.0f) << "never below 0";
    }
    // One 2 x 2 block, no larger ones: the bases of sizes 16, 8, 4 and 2 all start at 0.
    EXPECT_EQ(m_pRenderer->GetLodBases()[3], 0);
    // Patch (1, 1) lies inside the block that starts at (0, 0), so it maps to that block's entry.
    // Size 3 below is no block size and answers -1.
    EXPECT_EQ(m_pRenderer->GetLodPoolEntry(2, 1, 1), 0);
    EXPECT_EQ(GX::LodPoolSize(), 1);
    EXPECT_EQ(m_pRenderer->GetLodPoolEntry(3, 0, 0), -1);
}

TEST(TerrainRendererLod, EntriesFollowRowsThenColumnsForEverySize)
{
    // 48 x 32 patches: base_s + (row / s) x (columns / s) + column / s for the whole pool.
    TEST::RecordingRenderDevice device;
    // This test has no fixture, so it installs the device itself. The inner block destroys the
    // renderer before the pointer is cleared.
    GX::g_pRenderDevice = &device;
    {
        ScopedTerrainTypes types(std::vector<ScopedTerrainTypes::Type>{{"Grass", "g"}});
        TypedTerrain terrain(48 * 16 + 1, 32 * 16 + 1);
        GX::TerrainRenderer renderer(terrain.Get(), nullptr);
        // The bases run from the largest block to the smallest: index 0 is size 16, then 8, 4 and
        // 2. Each base is the one before plus that size's block count, for example 3 x 2 blocks of
        // 16 give 6.
        const int32_t* base = renderer.GetLodBases();
        EXPECT_EQ(base[0], 0);
        EXPECT_EQ(base[1], 3 * 2);
        EXPECT_EQ(base[2], 6 + 6 * 4);
        EXPECT_EQ(base[3], 30 + 12 * 8);
        EXPECT_EQ(GX::LodPoolSize(), 126 + 24 * 16);
        struct Case {
            int32_t m_nSize, m_nCol, m_nRow, m_nEntry;
        };
        // Size 8 at column 40, row 8 is block column 5 in block row 1, so 6 + 1 * 6 + 5 = 17. The
        // last case gives 126 + 360 + 23 = 509, the final entry of a pool of 510.
        for (const Case& c : {Case{16, 16, 16, 0 + 1 * 3 + 1}, Case{8, 40, 8, 6 + 1 * 6 + 5}, Case{4, 4, 28, 30 + 7 * 12 + 1},
                              Case{2, 46, 30, 126 + 15 * 24 + 23}})
            EXPECT_EQ(renderer.GetLodPoolEntry(c.m_nSize, c.m_nCol, c.m_nRow), c.m_nEntry) << c.m_nSize;
    }
    GX::g_pRenderDevice = nullptr;
}

// Runs one fixed list of records under each combination of settings and compares the draws by
// kind. With baking on, the far patch (0, 0) moves from the base count to the baked count and the
// 2 x 2 block appears as a LOD draw.
TEST_F(TerrainRendererTest, PassesDrawTheRecordsTheirSettingsAllow)
{
    struct Case {
        const char* m_szName;
        int32_t m_nUseBaked, m_bReflection, m_nSplats, m_nIso;
        Draws m_Draws;
    };
    // Patches (1, 0), (0, 1) and (1, 1) lie near, (0, 0) and the 2 x 2 block far; sand covers (1, 1).
    const Case aCases[] = {
        {"splats everywhere", 0, 0, 1, 0, {4, 1, 0, 0}},
        {"splats near, baked far", 1, 0, 1, 0, {3, 1, 1, 1}},
        {"reflection draws baked only", 1, 1, 1, 0, {0, 0, 4, 1}},
        {"reflection without baking", 0, 1, 1, 0, {4, 1, 0, 0}},
        {"no splat layers", 0, 0, 0, 0, {4, 0, 0, 0}},
        {"iso render", 0, 0, 1, 1, {4, 0, 0, 0}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        ScopedInt baked(GX::g_nUseBakedTerrain, c.m_nUseBaked);
        ScopedInt splats(GX::g_nRenderTerrainSplats, c.m_nSplats);
        ScopedInt iso(GX::g_nTerrainIsoRender, c.m_nIso);
        m_Scene.m_nFlags = c.m_bReflection ? GX::kSceneReflection : GX::kSceneMain;
        // Squared distance 100000 lies beyond the splat limit of 62500. The last two records, a
        // band and one without the drawn bit, are there to show that they add nothing to any
        // count.
        List() = {Record(0, 0, 1, 100000.0f), Record(1, 0, 1, 0.0f), Record(0, 1, 1, 0.0f), Record(1, 1, 1, 0.0f),
                  Record(0, 0, 2, 100000.0f), Record(0, 0, 0, 0.0f, 0x4), Record(1, 1, 1, 0.0f, 0x8)};
        m_Device.ClearCalls();
        m_pRenderer->BeginView(m_Scene);
        m_pRenderer->Render(0);
        const Draws d = Tally();
        EXPECT_TRUE(d == c.m_Draws) << d.m_nBase << " " << d.m_nLayer << " " << d.m_nBaked << " " << d.m_nLod;
        m_pRenderer->AccumulateStats();
    }
}

TEST_F(TerrainRendererTest, LayerWithoutAListDrawsTheWholeStripAndNothingDrawsWithoutRecords)
{
    // With baking off the patch can only be drawn from its splat layers, grass first and sand over
    // it.
    ScopedInt baked(GX::g_nUseBakedTerrain, 0);
    List() = {Record(1, 1, 1, 0.0f)};
    m_pRenderer->BeginView(m_Scene);
    m_pRenderer->Render(0);
    // Sand covers the whole patch: its list would be too long, so both layers draw the strip.
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed"),
              (std::vector<std::string>{"DrawIndexed(1, 574, 0, 0, 1)", "DrawIndexed(1, 574, 0, 0, 1)"}));
    m_pRenderer->AccumulateStats();
    List().clear();
    m_Device.ClearCalls();
    m_pRenderer->BeginView(m_Scene);
    m_pRenderer->Render(0);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
}

// Only the start and the end of the line are compared, since the memory figures between them
// depend on the renderer. A search with rfind from position 0 matches nothing but a prefix.
TEST_F(TerrainRendererTest, ReportCountsPerFrameAndResets)
{
    char sz[1024];
    // No frames: zero counts and a baked share of 100 %.
    m_pRenderer->Report(0.0f, 0, 1, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz).rfind("Terrain: 0 patches visible, 0 shadow patches, 0(100%) baked patches, ", 0), 0u) << sz;
    // Three drawn records, one of them also a shadow patch. The two far ones are drawn baked, and
    // 2 of 3 is cut down to 66 %, not rounded up.
    List() = {Record(0, 0, 1, 100000.0f), Record(1, 0, 1, 0.0f, 0xB), Record(0, 0, 2, 100000.0f)};
    m_pRenderer->BeginView(m_Scene);
    m_pRenderer->Render(0);
    m_pRenderer->AccumulateStats();
    const uint32_t n = m_pRenderer->Report(0.0f, 1, 1, sz, sizeof(sz));
    const std::string s(sz);
    EXPECT_EQ(n, s.size());
    EXPECT_EQ(s.rfind("Terrain: 3 patches visible, 1 shadow patches, 2(66%) baked patches, ", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - 8), " memory\n");
    // The report above cleared the counters, so the same call without a new render shows zeros
    // again.
    m_pRenderer->Report(0.0f, 1, 1, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz).rfind("Terrain: 0 patches visible, 0 shadow patches, 0(100%) baked patches, ", 0), 0u) << sz;
    // A buffer too small answers its whole size.
    EXPECT_EQ(m_pRenderer->Report(0.0f, 1, 1, sz, 16), 16u);
    // Level 0 writes only with gx.StatsTerrain.
    EXPECT_EQ(m_pRenderer->Report(0.0f, 1, 0, sz, sizeof(sz)), 0u);
}

// The id count is shared by all renderers, so the test compares differences from nBefore and not
// absolute numbers.
TEST_F(TerrainRendererTest, ReloadingReleasesEveryTextureIdItHeld)
{
    GX::TextureManager manager(false);
    GX::TextureManager* pOld = GX::g_pTextureManager;
    GX::g_pTextureManager = &manager;
    const int32_t nBefore = GX::TerrainRenderer::GetTypeTextureCount();
    m_pRenderer->ReloadTypeTextures();
    // Each type's diffuse map; the missing files are stood in for by the error placeholder.
    EXPECT_EQ(GX::TerrainRenderer::GetTypeTextureCount(), nBefore + 2);
    EXPECT_NE(m_pRenderer->GetTypeTextures(1).m_anIds[0], -1);
    m_pRenderer->ReloadTypeTextures();
    EXPECT_EQ(GX::TerrainRenderer::GetTypeTextureCount(), nBefore + 2) << "the old ids went back before the new came";
    // The renderer must give its ids back while the local manager is still the global one, so it
    // is destroyed before the old pointer returns.
    m_pRenderer.reset();
    EXPECT_EQ(GX::TerrainRenderer::GetTypeTextureCount(), nBefore);
    GX::g_pTextureManager = pOld;
    // TearDown calls ReleaseBaking through m_pRenderer, so a renderer has to exist again when the
    // test ends.
    m_pRenderer = std::make_unique<GX::TerrainRenderer>(m_Terrain.Get(), nullptr);
    m_pRenderer->PrepareBaking();
}

// Follows sand through three states: placeholder after loading, unchanged while no listed patch
// uses it, and three map pictures once patch (1, 1) is listed. Grass keeps its placeholder
// throughout.
TEST_F(TerrainRendererTest, APreDrawnTypeTakesTheMapFoldersPicturesOnceWhenItsPatchesAskSizes)
{
    GX::TextureManager manager(false);
    GX::TextureManager* pOld = GX::g_pTextureManager;
    GX::g_pTextureManager = &manager;
    ORB::GetTerrainTypeTable().m_types[1].PreDrawnTerrain = 1;
    m_pRenderer->ReloadTypeTextures();
    // Taken after the reload, so it already contains one diffuse id for each of the two types.
    // Sand later swaps one id for three, hence the + 2 below.
    const int32_t nBefore = GX::TerrainRenderer::GetTypeTextureCount();
    // The name behind texture slot k of a type; an empty slot (-1) gives an empty string and does
    // not reach the manager.
    auto Name = [&](int32_t nType, int32_t k) {
        const int32_t nId = m_pRenderer->GetTypeTextures(nType).m_anIds[k];
        return std::string(nId == -1 ? "" : manager.GetTextureName(nId));
    };
    // The fixture's type files are missing: the placeholder stands in for them.
    const std::string sPlaceholder = "CommonAssets/System/error.tga";
    EXPECT_EQ(Name(1, 0), sPlaceholder);
    // Sand lies over patch (1, 1) only: a list without it leaves the type's textures alone.
    List() = {Record(0, 0, 1, 0.0f)};
    m_pRenderer->UpdateTexturePriorities(m_Scene);
    EXPECT_EQ(Name(1, 0), sPlaceholder);
    // Without a realm the map folder is the root.
    List() = {Record(1, 1, 1, 0.0f)};
    m_pRenderer->UpdateTexturePriorities(m_Scene);
    EXPECT_EQ(Name(1, 0), "terrain.diff.tga");
    EXPECT_EQ(Name(1, 1), "terrain.norm.tga");
    EXPECT_EQ(Name(1, 2), "terrain.gloss.tga");
    EXPECT_EQ(Name(0, 0), sPlaceholder);
    // The sand's diffuse id went back for three new ones, once.
    EXPECT_EQ(GX::TerrainRenderer::GetTypeTextureCount(), nBefore + 2);
    m_pRenderer->UpdateTexturePriorities(m_Scene);
    EXPECT_EQ(GX::TerrainRenderer::GetTypeTextureCount(), nBefore + 2);
    m_pRenderer.reset();
    // Cleared before the next renderer is made, so that one sees sand as an ordinary type.
    ORB::GetTerrainTypeTable().m_types[1].PreDrawnTerrain = 0;
    GX::g_pTextureManager = pOld;
    m_pRenderer = std::make_unique<GX::TerrainRenderer>(m_Terrain.Get(), nullptr);
    m_pRenderer->PrepareBaking();
}

// The band flag 0x4 selects the record's own box, stored as the three minimum values followed by
// the three maximum values.
TEST_F(TerrainRendererTest, PatchBoxesAreBandBoxesOrThePatchesSquare)
{
    GX::TerrainPatch band = Record(0, 0, 0, 0.0f, 0x4);
    const int32_t aBox[6] = {-100, -200, 5, 300, 400, 9};
    std::copy(aBox, aBox + 6, band.m_aBox);
    const TAV::Box b = GX::TerrainRenderer::GetPatchBox(band);
    EXPECT_EQ(b.min.x, -100);
    EXPECT_EQ(b.max.z, 9);
    // A patch is 4800 units wide: column 2 starts at 9600 and row 3 at 14400, and four patches
    // further the square ends at 28800 and 33600. It carries no height range.
    const TAV::Box p = GX::TerrainRenderer::GetPatchBox(Record(2, 3, 4, 0.0f));
    EXPECT_EQ(p.min.x, 9600);
    EXPECT_EQ(p.min.y, 14400);
    EXPECT_EQ(p.max.x, 28800);
    EXPECT_EQ(p.max.y, 33600);
    EXPECT_EQ(p.min.z, TAV::nInvalidZ);
}

}  // namespace
