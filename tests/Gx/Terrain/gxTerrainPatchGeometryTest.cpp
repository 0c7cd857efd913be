// Tests of the terrain patch geometry: shared grids, strip and water template, near-patch streaming with slot reuse and invalidation, and the pool of coarse blocks with skirts.
#include "Gx/Terrain/gxTerrainPatchGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSettings.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

template <typename T>
std::vector<T> Read(TEST::RecordingRenderDevice& dev, int32_t h)
{
    const std::vector<uint8_t>* p = dev.BufferBytes(h);
    std::vector<T> out(p ? p->size() / sizeof(T) : 0);
    if (p)
        std::memcpy(out.data(), p->data(), out.size() * sizeof(T));
    return out;
}

class PatchGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { GX::g_pRenderDevice = &m_Device; }
    void TearDown() override
    {
        while (GX::GetPatchGeometry().m_nRefs > 0)
            GX::ReleasePatchGeometry();
        GX::g_pRenderDevice = nullptr;
    }
    int32_t Count(const char* szPrefix) const
    {
        int32_t n = 0;
        for (const std::string& s : m_Device.Calls())
            n += s.rfind(szPrefix, 0) == 0;
        return n;
    }
    TEST::RecordingRenderDevice m_Device;
};

TEST_F(PatchGeometryTest, SharedBuffersOfA513Terrain)
{
    GridTerrain terrain(513, 513);
    GX::CreatePatchGeometry(terrain.Get());
    GX::CreatePatchGeometry(terrain.Get());  // a second user only counts
    const GX::PatchGeometry& g = GX::GetPatchGeometry();
    EXPECT_EQ(g.m_nRefs, 2);
    EXPECT_EQ(g.m_Slots.size(), 1024u);
    EXPECT_EQ(g.m_nRadius, 348);
    EXPECT_EQ(m_Device.ResetLists().Callbacks().size(), 1u);
    const GX::LodPoolLayout layout(terrain.Get());
    EXPECT_EQ(layout.m_nCount, 340);
    EXPECT_EQ(layout.m_anBase[1], 4);
    EXPECT_EQ(layout.m_anBase[2], 20);
    EXPECT_EQ(layout.m_anBase[3], 84);
    EXPECT_EQ(layout.Index(2, 31, 31), 339);
    EXPECT_EQ(layout.Index(3, 0, 0), -1);

    // The strip: 574 indices; each row is (below, above) pairs, rows joined by repeated indices.
    const std::vector<uint16_t> strip = Read<uint16_t>(m_Device, g.m_hStrip);
    ASSERT_EQ(strip.size(), 574u);
    EXPECT_EQ(strip[0], 17);
    EXPECT_EQ(strip[1], 0);
    EXPECT_EQ(strip[33], 16);
    EXPECT_EQ(strip[34], 16);  // the end of row 0 repeated
    EXPECT_EQ(strip[35], 34);  // the start of row 1 repeated
    EXPECT_EQ(strip[36], 34);
    EXPECT_EQ(strip[573], 271);

    // The water template: 20736 bytes, 16 cells in Z order, 6144 indices.
    const std::vector<float> water = Read<float>(m_Device, g.m_hWaterGrid);
    ASSERT_EQ(water.size() * 4, 20736u);
    const float aCellCorner[4][2] = {{0, 0}, {48, 0}, {0, 48}, {48, 48}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(water[size_t(k) * 81 * 4], aCellCorner[k][0]) << k;
        EXPECT_EQ(water[size_t(k) * 81 * 4 + 1], aCellCorner[k][1]) << k;
    }
    EXPECT_EQ(water[size_t(4) * 81 * 4], 96.0f);  // cell 4: bit 2 steps x by two cells
    EXPECT_EQ(water[size_t(80) * 4], 48.0f);      // the last vertex of cell 0
    const std::vector<uint16_t> waterIndices = Read<uint16_t>(m_Device, g.m_hWaterIndices);
    ASSERT_EQ(waterIndices.size(), 6144u);
    EXPECT_EQ(waterIndices[384], 81);  // cell 1 starts at vertex 81

    GX::ReleasePatchGeometry();
    EXPECT_NE(g.m_hStrip, -1);
    GX::ReleasePatchGeometry();
    EXPECT_EQ(g.m_hStrip, -1);
    EXPECT_TRUE(g.m_Slots.empty());
    EXPECT_EQ(m_Device.ResetLists().Callbacks().size(), 0u);
}

TEST_F(PatchGeometryTest, NearPatchValuesAndEdges)
{
    GridTerrain terrain(33, 33, 0x1234);
    terrain.H(32, 5) = 0x1334;  // the last column: its own height is its right neighbour
    uint32_t values[17 * 17];
    GX::PackNearPatch(*terrain.Get(), 1, 0, values);
    // Flat: normal (0, 0, 1) packs x and y as 127.
    EXPECT_EQ(values[0], 0x347F7F12u);
    const uint32_t edge = values[5 * 17 + 16];
    EXPECT_EQ(edge & 0xFF, 0x13u);
    EXPECT_EQ(edge >> 24, 0x34u);
    // dx = (left - right) x 0.01 = (0x1234 - 0x1334) x 0.01 = -2.56 with right = itself.
    const float dx = -2.56f, n = 1.0f / std::sqrt(dx * dx + 36.0f);
    EXPECT_EQ((edge >> 16) & 0xFF, uint32_t(int32_t((dx * n + 1.0f) * 127.5f)));
    // The left neighbour of the column before sees the raised vertex.
    EXPECT_LT((values[5 * 17 + 15] >> 16) & 0xFF, 127u);
}

TEST_F(PatchGeometryTest, StreamingUploadsNearPatchesAndReusesTheFarthestSlots)
{
    GridTerrain terrain(513, 513);
    GX::CreatePatchGeometry(terrain.Get());
    const GX::PatchGeometry& g = GX::GetPatchGeometry();
    GX::StreamNearPatches(100.0f, 100.0f, terrain.Get());
    const int32_t nFirst = int32_t(g.m_KeyToSlot.size());
    EXPECT_GT(nFirst, 0);
    const int32_t hBuffer = GX::GetNearPatchBuffer(0, 0);
    ASSERT_NE(hBuffer, -1);
    uint32_t expected[17 * 17];
    GX::PackNearPatch(*terrain.Get(), 0, 0, expected);
    EXPECT_EQ(Read<uint32_t>(m_Device, hBuffer), std::vector<uint32_t>(expected, expected + 289));
    EXPECT_EQ(GX::GetNearPatchBuffer(31, 31), -1);

    // Streaming again uploads nothing; an invalidated patch is uploaded once more.
    m_Device.ClearCalls();
    GX::StreamNearPatches(100.0f, 100.0f, terrain.Get());
    EXPECT_EQ(Count("LockBuffer"), 0);
    GX::InvalidateNearPatch(0, 0);
    GX::StreamNearPatches(100.0f, 100.0f, terrain.Get());
    EXPECT_EQ(Count("LockBuffer"), 1);

    // A camera far outside the map streams nothing.
    m_Device.ClearCalls();
    GX::StreamNearPatches(-5000.0f, -5000.0f, terrain.Get());
    EXPECT_EQ(Count("LockBuffer"), 0);

    // After a device reset every near patch in range is uploaded again.
    m_Device.SimulateReset();
    m_Device.ClearCalls();
    GX::StreamNearPatches(100.0f, 100.0f, terrain.Get());
    EXPECT_EQ(Count("LockBuffer"), nFirst);
}

TEST_F(PatchGeometryTest, EveryPatchInRangeGetsItsOwnSlot)
{
    GridTerrain terrain(129, 129);  // 64 slots: the whole map fits the radius
    GX::CreatePatchGeometry(terrain.Get());
    const GX::PatchGeometry& g = GX::GetPatchGeometry();
    GX::StreamNearPatches(192.0f, 192.0f, terrain.Get());
    EXPECT_EQ(g.m_KeyToSlot.size(), 64u);
    std::set<int32_t> buffers;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            buffers.insert(GX::GetNearPatchBuffer(c, r));
    EXPECT_EQ(buffers.size(), 64u);
}

TEST_F(PatchGeometryTest, HeightChangeInvalidatesNearPatchesWithinTwoVertices)
{
    GridTerrain terrain(129, 129);
    GX::CreatePatchGeometry(terrain.Get());
    GX::StreamNearPatches(192.0f, 192.0f, terrain.Get());
    m_Device.ClearCalls();
    // Vertex (33, 40): patch column 2 and, within two vertices, column 1; row 2 only.
    terrain.H(33, 40) = 2000;
    GX::InvalidateNearPatches(nullptr, TAV::Box({33 * 300, 40 * 300, TAV::nInvalidZ}, {33 * 300 + 1, 40 * 300 + 1, TAV::nInvalidZ}));
    GX::StreamNearPatches(192.0f, 192.0f, terrain.Get());
    EXPECT_EQ(Count("LockBuffer"), 2);
}

TEST_F(PatchGeometryTest, PoolBlocksWithSkirts)
{
    GridTerrain terrain(129, 129, 1000);
    GX::CreatePatchGeometry(terrain.Get());
    const GX::LodPoolLayout layout(terrain.Get());
    EXPECT_EQ(layout.m_nCount, 0 + 1 + 4 + 16);
    EXPECT_EQ(GX::CreateLodPool(layout.m_nCount), int64_t(21) * 5776 + 2 * 3888);
    EXPECT_TRUE(GX::IsLodPoolIndex(20));
    EXPECT_FALSE(GX::IsLodPoolIndex(21));
    GX::RebuildLodBlocks(layout, TAV::Box({0, 0, TAV::nInvalidZ}, {38400, 38400, TAV::nInvalidZ}));

    struct Case {
        int32_t nSkirts;
        float fSkirtHeight;
    } cases[] = {{8, (1000 - 200) / 255.0f}, {0, 1000 / 255.0f}};
    for (const Case& c : cases) {
        ScopedInt skirts(GX::g_nLODSkirts, c.nSkirts);
        GX::FillLodLevelBlock(layout, 2, 2, 2);  // the 2-block holding patch (2, 2)
        const int32_t nIndex = layout.Index(2, 2, 2);
        const std::vector<float> v = Read<float>(m_Device, GX::GetPatchGeometry().m_Pool[size_t(nIndex)]);
        ASSERT_EQ(v.size() * 4, 5776u);
        // Vertex (0, 0) is a skirt copy of edge vertex (1, 1): same x and y.
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_FLOAT_EQ(v[2], c.fSkirtHeight);
        const size_t inner = size_t(20) * 4;  // grid (1, 1)
        EXPECT_FLOAT_EQ(v[inner + 2], 1000 / 255.0f);
        const size_t last = size_t(17 * 19 + 17) * 4;  // grid (17, 17): 16 steps of 2 tiles, 96 m
        EXPECT_EQ(v[last], 96.0f);
        uint32_t uNormal;
        std::memcpy(&uNormal, &v[inner + 3], 4);
        EXPECT_EQ(uNormal, 0x7F7FFFu);
    }
    const std::vector<uint16_t> skirted = Read<uint16_t>(m_Device, GX::GetPatchGeometry().m_hPoolSkirted);
    EXPECT_EQ(std::vector<uint16_t>(skirted.begin(), skirted.begin() + 6), (std::vector<uint16_t>{0, 1, 19, 19, 1, 20}));
    const std::vector<uint16_t> inner = Read<uint16_t>(m_Device, GX::GetPatchGeometry().m_hPoolInner);
    EXPECT_EQ(inner[0], 20);
    EXPECT_EQ(inner[1535], 18 * 19 - 2);  // the last quad's bottom-right: (17, 17)
    EXPECT_EQ(inner[1536], 0);            // the rest of the buffer stays empty

    m_Device.ClearCalls();
    GX::BindLodBlock(3, true);
    GX::UnbindPatchStreams();
    EXPECT_EQ(Count("SetVertexBuffer"), 2);
    EXPECT_EQ(Count("SetIndexBuffer"), 2);
    GX::ReleaseLodPool();
    EXPECT_EQ(GX::LodPoolSize(), 0);
}

TEST_F(PatchGeometryTest, HeightChangeRebuildsOnlyTheBlocksHoldingIt)
{
    GridTerrain terrain(129, 129);
    GX::CreatePatchGeometry(terrain.Get());
    const GX::LodPoolLayout layout(terrain.Get());
    GX::CreateLodPool(layout.m_nCount);
    m_Device.ClearCalls();
    GX::InvalidateNearPatches(&layout, TAV::Box({10000, 10000, TAV::nInvalidZ}, {10001, 10001, TAV::nInvalidZ}));
    EXPECT_EQ(Count("LockBuffer"), 3);  // one block each of 8, 4 and 2 patches (no 16 on 8 x 8)
}

}  // namespace
