// Tests of the water and exploration settings: the horizon patch and its squares, the exploration mask, its upload and the fog height.
#include "Gx/Shader/gxWaterSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Grid/Grid.h"
#include "Tav/Core/crAlloc.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Copied as raw bytes from the patch, so it must keep the patch's own layout: two packed floats, 8
// bytes. The horizon pass test relies on the same size: 240 vertices times 8 make its 1920-byte
// buffer.
struct Vertex {
    float u, v;
};

std::vector<Vertex> Patch()
{
    int32_t nCount = 0;
    float* p = nullptr;
    // The count is in vertices, not floats, and the caller owns the returned block. It is copied
    // out before MemFree, so the tests hold no pointer into it.
    GX::BuildHorizonWaterPatch(&nCount, &p);
    std::vector<Vertex> out(static_cast<size_t>(nCount));
    memcpy(out.data(), p, out.size() * sizeof(Vertex));
    TAV::MemFree(p);
    return out;
}

// A one-bit grid of side n with the cells of pred set.
template <class F>
std::unique_ptr<ORB::BaseGrid> BitGrid(uint32_t n, F pred)
{
    // Cells are numbered row by row, y * n + x. The torn-upload test depends on this when it takes
    // y < 32 as the first 32 * 64 texels.
    auto p = std::make_unique<ORB::CXMGrid<0>>(n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            p->SetInt(y * n + x, pred(x, y) ? 1 : 0);
    return p;
}

class gxWaterSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device pointer is a global that outlives the fixture, so the previous one is kept
        // for TearDown to put back.
        m_pOld = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
    }
    void TearDown() override
    {
        // The texture handle came from m_Device, so it is released while that device is still the
        // current one.
        m_Mask.ReleaseTexture();
        // Tests here set the size to 16, 0 or 64, while the exploration grid test counts on 230
        // without setting it.
        GX::g_nExplorationTextureSize.Set(230);
        GX::g_pRenderDevice = m_pOld;
    }

    TEST::RecordingRenderDevice m_Device;
    GX::RenderDevice* m_pOld = nullptr;
    GX::ExplorationMask m_Mask;
};

}  // namespace

TEST(gxHorizonWater, PatchIsOneStripOverTheUnitSquare)
{
    const std::vector<Vertex> v = Patch();
    // Ten columns of 24 vertices: 11 rows of two make 22, and the first and last of each column
    // are doubled to join the columns into one strip.
    ASSERT_EQ(v.size(), 240u);
    struct Case {
        size_t m_uIndex;
        float u, v;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{22, 0.1f, 1.0f}, Case{23, 0.1f, 1.0f}, Case{24, 0.1f, 0},
                          Case{25, 0.1f, 0}, Case{238, 1, 1}, Case{239, 1, 1}}) {
        SCOPED_TRACE(c.m_uIndex);
        // Compared exactly, so a patch that reached 1 by adding rounded steps of 0.1 and missed it
        // slightly would fail.
        EXPECT_EQ(v[c.m_uIndex].u, c.u);
        EXPECT_EQ(v[c.m_uIndex].v, c.v);
    }
    // 238 triangles: two of non-zero area per cell, the rest degenerate; one winding throughout.
    int nArea = 0, nZero = 0, nPositive = 0;
    for (size_t i = 0; i + 2 < v.size(); ++i) {
        const Vertex &a = v[i], &b = v[i + 1], &c = v[i + 2];
        // Twice the signed area. A degenerate triangle repeats a vertex, which gives exactly 0, so
        // the test below needs no tolerance.
        float fCross = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
        if (i & 1)
            fCross = -fCross;  // a strip flips every other triangle
        if (fCross == 0) {
            ++nZero;
            continue;
        }
        ++nArea;
        nPositive += fCross > 0;
    }
    EXPECT_EQ(nArea + nZero, 238);
    EXPECT_EQ(nArea, 200);
    // One at each end of the strip and four at each of the nine joins: 2 + 36 = 38.
    EXPECT_EQ(nZero, 38);
    // Either winding will do, but a mix fails. The even 24 vertices a column keep the strip's
    // parity the same from column to column.
    EXPECT_TRUE(nPositive == 0 || nPositive == 200);
}

TEST(gxHorizonWater, SquaresAroundTheMap)
{
    GX::HorizonSquare sq[8];
    GX::GetHorizonWaterSquares(300.0f, 200.0f, sq);
    // x runs in the outer loop and y in the inner one, with the centre (0, 0), the map itself,
    // left out. That makes index 3 the square at (0, -1).
    const int32_t dirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sq[i].m_nDX, dirs[i][0]);
        EXPECT_EQ(sq[i].m_nDY, dirs[i][1]);
    }
    // The first pair is 5000 with the direction's sign, or the map's size where the direction is
    // 0. The last pair is the map's size where the direction is +1, otherwise 0.
    EXPECT_EQ(std::vector<float>(sq[1].m_aWorldOffset, sq[1].m_aWorldOffset + 4), (std::vector<float>{-5000, 200, 0, 0}));
    EXPECT_EQ(std::vector<float>(sq[7].m_aWorldOffset, sq[7].m_aWorldOffset + 4), (std::vector<float>{5000, 5000, 300, 200}));
    EXPECT_EQ(std::vector<float>(sq[3].m_aWorldOffset, sq[3].m_aWorldOffset + 4), (std::vector<float>{300, -5000, 0, 0}));
}

TEST_F(gxWaterSettings, HorizonPassMakesItsObjectsOnceAndDrawsThePatch)
{
    GX::HorizonWaterPass pass;
    for (int i = 0; i < 2; ++i) {
        pass.Create();
        pass.BindDeclaration();
        pass.BindBuffer();
        pass.DrawPatch();
    }
    EXPECT_EQ(m_Device.CallsTo("CreateVertexDeclaration"), std::vector<std::string>{"CreateVertexDeclaration(1)"});
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer"), std::vector<std::string>{"CreateVertexBuffer(1920, 0)"});
    ASSERT_EQ(m_Device.CallsTo("UpdateBuffer").size(), 1u);
    EXPECT_EQ(m_Device.CallsTo("SetVertexDeclaration").size(), 2u);
    EXPECT_EQ(m_Device.CallsTo("Draw"), std::vector<std::string>(2, "Draw(1, 240, 0)"));
    const std::vector<std::string> binds = m_Device.CallsTo("SetVertexBuffer");
    ASSERT_EQ(binds.size(), 2u);
    // Only the tail is compared because the device picks the buffer handle; the 8 matches the size
    // of a vertex.
    EXPECT_NE(binds[0].find(", 0, 8)"), std::string::npos);
    pass.Release();
    m_Device.ClearCalls();
    pass.Create();
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer").size(), 1u) << "made again after a release";
    pass.Release();
}

TEST_F(gxWaterSettings, MaskFromTheExplorationGrid)
{
    const std::unique_ptr<ORB::BaseGrid> full = BitGrid(230, [](uint32_t, uint32_t) { return true; });
    // One cell more a side than the mask's 230, the smallest grid that does not fit.
    const std::unique_ptr<ORB::BaseGrid> tooBig = BitGrid(231, [](uint32_t, uint32_t) { return true; });
    // Side 10 would fit, so the refusal below comes from the cell type and not from the size.
    const std::unique_ptr<ORB::BaseGrid> bytes = std::make_unique<ORB::CXMGrid<1>>(10);
    // Set off the diagonal, so a mask that swapped x and y would fail the height check at (1, 0).
    const std::unique_ptr<ORB::BaseGrid> corner = BitGrid(4, [](uint32_t x, uint32_t y) { return x == 1 && y == 0; });

    EXPECT_FALSE(m_Mask.Rebuild(*tooBig));
    EXPECT_FALSE(m_Mask.Rebuild(*bytes));
    m_Mask.Upload();
    EXPECT_TRUE(m_Device.CallsTo("CreateTexture").empty()) << "nothing built, nothing uploaded";

    ASSERT_TRUE(m_Mask.Rebuild(*full));
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(10, 10), 40.0f);
    m_Mask.Upload();
    EXPECT_EQ(m_Device.CallsTo("CreateTexture"), std::vector<std::string>{"CreateTexture(230, 230, 1, 11, 2048)"});
    ASSERT_EQ(m_Device.CallsTo("UpdateTexture").size(), 1u);
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture")[0],
              "UpdateTexture(" + std::to_string(m_Mask.GetTexture()) + ", 0, 0, 0, 0, 230, 230, 230, data)");
    m_Device.ClearCalls();
    m_Mask.Upload();
    EXPECT_TRUE(m_Device.Calls().empty()) << "no change, no upload";

    // A smaller grid leaves the cells beyond its side clear; half way between fogged and clear
    // texels the height is half.
    ASSERT_TRUE(m_Mask.Rebuild(*corner));
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(1, 0), 40.0f);
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(0.5f, 0), 20.0f);
    // This texel was fogged by the full grid before, so 0 shows that the rebuild clears old cells
    // and does not only write the new ones.
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(100, 100), 0.0f);
    // A rectangle rebuild keeps the fog flag of the whole mask.
    const std::unique_ptr<ORB::BaseGrid> clear = BitGrid(4, [](uint32_t, uint32_t) { return false; });
    // The rectangle covers the one fogged cell, so the mask is now clear while its flag still says
    // fog. The upload that follows is what takes the old fog off the device's texture.
    ASSERT_TRUE(m_Mask.RebuildRect(*clear, 0, 0, 2, 2));
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(1, 0), 0.0f);
    m_Device.ClearCalls();
    m_Mask.Upload();
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 1u) << "the fog flag of the last whole rebuild";
    ASSERT_TRUE(m_Mask.Rebuild(*clear));
    m_Device.ClearCalls();
    m_Mask.Upload();
    EXPECT_TRUE(m_Device.CallsTo("UpdateTexture").empty()) << "an all-clear mask is not copied";
}

TEST_F(gxWaterSettings, SizeChangesMakeANewMaskAndTexture)
{
    const std::unique_ptr<ORB::BaseGrid> grid = BitGrid(8, [](uint32_t, uint32_t) { return true; });
    ASSERT_TRUE(m_Mask.Rebuild(*grid));
    m_Mask.Upload();
    const int32_t nFirst = m_Mask.GetTexture();
    ASSERT_NE(nFirst, -1);

    GX::g_nExplorationTextureSize.Set(16);
    ASSERT_TRUE(m_Mask.Rebuild(*grid));
    // Cleared between Rebuild and Upload, so the release and creation expected below must both
    // come from Upload.
    m_Device.ClearCalls();
    m_Mask.Upload();
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource"), std::vector<std::string>{"ReleaseResource(" + std::to_string(nFirst) + ")"});
    EXPECT_EQ(m_Device.CallsTo("CreateTexture"), std::vector<std::string>{"CreateTexture(16, 16, 1, 11, 2048)"});
    const std::vector<std::string> updates = m_Device.CallsTo("UpdateTexture");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NE(updates[0].find(", 16, 16, 16, data)"), std::string::npos) << updates[0];
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(15, 15), 0.0f);
    EXPECT_FLOAT_EQ(m_Mask.GetFogHeight(7, 7), 40.0f);

    GX::g_nExplorationTextureSize.Set(0);
    EXPECT_FALSE(m_Mask.Rebuild(*grid)) << "a grid larger than the mask is ignored";
    const std::unique_ptr<ORB::BaseGrid> none = std::make_unique<ORB::CXMGrid<0>>(0);
    // The result is not checked; what counts is that the next Upload drops the old texture and
    // makes none for a side of 0.
    m_Mask.Rebuild(*none);
    m_Device.ClearCalls();
    m_Mask.Upload();
    EXPECT_EQ(m_Mask.GetTexture(), -1);
    EXPECT_TRUE(m_Device.CallsTo("CreateTexture").empty());
    EXPECT_TRUE(m_Device.CallsTo("UpdateTexture").empty());
}

TEST_F(gxWaterSettings, UploadsNeverMixTwoBuilds)
{
    // The game thread rebuilds the mask over and over while the render thread uploads: every
    // texture the device receives is one whole build, never half of one and half of the next.
    GX::g_nExplorationTextureSize.Set(64);
    const std::unique_ptr<ORB::BaseGrid> full = BitGrid(64, [](uint32_t, uint32_t) { return true; });
    // Half fogged rather than clear, because an all-clear build is not copied and would give
    // nothing to compare.
    const std::unique_ptr<ORB::BaseGrid> half = BitGrid(64, [](uint32_t, uint32_t y) { return y < 32; });
    std::vector<uint8_t> fullMask(64 * 64, 255), halfMask(64 * 64, 0);
    std::fill(halfMask.begin(), halfMask.begin() + 32 * 64, 255);
    ASSERT_TRUE(m_Mask.Rebuild(*full));
    std::atomic<bool> bStop{false};
    std::thread builder([&] {
        for (int i = 0; !bStop; ++i)
            m_Mask.Rebuild(i & 1 ? *full : *half);
    });
    int nUploads = 0;
    while (nUploads < 100) {
        m_Device.ClearCalls();
        m_Mask.Upload();
        // No update means no new build was ready since the last upload. Such rounds are not
        // counted, so the loop needs the builder to keep running until 100 real uploads are seen.
        if (m_Device.CallsTo("UpdateTexture").empty()) {
            std::this_thread::yield();
            continue;
        }
        ++nUploads;
        const std::vector<uint8_t>& texels = m_Device.Find(m_Mask.GetTexture())->m_Levels[0];
        if (texels != fullMask && texels != halfMask) {
            ADD_FAILURE() << "a torn upload after " << nUploads << " uploads";
            // Leaves the loop, not the test: the thread must still be joined, since destroying a
            // joinable std::thread ends the program. It also uses the grids and the flag by
            // reference.
            break;
        }
    }
    bStop = true;
    builder.join();
}
