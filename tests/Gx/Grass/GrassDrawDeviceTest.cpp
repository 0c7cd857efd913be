// The grass pass on a recording device: the copy each camera draws, the pass of each group, the instance buffer, the parameters, the declaration cache, the effect keys and the release list.
#include "Gx/Grass/gxGrassDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxGrassBending.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "support/DrawPassesScope.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

using namespace GX::Grass;
using TEST::FakeShaderProgram;

// The tests check how grass shader keys are built, then run the grass pass on a device that
// records each call as text. Render takes a view and a pass word, finds the groups in the view's
// patches, makes a group's instance buffer when first needed, sets the cell's parameters on a fake
// program and draws. The grid, the effects and the release list are module-wide, so the fixture
// empties them before and after each test, and it swaps the global device pointer for its own.
TEST(GrassKeys, EachEffectInstanceTakesItsModeWord)
{
    GX::Material m;
    m.m_uDefines = 0x1 | 0x2 | 0x4 | 0x8000000;  // diffuse map, both normal-map bits, the clouds flag
    // The low field starts at 7 so that the expected 3 proves a replacement: merging the new
    // layout's 3 into 7 would leave 7.
    m.m_uGeomDefines = 0x200 | 7;
    m.m_uOpDefines = 0x10;
    m.m_idDefines = TAV::StrID("|FOO");
    // Plain passes on the material's word 0x10, Bending adds 0x200 to it, and Far gives 0x1 with
    // the material's bits gone.
    struct Case {
        GrassEffect effect;
        bool bClouds;
        uint16_t uOp;
        const char* szRest;
    } cases[] = {
        {GrassEffect::Plain, false, 0x10, "|FOO"},
        {GrassEffect::Bending, false, 0x210, "|FOO"},
        {GrassEffect::Far, false, 0x1, "|FOO"},
        {GrassEffect::Plain, true, 0x10, "|FOO|CLOUDS"},
    };
    for (const Case& c : cases) {
        const GX::ShaderKey key = MakeGrassKey(m, 2, c.effect, c.bClouds);
        EXPECT_EQ(key.m_uOpDefines, c.uOp);
        EXPECT_STREQ(key.m_idDefines.c_str(), c.szRest);
        EXPECT_EQ(key.m_uDefines, 0x1u | 0x8000000u) << "the normal-map bits are cleared";
        EXPECT_EQ(key.m_uPassDefines, 2u);
        EXPECT_EQ(key.m_uGeomDefines, 0x200u | 3u) << "the layout field is the mesh's layout + 1";
    }
    // Without the material's shader flag the clouds leave the key alone.
    m.m_uDefines = 0x1;
    EXPECT_STREQ(MakeGrassKey(m, 2, GrassEffect::Plain, true).m_idDefines.c_str(), "|FOO");
}

// A 2 × 2 cell grid with class 0 opaque and class 1 alpha-blended, effects ready on a recording
// device, and a view whose patch covers every cell.
class GrassDrawDevice : public testing::Test {
protected:
    void SetUp() override
    {
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        m_Device.SetShaderCache(&m_Cache);
        m_nOldMax = GX::g_nGrassFadeRangeMax.m_nValue;
        m_nOldMin = GX::g_nGrassFadeRangeMin.m_nValue;
        m_nOldClouds = GX::g_nEnableCloudsShadow.m_nValue;
        RenderReleaseLocked();
        // The list is emptied without releasing anything, as handles left in it by earlier work
        // would not belong to this device.
        ReleaseList().clear();
        Grid& grid = ModuleGrid();
        ResetGrid(grid, 2 * kCellSize, 2 * kCellSize);
        // The position of a name is the class index, used both for a group's m_uNameIndex and for
        // the entry in Effects().
        grid.m_Names = {TAV::StrID("GrassOpaque"), TAV::StrID("GrassBlended")};
        m_Opaque.m_iBlend = 0;
        m_Blended.m_iBlend = 1;
        // Only the blended material reacts to cloud shadows, which the toggling test relies on.
        m_Blended.m_uDefines = 0x8000000;
        Effects().resize(2);
        for (int i = 0; i < 2; ++i) {
            Effect& e = Effects()[size_t(i)];
            e.m_bHasMesh = true;
            e.m_hVertexBuffer = m_Device.CreateVertexBuffer(1024, 0);
            e.m_nStride = 16;
            e.m_hIndexBuffer = m_Device.CreateIndexBuffer(1024, 0);
            // The offset is in bytes: with 2-byte indices, 20 bytes make the first index 10 in the
            // expected DrawIndexed calls.
            e.m_nIndexOffset = 20;
            e.m_nIndexCount = 36;
            e.m_nLayout = 0;
            // The first pass of the loop creates the declaration and the second finds it, so no
            // test sees it being made.
            e.m_nDeclaration = FindDeclaration(0);
            e.m_pMaterial = i == 0 ? &m_Opaque : &m_Blended;
            e.m_fRadius = 1.0f;
            e.m_afHeightScale[0] = 0.5f;
        }
        m_Patch.m_nSize = 2;
        m_Patch.m_uFlags = GX::kPatchSelected;
        m_Patches = {m_Patch};
        // The view points at the fixture's own vector, which has to stay alive and in place while
        // a test renders.
        m_View.m_pPatches = &m_Patches;
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        RenderReleaseLocked();
        ReleaseList().clear();
        ModuleGrid().m_Names.clear();
        GX::g_nGrassFadeRangeMax.m_nValue = m_nOldMax;
        GX::g_nGrassFadeRangeMin.m_nValue = m_nOldMin;
        GX::g_nEnableCloudsShadow.m_nValue = m_nOldClouds;
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOldDevice;
    }
    // Cell (col, row) gets a group of class uName holding nInstances per copy.
    Group& AddGroup(int32_t col, int32_t row, uint32_t uName, uint32_t nInstances)
    {
        // Cells are stored row by row, two to a row, so cell (1, 1) is index 3.
        Cell& cell = ModuleGrid().m_Cells[size_t(row) * 2 + size_t(col)];
        Group g;
        g.m_uNameIndex = uName;
        // A sorted class stores its instances once per viewing direction, one copy after another;
        // the opaque class needs a single copy.
        g.m_uCopies = uName == 1 ? kSortedCopies : 1;
        g.m_uCount = g.m_uCopies * nInstances;
        // The records all differ, so a byte compare of the buffer would catch a wrong order.
        for (uint32_t i = 0; i < g.m_uCount; ++i)
            g.m_Instances.push_back(Instance{i, ~i});
        cell.m_Groups.push_back(std::move(g));
        // The reference points into the cell's vector, and adding another group to the same cell
        // can invalidate it.
        return cell.m_Groups.back();
    }
    void Camera(float x, float y, float dirX = 1.0f, float dirY = 0.0f)
    {
        m_View.m_afCamera[0] = x, m_View.m_afCamera[1] = y, m_View.m_afCamera[2] = 0.0f;
        m_View.m_afViewDir[0] = dirX, m_View.m_afViewDir[1] = dirY;
    }
    static FakeShaderProgram* MakeProgram(TAV::StrID, const GX::ShaderKey&)
    {
        return new FakeShaderProgram({{"WorldScale", 1}, {"WorldOffset", 1}, {"UnpackCoef", 1}, {"GrassFade", 1},
            {"GrassHeightScale", 1}, {"GrassBendingBegin", 1}, {"GrassBendingDir", 1}});
    }

    TEST::RecordingRenderDevice m_Device;
    TEST::FakeShaderCache m_Cache{MakeProgram};
    GX::RenderDevice* m_pOldDevice = nullptr;
    GX::Material m_Opaque, m_Blended;
    GX::TerrainPatch m_Patch;
    std::vector<GX::TerrainPatch> m_Patches;
    GrassView m_View;
    int32_t m_nOldMax = 0, m_nOldMin = 0, m_nOldClouds = 0;
};

TEST_F(GrassDrawDevice, TheCameraPicksTheCopy)
{
    Group& g = AddGroup(0, 0, 1, 5);
    // The cell's centre is (24, 24) metres.
    struct Case {
        const char* szWhat;
        float x, y, dirX, dirY;
        int32_t nCopy;
    } cases[] = {
        {"due west (t = 1)", -500.0f, 24.0f, 1.0f, 0.0f, 0},
        {"due east", 500.0f, 24.0f, 1.0f, 0.0f, 4},
        {"inside, looking west", 30.0f, 30.0f, -1.0f, 0.0f, 4},
        {"inside, looking north", 30.0f, 30.0f, 0.0f, 1.0f, 2},
    };
    // Outside the cell, the direction from the camera to the cell's centre decides, which is why
    // the camera in the east gets copy 4 while facing east. Inside, the view direction decides.
    // East is copy 0, north 2 and west 4, so a copy stands for 45 degrees.
    for (const Case& c : cases) {
        m_Device.ClearCalls();
        Camera(c.x, c.y, c.dirX, c.dirY);
        Render(m_View, kSortedPass);
        // The copy is chosen by the stream's byte offset: copy 4 of 5 instances at 8 bytes starts
        // at 4 × 5 × 8 = 160.
        const std::string sStream = "SetVertexBuffer(1, " + std::to_string(g.m_nVertexBuffer) + ", " +
            std::to_string(c.nCopy * 5 * 8) + ", 8)";
        const auto streams = m_Device.CallsTo("SetVertexBuffer");
        EXPECT_NE(std::find(streams.begin(), streams.end(), sStream), streams.end()) << c.szWhat;
        EXPECT_EQ(m_Device.CallsTo("DrawIndexed"), std::vector<std::string>{"DrawIndexed(0, 36, 10, 0, 5)"}) << c.szWhat;
    }
    // The buffer was made once, with every copy's records.
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 0u);
    const std::vector<uint8_t>* pBytes = m_Device.BufferBytes(g.m_nVertexBuffer);
    ASSERT_NE(pBytes, nullptr);
    // Eight copies of 5 records at 8 bytes each.
    ASSERT_EQ(pBytes->size(), 40u * 8u);
    EXPECT_EQ(memcmp(pBytes->data(), g.m_Instances.data(), pBytes->size()), 0);
}

TEST_F(GrassDrawDevice, EachGroupDrawsInItsPassOnly)
{
    // Both groups share a cell and differ in count, so the 3 or 2 in the recorded draw tells which
    // one was drawn.
    AddGroup(1, 1, 0, 3);
    AddGroup(1, 1, 1, 2);
    Camera(-100.0f, 72.0f);
    Render(m_View, 0);
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed"), std::vector<std::string>{"DrawIndexed(0, 36, 10, 0, 3)"});
    m_Device.ClearCalls();
    Render(m_View, kSortedPass);
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed"), std::vector<std::string>{"DrawIndexed(0, 36, 10, 0, 2)"});
}

TEST_F(GrassDrawDevice, ParametersOfTheCell)
{
    Cell& cell = ModuleGrid().m_Cells[3];
    cell.m_nZMin = 1000;
    cell.m_nZMax = 1500;
    AddGroup(1, 1, 0, 1);
    GX::g_nGrassFadeRangeMax.m_nValue = 80;
    GX::g_nGrassFadeRangeMin.m_nValue = 100;
    Camera(72.0f, 62.0f);
    Render(m_View, 0);
    GX::Shader* pShader = Effects()[0].m_apShaders[int(GrassEffect::Plain)];
    ASSERT_NE(pShader, nullptr);
    const FakeShaderProgram& p = TEST::ProgramOf(*pShader);
    // The fade works on squared distances: 80² - 100² = -3600. Used as a scale and an offset on
    // the squared distance, the first two constants give 0 at 80 metres and 1 at 100.
    const float d = 6400.0f - 10000.0f;
    EXPECT_EQ(p.m_Constants.at("GrassFade"), (std::vector<float>{-1.0f / d, 6400.0f / d, 0.0f, 0.0f}));
    // The cell's corner in metres: column 1 and row 1 at 48 metres a cell, and the lowest height
    // of 1000 divided by 100.
    EXPECT_EQ(p.m_Constants.at("WorldOffset"), (std::vector<float>{48.0f, 48.0f, 10.0f, 0.0f}));
    // The height scale is the cell's range, (1500 - 1000) / 100 = 5.
    EXPECT_EQ(p.m_Constants.at("WorldScale"), (std::vector<float>{47.99f, 47.99f, 5.0f, 0.0f}));
    EXPECT_EQ(p.m_Constants.at("GrassHeightScale")[0], 0.5f);
    // Beyond the near range less a cell diagonal the far instance draws.
    m_Device.ClearCalls();
    GX::g_nGrassFadeRangeMax.m_nValue = 200;
    GX::g_nGrassFadeRangeMin.m_nValue = 60;
    // The camera is 172 metres from the cell's centre at (72, 72): inside the range of 200, but
    // beyond 60 less the cell's diagonal of about 68.
    Camera(72.0f, -100.0f);
    Render(m_View, 0);
    GX::Shader* pFar = Effects()[0].m_apShaders[int(GrassEffect::Far)];
    ASSERT_NE(pFar, nullptr);
    EXPECT_TRUE(TEST::ProgramOf(*pFar).m_Constants.count("WorldOffset"));
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed").size(), 1u);
}

TEST_F(GrassDrawDevice, ARangeOfZeroDrawsNothingButServesTheReleaseList)
{
    const Group& g = AddGroup(0, 0, 0, 4);
    Camera(-100.0f, 24.0f);
    Render(m_View, 0);
    ASSERT_GE(g.m_nVertexBuffer, 0);
    // The handle is copied now because ClearCell destroys the group that g refers to.
    const int32_t hBuffer = g.m_nVertexBuffer;
    ClearCell(ModuleGrid().m_Cells[0]);
    m_Device.ClearCalls();
    // With the range at 0 nothing is drawn, yet Render still has to empty the release list, or the
    // buffers of cleared cells would pile up.
    GX::g_nGrassFadeRangeMax.m_nValue = 0;
    AddGroup(0, 0, 0, 4);
    Render(m_View, 0);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource"), std::vector<std::string>{"ReleaseResource(" + std::to_string(hBuffer) + ")"});
    EXPECT_TRUE(ReleaseList().empty());
}

TEST_F(GrassDrawDevice, TheDeclarationAddsTheTwoInstanceWordsOnce)
{
    const int32_t nIndex = FindDeclaration(0);
    EXPECT_EQ(FindDeclaration(0), nIndex);
    EXPECT_TRUE(m_Device.CallsTo("CreateVertexDeclaration").empty()) << "made once, in the fixture";
    const auto* pDecl = m_Device.Find(DeclarationHandle(nIndex));
    ASSERT_NE(pDecl, nullptr);
    const auto& el = pDecl->m_Elements;
    ASSERT_GE(el.size(), 3u);
    const GX::VertexElement& a = el[el.size() - 2];
    const GX::VertexElement& b = el[el.size() - 1];
    // The two instance words are the last elements, both on stream 1, at bytes 0 and 4 of the
    // 8-byte record.
    EXPECT_EQ((std::vector<int32_t>{a.m_nUsage, a.m_nStream, a.m_nType, a.m_nOffset}), (std::vector<int32_t>{8, 1, 4, 0}));
    EXPECT_EQ((std::vector<int32_t>{b.m_nUsage, b.m_nStream, b.m_nType, b.m_nOffset}), (std::vector<int32_t>{9, 1, 4, 4}));
    // An unknown layout gives -1 and not a new entry.
    EXPECT_EQ(FindDeclaration(99), -1);
    // Released through the list.
    const int32_t h = DeclarationHandle(nIndex);
    RenderReleaseLocked();
    FlushReleaseList();
    // The declaration is the only resource released: the mesh buffers, which the fixture made, are
    // left alone.
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource"), std::vector<std::string>{"ReleaseResource(" + std::to_string(h) + ")"});
    EXPECT_TRUE(Effects().empty());
    EXPECT_FALSE(ModuleGrid().Exists());
}

TEST_F(GrassDrawDevice, TogglingCloudShadowsRenewsOnlyTheFlaggedMaterials)
{
    AddGroup(0, 0, 0, 1);
    AddGroup(0, 0, 1, 1);
    Camera(-100.0f, 24.0f);
    // Both passes run so that each class has built its shader before the setting changes.
    Render(m_View, 0);
    Render(m_View, kSortedPass);
    GX::Shader* pOpaque = Effects()[0].m_apShaders[0];
    GX::Shader* pBlended = Effects()[1].m_apShaders[0];
    ASSERT_NE(pBlended, nullptr);
    GX::g_nEnableCloudsShadow.m_nValue = 1;
    Render(m_View, 0);
    Render(m_View, kSortedPass);
    // The opaque material lacks the clouds flag, so its shader stays the same object, while the
    // blended one is built again under a key that ends in the clouds define.
    EXPECT_EQ(Effects()[0].m_apShaders[0], pOpaque);
    ASSERT_NE(Effects()[1].m_apShaders[0], nullptr);
    EXPECT_NE(Effects()[1].m_apShaders[0], pBlended);
    EXPECT_STREQ(Effects()[1].m_apShaders[0]->m_Key.m_idDefines.c_str(), "|CLOUDS");
}

}  // namespace

TEST(GrassInstall, InstallingRegistersTheSortedGrassPass)
{
    // Installing changes process-wide tables, so both guards are made first and put the old
    // contents back when the test ends.
    const TEST::DrawPassesScope passes;
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    GX::Grass::InstallGrassRenderer();
    EXPECT_TRUE(passes.Has(GX::DrawStep::SortedGrass, "sorted grass"));
}
