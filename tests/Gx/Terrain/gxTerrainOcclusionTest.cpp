// Tests of the object occlusion map: the radial falloff of one object, overlapping objects, and the texture's side from gx.TerrainAORes.
#include "Gx/Terrain/gxTerrainOcclusion.h"

#include <gtest/gtest.h>

#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

// A square object of the half side (world units) at (x, y).
GX::OcclusionCaster Square(int32_t x, int32_t y, int32_t nHalf)
{
    GX::OcclusionCaster o;
    o.m_nX = x, o.m_nY = y;
    o.m_nX0 = o.m_nY0 = -nHalf;
    o.m_nX1 = o.m_nY1 = nHalf;
    return o;
}

// One texel per 100 world units: a 64-texel texture over a 6400-unit map.
float At(const std::vector<float>& tile, int32_t i, int32_t j) { return tile[size_t(j * GX::kOcclusionTile + i)]; }

TEST(TerrainOcclusion, ObjectDarkensFromItsCentreToHalfItsDiagonal)
{
    std::vector<float> tile(64 * 64);
    // Half diagonal of a 2000 x 2000 footprint: 1414 units, 14.14 texels.
    GX::DrawOcclusionTile({Square(3200, 3200, 1000)}, 0, 0, 64, 6400, tile.data());
    EXPECT_EQ(GX::OcclusionByte(At(tile, 32, 32)), 128) << "the centre";
    EXPECT_NEAR(At(tile, 37, 32), 1.0f - 5.0f / 14.142f, 1e-3f);
    // The bounds' corner lies at half the diagonal: nothing left there, nor outside the bounds.
    EXPECT_EQ(GX::OcclusionByte(At(tile, 42, 42)), 0);
    EXPECT_EQ(At(tile, 43, 32), 0.0f);
    EXPECT_EQ(At(tile, 5, 5), 0.0f);
}

TEST(TerrainOcclusion, OverlappingObjectsKeepTheLargerValue)
{
    std::vector<float> one(64 * 64), both(64 * 64);
    GX::DrawOcclusionTile({Square(3200, 3200, 1000)}, 0, 0, 64, 6400, one.data());
    GX::DrawOcclusionTile({Square(3200, 3200, 1000), Square(3600, 3200, 1000)}, 0, 0, 64, 6400, both.data());
    EXPECT_FLOAT_EQ(At(both, 32, 32), 1.0f) << "not the sum";
    EXPECT_FLOAT_EQ(At(both, 34, 32), std::max(At(one, 34, 32), 1.0f - 2.0f / 14.142136f));
    EXPECT_FLOAT_EQ(At(both, 36, 32), 1.0f);
    // A tile away from both stays clear.
    GX::DrawOcclusionTile({Square(3200, 3200, 1000)}, 1, 0, 64, 6400, one.data());
    for (float v : one)
        EXPECT_EQ(v, 0.0f);
}

TEST(TerrainOcclusion, TextureSideFollowsTheSettingWithinItsLimits)
{
    TEST::RecordingRenderDevice device;
    GX::g_pRenderDevice = &device;
    struct Case {
        int32_t m_nSetting;
        const char* m_szCreate;  // null: no texture
    };
    for (const Case& c : {Case{512, "CreateTexture(512, 512, 1, 3, 2048)"}, Case{0, nullptr},
                          Case{20000, "CreateTexture(8192, 8192, 1, 3, 2048)"}}) {
        SCOPED_TRACE(c.m_nSetting);
        TEST::ScopedInt side(GX::g_nTerrainAORes, c.m_nSetting);
        GX::g_nTerrainAORes.m_bChanged = 1;
        device.ClearCalls();
        GX::UpdateOcclusionMap(false, TAV::Box());
        const std::vector<std::string> created = device.CallsTo("CreateTexture");
        if (c.m_szCreate) {
            ASSERT_EQ(created.size(), 1u);
            EXPECT_EQ(created[0], c.m_szCreate);
            EXPECT_EQ(GX::GetTerrainAOTexture(), GX::GetOcclusionMap()) << "the terrain effects sample it";
        } else {
            EXPECT_TRUE(created.empty());
            EXPECT_EQ(GX::GetOcclusionMap(), -1);
        }
        EXPECT_EQ(GX::g_nTerrainAORes.m_bChanged, 0);
    }
    GX::ReleaseOcclusionMap();
    EXPECT_EQ(GX::GetTerrainAOTexture(), -1);
    GX::g_pRenderDevice = nullptr;
}

}  // namespace
