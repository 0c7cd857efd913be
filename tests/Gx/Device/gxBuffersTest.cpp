// Tests of vertex and index ranges: locking through the device, binding, copying, and telling the manager when a range goes.
#include "Gx/Device/gxBuffers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/RecordingRenderDevice.h"

namespace {

// Checks that a vertex or index range turns element positions into byte positions in its device
// buffer, and that its manager hears when it goes. A range is a handle, offset and count, with a
// stride for vertices; Lock, Unlock and Bind pass these to the current device, whose recorded
// calls are compared. The two managers here just collect the addresses given to Free, so they must
// outlive the ranges that point to them.
struct VBManager : GX::IVBManager {
    void Free(GX::VertexBuffer* p) override { m_Freed.push_back(p); }
    std::vector<GX::VertexBuffer*> m_Freed;
};
struct IBManager : GX::IIBManager {
    void Free(GX::IndexBuffer* p) override { m_Freed.push_back(p); }
    std::vector<GX::IndexBuffer*> m_Freed;
};

class gxBuffers : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

TEST_F(gxBuffers, VertexRangeLocksItsBytes)
{
    const int32_t nHandle = m_Device.CreateVertexBuffer(256, 0);
    GX::VertexBuffer vb("test");
    vb.m_nHandle = nHandle;
    vb.m_nOffset = 64;
    vb.m_nCount = 8;
    vb.m_nStride = 12;
    m_Device.ClearCalls();
    // Vertex 2 starts at byte 64 + 2 x 12 = 88, and 3 vertices span 36 bytes, so p[35] is the last
    // byte locked.
    auto* p = static_cast<uint8_t*>(vb.Lock(2, 3, GX::kLockWrite));
    ASSERT_NE(p, nullptr);
    p[0] = 0xAB;
    p[35] = 0xCD;
    vb.Unlock();
    vb.Bind();
    const std::vector<uint8_t>& bytes = *m_Device.BufferBytes(nHandle);
    EXPECT_EQ(bytes[64 + 24], 0xAB);
    EXPECT_EQ(bytes[64 + 24 + 35], 0xCD);
    EXPECT_EQ(m_Device.Calls(), (std::vector<std::string>{"LockBuffer(0, 88, 36, 2)", "UnlockBuffer(0)",
                                                          "SetVertexBuffer(0, 0, 64, 12)"}));
    // A range past the buffer and a range without a buffer answer null.
    EXPECT_EQ(vb.Lock(8, 20, GX::kLockWrite), nullptr);
    GX::VertexBuffer none;
    EXPECT_EQ(none.Lock(0, 1, GX::kLockWrite), nullptr);
}

TEST_F(gxBuffers, IndexRangeLocksForWriting)
{
    const int32_t nHandle = m_Device.CreateIndexBuffer(64, 0);
    GX::IndexBuffer ib;
    ib.Init(nHandle, 8, 10);
    m_Device.ClearCalls();
    // Index 1 lies at byte 8 + 1 x 2 = 10, and 4 indices take 8 bytes.
    auto* p = static_cast<uint16_t*>(ib.Lock(1, 4));
    ASSERT_NE(p, nullptr);
    p[0] = 7;
    ib.Unlock();
    ib.Bind();
    EXPECT_EQ((*m_Device.BufferBytes(nHandle))[10], 7);
    EXPECT_EQ(m_Device.Calls(),
              (std::vector<std::string>{"LockBuffer(0, 10, 8, 2)", "UnlockBuffer(0)", "SetIndexBuffer(0, 1)"}));
    m_Device.m_bFailLock = true;
    EXPECT_EQ(ib.Lock(0, 1), nullptr);
}

TEST_F(gxBuffers, GoneRangesTellTheirManagerOnce)
{
    VBManager vbManager;
    IBManager ibManager;
    // The range's address, kept as a number: the range itself is gone when it is compared.
    uintptr_t uSeen = 0;
    {
        GX::VertexBuffer vb;
        vb.m_pManager = &vbManager;
        vb.m_nHandle = 3;
        uSeen = reinterpret_cast<uintptr_t>(&vb);
        vb.Clear();
        EXPECT_EQ(vb.m_pManager, nullptr);
        EXPECT_EQ(vb.m_nHandle, -1);
        EXPECT_EQ(vb.m_nOffset, -1);
        // Clear dropped the manager, so it is attached again for the destructor to tell it a
        // second time. The handle is already -1 by then: a manager is told even when the range has
        // no buffer.
        vb.m_pManager = &vbManager;
        GX::IndexBuffer ib;
        ib.m_pManager = &ibManager;
    }
    ASSERT_EQ(vbManager.m_Freed.size(), 2u);
    for (const GX::VertexBuffer* p : vbManager.m_Freed)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p), uSeen);
    EXPECT_EQ(ibManager.m_Freed.size(), 1u);
    // Without a manager nobody is told.
    { GX::VertexBuffer vb; }
    EXPECT_EQ(vbManager.m_Freed.size(), 2u);
}

TEST_F(gxBuffers, CopiesTakeTheRangeButNotTheManager)
{
    VBManager mine, theirs;
    GX::VertexBuffer source("source");
    source.m_pManager = &theirs;
    source.m_nHandle = 1;
    source.m_nOffset = 32;
    source.m_nCount = 5;
    source.m_nStride = 16;
    GX::VertexBuffer copy(source);
    // Had the copy taken the manager too, both ranges would report the same bytes as freed.
    EXPECT_EQ(copy.m_pManager, nullptr);
    EXPECT_EQ(copy.m_nOffset, 32);
    GX::VertexBuffer target("target");
    target.m_pManager = &mine;
    target = source;
    // Assignment replaces the place in the buffer but keeps what belongs to the target itself: its
    // manager and its name.
    EXPECT_EQ(target.m_pManager, &mine);
    EXPECT_EQ(target.m_nHandle, 1);
    EXPECT_EQ(target.m_nCount, 5);
    EXPECT_EQ(target.m_nStride, 16);
    EXPECT_STREQ(target.m_szName, "target");
    target.m_pManager = nullptr;
    source.m_pManager = nullptr;
}

}  // namespace
