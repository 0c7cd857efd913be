// Tests of trails on the recording device: the two-lap index buffers, the ring length's limits, fixed-step sampling of a moving parent, the drawn index range over the ring's wrap, spot family names and the shared release under a live trail.
#include "Gx/Road/gxTrailRenderObj.h"

#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/World/GameObject.h"
#include "support/CodeEntity.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GX::TrailRenderObj;

// A parent whose spot i stands at (t m, i m, 0) at the time of its last update.
class MovingSpots final : public GX::RenderObj {
public:
    bool Update(int64_t nTime, uint32_t) override
    {
        m_nTime = nTime;
        return false;
    }
    bool GetSpotPos(int32_t nSpot, int32_t out[3]) override
    {
        out[0] = int32_t(m_nTime * 100);
        out[1] = nSpot * 100;
        out[2] = 0;
        return true;
    }
    int64_t m_nTime = 0;
};

class gxTrailRenderObj : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_pSavedDevice = GX::g_pRenderDevice;
        m_device.Init();
        GX::g_pRenderDevice = &m_device;
        m_nSavedTrails = GX::g_nMaxTrails.m_nValue;
        m_nSavedLength = GX::g_nMaxTrailLength.m_nValue;
        Init(4, 128);
    }
    void TearDown() override
    {
        if (m_pParent)
            m_pParent->m_pRenderObj.store(nullptr);
        Release();
        GX::g_nMaxTrails.m_nValue = m_nSavedTrails;
        GX::g_nMaxTrailLength.m_nValue = m_nSavedLength;
        GX::g_pRenderDevice = m_pSavedDevice;
        WorldFixture::TearDown();
    }
    void Init(int32_t nTrails, int32_t nLength)
    {
        GX::g_nMaxTrails.m_nValue = nTrails;
        GX::g_nMaxTrailLength.m_nValue = nLength;
        TrailRenderObj::InitShared();
    }
    // Back to the state before start-up, so that the next InitShared runs.
    static void Release()
    {
        TrailRenderObj::ReleaseShared();
        GX::GetTrailShared().m_nSlotCount = -1;
    }
    // A trail attached to a parent whose three spots move along x at 1 m per ms, sampled from
    // time 0; its slot claimed, its rows kept as custom integer 0 says.
    std::unique_ptr<TrailRenderObj> MovingTrail(int32_t nRows)
    {
        ORB::ClassRecord* pParentClass = MakeClass("TrailParent");
        ORB::ClassRecord* pTrailClass = MakeClass("TrailObj", ORB::cfComponentAttach | ORB::cfComponentCustomData);
        m_pParent = Make(pParentClass, TAV::Point(1000, 1000));
        m_pParent->m_pRenderObj.store(&m_spots);
        ORB::GameObject* pOwner = Make(pTrailClass, TAV::Point(1000, 1000));
        pOwner->m_enumFlags &= ~ORB::efRoot;
        pOwner->GetComponentAttach()->m_pParent = m_pParent;
        ORB::ComponentCustomData* pData = pOwner->GetComponentCustomData();
        pData->m_custom[0] = nRows;
        pData->m_changed = 2;
        auto p = std::make_unique<TrailRenderObj>(pOwner);
        GX::TrailShared& s = GX::GetTrailShared();
        int32_t nFree = 0;
        EXPECT_TRUE(s.m_pSlots[0].compare_exchange_strong(nFree, 1));
        p->m_nSlot = 0;
        p->m_nSpots = 3;
        p->m_anSpots[0] = 0;
        p->m_anSpots[1] = 1;
        p->m_anSpots[2] = 2;
        p->m_pSpotParent = m_pParent;
        p->m_nLastSample = 0;
        return p;
    }
    // Spot 0's x (metres) in row r of slot 0.
    float RowX(int32_t r, int32_t n)
    {
        const std::vector<uint8_t>* pBytes = m_device.BufferBytes(GX::GetTrailShared().m_Vertices.m_nHandle);
        float x = 0.0f;
        memcpy(&x, pBytes->data() + size_t(r) * size_t(n) * GX::kTrailVertexBytes, sizeof(x));
        return x;
    }
    GX::DrawDesc DrawnRange(TrailRenderObj& t)
    {
        const int32_t nSaved = GX::g_RenderFrame.m_nDrawSlot;
        GX::g_RenderFrame.m_nDrawSlot = GX::g_RenderFrame.m_nPrepareSlot;
        GX::DrawDesc d;
        t.GetDrawDesc(d);
        GX::g_RenderFrame.m_nDrawSlot = nSaved;
        return d;
    }

    TEST::RecordingRenderDevice m_device;
    GX::RenderDevice* m_pSavedDevice = nullptr;
    int32_t m_nSavedTrails = 0, m_nSavedLength = 0;
    MovingSpots m_spots;
    ORB::GameObject* m_pParent = nullptr;
};

TEST_F(gxTrailRenderObj, IndexBuffersHoldTwoLapsPerSpotCountOnce)
{
    GX::TrailShared& s = GX::GetTrailShared();
    ASSERT_EQ(s.m_nSlotCount, 4);
    EXPECT_EQ(s.m_aIndices[32].m_nCount, 47244);
    for (int n : {0, 1}) {
        EXPECT_EQ(s.m_aIndices[n].m_nCount, 0);
        EXPECT_EQ(s.m_aIndices[n].m_nHandle, -1);
        EXPECT_EQ(s.m_ahIndices[n], -1);
    }
    // Three spots: lap i joins rows i mod L and (i + 1) mod L; the last lap ends on row L - 2.
    const int n = 3, L = 128;
    const std::vector<uint8_t>* pBytes = m_device.BufferBytes(s.m_ahIndices[n]);
    ASSERT_NE(pBytes, nullptr);
    ASSERT_EQ(pBytes->size(), size_t((L - 1) * (n - 1) * 24));
    const auto* idx = reinterpret_cast<const uint16_t*>(pBytes->data());
    for (int i : {0, L - 2, L - 1, 2 * L - 3}) {
        const int a = (i % L) * n, b = ((i + 1) % L) * n;
        for (int k = 0; k < n - 1; ++k) {
            const uint16_t* q = idx + (i * (n - 1) + k) * 6;
            const int expected[6] = {a + k, a + k + 1, b + k + 1, a + k, b + k + 1, b + k};
            for (int j = 0; j < 6; ++j)
                EXPECT_EQ(q[j], expected[j]) << "lap " << i << " column " << k;
        }
    }
    const size_t nCreated = m_device.CallsTo("CreateIndexBuffer").size();
    const int32_t hBefore = s.m_aIndices[5].m_nHandle;
    TrailRenderObj::CreateIndexBuffer(5);
    EXPECT_EQ(m_device.CallsTo("CreateIndexBuffer").size(), nCreated);
    EXPECT_EQ(s.m_aIndices[5].m_nHandle, hBefore);
}

TEST_F(gxTrailRenderObj, RingLengthIsHeldToSixteenBitIndicesAndARefusedBufferTurnsTrailsOff)
{
    const struct {
        int32_t nTrails, nLength;
        int32_t nSlots, nRows;
    } cases[] = {
        {4, 0, 4, 2}, {4, 1, 4, 2}, {4, 128, 4, 128}, {4, 5000, 4, 2048},
        {0, 128, 0, 0},            // trails off
        {100000, 2048, 0, 2048},   // 100 GB: beyond what a buffer size can say
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nTrails) + " x " + std::to_string(c.nLength));
        Release();
        m_device.ClearCalls();
        Init(c.nTrails, c.nLength);
        const GX::TrailShared& s = GX::GetTrailShared();
        EXPECT_EQ(s.m_nSlotCount, c.nSlots);
        if (c.nSlots == 0) {
            EXPECT_EQ(s.m_Vertices.m_nHandle, -1);
            EXPECT_TRUE(m_device.CallsTo("CreateIndexBuffer").empty());
            continue;
        }
        EXPECT_EQ(s.m_nLength, c.nRows);
        EXPECT_EQ(s.m_Vertices.m_nCount, c.nSlots * c.nRows * 32);
        EXPECT_EQ(s.m_aIndices[32].m_nCount, (c.nRows - 1) * 31 * 12);
    }
}

TEST_F(gxTrailRenderObj, FullRingOfDefaultStepsCoversTheLast508Milliseconds)
{
    std::unique_ptr<TrailRenderObj> t = MovingTrail(128);
    t->Update(1000, 0);
    EXPECT_EQ(t->m_nRowCount, 128);
    EXPECT_EQ(t->m_nProvisional, 0);
    const int32_t nNewest = (t->m_nStart + t->m_nRowCount - 1) % 128;
    EXPECT_FLOAT_EQ(RowX(nNewest, 3), 1000.0f);
    EXPECT_FLOAT_EQ(RowX(t->m_nStart, 3), 1000.0f - 508.0f);
    const GX::DrawDesc d = DrawnRange(*t);
    EXPECT_EQ(d.m_nFirstIndex, t->m_nStart * 2 * 6);
    EXPECT_EQ(d.m_nIndexCount, 127 * 2 * 6);

    // A time between steps adds a provisional row, which the next step turns into its sample
    // (the engine poses the parent for the frame's time before the trail's update).
    m_spots.m_nTime = 1002;
    t->Update(1002, 0);
    EXPECT_EQ(t->m_nProvisional, 2);
    const int32_t nStart = t->m_nStart;
    EXPECT_FLOAT_EQ(RowX((nStart + 127) % 128, 3), 1002.0f);
    m_spots.m_nTime = 1004;
    t->Update(1004, 0);
    EXPECT_EQ(t->m_nProvisional, 0);
    EXPECT_EQ(t->m_nStart, nStart);
    EXPECT_FLOAT_EQ(RowX((nStart + 127) % 128, 3), 1004.0f);
}

TEST_F(gxTrailRenderObj, RowsLeftAtZeroKeepTwoRowsAndDrawOneBand)
{
    std::unique_ptr<TrailRenderObj> t = MovingTrail(0);
    t->Update(100, 0);
    EXPECT_EQ(t->m_nMaxRows, 2);
    EXPECT_EQ(t->m_nRowCount, 2);
    EXPECT_EQ(DrawnRange(*t).m_nIndexCount, 1 * 2 * 6);
}

TEST_F(gxTrailRenderObj, FullRingFromRow120DrawsOneRangeThroughTheSecondLap)
{
    std::unique_ptr<TrailRenderObj> t = MovingTrail(128);
    t->m_nSlot = 1;
    const int32_t nParity = GX::g_RenderFrame.m_nPrepareSlot & 1;
    t->m_anStart[nParity] = 120;
    t->m_anRowCount[nParity] = 128;
    const GX::DrawDesc d = DrawnRange(*t);
    EXPECT_EQ(d.m_nFirstIndex, 120 * 2 * 6);
    EXPECT_EQ(d.m_nIndexCount, 127 * 2 * 6);
    // Rows 120 .. 127 and 0 .. 119 lie in the buffer's two laps.
    EXPECT_LE(d.m_nFirstIndex + d.m_nIndexCount, GX::GetTrailShared().m_aIndices[3].m_nCount);
    EXPECT_EQ(d.m_nVertexOffset, 1 * 128 * 32 * 16);
    EXPECT_EQ(d.m_nVertexCount, 128 * 3);
    EXPECT_EQ(d.m_hIndexBuffer, GX::GetTrailShared().m_ahIndices[3]);
    t->m_nSlot = 0;
}

TEST_F(gxTrailRenderObj, ReleaseSharedEmptiesTheMaterialCacheAndLeavesLiveTrailsInert)
{
    std::unique_ptr<TrailRenderObj> t = MovingTrail(8);
    ORB::ComponentCustomData* pData = t->m_pOwner->GetComponentCustomData();
    pData->m_id = TAV::StrID("Textures/ribbon.dds");
    pData->m_changed = 1;
    t->Update(40, 0);
    EXPECT_NE(t->m_pTrailMaterial, nullptr);
    EXPECT_EQ(GX::GetTrailShared().m_Materials.size(), 1u);
    TrailRenderObj::ReleaseShared();
    EXPECT_TRUE(GX::GetTrailShared().m_Materials.empty());
    EXPECT_EQ(GX::GetTrailShared().m_nSlotCount, 0);
    const int32_t nRows = t->m_nRowCount;
    t->Update(80, 0);  // no slot table, no buffer: nothing moves
    EXPECT_EQ(t->m_nRowCount, nRows);
    t.reset();
}

// AttachSpots against a parent entity whose idle state has typed spots: the family of the spot the
// owner hangs at runs from number 1 until a number is missing (a name registered as a spot type
// by another entity but absent here ends it too) or 32 were found; each takes the first spot of its
// type. A family of fewer than two spots, an owner marked root or without a parent, and a full
// slot table claim nothing.
TEST_F(gxTrailRenderObj, AttachSpotsTakesTheSpotFamilyOfTheParentEntity)
{
    std::vector<std::string> edges;
    for (int k = 1; k <= 33; ++k)
        edges.push_back("Edge" + std::to_string(k));
    const struct Case {
        const char* szLabel;
        std::vector<std::string> spots;  // the idle state's spots, in index order
        int32_t nAttachAt;               // the spot the owner hangs at
        std::vector<int32_t> expected;   // the spot indices taken; empty: AttachSpots fails
    } cases[] = {
        {"three tips", {"Tip1", "Tip2", "Tip3"}, 1, {0, 1, 2}},
        {"by type, not by index", {"Tip3", "Tip1", "Tip2"}, 0, {1, 2, 0}},
        {"ends at the missing third", {"Tip1", "Tip2", "Tip4"}, 2, {0, 1}},
        {"a single spot", {"Solo1", "Tip2"}, 0, {}},
        {"at most 32", edges, 5, {}},
    };
    ORB::ClassRecord* pParentClass = MakeClass("SpotParent", ORB::cfComponentAttach);
    ORB::ClassRecord* pTrailClass = MakeClass("SpotTrail", ORB::cfComponentAttach | ORB::cfComponentCustomData);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szLabel);
        TEST::CodeEntity entity("TrailCarrier");
        auto& ranges = entity.State().m_SpotRanges;
        for (const std::string& name : c.spots) {
            const int32_t nIndex = entity.AddSpot(name.c_str(), TAV::Point(0, 0, 100));
            const size_t uType = size_t(ORB::AddSpotType(TAV::StrID(name.c_str())));
            ranges.resize(std::max(ranges.size(), uType + 1), {0, 0});
            ranges[uType] = {uint16_t(nIndex), uint16_t(nIndex + 1)};
        }
        entity.State().m_uFirstSpot = 0;
        entity.State().m_uEndSpot = uint16_t(c.spots.size());
        ORB::GameObject* pParent = Make(pParentClass, TAV::Point(1000, 1000, 0));
        pParent->m_pEntity = entity.Get();
        pParent->m_state = int16_t(entity.Idle());
        ORB::GameObject* pOwner = Make(pTrailClass, TAV::Point(1000, 1000, 0));
        pOwner->m_enumFlags &= ~ORB::efRoot;
        pOwner->GetComponentAttach()->m_pParent = pParent;
        pOwner->GetComponentAttach()->m_nSpot = c.nAttachAt;
        {
            TrailRenderObj t(pOwner);
            std::vector<int32_t> expected = c.expected;
            if (c.spots.size() == 33)
                for (int32_t i = 0; i < 32; ++i)
                    expected.push_back(i);
            ASSERT_EQ(t.AttachSpots(), !expected.empty());
            if (!expected.empty()) {
                EXPECT_EQ(t.m_nSpots, int32_t(expected.size()));
                EXPECT_EQ(std::vector<int32_t>(t.m_anSpots, t.m_anSpots + t.m_nSpots), expected);
                EXPECT_EQ(t.m_nSlot, 0);
                EXPECT_EQ(t.m_pSpotParent, pParent);
                EXPECT_EQ(GX::GetTrailShared().m_pSlots[0].load(), 1);
            } else {
                EXPECT_EQ(t.m_nSlot, -1);
                EXPECT_EQ(GX::GetTrailShared().m_pSlots[0].load(), 0) << "no slot claimed";
            }
        }
        EXPECT_EQ(GX::GetTrailShared().m_pSlots[0].load(), 0) << "the slot is free again";

        // The same owner marked root, without a parent, or with every slot taken claims nothing.
        if (c.expected.size() == 3) {
            GX::TrailShared& s = GX::GetTrailShared();
            pOwner->m_enumFlags |= ORB::efRoot;
            EXPECT_FALSE(TrailRenderObj(pOwner).AttachSpots()) << "root";
            pOwner->m_enumFlags &= ~ORB::efRoot;
            pOwner->GetComponentAttach()->m_pParent = nullptr;
            EXPECT_FALSE(TrailRenderObj(pOwner).AttachSpots()) << "no parent";
            pOwner->GetComponentAttach()->m_pParent = pParent;
            for (int32_t i = 0; i < s.m_nSlotCount; ++i)
                s.m_pSlots[i].store(1);
            EXPECT_FALSE(TrailRenderObj(pOwner).AttachSpots()) << "no free slot";
            for (int32_t i = 0; i < s.m_nSlotCount; ++i)
                s.m_pSlots[i].store(0);
        }
        pOwner->GetComponentAttach()->m_pParent = nullptr;
        pParent->m_pEntity = nullptr;
    }
}

TEST(gxTrailSpotNames, FamilyBaseAndNamesThatDoNotFit)
{
    EXPECT_EQ(GX::SpotFamilyBase("tip7"), "tip");
    EXPECT_EQ(GX::SpotFamilyBase("blade12"), "blade");
    EXPECT_EQ(GX::SpotFamilyBase("7"), "");
    EXPECT_EQ(GX::SpotFamilyBase("tip"), "tip");
    const struct {
        size_t uBase;
        int32_t k;
        bool bFits;
    } cases[] = {{61, 1, true}, {61, 10, true}, {62, 9, true}, {62, 10, false}, {63, 1, false}};
    for (const auto& c : cases) {
        char name[64];
        const std::string base(c.uBase, 'a');
        EXPECT_EQ(GX::FormatSpotName(base, c.k, name), c.bFits) << c.uBase << " + " << c.k;
        if (c.bFits) {
            EXPECT_EQ(std::string(name), base + std::to_string(c.k));
        }
    }
}

}  // namespace
