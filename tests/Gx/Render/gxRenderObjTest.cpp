// Tests of mesh render objects: level-of-detail choice and bounds, creation, state changes, ops per sub-mesh, materials, queueing by pass and bucket, draw descriptions and the per-object shader parameters.
#include "Gx/Render/gxRenderObj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Gx/Anim/gxAnimRenderObj.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneVars.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Shader/gxShaderVars.h"
#include "support/FakeShaderProgram.h"
#include "support/SkinnedObjects.h"
#include "support/StateEntity.h"
#include "support/WorldFixture.h"

namespace {

using TAV::Point;

// An entity with states whose render data the test fills: "one" (a single level), "three"
// (levels at 0, 20 and 50 m) and "other" (one level with another mesh).
class gxRenderObj : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_nOne = m_Entity.AddState("one", 1000, true);
        m_nThree = m_Entity.AddState("three", 1000, true);
        m_nOther = m_Entity.AddState("other", 1000, true);
        m_pStatic = TEST::MakeSkinnedMesh({}, {{}, {}});
        // Three bones, each the child of the one before, with 0.5, 1.5 and 2.5 as their bind
        // translations. Sub-mesh 0 uses bones 2 and 0, in that order, and sub-mesh 1 uses bone 1.
        m_pSkinned = TEST::MakeSkinnedMesh({-1, 0, 1}, {{2, 0}, {1}}, {0.5f, 1.5f, 2.5f});
        SetLevels(m_nOne, {{0, m_pStatic.get()}});
        // Only the first level has bones. Moving between levels 1 and 2 keeps the same mesh, while
        // moving to or from level 0 changes it.
        SetLevels(m_nThree, {{0, m_pSkinned.get()}, {20, m_pStatic.get()}, {50, m_pStatic.get()}});
        SetLevels(m_nOther, {{0, m_pSkinned.get()}});
        m_pClass = MakeClass("Thing");
        m_pClass->m_pEntity = m_Entity.Get();
        m_pObject = Make(m_pClass, Point(1000, 2000, 0));
        m_pObject->m_state = int16_t(m_nOne);
    }
    // The settings are global and several tests change them, so each one is given a fixed value
    // again whatever the test did.
    void TearDown() override
    {
        GX::g_nUseObjectLOD.Set(1);
        GX::g_nLODDistanceModifier.Set(100);
        GX::g_nObjectLODCapMin.Set(0);
        GX::g_nObjectLODCapMax.Set(100);
        GX::g_nShadowFromTransparent.Set(0);
        GX::g_nEnableIndoorMasks.Set(1);
        GX::g_nRenderDeferred.Set(1);
        WorldFixture::TearDown();
    }
    // The new render data is handed over to the entity and not deleted here. Its levels hold plain
    // pointers to meshes that the fixture owns.
    void SetLevels(int nState, const std::vector<std::pair<int32_t, GX::GXMesh*>>& levels)
    {
        auto* pData = new GX::StateRenderData;
        for (const auto& [nDistance, pMesh] : levels) {
            GX::StateRenderData::Level level;
            level.m_nSwitchDistance = nDistance;
            level.m_pMesh = pMesh;
            pData->m_Levels.push_back(level);
        }
        m_Entity.Get()->SetStateRenderData(nState, pData);
    }
    GX::StateRenderData& Data(int nState)
    {
        return *GX::GetStateRenderData(m_Entity.Get(), nState, false);
    }

    TEST::StateEntity m_Entity{"Thing"};
    int m_nOne = 0, m_nThree = 0, m_nOther = 0;
    std::unique_ptr<GX::GXMesh> m_pStatic, m_pSkinned;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObject = nullptr;
};

}  // namespace

TEST_F(gxRenderObj, ChooseObjectLOD)
{
    // The distance is taken relative to scale and modifier, where 100 means unchanged. Scale 200
    // turns 30 m into 15 m, short of the switch at 20, so level 0. Modifier 50 turns 30 m into 60
    // m, past 50 but not 100, so level 2. A scale or modifier of 0 cannot be divided by and gives
    // level 0.
    struct Case {
        const char* szName;
        std::vector<int32_t> distances;
        int32_t nScale, nModifier, nCapMin, nCapMax, nUse;
        float fDistance;
        int32_t nExpected;
    };
    const std::vector<int32_t> four = {0, 20, 50, 100};
    const Case cases[] = {
        {"near", four, 100, 100, 0, 100, 1, 10, 0},
        {"between", four, 100, 100, 0, 100, 1, 30, 1},
        {"beyond all", four, 100, 100, 0, 100, 1, 200, 3},
        {"scale 200 halves the distance", four, 200, 100, 0, 100, 1, 30, 0},
        {"modifier 50 doubles it", four, 100, 50, 0, 100, 1, 30, 2},
        {"minimum cap starts the walk", four, 100, 100, 2, 100, 1, 10, 2},
        {"maximum cap", four, 100, 100, 0, 1, 1, 200, 1},
        {"caps beyond the list are held to it", four, 100, 100, 9, -5, 1, 10, 0},
        {"off", four, 100, 100, 0, 100, 0, 200, 0},
        {"one level", {0}, 100, 100, 0, 100, 1, 200, 0},
        {"modifier 0", four, 100, 0, 0, 100, 1, 200, 0},
        {"scale 0", four, 0, 100, 0, 100, 1, 200, 0},
        // Unsigned: a negative switch distance lies beyond every distance.
        {"negative switch distance", {0, -1, 50}, 100, 100, 0, 100, 1, 1e6f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The levels get distances and no meshes, since the choice needs nothing else from them.
        GX::StateRenderData data;
        for (int32_t d : c.distances) {
            GX::StateRenderData::Level level;
            level.m_nSwitchDistance = d;
            data.m_Levels.push_back(level);
        }
        m_pObject->m_scale = uint16_t(c.nScale);
        // All settings are written for every case, so none carries over from the one before. With
        // the caps at 9 and -5, the maximum is held to 0 and wins over the minimum.
        GX::g_nLODDistanceModifier.Set(c.nModifier);
        GX::g_nObjectLODCapMin.Set(c.nCapMin);
        GX::g_nObjectLODCapMax.Set(c.nCapMax);
        GX::g_nUseObjectLOD.Set(c.nUse);
        EXPECT_EQ(GX::ChooseObjectLOD(data, m_pObject, c.fDistance), c.nExpected);
    }
}

TEST_F(gxRenderObj, CreationPicksTheKindLevelAndBounds)
{
    // Counts are compared with this starting value, because other render objects may be alive when
    // the test begins.
    const int32_t nLive = GX::GXRenderObj::GetLiveCount();
    {
        // The camera stands exactly at the object, whose position of (1000, 2000, 0) cm is (10,
        // 20, 0) m. A state with a single level gets the open bounds -10000 and 10000, because
        // there is no other level to change to.
        std::unique_ptr<GX::RenderObj> p(GX::CreateMeshRenderObj(m_pObject, {10.0f, 20.0f, 0.0f}));
        auto* pMesh = dynamic_cast<GX::GXRenderObj*>(p.get());
        ASSERT_NE(pMesh, nullptr);
        EXPECT_EQ(dynamic_cast<GX::GXAnimRenderObj*>(p.get()), nullptr);
        EXPECT_EQ(pMesh->GetMesh(), m_pStatic.get());
        EXPECT_EQ(p->m_nLODNear, -10000);
        EXPECT_EQ(p->m_nLODFar, 10000);
        EXPECT_EQ(p->m_uFlags & 0x40F, 1u);
        EXPECT_EQ(GX::GXRenderObj::GetLiveCount(), nLive + 1);
    }
    EXPECT_EQ(GX::GXRenderObj::GetLiveCount(), nLive);

    m_pObject->m_state = int16_t(m_nThree);
    // The bounds are the switch distance of the chosen level and that of the next one. A side
    // stays open where no other level may be chosen: with the maximum cap at 1, level 1 runs from
    // 20 to 10000, and with the minimum cap at 1 it runs from -10000 to 50.
    struct Case {
        float fCameraX;  // metres from the object along x
        int32_t nCapMin, nCapMax;
        bool bSkinned;
        int16_t nNear, nFar;
    };
    const Case cases[] = {
        {5, 0, 100, true, -10000, 20},  {30, 0, 100, false, 20, 50},     {100, 0, 100, false, 50, 10000},
        {100, 0, 1, false, 20, 10000},  {5, 1, 100, false, -10000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fCameraX << " m, caps " << c.nCapMin << ".." << c.nCapMax);
        GX::g_nObjectLODCapMin.Set(c.nCapMin);
        GX::g_nObjectLODCapMax.Set(c.nCapMax);
        std::unique_ptr<GX::RenderObj> p(GX::CreateMeshRenderObj(m_pObject, {10.0f + c.fCameraX, 20.0f, 0.0f}));
        // The kind follows the mesh of the chosen level, so the same state gives an animated
        // object close by and a plain one further away.
        EXPECT_EQ(dynamic_cast<GX::GXAnimRenderObj*>(p.get()) != nullptr, c.bSkinned);
        EXPECT_EQ(p->m_nLODNear, c.nNear);
        EXPECT_EQ(p->m_nLODFar, c.nFar);
        EXPECT_TRUE(p->m_uFlags & GX::kRoFlagLODRange);
    }
    // Without level-of-detail choice the first level is drawn and no bounds apply.
    GX::g_nUseObjectLOD.Set(0);
    // The camera is far beyond the last switch distance, yet the skinned mesh of level 0 is used.
    // The range flag stays clear, so the open bounds are not tested later.
    std::unique_ptr<GX::RenderObj> p(GX::CreateMeshRenderObj(m_pObject, {1000.0f, 0.0f, 0.0f}));
    EXPECT_NE(dynamic_cast<GX::GXAnimRenderObj*>(p.get()), nullptr);
    EXPECT_EQ(p->m_nLODNear, -10000);
    EXPECT_EQ(p->m_nLODFar, 10000);
    EXPECT_FALSE(p->m_uFlags & GX::kRoFlagLODRange);
}

// An entity state written without bounds takes its mesh's, so the object's world sphere is not
// a point.
TEST_F(gxRenderObj, BoundsComeFromTheStateOrElseTheMesh)
{
    std::unique_ptr<GX::RenderObj> p(GX::CreateMeshRenderObj(m_pObject, {10.0f, 20.0f, 0.0f}));
    auto* pObj = static_cast<GX::GXRenderObj*>(p.get());
    // The mesh gets its bounds after the render object was created and they are still reported, so
    // they are read at each call and not copied at creation.
    m_pStatic->m_Sphere = TAV::Spheref{{1.0f, 2.0f, 3.0f}, 4.0f};
    m_pStatic->m_Box = TAV::AABBf{{-1.0f, -2.0f, 0.0f}, {1.0f, 2.0f, 3.0f}};
    float sphere[4] = {}, box[6] = {};
    ASSERT_TRUE(pObj->GetBoundingSphere(sphere));
    EXPECT_EQ(std::vector<float>(sphere, sphere + 4), (std::vector<float>{1, 2, 3, 4}));
    ASSERT_TRUE(pObj->GetBoundingBox(box));
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, -2, 0, 1, 2, 3}));

    // Bounds given by the state win over the mesh's. They are in centimetres and come out in
    // metres, so the radius 500 becomes 5 and the box top 200 becomes 2.
    ORB::Entity::State& s = m_Entity.State(m_nOne);
    s.m_SphereCentre = Point(100, 200, 300);
    s.m_nSphereRadius = 500;
    s.m_Box = TAV::Box(Point(-100, -100, 0), Point(100, 100, 200));
    ASSERT_TRUE(pObj->GetBoundingSphere(sphere));
    EXPECT_EQ(std::vector<float>(sphere, sphere + 4), (std::vector<float>{1, 2, 3, 5}));
    ASSERT_TRUE(pObj->GetBoundingBox(box));
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, -1, 0, 1, 1, 2}));
}

TEST_F(gxRenderObj, OwnerLinkIsDroppedWhenEitherSideGoes)
{
    auto* p = new GX::GXRenderObj(m_pObject);
    // First direction: deleting the render object has to empty the owner's slot, or the object
    // would keep a pointer to freed memory.
    m_pObject->SetRenderObject(nullptr, p);
    delete p;
    EXPECT_EQ(m_pObject->m_pRenderObj.load(), nullptr);

    p = new GX::GXRenderObj(m_pObject);
    m_pObject->SetRenderObject(nullptr, p);
    // Second direction: destroying the game object clears the render object's back pointer but
    // does not delete it. The test still owns it and deletes it below.
    m_pObject->Destroy(false, nullptr);
    EXPECT_EQ(p->m_pOwner, nullptr);
    delete p;
}

TEST_F(gxRenderObj, StateChangesAskForAnotherMesh)
{
    GX::GXRenderObj obj(m_pObject);
    // The object is built directly and not through CreateMeshRenderObj, so its state and mesh have
    // to be set by hand.
    obj.m_nState = int16_t(m_nOne);
    obj.SetMesh(m_pStatic.get());
    // Update answers true when the state needs a mesh other than the one shown. Here the state and
    // the mesh already agree.
    EXPECT_FALSE(obj.Update(0, 0));

    m_pObject->m_state = int16_t(m_nThree);
    EXPECT_FALSE(obj.Update(0, 2));  // flag 2 leaves the state alone
    EXPECT_EQ(obj.m_nState, m_nOne);
    // At 30 m the state "three" is on its level 1, which runs from 20 to 50. The bounds change
    // with the state even though the mesh can stay.
    obj.m_fCameraDistance = 30.0f;
    EXPECT_FALSE(obj.Update(0, 0));  // level 1 of "three" is the same mesh
    EXPECT_EQ(obj.m_nState, m_nThree);
    EXPECT_EQ(obj.m_nLODNear, 20);
    EXPECT_EQ(obj.m_nLODFar, 50);
    EXPECT_EQ(obj.GetCurrentLOD(), 1);
    // Back at distance 0 the same state calls for its skinned level, while this object was given
    // the static mesh.
    obj.m_fCameraDistance = 0.0f;
    EXPECT_TRUE(obj.SetState(m_nThree));  // level 0 draws the skinned mesh
    EXPECT_EQ(obj.m_nLODNear, -10000);  // level 0 as it is: the far bound is level 1's
    EXPECT_EQ(obj.m_nLODFar, 20);
    EXPECT_TRUE(obj.SetState(m_nOther));
    // Numbers below the first state and beyond the last are refused with false, so they never ask
    // for another mesh.
    EXPECT_FALSE(obj.SetState(-1));
    EXPECT_FALSE(obj.SetState(999));

    // Without an owner there is no state to follow, so Update asks for nothing and the level is
    // reported as 0.
    GX::GXRenderObj orphan(nullptr);
    EXPECT_FALSE(orphan.Update(0, 0));
    EXPECT_EQ(orphan.GetCurrentLOD(), 0);
}

TEST_F(gxRenderObj, OneOpPerSubMeshWithItsSortKeyAndDrawDescription)
{
    const int32_t nOps = GX::GXRenderObj::GetLiveOpCount();
    GX::GXRenderObj obj(m_pObject);
    obj.SetMesh(m_pSkinned.get());
    ASSERT_EQ(obj.m_nOps, 2);
    EXPECT_EQ(GX::GXRenderObj::GetLiveOpCount(), nOps + 2);
    // The buffers are filled in after SetMesh and still show up in the draw description, which is
    // therefore put together from the sub-mesh when asked for.
    GX::SubMeshDev& s = m_pSkinned->m_pSubMeshes[1];
    s.m_VertexBuffer.m_nHandle = 7;
    s.m_VertexBuffer.m_nOffset = 960;
    s.m_VertexBuffer.m_nStride = 32;
    s.m_nVertices = 30;
    s.m_IndexBuffer.m_nHandle = 8;
    s.m_IndexBuffer.m_nOffset = 600;
    s.m_nIndices = 90;
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        GX::GXRenderObj::RenderOp& op = *obj.GetRenderOp(i);
        EXPECT_EQ(obj.GetOp(i), &op);
        EXPECT_EQ(op.m_pRenderObj, &obj);
        // Only the upper 16 bits are compared. They hold a number that differs per sub-mesh, 100
        // and 101 here.
        EXPECT_EQ(op.m_uSortKey >> 16, uint32_t(100 + i));
        EXPECT_EQ(op.m_uPassFlags, 0x208u);
    }
    GX::DrawDesc d;
    obj.GetRenderOp(1)->GetDrawDesc(d);
    EXPECT_EQ(d.m_hVertexBuffer, 7);
    EXPECT_EQ(d.m_hIndexBuffer, 8);
    EXPECT_EQ(d.m_nVertexOffset, 960);
    EXPECT_EQ(d.m_nVertexCount, 30);
    EXPECT_EQ(d.m_nStride, 32);
    // The index offset is 600 bytes and indices take two bytes each, so drawing starts at index
    // 300. The vertex offset stays in bytes.
    EXPECT_EQ(d.m_nFirstIndex, 300);
    EXPECT_EQ(d.m_nIndexCount, 90);
    // Ten characters hold nine and the terminator, so the longer mesh name has to be cut without
    // writing past the buffer.
    char sz[10];
    obj.GetRenderOp(0)->GetDebugName(sz, sizeof(sz));
    EXPECT_STREQ(sz, "Meshes/te");
    // Both meshes have two sub-meshes. An unchanged count means that the ops of the old mesh were
    // freed when those of the new one were made.
    obj.SetMesh(m_pStatic.get());
    EXPECT_EQ(GX::GXRenderObj::GetLiveOpCount(), nOps + 2);
    obj.SetMesh(nullptr);
    EXPECT_EQ(obj.m_nOps, 0);
    EXPECT_EQ(GX::GXRenderObj::GetLiveOpCount(), nOps);
}

TEST_F(gxRenderObj, MaterialsByIndexAndTheFlagsTheyRaise)
{
    GX::g_nRenderDeferred.Set(0);
    GX::Material set[2];
    // One record follows the first, so the set covers the material indices 0 and 1 of the two
    // sub-meshes.
    set[0].m_iNumSubMaterials = 1;
    set[0].m_iParamA = 5;
    set[1].m_uFlags = 0x200;
    GX::GXRenderObj obj(m_pObject);
    obj.m_nState = int16_t(m_nOne);
    obj.SetMesh(m_pStatic.get());
    m_pObject->m_enumFlags |= ORB::efShadow;
    obj.SetMaterials(set);
    EXPECT_EQ(obj.GetRenderOp(0)->m_pMaterial, &set[0]);
    EXPECT_EQ(obj.GetRenderOp(1)->m_pMaterial, &set[1]);
    // Bit 0x8000 says that the object casts a shadow and needs both the object's efShadow and a
    // state that does not forbid it. Bit 0x100 stays in all three rounds and so depends on
    // neither.
    EXPECT_EQ(obj.m_uFlags & 0x8100, 0x8100u);

    // Without efShadow, or with the state's no-shadow bit, the object casts none.
    m_pObject->m_enumFlags &= ~ORB::efShadow;
    obj.SetMaterials(set);
    EXPECT_EQ(obj.m_uFlags & 0x8100, 0x100u);
    m_pObject->m_enumFlags |= ORB::efShadow;
    m_Entity.State(m_nOne).m_uFlags = 1;
    obj.SetMaterials(set);
    EXPECT_EQ(obj.m_uFlags & 0x8100, 0x100u);

    // A set too short for a sub-mesh's index leaves that op without material.
    set[0].m_iNumSubMaterials = 0;
    obj.SetMaterials(set);
    EXPECT_EQ(obj.GetRenderOp(1)->m_pMaterial, nullptr);
    EXPECT_EQ(obj.GetRenderOp(0)->m_fObjectValue, 0.0f);
    m_pObject->m_gameFlags = m_pObject->m_gameFlags | ORB::gofDeposition;
    // The per-object value is worked out while materials are set, so changing the deposition flag
    // takes effect only with another call.
    obj.SetMaterials(set);
    EXPECT_EQ(obj.GetRenderOp(0)->m_fObjectValue, float(m_pObject->GetDepositionScale()));
}

TEST_F(gxRenderObj, EffectKindsOfTheSetRaiseFlagsAndTagTheFirstOp)
{
    // The tag is the low 16 bits of the owner's address, so the expected value has to be computed
    // anew in each run.
    const uint16_t uTag = uint16_t(reinterpret_cast<uintptr_t>(m_pObject) & 0xFFFF);
    struct Case {
        int32_t nKind0, nKind1;
        uint32_t uFlags;
        bool bTagged;
    };
    // Kind 1 in any record raises 0x2000 and kind 2 raises 0x4000. Kinds 2 and 4 also tag the
    // first op, even when they stand in the second record, as in {0, 2}.
    const Case cases[] = {
        {0, 0, 0, false}, {1, 0, 0x2000, false}, {0, 2, 0x4000, true}, {4, 0, 0, true}, {1, 2, 0x6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nKind0 << ", " << c.nKind1);
        GX::Material set[2];
        set[0].m_iNumSubMaterials = 1;
        set[0].m_iSpecial = c.nKind0;
        set[1].m_iSpecial = c.nKind1;
        GX::GXRenderObj obj(m_pObject);
        obj.SetMesh(m_pStatic.get());
        // The tag goes into the upper half of this key. The lower half is filled beforehand to
        // show that it survives: a tag of 0xABCD would give 0xABCD1234.
        obj.GetRenderOp(0)->m_auStateKeys[4] = 0x1234;
        obj.m_uFlags |= 0x6000;  // stale flags go
        obj.SetMaterials(set);
        EXPECT_EQ(obj.m_uFlags & 0x6000, c.uFlags);
        EXPECT_EQ(obj.GetRenderOp(0)->m_auStateKeys[4], c.bTagged ? uint32_t(uTag) << 16 | 0x1234 : 0x1234u);
        EXPECT_EQ(obj.GetRenderOp(1)->m_auStateKeys[4], 0u);
    }
    // A set whose first record says no further records is one record long.
    GX::Material one[2];
    one[1].m_iSpecial = 2;
    GX::GXRenderObj obj(m_pObject);
    obj.SetMesh(m_pStatic.get());
    obj.SetMaterials(one);
    EXPECT_EQ(obj.m_uFlags & 0x4000, 0u);
}

TEST_F(gxRenderObj, PushRenderOpsEntersEveryOpOfTheQueuesPass)
{
    // The queue's mode and deferred setting decide which flag an op needs and which bucket it
    // lands in. An op without the shadow flag is left out of a shadow queue, though the call still
    // answers true because the object has ops.
    struct Case {
        const char* szName;
        int32_t nMode;
        bool bDeferred;
        uint32_t uOpFlags;
        int32_t nKind;  // -1: nothing pushed
    };
    const Case cases[] = {
        {"forward", 0, false, 0, 3},
        {"deferred", 0, true, 0x20000000, 0},
        {"shadow caster", 3, false, 0x200, 3},
        {"shadow pass skips non-casters", 3, false, 0, -1},
    };
    GX::Shader shaders[GX::kRenderPassCount];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::Material material;
        GX::GXRenderObj obj(m_pObject);
        obj.SetMesh(m_pStatic.get());
        // Depth is kept in thousandths as a whole number and cut, not rounded: 12.3456 gives
        // 12345.
        obj.m_fCameraDistance = 12.3456f;
        for (int32_t i = 0; i < obj.m_nOps; ++i) {
            GX::GXRenderObj::RenderOp& op = *obj.GetRenderOp(i);
            op.m_pMaterial = &material;
            // Replaces the flags that SetMesh gave the op, so that each case tests its own flags
            // alone. Every pass also gets a shader, so no op is dropped for lack of one.
            op.m_uPassFlags = c.uOpFlags;
            for (int32_t p = 0; p < GX::kRenderPassCount; ++p)
                op.m_apShaders[p] = &shaders[p];
        }
        GX::RenderQueue queue(c.nMode);
        queue.m_nDeferred = c.bDeferred;
        // PushRenderOps only gathers entries in the batch. They reach the queue's buckets and its
        // count with PushOps, so the checks have to come after that.
        GX::PushBatch batch;
        EXPECT_TRUE(obj.PushRenderOps(queue, batch, 0, 1.0f));
        queue.PushOps(batch);
        EXPECT_EQ(queue.m_nEntries.load(), c.nKind < 0 ? 0 : obj.m_nOps);
        if (c.nKind < 0)
            continue;
        const auto& entries = queue.GetBuildBucket(c.nKind).m_Entries;
        ASSERT_EQ(entries.size(), size_t(obj.m_nOps));
        for (size_t k = 0; k < entries.size(); ++k) {
            // Within a bucket the entries keep the order of the sub-meshes.
            EXPECT_EQ(entries[k].m_pOp, obj.GetRenderOp(int32_t(k)));
            EXPECT_EQ(entries[k].m_nDepth, 12345);
        }
    }
}

TEST_F(gxRenderObj, PushRenderOpsHonoursIndoorMasks)
{
    GX::Shader shader;
    GX::Material material;
    GX::GXRenderObj obj(m_pObject);
    obj.SetMesh(m_pStatic.get());
    for (int32_t i = 0; i < obj.m_nOps; ++i) {
        GX::GXRenderObj::RenderOp& op = *obj.GetRenderOp(i);
        op.m_pMaterial = &material;
        // The ops are valid for the deferred pass, with a shader in pass 1, so nothing but the
        // setting can keep them out of the queue.
        op.m_uPassFlags = GX::kOpPassDeferred;
        op.m_apShaders[1] = &shader;
    }
    struct Case {
        int32_t nMode;
        bool bPushed;
        int32_t nKind;
    };
    // Off: nothing; on: the indoor-mask bucket; 2: drawn as an ordinary deferred object.
    const Case cases[] = {{0, false, -1}, {1, true, 2}, {2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMode);
        GX::g_nEnableIndoorMasks.Set(c.nMode);
        GX::RenderQueue queue(0);
        queue.m_nDeferred = 1;
        GX::PushBatch batch;
        // The value 0x800000 marks the object as an indoor mask for this call. With the setting at
        // 0 the answer is false and the batch stays empty.
        EXPECT_EQ(obj.PushRenderOps(queue, batch, 0x800000, 1.0f), c.bPushed);
        queue.PushOps(batch);
        if (c.nKind >= 0) {
            EXPECT_EQ(queue.GetQueueBucketCount(c.nKind), obj.m_nOps);
        } else {
            EXPECT_EQ(queue.m_nEntries.load(), 0);
        }
    }

    // No mesh was set, so there are no ops and the answer is false whatever the queue's mode is.
    GX::GXRenderObj empty(m_pObject);
    GX::RenderQueue queue(0);
    GX::PushBatch batch;
    EXPECT_FALSE(empty.PushRenderOps(queue, batch, 0, 1.0f));
}

TEST_F(gxRenderObj, WorldMatrixFromTheFrameSlot)
{
    GX::RenderTransform t;
    t.m_Rotation[0][0] = 0.0f;
    t.m_Rotation[0][1] = 1.0f;
    t.m_Rotation[1][0] = -1.0f;
    t.m_Rotation[1][1] = 0.0f;
    t.m_Translation[0] = 3.0f;
    t.m_fScale = 2.0f;
    const TAV::Matrix44 m = GX::GetWorldMatrix(t);
    // Each row of the rotation is multiplied by the scale, so 1 becomes 2 and -1 becomes -2. The
    // translation fills elements 12 to 14 and is not scaled: 3 stays 3.
    const float expected[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], expected[i]) << i;
}

TEST_F(gxRenderObj, BindObjectUploadsTheSkeletonInBoneTableOrder)
{
    GX::GXAnimRenderObj obj(m_pObject);
    obj.SetMesh(m_pSkinned.get());
    m_pSkinned->m_PositionDecode[3] = 0.25f;
    // Drawing reads the placement from the draw slot, so the translation has to be written to the
    // transform with the same number.
    GX::g_RenderFrame.m_nDrawSlot = 0;
    obj.m_Transforms[0].m_Translation[2] = 4.0f;
    GX::Shader shader;
    shader.SetProgram(new TEST::FakeShaderProgram({{"Skeleton", 255}, {"UnpackCoef", 1}, {"World", 4}}));
    // The parameters are looked up in the program, so it has to be set before this call.
    shader.InitParameters();
    TEST::FakeShaderProgram& program = TEST::ProgramOf(shader);
    obj.GetRenderOp(0)->BindObject(&shader, 1.0f);
    // Sub-mesh 0's table is {2, 0}: palette entries of bones 2 and 0, three rows each, whose
    // first row ends with the bind translation.
    const std::vector<float>& rows = program.m_Constants["Skeleton"];
    // Two bones of three rows with four floats each make 24. The second bone's rows start at float
    // 12, and the last float of its first row is at 12 + 3.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], 1.0f);
    EXPECT_EQ(rows[3], 2.5f);
    EXPECT_EQ(rows[12 + 3], 0.5f);
    EXPECT_EQ(program.m_Constants["UnpackCoef"][3], 0.25f);
    EXPECT_EQ(program.m_Constants["World"][14], 4.0f);

    // A static mesh has no palette: no skeleton rows.
    GX::GXRenderObj plain(m_pObject);
    plain.SetMesh(m_pStatic.get());
    // Removes what the first bind uploaded, so that a Skeleton entry found afterwards could only
    // come from the plain object.
    program.m_Constants.clear();
    plain.GetRenderOp(0)->BindObject(&shader, 1.0f);
    EXPECT_FALSE(program.Has("Skeleton"));
    EXPECT_TRUE(program.Has("UnpackCoef"));
    shader.Destroy();
}

TEST_F(gxRenderObj, EachInstancedRunBindsItsOwnMaterial)
{
    // One instanced shader drawing a run of one material after a run of another: the second
    // run's preparation must bind its own material, not keep the first one's.
    GX::Shader shader;
    shader.SetProgram(new TEST::FakeShaderProgram({{"GlossColor", 1}, {"UnpackCoef", 1}}));
    shader.InitParameters();
    TEST::FakeShaderProgram& program = TEST::ProgramOf(shader);
    GX::Material trees, houses;
    trees.m_GlossColor[0] = 0.25f;
    houses.m_GlossColor[0] = 0.75f;
    GX::GXRenderObj tree(m_pObject), house(m_pObject);
    tree.SetMesh(m_pStatic.get());
    house.SetMesh(m_pStatic.get());
    tree.GetRenderOp(0)->m_pMaterial = &trees;
    house.GetRenderOp(0)->m_pMaterial = &houses;
    // The first material comes back in the third run, so a shader that remembered an earlier
    // binding would be caught going either way.
    const struct {
        GX::GXRenderObj* pObj;
        float fGloss;
    } runs[] = {{&tree, 0.25f}, {&house, 0.75f}, {&tree, 0.25f}};
    for (const auto& run : runs) {
        // Starting each run with no constants makes a skipped upload show as missing, not as the
        // value of the run before.
        program.m_Constants.clear();
        GX::IRenderOp* pOp = run.pObj->GetRenderOp(0);
        pOp->PrepareInstanced(&shader);
        ASSERT_TRUE(program.Has("GlossColor"));
        EXPECT_EQ(program.m_Constants["GlossColor"][0], run.fGloss);
        EXPECT_TRUE(program.Has("UnpackCoef"));
    }
    shader.Destroy();
}

TEST(gxRenderObjStates, StateWordsFromMaterialFlagsAndBiasClass)
{
    GX::ShadowBias bias;
    bias.ResetToDefaults();
    // The cases use classes 0 to 2, so one is added to the defaults to make the last index valid.
    bias.m_Classes.push_back({});
    bias.m_Classes[0].m_nFaces = 0;
    bias.m_Classes[1].m_nFaces = 1;  // back
    bias.m_Classes[2].m_nFaces = 2;  // front
    // Installs a pointer to a local, which is why it is set back to null before the test ends.
    GX::SetShadowBias(&bias);
    struct Case {
        const char* szName;
        bool bMaterial;
        uint32_t uFlags;
        int32_t nBlend, nKind;
        uint32_t uRenderFlags;
        int32_t nClass;
        uint32_t w0, w1, w2;
    };
    // The words are compared whole. A mirrored object swaps bits 0x20 and 0x40 in both the shadow
    // word and the others, because mirroring reverses the winding of its triangles. Words 1 and 2
    // differ only for the material that writes depth. Kind 1 keeps the blend setting out of the
    // words and adds 0x80 instead.
    const Case cases[] = {
        {"no material", false, 0, 0, 0, 0, 0, 0x300001, 0x700000, 0x700000},
        {"plain", true, 0, 0, 0, 0, 0, 0x300001, 0x700040, 0x700040},
        {"depth write", true, 0x8, 0, 0, 0, 0, 0x301001, 0x701040, 0x740040},
        {"two-sided", true, 0x1, 0, 0, 0, 0, 0x310001, 0x700000, 0x700000},
        {"blended", true, 0, 1, 0, 0, 0, 0x300001, 0x304040, 0x304040},
        {"blended water object", true, 0, 1, 1, 0, 0, 0x300001, 0x7000C0, 0x7000C0},
        {"decal", true, 0, 0, 2, 0, 0, 0x300001, 0x700140, 0x700140},
        {"back faces", true, 0, 0, 0, 0, 1, 0x300022, 0x700040, 0x700040},
        {"back faces mirrored", true, 0, 0, 0, 0x10, 1, 0x300042, 0x700020, 0x700020},
        {"front faces", true, 0, 0, 0, 0, 2, 0x300043, 0x700040, 0x700040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::Material m;
        m.m_uFlags = c.uFlags;
        m.m_iBlend = c.nBlend;
        m.m_iSpecial = c.nKind;
        GX::GXRenderObj::RenderOp op;
        op.m_pMaterial = c.bMaterial ? &m : nullptr;
        GX::ComputeStateWords(op, c.uRenderFlags, c.nClass);
        EXPECT_EQ(op.m_auStateWords[0], c.w0);
        EXPECT_EQ(op.m_auStateWords[1], c.w1);
        EXPECT_EQ(op.m_auStateWords[2], c.w2);
    }
    GX::SetShadowBias(nullptr);
}

TEST(gxRenderObjStates, LevelOfDetailRange)
{
    // With several views an object is outside only when it is too far for all of them. The first
    // of two views sets its bit in the mask and answers false; the second finds that bit set and
    // answers true without adding its own. With a single view the mask is not touched.
    struct Case {
        const char* szName;
        float fDistance, fRadius;
        int32_t nScale, nModifier;
        int16_t nNear, nFar;
        int32_t nView, nViews;
        int16_t nMaskIn;
        bool bOut;
        int16_t nMaskOut;
    };
    // In the last case the product is 2,500,000,000, above the largest signed 32-bit value of
    // 2,147,483,647. Computed in full, it shrinks the 1000 m far enough to fall between 0 and 10.
    const Case cases[] = {
        {"in range", 5.0f, 1.0f, 100, 100, 0, 10, 0, 1, 0, false, 0},
        {"finer level due", 5.0f, 1.0f, 100, 100, 10, 20, 0, 1, 0, true, 0},
        {"beyond, one view", 5.0f, 1.0f, 100, 100, 0, 3, 0, 1, 0, true, 0},
        {"beyond, first of two views", 5.0f, 1.0f, 100, 100, 0, 3, 0, 2, 0, false, 1},
        {"beyond, second of two views", 5.0f, 1.0f, 100, 100, 0, 3, 1, 2, 1, true, 1},
        {"scale 0", 5.0f, 1.0f, 0, 100, 10, 20, 0, 1, 0, false, 0},
        {"modifier 0", 5.0f, 1.0f, 100, 0, 10, 20, 0, 1, 0, false, 0},
        {"negative modifier", 5.0f, 1.0f, 100, -100, 10, 20, 0, 1, 0, false, 0},
        // 50000 x 50000 does not fit 32 bits.
        {"wide product", 1000.0f, 0.0f, 50000, 50000, 0, 10, 0, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The function updates the mask through a reference, so each case works on a copy.
        int16_t nMask = c.nMaskIn;
        EXPECT_EQ(GX::IsOutsideLODRange(c.fDistance, c.fRadius, c.nScale, c.nModifier, c.nNear, c.nFar, c.nView,
                                        c.nViews, nMask),
                  c.bOut);
        EXPECT_EQ(nMask, c.nMaskOut);
    }
}

TEST_F(gxRenderObj, SpotQueriesThroughThePlacement)
{
    // A spot one metre along x, doubled; the object turned a quarter about z at (10, 20, 30).
    TAV::Matrix44 spot = TAV::Matrix44::Scaling(2.0f, 2.0f, 2.0f);
    // Set after the scaling, the translation is not doubled: the spot lies one metre out, not two.
    TAV::Matrix44::SetTranslation(spot, 1.0f, 0.0f, 0.0f);
    // Both spots have the same name and are told apart only by the index returned here.
    const int nDoubled = m_Entity.AddSpot("Origin", Point(0, 0, 0));
    const int nPlain = m_Entity.AddSpot("Origin", Point(0, 0, 0));
    const int64_t nIndex = ORB::g_SpotTransforms.FindOrAdd(spot, 1u << 24);
    // A negative result means that the table could not take the matrix. It has to be ruled out
    // before the value is converted to an unsigned index.
    ASSERT_GE(nIndex, 0);
    // Both spots store the scale 100, so the doubling reported below comes from the matrix alone.
    m_Entity.Get()->m_Spots[size_t(nDoubled)].SetScaleTransform(100, uint32_t(nIndex));
    const int64_t nIdentity = ORB::g_SpotTransforms.FindOrAdd(TAV::Matrix44::Identity(), 1u << 24);
    m_Entity.Get()->m_Spots[size_t(nPlain)].SetScaleTransform(100, uint32_t(nIdentity));

    GX::GXRenderObj obj(m_pObject);
    // Spot queries use the placement of the prepare slot, so the test writes to the slot that is
    // current and does not assume a number.
    GX::RenderTransform& t = obj.m_Transforms[GX::g_RenderFrame.m_nPrepareSlot & 1];
    const float rotation[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    memcpy(t.m_Rotation, rotation, sizeof(rotation));
    t.m_Translation[0] = 10.0f, t.m_Translation[1] = 20.0f, t.m_Translation[2] = 30.0f;

    int32_t v[3] = {};
    ASSERT_TRUE(obj.GetSpotPos(nDoubled, v));
    // The quarter turn sends the spot's x to world y, giving (10, 20 + 1, 30) m, reported in
    // centimetres.
    EXPECT_EQ(std::vector<int32_t>(v, v + 3), (std::vector<int32_t>{1000, 2100, 3000}));
    ASSERT_TRUE(obj.GetSpotScale(nDoubled, v));
    EXPECT_EQ(std::vector<int32_t>(v, v + 3), (std::vector<int32_t>{200, 200, 200}));
    int32_t nAngle = 0;
    // The spot with the identity matrix leaves only the object's own quarter turn. The angle
    // counts 60 per degree, so 90 degrees give 5400. The axis comes back as the sine of half the
    // angle times 100, cut to 70, and its sign is left open.
    ASSERT_TRUE(obj.GetSpotRotation(nPlain, v, nAngle));
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(std::abs(v[2]), 70);  // sin 45 degrees x 100
    EXPECT_NEAR(nAngle, 5400, 1);

    // Without owner nothing answers.
    obj.m_pOwner = nullptr;
    EXPECT_FALSE(obj.GetSpotPos(nDoubled, v));
    EXPECT_FALSE(obj.GetSpotScale(nDoubled, v));
    EXPECT_FALSE(obj.GetSpotRotation(nDoubled, v, nAngle));
    // Restores the owner before the render object is destroyed at the end of the test, so its
    // destructor finds the link it was built with.
    obj.m_pOwner = m_pObject;
}
