// Tests of the render queue: buckets and passes of pushed ops, keys, the bucket orderings, instancing runs, batches under concurrent pushes and the device calls of a drawn bucket.
#include "Gx/Render/gxRenderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxSceneVars.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Shader/gxShader.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/RenderObj.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// An op that keeps the shaders the test gives it and records what the draw asks of it.
class QueueOp : public GX::IRenderOp {
public:
    // Left empty so that the shaders a test sets through SetPassShader stay in place, null ones
    // included.
    void SelectShader(int32_t) override {}
    // Returns the current m_Desc at each call, so a test can change an op's geometry between
    // building a bucket and drawing it and see which of the two the draw used.
    void GetDrawDesc(GX::DrawDesc& out) override { out = m_Desc; }
    uint8_t GetSelectionId() const override { return m_uId; }
    // Counts calls instead of writing instance data. A test adds up the counts of its ops and
    // compares the sum with the instances that the recorded instanced draws should hold.
    void AddInstance(const float*, GX::Shader*, float) override { ++m_nInstances; }

    GX::DrawDesc m_Desc;
    // 255 stands for no identifier. DrawsPassOneWithSelectionIds leaves it on its second op and
    // expects the stencil reference 252 there.
    uint8_t m_uId = 255;
    int m_nInstances = 0;
};

// The precise-selection switch: the script interface's variable when linked, else one of ours.
ORB::LuaInt& PreciseSelection()
{
    // The cast gives null both when no variable has that name and when it is of another type, and
    // both cases fall through to the local variable.
    if (auto* p = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.EnablePreciseSelection")))
        return *p;
    // Static, because the function returns a reference that callers use after it has returned. It
    // is constructed the first time the lookup above fails, and later fallbacks share its value.
    static ORB::LuaInt s_Var("gx.EnablePreciseSelection", nullptr, 0, false);
    return s_Var;
}

// Puts a recording device, a known frame slot and a fixed instance cap into the globals that the
// queue reads, and gives each pass a plain and an instanced shader. The tests then read either the
// entries in the buckets or the call strings of m_Device. Because the state is global, whatever a
// test changes there has to be put back in TearDown.
class gxRenderQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        // The whole frame is copied, since tests move its prepare slot, as
        // ParityBucketsAreKeptApart does.
        m_OldFrame = GX::g_RenderFrame;
        // Buckets are built and drawn in the same slot here.
        GX::g_RenderFrame.m_nPrepareSlot = 0;
        GX::g_RenderFrame.m_nDrawSlot = 0;
        m_nOldCap = GX::g_nInstanceCap;
        // The expected draws count on this value: a run of 40 splits into 32 and 8. A test that
        // needs another cap sets it itself, and TearDown restores the value found here.
        GX::g_nInstanceCap = 32;
        for (int i = 0; i < GX::kRenderPassCount; ++i) {
            // The plain program declares World with 4 and the instanced one with 128, which is 32
            // times as much. This agrees with InstancingRunsAndTheirDraws, where a draw stops at
            // 32 instances even at a cap of 1000.
            m_Shaders[i].SetProgram(new TEST::FakeShaderProgram({{"World", 4}}));
            m_Shaders[i].m_bPending = false;
            m_Shaders[i].m_nSerial = 0x100 + i;
            m_Instanced[i].SetProgram(new TEST::FakeShaderProgram({{"World", 128}}));
            m_Instanced[i].m_bPending = false;
        }
    }
    void TearDown() override
    {
        // m_Device is a member of the fixture and dies with it right after this call, so the
        // global pointer has to leave it here.
        GX::g_pRenderDevice = m_pOldDevice;
        GX::g_RenderFrame = m_OldFrame;
        GX::g_nInstanceCap = m_nOldCap;
        // Tests set these switches without cleaning up, so they are put to fixed values here, not
        // to saved ones. A test that changes a further switch needs a line here, or its value
        // leaks into the tests that run after it.
        GX::g_nMinRopsToInstance.Set(3);
        GX::g_nShadowFromTransparent.Set(0);
        GX::g_nUseDepthFuncEqualIn2ndPass.Set(1);
        GX::g_nTurnOffStencil.Set(0);
        PreciseSelection().Set(0);
        // The bias in ChangedStateBitsGiveTheirDeviceCalls is a local of that test and no longer
        // exists at this point, so it must not stay set.
        GX::SetShadowBias(nullptr);
    }
    // n ops drawing the same mesh with the same material and both shaders of every pass.
    std::unique_ptr<QueueOp[]> MakeOps(int n, const GX::Material* pMaterial = nullptr)
    {
        // One array, so the addresses rise with the index and stay fixed. Tests depend on both:
        // equal entries are ordered by op address, and an op's index is recovered by subtracting
        // the address of the first.
        std::unique_ptr<QueueOp[]> ops(new QueueOp[size_t(n)]);
        for (int i = 0; i < n; ++i) {
            QueueOp& op = ops[size_t(i)];
            // Written straight into the member. SetMaterial would also derive the pass flags from
            // the material, while these tests choose the flags themselves.
            op.m_pMaterial = pMaterial;
            op.m_uPassFlags = 0;
            op.m_pRenderObj = &m_Owner;
            // These numbers come back in the recorded calls: DrawIndexed(0, 36, 6, 0, n) carries
            // the index count 36, the first index 6 and n instances, and SetVertexBuffer(0, 11, 0,
            // 32) the buffer and the stride.
            op.m_Desc.m_hVertexBuffer = 11;
            op.m_Desc.m_hIndexBuffer = 12;
            op.m_Desc.m_hVertexDecl = 13;
            op.m_Desc.m_nStride = 32;
            op.m_Desc.m_nFirstIndex = 6;
            op.m_Desc.m_nIndexCount = 36;
            // The words of passes 0 to 2 start with both colour-write bits set.
            // ChangedStateBitsGiveTheirDeviceCalls shows them one at a time: 0x100000 narrows the
            // mask of target 0 to 7, and 0x200000 that of target 1.
            op.m_auStateWords[0] = op.m_auStateWords[1] = op.m_auStateWords[2] = 0x300000;
            for (int p = 0; p < GX::kRenderPassCount; ++p)
                op.SetPassShader(p, &m_Shaders[p], &m_Instanced[p]);
        }
        return ops;
    }
    // Pushes every op into one kind's bucket the way PushOp would and returns that bucket.
    GX::RenderQueue::TROPBucket& Fill(GX::RenderQueue& queue, QueueOp* pOps, int n, int32_t nKind, int32_t nPass)
    {
        GX::PushBatch batch;
        for (int i = 0; i < n; ++i) {
            GX::RenderQueueEntry e;
            e.m_pOp = &pOps[i];
            // With equal keys and depths the op address decides the order, so the ops keep their
            // array order and the neighbours that could form a run stay together.
            e.m_nDepth = 1000;
            // The entry names no shader here; the pass given to AddQueueEntry tells which of the
            // op's shaders it is to carry.
            queue.AddQueueEntry(batch, nKind, nPass, e);
        }
        // Entries gather in the batch first. Without this flush the returned bucket could lack the
        // ones still waiting there.
        queue.PushOpsLocked(batch);
        return queue.GetBuildBucket(nKind);
    }
    // Leaves out the state calls, so that a test about runs compares nothing but the draws and
    // their instance counts.
    std::vector<std::string> Draws() const { return m_Device.CallsTo("DrawIndexed"); }

    TEST::RecordingRenderDevice m_Device;
    GX::RenderDevice* m_pOldDevice = nullptr;
    GX::RenderFrame m_OldFrame;
    int32_t m_nOldCap = 0;
    GX::Shader m_Shaders[GX::kRenderPassCount];
    GX::Shader m_Instanced[GX::kRenderPassCount];
    GX::RenderObj m_Owner;
};

// Pushes one op per case and checks three things: the return value, the number of entries over all
// kinds, and the content of the entry in each expected bucket. A case with an empty expected list
// must return false and leave all the buckets empty.
TEST_F(gxRenderQueue, PushOpChoosesBucketsAndPasses)
{
    struct Where {
        int32_t nKind, nPass;
    };
    // nMode goes to the queue's constructor, and the cases with mode 3 expect shader 3.
    // nMaterialKey is stored in the material's m_iBlend, which is the value GetMaterialKey
    // returns.
    struct Case {
        const char* szName;
        int32_t nMode;
        bool bDeferred;
        uint32_t uOpFlags;
        int32_t nMaterialKey;
        uint32_t uPushFlags;
        float fFade;
        int32_t nShadowFromTransparent;
        std::vector<Where> expected;
    };
    // The deferred flags can be read bit by bit: 0x20000000 enters bucket 0 with pass 1, a further
    // 0x40000000 adds bucket 4 with pass 2, and a further 0x10000000 moves the entry to bucket 1,
    // or to 2 when the push flags hold 0x800000. In a queue that is not deferred, 0x20000000
    // changes nothing and the op lands in bucket 3.
    const Case cases[] = {
        {"opaque", 0, false, 0, 0, 0, 1.0f, 0, {{3, 0}}},
        {"faded opaque", 0, false, 0, 0, 0, 0.5f, 0, {{6, 0}}},
        {"key 2", 0, false, 0, 2, 0, 1.0f, 0, {{7, 0}}},
        {"key 1", 0, false, 0, 1, 0, 1.0f, 0, {{6, 0}}},
        {"key 5", 0, false, 0, 5, 0, 1.0f, 0, {{5, 0}}},
        {"faded key 8", 0, false, 0, 8, 0, 0.5f, 0, {{5, 0}}},
        {"own bucket", 0, false, 0x8000000, 2, 0, 1.0f, 0, {{8, 0}}},
        {"shadow opaque", 3, false, 0x200, 0, 0, 1.0f, 0, {{3, 3}}},
        {"shadow drops transparent", 3, false, 0x200, 2, 0, 1.0f, 0, {}},
        {"shadow keeps transparent when asked", 3, false, 0x200, 2, 0, 1.0f, 1, {{7, 3}}},
        {"deferred", 0, true, 0x20000000, 0, 0, 1.0f, 0, {{0, 1}}},
        {"deferred decal", 0, true, 0x30000000, 0, 0, 1.0f, 0, {{1, 1}}},
        {"deferred indoor mask", 0, true, 0x30000000, 0, 0x800000, 1.0f, 0, {{2, 1}}},
        {"deferred with second pass", 0, true, 0x60000000, 0, 0, 1.0f, 0, {{0, 1}, {4, 2}}},
        {"forward op in a deferred queue", 0, true, 0, 2, 0, 1.0f, 0, {{7, 0}}},
        {"deferred op in a forward queue", 0, false, 0x20000000, 0, 0, 1.0f, 0, {{3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::g_nShadowFromTransparent.Set(c.nShadowFromTransparent);
        GX::Material material;
        material.m_iBlend = c.nMaterialKey;
        auto ops = MakeOps(1, &material);
        ops[0].m_uPassFlags = c.uOpFlags;
        GX::RenderQueue queue(c.nMode);
        queue.m_nDeferred = c.bDeferred;
        GX::PushBatch batch;
        // The negative distance is deliberate: the depth checked below has to come out positive.
        EXPECT_EQ(GX::RenderQueue::PushOp(&ops[0], queue, batch, -12.3456f, c.uPushFlags, c.fFade), !c.expected.empty());
        queue.PushOpsLocked(batch);
        EXPECT_EQ(batch.m_nUsed, 0);
        EXPECT_EQ(queue.m_nEntries.load(), int32_t(c.expected.size()));
        // Summed over all the kinds, because the loop further down visits the expected buckets
        // alone and would miss an extra entry elsewhere.
        int32_t nTotal = 0;
        for (int32_t k = 0; k < GX::kQueueKindCount; ++k)
            nTotal += queue.GetQueueBucketCount(k);
        EXPECT_EQ(nTotal, int32_t(c.expected.size()));
        for (const Where& w : c.expected) {
            SCOPED_TRACE(w.nKind);
            const auto& entries = queue.GetBuildBucket(w.nKind).m_Entries;
            ASSERT_EQ(entries.size(), 1u);
            const GX::RenderQueueEntry& e = entries[0];
            EXPECT_EQ(e.m_pOp, &ops[0]);
            EXPECT_EQ(e.m_pShader, &m_Shaders[w.nPass]);
            EXPECT_EQ(e.m_pInstancedShader, &m_Instanced[w.nPass]);
            // The depth is the distance without its sign in thousandths, cut and not rounded:
            // 12.3456 x 1000 = 12345.6 gives 12345, where rounding would give 12346.
            EXPECT_EQ(e.m_nDepth, 12345);
            EXPECT_EQ(e.m_fFade, c.fFade);
            // The faded flag begins below 0.99, so a fade of 0.5 sets it and 1.0 does not.
            EXPECT_EQ((e.m_uFlags & GX::kEntryFaded) != 0, c.fFade < 0.99f);
        }
    }
}

TEST_F(gxRenderQueue, OpsWithoutAShaderForThePassAreNeverEntered)
{
    auto ops = MakeOps(2);
    ops[0].SetPassShader(0, nullptr, nullptr);
    // 0x60000000 asks for passes 1 and 2. With the shader of pass 2 removed on the next line, the
    // op must still enter bucket 0 for pass 1 and leave bucket 4 empty.
    ops[1].m_uPassFlags = 0x60000000;
    ops[1].SetPassShader(2, nullptr, nullptr);  // drawn in pass 1 only
    GX::RenderQueue forward(0);
    GX::RenderQueue deferred(0);
    deferred.m_nDeferred = 1;
    GX::PushBatch batch;
    EXPECT_FALSE(GX::RenderQueue::PushOp(&ops[0], forward, batch, 1.0f, 0, 1.0f));
    // The batch can be used again for a second queue because the push before it was refused, so
    // the flush into deferred carries ops[1] alone.
    GX::RenderQueue::PushOp(&ops[1], deferred, batch, 1.0f, 0, 1.0f);
    deferred.PushOpsLocked(batch);
    EXPECT_EQ(forward.m_nEntries.load(), 0);
    EXPECT_EQ(deferred.GetQueueBucketCount(0), 1);
    EXPECT_EQ(deferred.GetQueueBucketCount(4), 0);
}

TEST_F(gxRenderQueue, DistanceFadeLowersTheFade)
{
    GX::Material material;
    material.m_fParamB = -0.1f;  // gone at 10 m
    material.m_fParamC = 1.0f;
    auto ops = MakeOps(1, &material);
    // The fade by distance applies to ops with this flag; the two material parameters above are
    // its slope and its start value.
    ops[0].m_uPassFlags = GX::kOpPassDistanceFade;
    struct Case {
        float fDistance, fFade, fExpected;
        int32_t nKind;
    };
    // The fade is distance x -0.1 + 1, held between 0 and 1, and the smaller of it and the pushed
    // fade wins. At 5 it gives 0.5, which lowers 1.0 but leaves 0.25 alone; at 20 it gives -1,
    // held at 0. At -20 it gives 3, held at 1, so the sign counts here and the op stays in the
    // opaque bucket 3.
    const Case cases[] = {{5.0f, 1.0f, 0.5f, 6}, {5.0f, 0.25f, 0.25f, 6}, {20.0f, 1.0f, 0.0f, 6}, {-20.0f, 1.0f, 1.0f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fDistance);
        GX::RenderQueue queue(0);
        GX::PushBatch batch;
        GX::RenderQueue::PushOp(&ops[0], queue, batch, c.fDistance, 0, c.fFade);
        queue.PushOps(batch);
        // An assertion that stops the test, since the next line reads element 0 and must not do so
        // on an empty bucket.
        ASSERT_EQ(queue.GetQueueBucketCount(c.nKind), 1);
        EXPECT_FLOAT_EQ(queue.GetBuildBucket(c.nKind).m_Entries[0].m_fFade, c.fExpected);
    }
}

TEST_F(gxRenderQueue, KeysOfTransparentAndOtherKinds)
{
    GX::Material water, oil, plain;
    water.m_iSpecial = 1;
    oil.m_iSpecial = 4;
    auto ops = MakeOps(4);
    // The flag 0x8 gives the key just below the largest 64-bit value, and the special kind 1 the
    // one below that. The third op, of special kind 4, gets a key that fits in 32 bits and so
    // sorts before both.
    ops[0].m_uPassFlags = 0x8;
    ops[1].m_pMaterial = &water;
    ops[2].m_pMaterial = &oil;
    ops[3].m_pMaterial = &plain;
    // The digits are chosen so that each part of the finished key shows where it came from.
    ops[3].m_auStateKeys[0] = 0xA1234567;
    ops[3].m_auStateKeys[4] = 0xBEEF0042;
    ops[3].m_uOrder = 0x00F0100F;
    GX::RenderQueue queue(0);
    GX::PushBatch batch;
    queue.AddQueueEntry(batch, 6, 0, {0, 1.0f, nullptr, &ops[0]});
    queue.AddQueueEntry(batch, 6, 0, {0, 1.0f, nullptr, &ops[1]});
    queue.AddQueueEntry(batch, 6, 0, {0, 1.0f, nullptr, &ops[2]});
    queue.AddQueueEntry(batch, 3, 0, {0, 1.0f, nullptr, &ops[3]});
    queue.PushOps(batch);
    // No sort has run, so the entries stand in the order they were pushed and six[i] belongs to
    // ops[i]. In the key of six[2] the top three of the 32 bits hold the 4 worked out below: 4 <<
    // 29 is 0x80000000, and with the 29 lower bits set it becomes 0x9FFFFFFF.
    const auto& six = queue.GetBuildBucket(6).m_Entries;
    ASSERT_EQ(six.size(), 3u);
    EXPECT_EQ(six[0].m_uKey, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(six[1].m_uKey, 0xFFFFFFFFFFFFFFFDull);
    // Without an owner the custom value is 0: ((0 - 2) mod 7) + 2 = 4 in unsigned arithmetic.
    EXPECT_EQ(six[2].m_uKey, 0x9FFFFFFFull);
    ASSERT_EQ(queue.GetQueueBucketCount(3), 1);
    // From the top: state key 0 whole, then the upper half of state key 4, 0xBEEF, whose lower
    // half 0x0042 does not appear. The last 16 bits equal the two halves of m_uOrder combined:
    // 0x100F | 0x00F0 = 0x10FF.
    EXPECT_EQ(queue.GetBuildBucket(3).m_Entries[0].m_uKey, 0xA1234567BEEF10FFull);
}

TEST_F(gxRenderQueue, BucketOrderings)
{
    GX::Material decal;
    decal.m_iSpecial = 2;
    auto ops = MakeOps(6, &decal);
    GX::RenderObj owners[3];
    // Chosen so that height and key disagree: by height the order is 1, 2, 0, while the keys 1, 9,
    // 5 in the decal case would give 0, 2, 1.
    const float heights[3] = {5.0f, -1.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        owners[i].m_afWorldSphere[2] = heights[i];
        ops[size_t(i)].m_pRenderObj = &owners[i];
    }
    auto E = [&](int i, uint64_t uKey, int32_t nDepth) {
        GX::RenderQueueEntry e;
        e.m_pOp = &ops[size_t(i)];
        e.m_uKey = uKey;
        e.m_nDepth = nDepth;
        return e;
    };
    // Turns the sorted entries back into op indices by pointer difference, which works because the
    // ops lie in one array of QueueOp.
    auto Order = [&](const std::vector<GX::RenderQueueEntry>& v) {
        std::vector<int> out;
        for (const auto& e : v)
            out.push_back(int(static_cast<const QueueOp*>(e.m_pOp) - &ops[0]));
        return out;
    };
    struct Case {
        const char* szName;
        int32_t nKind;
        std::vector<GX::RenderQueueEntry> entries;
        std::vector<int> expected;
    };
    // In the last case the three entries of key 1 come before the one of key 2. Among them depth
    // 20 is first, and the tie at depth 50 goes to op 3, which has the lower address than op 5.
    const Case cases[] = {
        // The flag-8 key sorts first; the rest back to front, equal depths by address.
        {"transparent back to front",
         6,
         {E(3, ~0ull, 100), E(4, ~0ull, 500), E(0, ~1ull, 10), E(5, ~0ull, 100)},
         {0, 4, 3, 5}},
        // Two decals by sphere height whatever their keys.
        {"decals by height", 1, {E(0, 1, 0), E(1, 9, 0), E(2, 5, 0)}, {1, 2, 0}},
        {"key, depth, address", 3, {E(4, 2, 10), E(5, 1, 50), E(3, 1, 50), E(2, 1, 20)}, {2, 3, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<GX::RenderQueueEntry> v = c.entries;
        GX::SortQueueEntries(v, c.nKind);
        EXPECT_EQ(Order(v), c.expected);
    }

    // Precise selection: an entry with an identifier goes first unless a decal is involved.
    PreciseSelection().Set(1);
    // Ops 3 to 5 lose their decal material while op 0 keeps it, so the sort below meets pairs with
    // and without a decal.
    GX::Material plain;
    for (int i = 3; i < 6; ++i)
        ops[size_t(i)].m_pMaterial = &plain;
    std::vector<GX::RenderQueueEntry> v = {E(3, 1, 0), E(4, 2, 0), E(0, 0, 0)};
    // By key alone the order would be 0, 3, 4. The identifier lifts op 4 over op 3 although its
    // key is larger, but not over op 0, whose pair is decided by key.
    v[1].m_uId = 7;
    GX::SortQueueEntries(v, 3);
    EXPECT_EQ(Order(v), (std::vector<int>{0, 4, 3}));  // the decal's key still decides
}

TEST_F(gxRenderQueue, InconsistentOrderingsStayInTheBucket)
{
    // Decals compare by height, the others by key: mixed, the rule is no strict weak order.
    GX::Material decal, plain;
    // An example of a circle under this rule: decal A has height 0 and key 3, decal B height 1 and
    // key 1, and a plain op key 2. A goes before B by height, B before the plain op by key, and
    // the plain op before A by key. No right order exists, so the test checks just that the sorted
    // bucket holds the same ops as before.
    decal.m_iSpecial = 2;
    constexpr int kCount = 600;
    auto ops = MakeOps(kCount);
    std::vector<GX::RenderObj> owners(kCount);
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 rng(88);
    for (int round = 0; round < 20; ++round) {
        std::vector<GX::RenderQueueEntry> v;
        for (int i = 0; i < kCount; ++i) {
            ops[size_t(i)].m_pMaterial = (rng() & 1) ? &decal : &plain;
            owners[size_t(i)].m_afWorldSphere[2] = float(rng() % 5);
            ops[size_t(i)].m_pRenderObj = &owners[size_t(i)];
            GX::RenderQueueEntry e;
            e.m_pOp = &ops[size_t(i)];
            e.m_uKey = rng() % 4;
            e.m_nDepth = int32_t(rng() % 3);
            // About half the entries have no identifier and the others one from 0 to 127, so that
            // the precise-selection rule has pairs of both sorts to decide.
            e.m_uId = uint8_t(rng() % 2 ? 0xff : rng() % 0x80);
            v.push_back(e);
        }
        for (int32_t nKind : {1, 3}) {
            // Kind 1 is sorted with the switch off, which mixes heights and keys; kind 3 with it
            // on, which brings the identifiers in as well.
            PreciseSelection().Set(nKind == 3);
            std::vector<GX::RenderQueueEntry> sorted = v;
            GX::SortQueueEntries(sorted, nKind);
            // Multisets compare how often an op occurs, so an entry lost and another doubled in
            // its place would show, even though the size stays the same.
            std::multiset<const GX::IRenderOp*> before, after;
            for (size_t i = 0; i < v.size(); ++i) {
                before.insert(v[i].m_pOp);
                after.insert(sorted[i].m_pOp);
            }
            ASSERT_EQ(before, after);
        }
    }
}

TEST_F(gxRenderQueue, InstancingRunsAndTheirDraws)
{
    struct Case {
        int32_t nRun, nCap;
        std::vector<int> draws;  // instances per draw
    };
    // With a minimum of 3, a run of 2 is drawn singly. A run over the cap is cut, 40 into 32 and
    // 8, and what remains may be a single draw, as with 5 at cap 4. A cap of 1 turns instancing
    // off.
    const Case cases[] = {
        {2, 32, {1, 1}}, {3, 32, {3}}, {40, 32, {32, 8}}, {40, 1000, {32, 8}}, {5, 1, {1, 1, 1, 1, 1}}, {5, 4, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nRun << " at cap " << c.nCap);
        GX::g_nInstanceCap = c.nCap;
        GX::g_nMinRopsToInstance.Set(3);
        auto ops = MakeOps(c.nRun);
        GX::RenderQueue queue(0);
        GX::RenderQueue::TROPBucket& bucket = Fill(queue, ops.get(), c.nRun, 3, 0);
        // Run works on the filled bucket before it is drawn. The calls are cleared after it, so
        // the record holds nothing but what the draw does.
        bucket.Run();
        m_Device.ClearCalls();
        queue.DrawQueueKind(3);
        std::vector<std::string> expected;
        for (int n : c.draws)
            expected.push_back("DrawIndexed(0, 36, 6, 0, " + std::to_string(n) + ")");
        EXPECT_EQ(Draws(), expected);
        int nInstances = 0;
        for (int i = 0; i < c.nRun; ++i)
            nInstances += ops[size_t(i)].m_nInstances;
        // A draw of one instance uses no AddInstance, so it adds 0 here: the draws 4 and 1 expect
        // 4 calls, the draws 32 and 8 expect 40.
        int nInstancedDraws = 0;
        for (int n : c.draws)
            nInstancedDraws += n > 1 ? n : 0;
        EXPECT_EQ(nInstances, nInstancedDraws);
    }
}

// Six entries that would form one run, of which the fourth is changed in one respect per case.
// Calling MarkInstancingRuns directly leaves out sorting and pushing, so the changed entry is sure
// to stay in the middle.
TEST_F(gxRenderQueue, RunsBreakAtIncompatibleEntries)
{
    struct Case {
        const char* szName;
        void (*pfnChange)(QueueOp& op, GX::RenderQueueEntry& e);
    };
    const Case cases[] = {
        {"vertex buffer", [](QueueOp& op, GX::RenderQueueEntry&) { op.m_Desc.m_hVertexBuffer = 99; }},
        {"draw start", [](QueueOp& op, GX::RenderQueueEntry&) { op.m_Desc.m_nFirstIndex = 0; }},
        {"state word", [](QueueOp& op, GX::RenderQueueEntry&) { op.m_auStateWords[2] ^= 0x1000; }},
        {"entry flags", [](QueueOp&, GX::RenderQueueEntry& e) { e.m_uFlags |= GX::kEntryFaded; }},
        {"selection id", [](QueueOp&, GX::RenderQueueEntry& e) { e.m_uId = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        auto ops = MakeOps(6);
        std::vector<GX::RenderQueueEntry> v(6);
        for (int i = 0; i < 6; ++i) {
            v[size_t(i)].m_pOp = &ops[size_t(i)];
            v[size_t(i)].m_pShader = &m_Shaders[0];
            v[size_t(i)].m_pInstancedShader = &m_Instanced[0];
        }
        c.pfnChange(ops[3], v[3]);
        // The mark means that an entry is drawn together with the next one, so a run of three
        // carries two marks and its last entry none. Entries 4 and 5 match each other but fall
        // short of the minimum of 3.
        GX::MarkInstancingRuns(v, 32, 3);
        std::vector<bool> flags;
        for (const auto& e : v)
            flags.push_back((e.m_uFlags & GX::kEntryInstancedWithNext) != 0);
        // 0..2 form a run of three; 3 differs; 4..5 are too few.
        EXPECT_EQ(flags, (std::vector<bool>{true, true, false, false, false, false}));
    }
}

TEST_F(gxRenderQueue, ResolvedRecordsFollowTheEntries)
{
    // Marks of two runs, the second ending at the bucket's end with its mark still set.
    GX::Material plain;
    auto ops = MakeOps(6, &plain);
    GX::RenderObj far;
    far.m_afWorldSphere[3] = 7.5f;
    ops[1].m_pRenderObj = &far;
    // Ops 2 and 3 lack an owner and a material in turn: the record must then hold radius 0 and a
    // null material.
    ops[2].m_pRenderObj = nullptr;
    ops[3].m_pMaterial = nullptr;
    const bool marks[6] = {true, true, false, false, true, true};
    std::vector<GX::RenderQueueEntry> entries(6);
    for (int i = 0; i < 6; ++i) {
        entries[size_t(i)].m_pOp = &ops[size_t(i)];
        entries[size_t(i)].m_uFlags = marks[i] ? GX::kEntryInstancedWithNext : 0;
    }
    std::vector<GX::ResolvedDraw> draws(9);  // a longer bucket's records of a frame before
    GX::ResolveQueueDraws(entries, draws);
    ASSERT_EQ(draws.size(), entries.size());
    // Each number counts the entries from this one to the end of its run, itself included: the
    // marks of entries 0 and 1 give 3, 2, 1. Entry 5 is marked but has no next entry, so its count
    // must stop at 1 and not reach past the bucket.
    const int32_t runs[6] = {3, 2, 1, 1, 2, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[size_t(i)].m_nRunLeft, runs[i]);
        EXPECT_EQ(draws[size_t(i)].m_pMaterial, i == 3 ? nullptr : &plain);
        EXPECT_EQ(draws[size_t(i)].m_fRadius, i == 1 ? 7.5f : i == 2 ? 0.0f : m_Owner.m_afWorldSphere[3]);
    }
}

TEST_F(gxRenderQueue, GeometryOffTheDeviceIsSkippedWithItsRun)
{
    // Ops 0-3 share mesh A and draw as one run of four; ops 4 and 5 draw mesh B one by one. The
    // device ranges are read when drawn: an upload may be placed or withdrawn after the build.
    struct Case {
        const char* szName;
        void (*pfnBreak)(QueueOp* pOps);
        bool bBeforeBuild;
        std::vector<std::string> draws;
        int nInstances;
    };
    // Mesh A has 36 indices from 6 on and mesh B 12 from 0 on, so a draw string tells which mesh
    // was drawn.
    const std::string run = "DrawIndexed(0, 36, 6, 0, 4)", single = "DrawIndexed(0, 12, 0, 0, 1)";
    const Case cases[] = {
        {"all placed", [](QueueOp*) {}, true, {run, single, single}, 4},
        {"the run's vertices failed",
         [](QueueOp* p) {
             for (int i = 0; i < 4; ++i)
                 p[i].m_Desc.m_hVertexBuffer = -1;
         },
         true, {single, single}, 0},
        {"the run's index count empty",
         [](QueueOp* p) {
             for (int i = 0; i < 4; ++i)
                 p[i].m_Desc.m_nIndexCount = 0;
         },
         true, {single, single}, 0},
        // The first entry speaks for the run: the others go with it.
        {"the run's first indices withdrawn after the build", [](QueueOp* p) { p[0].m_Desc.m_hIndexBuffer = -1; },
         false, {single, single}, 0},
        {"the first single's indices failed", [](QueueOp* p) { p[4].m_Desc.m_hIndexBuffer = -1; }, true, {run, single},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        auto ops = MakeOps(6);
        for (int i = 4; i < 6; ++i) {
            // Another vertex buffer ends the run of mesh A at op 3, and two ops are below the
            // minimum of 3, so mesh B is drawn singly.
            ops[size_t(i)].m_Desc.m_hVertexBuffer = 21;
            ops[size_t(i)].m_Desc.m_nFirstIndex = 0;
            ops[size_t(i)].m_Desc.m_nIndexCount = 12;
        }
        if (c.bBeforeBuild)
            c.pfnBreak(ops.get());
        GX::RenderQueue queue(0);
        Fill(queue, ops.get(), 6, 3, 0).Run();
        if (!c.bBeforeBuild)
            c.pfnBreak(ops.get());
        m_Device.ClearCalls();
        queue.DrawQueueKind(3);
        EXPECT_EQ(Draws(), c.draws);
        int nInstances = 0;
        for (int i = 0; i < 6; ++i)
            nInstances += ops[size_t(i)].m_nInstances;
        // A skipped run must also leave its ops unasked: the count falls from 4 to 0, not just the
        // number of draws.
        EXPECT_EQ(nInstances, c.nInstances);
    }

    // The converse: geometry placed between the build and the draw is drawn.
    auto ops = MakeOps(1);
    // The op has no vertex buffer while the bucket is built and gets one before the draw. It must
    // appear, so the build may not drop such an entry or remember it as missing.
    ops[0].m_Desc.m_hVertexBuffer = -1;
    GX::RenderQueue queue(0);
    Fill(queue, ops.get(), 1, 3, 0).Run();
    ops[0].m_Desc.m_hVertexBuffer = 11;
    m_Device.ClearCalls();
    queue.DrawQueueKind(3);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexed(0, 36, 6, 0, 1)"}));
}

TEST_F(gxRenderQueue, DrawsPassOneWithSelectionIds)
{
    PreciseSelection().Set(1);
    auto ops = MakeOps(2);
    ops[0].m_uId = 5;
    // The reference value combines both sources: the stencil bit of the state word gives 1 and the
    // identifier is shifted up by two bits, so 1 | 5 x 4 = 21. For the second op 255 x 4 = 1020,
    // of which the low eight bits are 252.
    ops[0].m_auStateWords[1] = 0x300000 | 0x800000;  // stencil bits 1
    ops[1].m_auStateWords[1] = 0x300000;
    GX::RenderQueue queue(0);
    queue.m_nDeferred = 1;
    // Entries are put into the bucket by hand, unsorted and unmarked, so they are drawn one by one
    // in this order. The draw finds them because SetUp made the build and draw slots the same.
    std::vector<GX::RenderQueueEntry>& entries = queue.GetBuildBucket(0).m_Entries;
    for (int i = 0; i < 2; ++i) {
        GX::RenderQueueEntry e;
        e.m_pOp = &ops[size_t(i)];
        e.m_pShader = &m_Shaders[1];
        e.m_uId = ops[size_t(i)].m_uId;
        entries.push_back(e);
    }
    m_Device.ClearCalls();
    queue.DrawQueueBucket(queue.GetDrawBucket(0), 1, 1);
    // The full record in order: the state set up for the pass, the two draws, and the state put
    // back. The second entry repeats its buffers but not the colour writes, as its word has the
    // same colour bits as the first.
    const std::vector<std::string> expected = {
        "SetColorWriteMask(0, 15)",
        "SetColorWriteMask(1, 15)",
        "SetCullMode(0)",
        "SetDepthState(-1, -1, 0)",
        "SetBlendState(0, 6, 7, -1, 0)",
        "SetDepthState(1, 5, -1)",
        "SetDepthBias(0, 0)",
        "SetStencilState(1, 7, -1, 3, 252, 1, 1, 2, 0)",
        // The first entry: colour writes of both targets, then its stencil reference 1 | 5 x 4.
        "SetColorWriteMask(0, 7)",
        "SetColorWriteMask(1, 7)",
        "SetVertexBuffer(0, 11, 0, 32)",
        "SetIndexBuffer(12, 1)",
        "SetVertexDeclaration(13)",
        "SetStencilState(-1, -1, 21, -1, -1, -1, -1, -1, 0)",
        "DrawIndexed(0, 36, 6, 0, 1)",
        // The second: no identifier gives 0xFC.
        "SetVertexBuffer(0, 11, 0, 32)",
        "SetIndexBuffer(12, 1)",
        "SetVertexDeclaration(13)",
        "SetStencilState(-1, -1, 252, -1, -1, -1, -1, -1, 0)",
        "DrawIndexed(0, 36, 6, 0, 1)",
        "SetIndexBuffer(-1, 1)",
        "SetVertexBuffer(0, -1, 0, 0)",
        "SetVertexBuffer(1, -1, 0, 0)",
        "SetStencilState(0, 0, -1, 255, 255, 1, 1, 1, 0)",
        "SetDepthState(-1, 5, 1)",
        "SetBlendState(0, 6, 7, 0, 0)",
        "SetDepthBias(0, 0)",
        "SetColorWriteMask(0, 15)",
    };
    EXPECT_EQ(m_Device.Calls(), expected);
}

TEST_F(gxRenderQueue, ChangedStateBitsGiveTheirDeviceCalls)
{
    GX::ShadowBias bias;
    // Fills all the classes before the four values of class 1 are replaced, so that no field is
    // left unset.
    bias.ResetToDefaults();
    bias.m_Classes[1].m_fSSDB = 0.5f;
    bias.m_Classes[1].m_fSSSB = 3.0f;
    bias.m_Classes[1].m_fTSDB = 0.25f;
    bias.m_Classes[1].m_fTSSB = 4.0f;
    GX::SetShadowBias(&bias);
    // One state word and the calls expected on changing to it from the word of the step before.
    // The order of the steps therefore matters: one put in between changes what its successor must
    // emit.
    struct Step {
        uint32_t uState;
        std::vector<std::string> calls;
    };
    // Each step adds bits to the previous word; mode 1 keeps every bit of the mask.
    const Step steps[] = {
        {0x1000, {"SetDepthState(-1, -1, 1)"}},
        {0x41000, {"SetDepthState(-1, 2, -1)"}},
        {0x81000, {"SetDepthState(-1, 6, -1)"}},
        {0x81040, {"SetCullMode(2)"}},
        {0x81020, {"SetCullMode(1)"}},
        {0x85020, {"SetBlendState(1, -1, -1, -1, 0)"}},
        {0x185020, {"SetColorWriteMask(0, 7)"}},
        {0x385020, {"SetColorWriteMask(1, 7)"}},
        {0x785020, {"SetColorWriteMask(0, 15)", "SetColorWriteMask(1, 15)"}},
        {0x785022, {"SetDepthBias(1, 3)"}},  // class 1 single-sided, scaled by 2
        {0x795022, {"SetDepthBias(0.5, 4)"}},  // two-sided
        {0x795020, {}},  // no class: the bias stays
        {0xF95020, {"SetStencilState(-1, -1, 1, -1, -1, -1, -1, -1, 0)"}},
    };
    const int n = int(std::size(steps));
    auto ops = MakeOps(n);
    GX::RenderQueue queue(0);
    // Scales the first bias value and not the second: 0.5 x 2 with 3 gives SetDepthBias(1, 3), and
    // 0.25 x 2 with 4 gives SetDepthBias(0.5, 4).
    queue.m_fDepthBiasScale = 2.0f;
    std::vector<GX::RenderQueueEntry>& entries = queue.GetBuildBucket(0).m_Entries;
    for (int i = 0; i < n; ++i) {
        ops[size_t(i)].m_auStateWords[1] = steps[i].uState;
        GX::RenderQueueEntry e;
        e.m_pOp = &ops[size_t(i)];
        e.m_pShader = &m_Shaders[1];
        entries.push_back(e);
    }
    m_Device.ClearCalls();
    queue.DrawQueueBucket(queue.GetDrawBucket(0), 1, 3);
    // The state calls before each draw.
    std::vector<std::vector<std::string>> seen(1);
    // Cuts the record at the draws: each DrawIndexed opens a new list, so seen[i] holds the state
    // calls made before draw i. rfind with position 0 returns 0 just when the string starts with
    // the given text, so the second test drops the vertex and index calls.
    for (const std::string& s : m_Device.Calls()) {
        if (s.rfind("DrawIndexed", 0) == 0)
            seen.emplace_back();
        else if (s.rfind("SetVertex", 0) && s.rfind("SetIndex", 0))
            seen.back().push_back(s);
    }
    // One list more than draws, because the calls that put the state back come after the last one.
    ASSERT_EQ(seen.size(), size_t(n + 1));
    // Starts at 1, since seen[0] also holds the calls that set up the pass ahead of the first
    // entry.
    for (int i = 1; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << steps[i].uState);
        EXPECT_EQ(seen[size_t(i)], steps[i].calls);
    }
}

TEST_F(gxRenderQueue, TurnOffStencilAndTheSecondDeferredPass)
{
    auto ops = MakeOps(1);
    ops[0].m_auStateWords[1] = 0x300000;
    // Adds 0x40000, the bit that gives SetDepthState(-1, 2, -1), to the word of pass 2 alone.
    // Bucket 4 is drawn with that word and bucket 3 with the word of pass 0, which is why the last
    // case expects no equal test.
    ops[0].m_auStateWords[2] = 0x340000;  // equal depth test
    struct Case {
        int32_t nKind;
        int32_t nEqual, nTurnOff;
        std::vector<std::string> stencil;
        bool bEqualDepth;
    };
    const Case cases[] = {
        {4, 1, 0, {"SetStencilState(0, 0, -1, 255, 255, 1, 1, 1, 0)"}, true},
        {4, 0, 0, {"SetStencilState(0, 0, -1, 255, 255, 1, 1, 1, 0)"}, false},
        {3, 1, 1, {"SetStencilState(0, 0, -1, 255, 255, 1, 1, 1, 0)", "SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nKind);
        GX::g_nUseDepthFuncEqualIn2ndPass.Set(c.nEqual);
        GX::g_nTurnOffStencil.Set(c.nTurnOff);
        GX::RenderQueue queue(0);
        GX::RenderQueueEntry e;
        e.m_pOp = &ops[0];
        e.m_pShader = &m_Shaders[0];
        queue.GetBuildBucket(c.nKind).m_Entries.push_back(e);
        m_Device.ClearCalls();
        queue.DrawQueueKind(c.nKind);
        std::vector<std::string> stencil = m_Device.CallsTo("SetStencilState");
        // Just the leading stencil calls are compared. Taking the smaller size keeps a short
        // record short: growing it would add empty strings and blur the failure message.
        stencil.resize(std::min(stencil.size(), c.stencil.size()));
        EXPECT_EQ(stencil, c.stencil);
        const auto depth = m_Device.CallsTo("SetDepthState");
        EXPECT_EQ(std::count(depth.begin(), depth.end(), "SetDepthState(-1, 2, -1)"), c.bEqualDepth ? 1 : 0);
    }
}

TEST_F(gxRenderQueue, ConcurrentPushesLandOnceEach)
{
    constexpr int kOps = 100000;
    constexpr int kWorkers = 8;
    GX::Material materials[3];
    // Blend values 0, 2 and 5 send the ops to buckets 3, 7 and 5, so the threads write to three
    // buckets at once.
    materials[1].m_iBlend = 2;
    materials[2].m_iBlend = 5;
    auto ops = MakeOps(kOps);
    for (int i = 0; i < kOps; ++i)
        ops[size_t(i)].m_pMaterial = &materials[i % 3];
    GX::RenderQueue queue(0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // Each worker gathers into a batch of its own, so the threads meet at the queue and
            // not in the batch.
            auto pBatch = std::make_unique<GX::PushBatch>();
            // Worker w takes the ops w, w + 8, w + 16 and so on. The shares do not overlap, so an
            // op found twice was doubled by the queue and not pushed twice.
            for (int i = w; i < kOps; i += kWorkers)
                GX::RenderQueue::PushOp(&ops[size_t(i)], queue, *pBatch, float(i % 97), 0, 1.0f);
            // Hands over what is still in the batch; without it those ops would be missing from
            // the count below.
            queue.PushOpsLocked(*pBatch);
        });
    // The buckets are read below without a lock, so all the workers must have finished first.
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(queue.m_nEntries.load(), kOps);
    const int32_t kinds[3] = {3, 7, 5};
    std::vector<int> seen(kOps, 0);
    for (int m = 0; m < 3; ++m) {
        for (const GX::RenderQueueEntry& e : queue.GetBuildBucket(kinds[m]).m_Entries) {
            const int i = int(static_cast<QueueOp*>(e.m_pOp) - &ops[0]);
            ASSERT_EQ(i % 3, m);
            ++seen[size_t(i)];
        }
    }
    // Counts the ops seen exactly once. A lost op stays at 0 and a doubled one reaches 2, and
    // either makes the result fall below kOps.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kOps);

    queue.ClearQueueParity();
    EXPECT_EQ(queue.m_nEntries.load(), 0);
    for (int32_t k : kinds)
        EXPECT_EQ(queue.GetQueueBucketCount(k), 0);
}

TEST_F(gxRenderQueue, ParityBucketsAreKeptApart)
{
    auto ops = MakeOps(2);
    GX::RenderQueue queue(0);
    GX::PushBatch batch;
    GX::g_RenderFrame.m_nPrepareSlot = 1;
    GX::RenderQueue::PushOp(&ops[0], queue, batch, 1.0f, 0, 1.0f);  // kind 3, slot 1
    // Switched between the two pushes, so that one queue takes a forward op and a deferred one.
    queue.m_nDeferred = 1;
    ops[1].m_uPassFlags = GX::kOpPassDeferred;
    GX::RenderQueue::PushOp(&ops[1], queue, batch, 1.0f, 0, 1.0f);  // kind 0, shared
    // Flushed while the prepare slot is still 1, the slot in which both ops were pushed.
    queue.PushOps(batch);
    EXPECT_EQ(queue.GetBucket(3, 1).m_Entries.size(), 1u);
    EXPECT_EQ(queue.GetBucket(3, 0).m_Entries.size(), 0u);
    EXPECT_EQ(&queue.GetBucket(0, 0), &queue.GetBucket(0, 1));
    // Room for one task per kind. Two are expected, one for each bucket that holds an entry.
    TAV::Task* apTasks[GX::kQueueKindCount];
    EXPECT_EQ(queue.GetSortTasks(apTasks), 2);
    // Clearing slot 0 empties the shared kinds but leaves slot 1's.
    GX::g_RenderFrame.m_nPrepareSlot = 0;
    queue.ClearQueueParity();
    EXPECT_EQ(queue.GetBucket(3, 1).m_Entries.size(), 1u);
    EXPECT_EQ(queue.GetBucket(0, 1).m_Entries.size(), 0u);
}

}  // namespace
