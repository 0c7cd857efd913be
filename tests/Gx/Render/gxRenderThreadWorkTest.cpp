// Tests of the render thread's work queues: upload order, immediate and queued uploads, copies and handed-over data, flushes, other threads, and the environment map's replacement.
#include "Gx/Render/gxRenderThreadWork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Gx/Assets/gxTextureTable.h"
#include "Gx/Device/gxBuffers.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crAlloc.h"
#include "support/RecordingRenderDevice.h"

namespace {

// A vertex buffer of eight 4-byte vertices and an index buffer of eight indices, each a whole
// device buffer; the test thread is the render thread.
class gxRenderThreadWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_uSavedThread = GX::g_nRenderThreadId.load();
        GX::g_nRenderThreadId = PLAT::GetCurrentThreadId();
        m_Vertices.m_nHandle = m_Device.CreateVertexBuffer(32, 0);
        m_Vertices.m_nOffset = 0;
        m_Vertices.m_nCount = 8;
        m_Vertices.m_nStride = 4;
        m_Indices.Init(m_Device.CreateIndexBuffer(16, 0), 0, 8);
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        GX::DropRenderThreadWork(true);
        m_Indices.m_nHandle = -1;  // the recording device owns the buffers
        m_Vertices.m_nHandle = -1;
        GX::g_nRenderThreadId = m_uSavedThread;
    }
    std::vector<uint8_t>& VertexBytes() { return *m_Device.BufferBytes(m_Vertices.m_nHandle); }
    std::vector<std::string> Locks() const { return m_Device.CallsTo("LockBuffer"); }

    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
    GX::VertexBuffer m_Vertices{"work test"};
    GX::IndexBuffer m_Indices;
    uint32_t m_uSavedThread = 0;
};

TEST_F(gxRenderThreadWork, QueuedUpdatesUploadFirstThenFromTheLast)
{
    const uint32_t a = 0xAAAAAAAA, b = 0xBBBBBBBB, c = 0xCCCCCCCC;
    GX::QueueVertexBufferUpdate(&m_Vertices, 0, 1, &a, GX::kUpdateCallerData, 0, false);
    GX::QueueVertexBufferUpdate(&m_Vertices, 1, 1, &b, GX::kUpdateCallerData, 0, false);
    GX::QueueVertexBufferUpdate(&m_Vertices, 2, 1, &c, GX::kUpdateCallerData, 0, false);
    EXPECT_TRUE(Locks().empty()) << "queued updates wait for the work step";
    GX::RunRenderThreadWork();
    EXPECT_EQ(Locks(), (std::vector<std::string>{"LockBuffer(0, 0, 4, 0)", "LockBuffer(0, 8, 4, 0)",
                                                 "LockBuffer(0, 4, 4, 0)"}))
        << "A, C, B";
    uint32_t uStored[3];
    memcpy(uStored, VertexBytes().data(), sizeof(uStored));
    EXPECT_EQ(uStored[0], a);
    EXPECT_EQ(uStored[1], b);
    EXPECT_EQ(uStored[2], c);
    m_Device.ClearCalls();
    GX::RunRenderThreadWork();
    EXPECT_TRUE(Locks().empty()) << "each update once";
}

// What reaches the buffer when the source changes after queueing, by ownership; immediate
// updates are written before the call returns and never wait.
TEST_F(gxRenderThreadWork, OwnershipAndImmediateUploads)
{
    struct Case {
        const char* m_szName;
        int32_t m_nOwnership;
        bool m_bImmediate;
        uint8_t m_uUploaded;  // the source is 0x11 when queued, 0x22 afterwards
    };
    const Case cases[] = {
        {"caller's memory, queued", GX::kUpdateCallerData, false, 0x22},
        {"copy, queued", GX::kUpdateCopy, false, 0x11},
        {"copy, immediate", GX::kUpdateCopy, true, 0x11},
        {"caller's memory, immediate", GX::kUpdateCallerData, true, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        std::fill(VertexBytes().begin(), VertexBytes().end(), 0);
        std::vector<uint8_t> source(32, 0x11);
        m_Device.ClearCalls();
        GX::QueueVertexBufferUpdate(&m_Vertices, 0, 0, source.data(), c.m_nOwnership, 0, c.m_bImmediate);
        EXPECT_EQ(Locks().size(), c.m_bImmediate ? 1u : 0u);
        std::fill(source.begin(), source.end(), 0x22);
        GX::RunRenderThreadWork();
        EXPECT_EQ(Locks(), std::vector<std::string>{"LockBuffer(0, 0, 32, 0)"}) << "count 0 is the whole buffer, once";
        EXPECT_EQ(VertexBytes()[31], c.m_uUploaded);
    }
}

TEST_F(gxRenderThreadWork, IndexUpdatesLockTheirBytesWithFlagsTwo)
{
    const uint16_t indices[3] = {7, 8, 9};
    GX::BufferUpdate update;
    update.m_pIndexBuffer = &m_Indices;
    update.m_pData = indices;
    update.m_nFirst = 2;
    update.m_nCount = 3;
    update.m_nOwnership = GX::kUpdateCopy;
    GX::QueueBufferUpdate(update);  // the render thread's: at once
    EXPECT_EQ(Locks(), std::vector<std::string>{"LockBuffer(1, 4, 6, 2)"});
    const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(m_Indices.m_nHandle);
    uint16_t uStored[3];
    memcpy(uStored, bytes.data() + 4, sizeof(uStored));
    EXPECT_EQ(uStored[2], 9);
}

// Updates that do not fit their buffer are dropped, their data freed (the sanitizer's leak
// check sees a lost copy or handed-over block).
TEST_F(gxRenderThreadWork, UpdatesOutsideTheBufferAreDropped)
{
    struct Case {
        int32_t m_nFirst, m_nCount;
    };
    const Case cases[] = {{-1, 2}, {7, 2}, {0, 9}, {0, -3}};
    const uint8_t source[64] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nFirst);
        void* pHanded = TAV::MemAlloc(64);
        GX::QueueVertexBufferUpdate(&m_Vertices, c.m_nFirst, c.m_nCount, pHanded, GX::kUpdateHandedOver, 0, false);
        GX::QueueVertexBufferUpdate(&m_Vertices, c.m_nFirst, c.m_nCount, source, GX::kUpdateCopy, 0, true);
        GX::RunRenderThreadWork();
        EXPECT_TRUE(Locks().empty());
    }
}

// A flush uploads nothing and frees copies and handed-over data; later runs find nothing.
TEST_F(gxRenderThreadWork, DropFreesWithoutUploading)
{
    const uint8_t source[32] = {1};
    GX::QueueVertexBufferUpdate(&m_Vertices, 0, 0, source, GX::kUpdateCopy, 0, false);
    GX::QueueVertexBufferUpdate(&m_Vertices, 0, 0, TAV::MemAlloc(32), GX::kUpdateHandedOver, 0, false);
    std::thread([&] { GX::QueueVertexBufferUpdate(&m_Vertices, 0, 0, source, GX::kUpdateCopy, 0, false); }).join();
    GX::DropRenderThreadWork(false);
    GX::RunRenderThreadWork();
    EXPECT_TRUE(Locks().empty());
}

// Updates from other threads wait in the shared list and are uploaded at the next run.
TEST_F(gxRenderThreadWork, OtherThreadsQueueForTheNextRun)
{
    std::vector<uint8_t> source(32, 0x5A);
    GX::BufferUpdate update;
    update.m_pVertexBuffer = &m_Vertices;
    update.m_pData = source.data();
    update.m_nOwnership = GX::kUpdateCopy;
    std::thread([&] { GX::QueueBufferUpdate(update); }).join();
    std::fill(source.begin(), source.end(), 0);
    EXPECT_TRUE(Locks().empty()) << "never immediate off the render thread";
    GX::RunRenderThreadWork();
    EXPECT_EQ(Locks().size(), 1u);
    EXPECT_EQ(VertexBytes()[31], 0x5A) << "the copy made when queued";
}

// The environment map over a texture double: ids by name, load states set by the test.
struct EnvTextures {
    std::map<std::string, int32_t> m_Ids;
    std::map<int32_t, uint8_t> m_States;
    std::vector<std::string> m_Calls;
};
EnvTextures* g_pEnvTextures = nullptr;

int32_t EnvId(const char* szName)
{
    auto& ids = g_pEnvTextures->m_Ids;
    if (std::string(szName) == "missing")
        return -1;
    return ids.emplace(szName, int32_t(ids.size()) + 10).first->second;
}

const GX::EnvMapTextureOps kEnvOps = {
    [](const char* sz) {
        g_pEnvTextures->m_Calls.push_back(std::string("whole ") + sz);
        return EnvId(sz);
    },
    [](const char* sz) {
        g_pEnvTextures->m_Calls.push_back(std::string("load ") + sz);
        return EnvId(sz);
    },
    [](int32_t nId) { return g_pEnvTextures->m_States[nId]; },
    [](int32_t nId) { g_pEnvTextures->m_Calls.push_back("release " + std::to_string(nId)); },
    [](int32_t nId) { return nId + 1000; },
};

class gxEnvironmentMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_uSavedThread = GX::g_nRenderThreadId.load();
        GX::g_nRenderThreadId = PLAT::GetCurrentThreadId();
        g_pEnvTextures = &m_Textures;
        GX::SetEnvMapTextureOps(&kEnvOps);
    }
    void TearDown() override
    {
        GX::DropRenderThreadWork(true);
        GX::ReleaseEnvironmentMap();
        GX::SetEnvMapTextureOps(nullptr);
        g_pEnvTextures = nullptr;
        GX::g_nRenderThreadId = m_uSavedThread;
    }
    static void SetOffThread(const char* szName)
    {
        std::thread([szName] { GX::SetEnvironmentMap(szName); }).join();
    }
    EnvTextures m_Textures;
    uint32_t m_uSavedThread = 0;
};

TEST_F(gxEnvironmentMap, FirstMapLoadsAtOnceLaterOnesSwapWhenLoaded)
{
    GX::SetEnvironmentMap("sky");
    EXPECT_EQ(GX::GetEnvironmentMap(), 1010) << "shown at once";
    GX::PollEnvironmentMap();
    EXPECT_EQ(GX::GetEnvironmentMap(), 1010);

    GX::SetEnvironmentMap("dusk");
    const int32_t nDusk = m_Textures.m_Ids["dusk"];
    EXPECT_TRUE(GX::GetEnvironmentMapState().m_bEnvMapPending);
    m_Textures.m_States[nDusk] = GX::kLoadReading;
    GX::PollEnvironmentMap();
    EXPECT_EQ(GX::GetEnvironmentMap(), 1010) << "the old map stays while the new one loads";
    m_Textures.m_States[nDusk] = GX::kLoadDone;
    GX::PollEnvironmentMap();
    EXPECT_EQ(GX::GetEnvironmentMap(), 1000 + nDusk);
    EXPECT_FALSE(GX::GetEnvironmentMapState().m_bEnvMapPending);

    GX::SetEnvironmentMap("storm");
    const int32_t nStorm = m_Textures.m_Ids["storm"];
    m_Textures.m_States[nStorm] = GX::kLoadFailed;
    GX::PollEnvironmentMap();
    EXPECT_EQ(GX::GetEnvironmentMap(), 1000 + nDusk) << "a failed load is given up";
    EXPECT_FALSE(GX::GetEnvironmentMapState().m_bEnvMapPending);
    EXPECT_EQ(m_Textures.m_Calls, (std::vector<std::string>{"whole sky", "load sky", "load dusk", "release 10",
                                                            "load storm"}))
        << "the map in use is never released for the next";
}

TEST_F(gxEnvironmentMap, AFailedFirstLoadLeavesNoMap)
{
    GX::SetEnvironmentMap("missing");
    EXPECT_EQ(GX::GetEnvironmentMapState().m_hEnvMap, -1);
    EXPECT_FALSE(GX::GetEnvironmentMapState().m_bEnvMapPending);
    EXPECT_EQ(m_Textures.m_Calls, std::vector<std::string>{"whole missing"});
}

// Names set off the render thread wait for the work step; the last one wins; a flush keeps it
// unless asked to drop it.
TEST_F(gxEnvironmentMap, NamesFromOtherThreadsWaitForTheWorkStep)
{
    SetOffThread("first");
    SetOffThread("second");
    EXPECT_TRUE(m_Textures.m_Calls.empty());
    GX::DropRenderThreadWork(false);
    GX::RunRenderThreadWork();
    EXPECT_EQ(m_Textures.m_Calls, (std::vector<std::string>{"whole second", "load second"}));
    m_Textures.m_Calls.clear();
    SetOffThread("third");
    GX::DropRenderThreadWork(true);
    GX::RunRenderThreadWork();
    EXPECT_TRUE(m_Textures.m_Calls.empty());
}

// The mode-change step runs the engine's flush (keeping the name) or frame cancel, then the
// work.
TEST_F(gxEnvironmentMap, ModeChangeFlushesOrCancelsThenRunsTheWork)
{
    // Notes each step; its flush drops the work as the default does.
    class RecordingSteps final : public GX::IModeChangeSteps {
    public:
        void Flush(bool bDrop) override
        {
            m_Steps.push_back(bDrop ? "flush drop" : "flush");
            IModeChangeSteps::Flush(bDrop);
        }
        void CancelFrame() override { m_Steps.push_back("cancel"); }
        std::vector<std::string> m_Steps;
    } steps;
    GX::SetModeChangeSteps(&steps);
    SetOffThread("sky");
    GX::SettleForModeChange(false);
    SetOffThread("dusk");
    GX::SettleForModeChange(true);
    GX::SetModeChangeSteps(nullptr);
    EXPECT_EQ(steps.m_Steps, (std::vector<std::string>{"flush", "cancel"}));
    EXPECT_EQ(m_Textures.m_Calls, (std::vector<std::string>{"whole sky", "load sky", "load dusk"}));
}

}  // namespace
