// Tests of the dynamic texture manager: the budget split, wanted sizes, per-frame assignment with moves to smaller slots, decay, and lending.
#include "Gx/Assets/gxDynamicTextureManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gx/Assets/gxDtmLua.h"
#include "Gx/Assets/gxMaterial.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "support/TerminalEventShell.h"
#include "support/TextureFixture.h"

namespace {

uint32_t s_uNow = 0;
uint32_t TestClock()
{
    return s_uNow;
}

// Sets configuration variables by name for one test and puts their values back afterwards.
class VarScope {
public:
    void Set(const char* szName, int32_t nValue)
    {
        ORB::LuaInt* pVar = static_cast<ORB::LuaInt*>(ORB::FindLuaVar(szName));
        ASSERT_NE(pVar, nullptr) << szName;
        m_Saved.emplace_back(pVar, pVar->m_nValue);
        pVar->Set(nValue);
    }
    ~VarScope()
    {
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
            it->first->Set(it->second);
        GX::g_bDtmRestartRequested = false;
    }

private:
    std::vector<std::pair<ORB::LuaInt*, int32_t>> m_Saved;
};

class gxDynamicTextureManager : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        s_uNow = 0;
        m_Shell.Install();
        GX::g_fDtmPriorityBoost = 1.0f;
    }
    void TearDown() override
    {
        TEST::TerminalEventShell::Uninstall();
        GX::g_fDtmPriorityBoost = 1.0f;
        TEST::TextureFixture::TearDown();
    }
    void StartDtm()
    {
        Start(true);
        Dtm().SetClock(TestClock);
        Dtm().Start();
    }
    GX::CDynamicTextureManager& Dtm() { return *Manager().Dtm(); }
    // One frame as the renderer runs it: requests, then the update.
    void Frame(const std::vector<std::pair<GX::TextureId, float>>& requests)
    {
        Manager().BeginFrame();
        for (const auto& r : requests)
            Manager().RaiseSlotPriority(r.first, r.second, GX::kSlotDiffuse);
        std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
        Dtm().Update();
    }
    std::vector<std::pair<uint32_t, int32_t>> SlotList()
    {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const GX::DtmSlot& slot : Dtm().Slots())
            out.emplace_back(slot.m_uSize, slot.m_nFormat);
        return out;
    }
    VarScope m_Vars;
    TEST::TerminalEventShell m_Shell;
};

// Equal weights raise the credits equally: the split takes every size and format in turn,
// larger sizes and DXT1 first, and stops at the first slot that does not fit.
TEST_F(gxDynamicTextureManager, TheBudgetIsSplitInTurns)
{
    m_Vars.Set("DTM.VideoMemory", 20);
    StartDtm();
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {2048, 0}, {2048, 2}, {1024, 0}, {1024, 2}, {512, 0}, {512, 2}, {256, 0}, {256, 2}, {2048, 0}, {2048, 2}, {1024, 0},
    };
    EXPECT_EQ(SlotList(), expected);
    EXPECT_EQ(GX::g_uDtmSmallestSize, 128u);
    // Each slot texture holds a full chain and is made with the slot flag.
    EXPECT_EQ(m_device.CallsTo("CreateTexture").back(), "CreateTexture(1024, 1024, 0, 0, 8192)");
    // No budget, no slot; and a split where no allowed size has weight stops at once.
    m_Vars.Set("DTM.VideoMemory", 0);
    Dtm().Start();
    EXPECT_TRUE(Dtm().Slots().empty());
    m_Vars.Set("DTM.VideoMemory", 100);
    for (const char* szWeight : {"DTM.SlotWeight_2048", "DTM.SlotWeight_1024", "DTM.SlotWeight_512", "DTM.SlotWeight_256"})
        m_Vars.Set(szWeight, 0);
    Dtm().Start();
    EXPECT_TRUE(Dtm().Slots().empty());
    // Changing a split variable asks for a restart; the start clears the request.
    EXPECT_FALSE(GX::g_bDtmRestartRequested);
    m_Vars.Set("DTM.VideoMemory", 50);
    EXPECT_TRUE(GX::g_bDtmRestartRequested);
}

TEST_F(gxDynamicTextureManager, WantedSizesHalveDownToTwiceThePriority)
{
    const struct {
        float fPriority;
        uint32_t uWidth;
        int32_t nKind;
        float fBoost;
        uint32_t uWanted;
    } cases[] = {
        {300.0f, 2048, GX::kSlotDiffuse, 1.0f, 512},   {1000.0f, 2048, GX::kSlotDiffuse, 1.0f, 1024},
        {5000.0f, 2048, GX::kSlotNormal, 1.0f, 512},   {200.0f, 2048, GX::kSlotDiffuse, 1.0f, 256},
        {200.0f, 2048, GX::kSlotDiffuse, 1.5f, 512},   {0.0f, 64, GX::kSlotDiffuse, 1.0f, 0},
    };
    m_Vars.Set("DTM.CapNormal", 512);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fPriority) + " boost " + std::to_string(c.fBoost));
        GX::g_fDtmPriorityBoost = c.fBoost;
        EXPECT_EQ(GX::CDynamicTextureManager::WantedSlotSize(c.fPriority, c.uWidth, c.nKind), c.uWanted);
    }
}

class gxDynamicTextureManagerSlots : public gxDynamicTextureManager {
protected:
    // One 1024 DXT1 slot and one 512 DXT1 slot.
    void SetUp() override
    {
        gxDynamicTextureManager::SetUp();
        m_A = AddDds("Textures/a.dds", 1024, 1024, 11, TEST::kDdsDXT1);
        AddDds("Textures/b.dds", 1024, 1024, 11, TEST::kDdsDXT1);
        AddDds("Textures/c.dds", 1024, 1024, 11, TEST::kDdsDXT1);
        m_Vars.Set("DTM.VideoMemory", 1);
        m_Vars.Set("DTM.Dxt1Percent", 100);
        m_Vars.Set("DTM.MinSlotSize", 512);
        m_Vars.Set("DTM.SlotWeight_2048", 0);
        m_Vars.Set("DTM.SlotWeight_256", 0);
        StartDtm();
        ASSERT_EQ(SlotList(), (std::vector<std::pair<uint32_t, int32_t>>{{1024, 0}, {512, 0}}));
        m_nA = Manager().GetTexture("Textures/a.dds", GX::kResidencyDynamic);
        m_nB = Manager().GetTexture("Textures/b.dds", GX::kResidencyDynamic);
        m_nC = Manager().GetTexture("Textures/c.dds", GX::kResidencyDynamic);
        ASSERT_EQ(Table().Record(m_nA).m_uMode, GX::kResidencyDynamic);
    }
    // A read into a slot: the update starts it, the workers finish it, a later update collects it.
    void LoadA()
    {
        Frame({{m_nA, 600.0f}});
        ASSERT_EQ(Dtm().Slots()[0].m_nState, GX::kSlotReading);
        for (int i = 0; i < 5000 && Dtm().Slots()[0].m_nState == GX::kSlotReading; ++i) {
            PLAT::SleepMs(1);
            Frame({{m_nA, 600.0f}});
        }
        ASSERT_EQ(Dtm().Slots()[0].m_nState, GX::kSlotLoaded);
        s_uNow = 100;
        Frame({{m_nA, 600.0f}});
    }
    TEST::Bytes m_A;
    GX::TextureId m_nA = -1, m_nB = -1, m_nC = -1;
};

TEST_F(gxDynamicTextureManagerSlots, ARequestedTextureIsStreamedIntoASlot)
{
    // Before it has a slot the fallback (none here) and then the default texture are bound.
    const int32_t nDefault = Manager().GetDeviceTexture(GX::g_nDefaultTexture);
    EXPECT_EQ(Manager().GetDeviceTexture(m_nA), nDefault);
    LoadA();
    EXPECT_EQ(Dtm().GetResidentSlot(m_nA), 0);
    EXPECT_EQ(Dtm().Slots()[0].m_fPriority, 600.0f);
    EXPECT_EQ(Manager().GetDeviceTexture(m_nA), Dtm().Slots()[0].m_nDevice);
    EXPECT_EQ(Manager().GetTextureRemap(m_nA).m_fUScale, 1.0f);
    // The debug switches.
    m_Vars.Set("DTM.ForceErrorTextures", 1);
    EXPECT_EQ(Manager().GetDeviceTexture(m_nA), nDefault);
    m_Vars.Set("DTM.ForceErrorTextures", 0);
    m_Vars.Set("DTM.ForceFallbacks", 1);
    EXPECT_EQ(Manager().GetDeviceTexture(m_nA), nDefault);
    m_Vars.Set("DTM.ForceFallbacks", 0);
    // A released texture leaves its slot at the next update.
    Manager().ReleaseTexture(m_nA);
    Frame({});
    EXPECT_EQ(Dtm().GetResidentSlot(m_nA), -1);
    EXPECT_EQ(Dtm().Slots()[0].m_nTexture, -1);
}

// A release of a texture still being read waits in the release list until the read ends.
TEST_F(gxDynamicTextureManagerSlots, AReleaseWaitsForTheReadIntoTheSlot)
{
    const GX::DtmSlot& slot = Dtm().Slots()[0];
    {
        TEST::IoGate gate;
        Frame({{m_nA, 600.0f}});
        ASSERT_EQ(slot.m_nState, GX::kSlotReading);
        Manager().ReleaseTexture(m_nA);
        Frame({});
        EXPECT_EQ(slot.m_nState, GX::kSlotReading);
        EXPECT_EQ(slot.m_nTexture, m_nA);
    }
    for (int i = 0; i < 5000 && slot.m_nState == GX::kSlotReading; ++i) {
        PLAT::SleepMs(1);
        Frame({});
    }
    EXPECT_EQ(slot.m_nState, GX::kSlotFree);
    EXPECT_EQ(slot.m_nTexture, -1);
    EXPECT_EQ(Dtm().GetResidentSlot(m_nA), -1);
}

// A texture displaced from the 1024 slot continues at 512 from copies of its smaller levels,
// and the 1024 slot then reads the new texture.
TEST_F(gxDynamicTextureManagerSlots, ADisplacedTextureMovesToAHalfSizeSlot)
{
    LoadA();
    // Past the reload delay, a request at more than 1 / 0.4 of A's priority takes the slot.
    s_uNow = 20000;
    Frame({{m_nB, 2000.0f}});
    const GX::DtmSlot& big = Dtm().Slots()[0];
    const GX::DtmSlot& half = Dtm().Slots()[1];
    EXPECT_EQ(half.m_nState, GX::kSlotLoaded);
    EXPECT_EQ(half.m_nTexture, m_nA);
    EXPECT_EQ(half.m_fPriority, 600.0f);
    EXPECT_EQ(Dtm().GetResidentSlot(m_nA), 1);
    const size_t uLevel1 = 128 + TEST::DdsLevelBytes(1024, 1024, TEST::kDdsDXT1);
    const std::vector<uint8_t>& copied = m_device.Find(half.m_nDevice)->m_Levels[0];
    ASSERT_LE(uLevel1 + copied.size(), m_A.size());
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), m_A.begin() + std::ptrdiff_t(uLevel1)));
    // The big slot emptied and loads B at the next update.
    EXPECT_EQ(big.m_nTexture, -1);
    EXPECT_EQ(big.m_nPending, GX::kPendingLoad);
    EXPECT_EQ(Dtm().GetLoadingSlot(m_nB), 0);
    Frame({{m_nA, 300.0f}, {m_nB, 2000.0f}});
    EXPECT_EQ(big.m_nState, GX::kSlotReading);
    EXPECT_EQ(big.m_nTexture, m_nB);
    EXPECT_EQ(Dtm().GetResidentSlot(m_nA), 1);
}

TEST_F(gxDynamicTextureManagerSlots, LoadsInFlightAreLimited)
{
    m_Vars.Set("DTM.MaxActiveLoads", 1);
    {
        TEST::IoGate gate;
        // B wants 1024, C 512: only the higher request starts.
        Frame({{m_nB, 2000.0f}, {m_nC, 300.0f}});
        EXPECT_EQ(Dtm().Slots()[0].m_nTexture, m_nB);
        EXPECT_EQ(Dtm().Slots()[1].m_nTexture, -1);
        EXPECT_EQ(ORB::FindLuaVar("DTM.NumActiveLoads") != nullptr, true);
        EXPECT_EQ(static_cast<ORB::LuaInt*>(ORB::FindLuaVar("DTM.NumActiveLoads"))->m_nValue, 1);
        Frame({{m_nB, 2000.0f}, {m_nC, 300.0f}});
        EXPECT_EQ(Dtm().Slots()[1].m_nTexture, -1);
        gate.Open();
        Dtm().CancelAllReads();
    }
    m_Vars.Set("DTM.NumActiveLoads", 0);
    Frame({});
    EXPECT_EQ(Dtm().Slots()[0].m_nState, GX::kSlotFree);
}

// Priorities of resident slots decay by the factor per whole 200 ms; a clock more than a
// second behind jumps instead.
TEST_F(gxDynamicTextureManagerSlots, PrioritiesDecayInWholeSteps)
{
    LoadA();
    const GX::DtmSlot& slot = Dtm().Slots()[0];
    s_uNow = 550;  // two whole steps after 100
    Frame({});
    EXPECT_NEAR(slot.m_fPriority, 600.0f * 0.95f * 0.95f, 0.01f);
    const float fBefore = slot.m_fPriority;
    s_uNow = 5000;
    Frame({});
    EXPECT_FLOAT_EQ(slot.m_fPriority, fBefore);
    // This frame's request is the floor.
    s_uNow = 5400;
    Frame({{m_nA, 590.0f}});
    EXPECT_FLOAT_EQ(slot.m_fPriority, 590.0f);
}

// A wanted size without a free slot tries the halved sizes down to, not including, half of
// DTM.MinSlotSize: with only 256 slots a texture wanting 1024 gets one, and once every 256 slot
// is reading, a texture wanting 256 gets none this frame.
TEST_F(gxDynamicTextureManager, HalvedSizesAreTriedDownToTheSmallestUseful)
{
    m_Vars.Set("DTM.VideoMemory", 1);
    m_Vars.Set("DTM.Dxt1Percent", 100);
    m_Vars.Set("DTM.MaxActiveLoads", 1000);
    for (const char* szWeight : {"DTM.SlotWeight_2048", "DTM.SlotWeight_1024", "DTM.SlotWeight_512"})
        m_Vars.Set(szWeight, 0);
    AddDds("Textures/big.dds", 1024, 1024, 11, TEST::kDdsDXT1);
    const int nSmall = 40;
    for (int i = 0; i < nSmall; ++i)
        AddDds("Textures/s" + std::to_string(i) + ".dds", 256, 256, 1, TEST::kDdsDXT1);
    StartDtm();
    const size_t uSlots = Dtm().Slots().size();
    ASSERT_GT(uSlots, 2u);
    ASSERT_LT(uSlots, size_t(nSmall));
    for (const GX::DtmSlot& slot : Dtm().Slots())
        ASSERT_EQ(slot.m_uSize, 256u);
    TEST::IoGate gate;
    const GX::TextureId nBig = Manager().GetTexture("Textures/big.dds", GX::kResidencyDynamic);
    std::vector<std::pair<GX::TextureId, float>> requests{{nBig, 600.0f}};
    for (size_t i = 0; i + 1 < uSlots; ++i)
        requests.emplace_back(Manager().GetTexture(("Textures/s" + std::to_string(i) + ".dds").c_str(), GX::kResidencyDynamic),
                              200.0f);
    const GX::TextureId nLast =
        Manager().GetTexture(("Textures/s" + std::to_string(uSlots) + ".dds").c_str(), GX::kResidencyDynamic);
    requests.emplace_back(nLast, 150.0f);
    Frame(requests);
    EXPECT_EQ(Dtm().GetLoadingSlot(nBig), 0);
    EXPECT_EQ(Dtm().Slots()[0].m_nState, GX::kSlotReading);
    EXPECT_EQ(Dtm().GetLoadingSlot(nLast), -1);
    for (const GX::DtmSlot& slot : Dtm().Slots()) {
        EXPECT_EQ(slot.m_nState, GX::kSlotReading);
        EXPECT_NE(slot.m_nTexture, nLast);
    }
    gate.Open();
}

// The slot view draws through the interface's hooks: the background, then per slot its frame
// in the format's colour, its fill, its priority and its texture.
TEST_F(gxDynamicTextureManager, TheSlotViewDrawsEverySlotOfASize)
{
    m_Vars.Set("DTM.VideoMemory", 1);
    for (const char* szWeight : {"DTM.SlotWeight_2048", "DTM.SlotWeight_1024", "DTM.SlotWeight_512"})
        m_Vars.Set(szWeight, 0);
    StartDtm();
    // Notes the rectangles and texts; draws no texture.
    class RecordingSlotView final : public GX::IDtmSlotView {
    public:
        void FillRect(const TAV::Box& b, uint32_t c) override { m_Drawn.push_back("fill " + Text(b) + " " + Hex(c)); }
        void FrameRect(const TAV::Box& b, uint32_t c) override { m_Drawn.push_back("frame " + Text(b) + " " + Hex(c)); }
        void DrawText(const TAV::Box&, const char* szText, uint32_t c) override
        {
            m_Drawn.push_back(std::string("text ") + szText + " " + Hex(c));
        }
        std::vector<std::string> m_Drawn;

    private:
        static std::string Text(const TAV::Box& b)
        {
            return std::to_string(b.min.x) + "," + std::to_string(b.min.y) + "," + std::to_string(b.max.x) + "," +
                   std::to_string(b.max.y);
        }
        static std::string Hex(uint32_t c)
        {
            char sz[16];
            snprintf(sz, sizeof(sz), "%08X", c);
            return sz;
        }
    } view;
    GX::SetDtmSlotView(&view);
    std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
    Dtm().DrawSlots(TAV::Box(TAV::Point(0, 0), TAV::Point(1000, 1000)), 256);
    GX::SetDtmSlotView(nullptr);
    const size_t uSlots = Dtm().Pools().at(256).size();
    ASSERT_EQ(view.m_Drawn.size(), 1 + 4 * uSlots);
    EXPECT_EQ(view.m_Drawn[0], "fill 0,0,1000,1000 BF000000");
    EXPECT_EQ(view.m_Drawn[1].substr(0, 6), "frame ");
    EXPECT_NE(view.m_Drawn[1].find("BF7F00FF"), std::string::npos);  // the first slot is DXT1
    EXPECT_NE(view.m_Drawn[5].find("BF0000FF"), std::string::npos);  // the second DXT5
    EXPECT_EQ(view.m_Drawn[2].substr(0, 5), "fill ");
    EXPECT_NE(view.m_Drawn[2].find("FF000000"), std::string::npos);  // free: black
    EXPECT_EQ(view.m_Drawn[3], "text 0.0 FFFFFFFF");
    EXPECT_EQ(view.m_Drawn[4], "text -1 FFFFFFFF");
}

// Without a region every request is answered at once and nothing is lent.
TEST_F(gxDynamicTextureManager, WithoutARegionNothingIsLent)
{
    StartDtm();
    Dtm().RequestMemoryYield(0);
    Dtm().RequestMemoryReclaim();
    Dtm().ServeMemoryRequests();
    EXPECT_EQ(m_Shell.m_Events, (std::vector<std::string>{"OnDtmYield", "OnDtmReclaim"}));
    EXPECT_FALSE(Dtm().IsMemoryYielded());
    EXPECT_EQ(Dtm().Allocate(64), nullptr);
    int nLocal = 0;
    EXPECT_FALSE(Dtm().Free(&nLocal));
}

// With a region a yield makes the lent heap; a reclaim waits while blocks live in it.
TEST_F(gxDynamicTextureManager, AReclaimWaitsForTheLentBlocks)
{
    StartDtm();
    std::vector<uint64_t> region(1 << 17);  // 1 MB
    Dtm().SetLendingRegion(region.data(), region.size() * sizeof(uint64_t));
    Dtm().RequestMemoryYield(0);
    EXPECT_TRUE(m_Shell.m_Events.empty());
    Dtm().ServeMemoryRequests();
    EXPECT_EQ(m_Shell.m_Events, std::vector<std::string>{"OnDtmYield"});
    ASSERT_TRUE(Dtm().IsMemoryYielded());
    // Every slot was freed for the heap.
    for (const GX::DtmSlot& slot : Dtm().Slots())
        EXPECT_EQ(slot.m_nTexture, -1);
    void* p = Dtm().Allocate(4096);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Dtm().IsLent(p));
    m_Shell.m_Events.clear();
    Dtm().RequestMemoryReclaim();
    Dtm().ServeMemoryRequests();
    Dtm().ServeMemoryRequests();
    EXPECT_TRUE(m_Shell.m_Events.empty());
    EXPECT_TRUE(Dtm().IsMemoryYielded());
    EXPECT_TRUE(Dtm().Free(p));
    Dtm().ServeMemoryRequests();
    EXPECT_EQ(m_Shell.m_Events, std::vector<std::string>{"OnDtmReclaim"});
    EXPECT_FALSE(Dtm().IsMemoryYielded());
    Dtm().SetLendingRegion(nullptr, 0);
}

// Large script blocks go to the lent heap while it is the script allocator's; small ones never do.
TEST_F(gxDynamicTextureManager, LargeScriptBlocksUseTheLentHeap)
{
    StartDtm();
    std::vector<uint64_t> region(1 << 18);  // 2 MB
    Dtm().SetLendingRegion(region.data(), region.size() * sizeof(uint64_t));
    Dtm().RequestMemoryYield(0);
    Dtm().ServeMemoryRequests();
    Dtm().UseAsLuaAllocator(true);
    void* pSmall = ORB::LuaAlloc(nullptr, nullptr, 0, 1000);
    pSmall = ORB::LuaAlloc(nullptr, pSmall, 1000, ORB::kLuaLargeBlock - 1);
    EXPECT_FALSE(Dtm().IsLent(pSmall));
    ORB::LuaAlloc(nullptr, pSmall, ORB::kLuaLargeBlock - 1, 0);
    char* pLarge = static_cast<char*>(ORB::LuaAlloc(nullptr, nullptr, 0, 1 << 20));
    ASSERT_NE(pLarge, nullptr);
    EXPECT_TRUE(Dtm().IsLent(pLarge));
    pLarge[0] = 'x';
    pLarge[99] = 'y';
    char* pShrunk = static_cast<char*>(ORB::LuaAlloc(nullptr, pLarge, 1 << 20, 100));
    EXPECT_FALSE(Dtm().IsLent(pShrunk));
    EXPECT_EQ(pShrunk[0], 'x');
    EXPECT_EQ(pShrunk[99], 'y');
    EXPECT_EQ(Dtm().CountLentBlocks(), 0u);
    ORB::LuaAlloc(nullptr, pShrunk, 100, 0);
    Dtm().UseAsLuaAllocator(false);
    Dtm().RequestMemoryReclaim();
    Dtm().ServeMemoryRequests();
    Dtm().SetLendingRegion(nullptr, 0);
}

}  // namespace
