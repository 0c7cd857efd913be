// Tests of the render object's per-frame update: owner change bits, the placement of own and attached objects, orientation modes, visual state, camera distance and the level-of-detail request.
#include "Gx/Render/gxRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <memory>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxSceneVars.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crDebug.h"
#include "support/SkinnedObjects.h"
#include "support/StateEntity.h"
#include "support/TempFolder.h"
#include "support/WorldFixture.h"

namespace {

using TAV::Point;

// A parent whose mesh has one bone, 2 m along y, under any name.
class BonedParentObj : public GX::GXRenderObj {
public:
    using GXRenderObj::GXRenderObj;
    // Ignores the name, so a test steers the lookup through m_nFound alone: 0 means the bone
    // exists, -1 that the parent lacks it.
    int32_t FindBone(TAV::StrID /*name*/) override { return m_nFound; }
    const TAV::Matrix44* GetBoneMatrix(int32_t nBone) override { return nBone == 0 ? &m_Bone : nullptr; }
    int32_t m_nFound = 0;
    TAV::Matrix44 m_Bone = TAV::Matrix44::Translation(0.0f, 2.0f, 0.0f);
};

// The rows are unit length and the scale stands apart. A mirrored placement shows up as a negated
// second row, not as a negative scale.
struct PlacementExpected {
    float rows[3][3];
    float translation[3];
    float fScale;
};

// EXPECT_NEAR also fails on NaN, so a slot that was never placed cannot pass.
void ExpectPlacement(const GX::RenderTransform& t, const PlacementExpected& e, float fTolerance = 1e-5f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(t.m_Rotation[r][c], e.rows[r][c], fTolerance) << "row " << r << " column " << c;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(t.m_Translation[c], e.translation[c], fTolerance) << "translation " << c;
    EXPECT_NEAR(t.m_fScale, e.fScale, fTolerance);
}

// Gives every test one object standing at (10, 20, 3), whose class, entity and state lead to a
// single mesh level. The render objects are built in the tests themselves, because construction
// raises change bits on the owner and the moment it happens matters.
class gxRenderObjUpdate : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_nState = m_Entity.AddState("one", 1000, true);
        m_pMesh = TEST::MakeSkinnedMesh({}, {{}});
        auto* pData = new GX::StateRenderData;
        GX::StateRenderData::Level level;
        // The level gets a raw pointer. The fixture's m_pMesh stays the owner and has to live as
        // long as objects show this state.
        level.m_pMesh = m_pMesh.get();
        pData->m_Levels.push_back(level);
        m_Entity.Get()->SetStateRenderData(m_nState, pData);
        m_pClass = MakeClass("Thing");
        m_pClass->m_pEntity = m_Entity.Get();
        m_pObject = Make(m_pClass, Point(1000, 2000, 300));
        // Ties the object to the state added above. Updates look up the wanted mesh by this
        // number, and ShowState copies it into the render object.
        m_pObject->m_state = int16_t(m_nState);
        // The frame is a global that the tests change freely (prepare slot, camera position and
        // direction), so it is copied here and put back in TearDown.
        m_SavedFrame = GX::g_RenderFrame;
        GX::g_RenderFrame.m_nPrepareSlot = 0;
        GX::g_RenderFrame.m_nDrawSlot = 1;
    }
    void TearDown() override
    {
        GX::g_RenderFrame = m_SavedFrame;
        // The camera distance test leaves the modifier at 0, which would keep later objects in
        // range at any distance.
        GX::g_nLODDistanceModifier.Set(100);
        WorldFixture::TearDown();
    }
    // Returns a reference so that a test can plant values in a slot as well as read them.
    GX::RenderTransform& Slot(GX::RenderObj& obj, int nSlot) { return obj.m_Transforms[nSlot]; }
    // The object already shows the owner's state, so an update asks for no other mesh.
    void ShowState(GX::GXRenderObj& obj)
    {
        obj.SetMesh(m_pMesh.get());
        obj.m_nState = m_pObject->m_state;
    }

    TEST::StateEntity m_Entity{"Thing"};
    int m_nState = 0;
    std::unique_ptr<GX::GXMesh> m_pMesh;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObject = nullptr;
    GX::RenderFrame m_SavedFrame;
};

}  // namespace

TEST_F(gxRenderObjUpdate, ConstructionRaisesTheChangeBitsAndLeavesBothSlotsUnplaced)
{
    // Starting from 0 proves that the bits checked next come from the constructor.
    m_pObject->m_gameFlags = 0;
    GX::GXRenderObj obj(m_pObject);
    EXPECT_EQ(uint32_t(m_pObject->m_gameFlags) & 0xC000140u, 0xC000140u);
    // NaN marks a slot that has never been placed. Both slots start this way, and an update fills
    // only the one named by m_nPrepareSlot.
    EXPECT_TRUE(std::isnan(obj.m_Transforms[0].m_Translation[0]));
    EXPECT_TRUE(std::isnan(obj.m_Transforms[1].m_Translation[0]));

    ShowState(obj);
    EXPECT_FALSE(obj.Update(0, 0));
    EXPECT_EQ(uint32_t(m_pObject->m_gameFlags) & 0xC000140u, 0u);  // consumed
    // Owner positions are in hundredths: Point(1000, 2000, 300) becomes (10, 20, 3).
    ExpectPlacement(Slot(obj, 0), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 20, 3}, 1});

    // Without owner nothing happens.
    GX::GXRenderObj orphan(nullptr);
    EXPECT_FALSE(orphan.Update(0, 0));
    EXPECT_TRUE(std::isnan(orphan.m_Transforms[0].m_Translation[0]));
}

TEST_F(gxRenderObjUpdate, OwnPlacementTurnsScalesAndMirrors)
{
    // A quarter turn about z: rows (0, 1, 0) and (-1, 0, 0); mirroring negates the second row.
    struct Case {
        const char* szName;
        int16_t nAngle;
        uint16_t nScale;
        bool bMirror;
        PlacementExpected e;
    };
    // Angles count 21600 to the full turn, so 5400 is a quarter; scales are percentages, so 200
    // gives 2. In the mirrored case the second row (-1, 0, 0) becomes (1, 0, 0) while the scale
    // stays 1.
    const Case cases[] = {
        {"unturned", 0, 100, false, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
        {"quarter turn, doubled", 5400, 200, false, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {10, 20, 3}, 2}},
        {"quarter turn, mirrored", 5400, 100, true, {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_pObject->m_angle = c.nAngle;
        m_pObject->m_scale = c.nScale;
        // Has to precede the construction: this plain assignment would wipe out the change bits
        // the constructor raises, and the update would then have no reason to place the slot.
        m_pObject->m_gameFlags = c.bMirror ? ORB::gofMirrored : 0;
        GX::GXRenderObj obj(m_pObject);
        // The result is ignored because ShowState was not called, so the object may well ask for a
        // mesh here. Only the placement matters.
        obj.Update(0, 0);
        ExpectPlacement(Slot(obj, 0), c.e);
        EXPECT_EQ((obj.m_uFlags & GX::kRoFlagMirrored) != 0, c.bMirror);
        // The world matrix of a fresh computation agrees.
        TAV::Matrix44 m;
        // Works from the owner alone, without the render object. Comparing all 16 elements with
        // the slot's matrix ties the two ways of computing a placement together, scale and
        // mirroring included.
        GX::ComputeWorldMatrix(m_pObject, m);
        const TAV::Matrix44 expected = GX::GetWorldMatrix(Slot(obj, 0));
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(m.m[k], expected.m[k], 1e-5f) << k;
    }
}

TEST_F(gxRenderObjUpdate, RefreshBitsRecomputeEachSlotOnceAfterAChangeAndAlwaysWhileMoving)
{
    // Each step: the slot prepared, the owner bits raised before it, whether the slot's placement
    // is recomputed (a marker translation is overwritten).
    struct Step {
        int nSlot;
        uint32_t uRaise;
        bool bRecomputed;
    };
    struct Case {
        const char* szName;
        std::vector<Step> steps;
    };
    // In the first case the change is raised once, before slot 0 is prepared. Slot 1 must still
    // pick it up on the next update although no new bit was raised, or the two slots would show
    // different placements. The third and fourth updates then leave the marker alone.
    const Case cases[] = {
        {"one change: both slots once, then nothing",
         {{0, ORB::gofTransformChanged, true}, {1, 0, true}, {0, 0, false}, {1, 0, false}}},
        {"moving bit alone: every update", {{0, ORB::gofMoving, true}, {1, 0, true}, {0, 0, true}, {1, 0, true}}},
        {"nothing raised", {{0, 0, false}, {1, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_pObject->m_gameFlags = 0;
        GX::GXRenderObj obj(m_pObject);
        obj.Update(0, 0);  // the construction's bits
        // Construction counts as a change too, so it must be worked off in both slots first.
        // Otherwise slot 1 would still be due and the "nothing raised" case would fail.
        GX::g_RenderFrame.m_nPrepareSlot = 1;
        obj.Update(0, 0);  // the other slot follows once
        m_pObject->m_gameFlags = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            GX::g_RenderFrame.m_nPrepareSlot = s.nSlot;
            // The bits are added and the test never clears them between steps. The moving bit
            // raised in the first step therefore has to last through all four updates.
            m_pObject->m_gameFlags |= s.uRaise;
            // The real x is 10, so a value still at -1 shows that the update did not write the
            // placement.
            Slot(obj, s.nSlot).m_Translation[0] = -1.0f;
            obj.Update(0, 0);
            EXPECT_EQ(Slot(obj, s.nSlot).m_Translation[0] != -1.0f, s.bRecomputed);
        }
        // The next case expects its first update to go to slot 0.
        GX::g_RenderFrame.m_nPrepareSlot = 0;
    }
}

TEST_F(gxRenderObjUpdate, AttachedPlacementIsOffsetTimesSpotTimesBoneTimesParent)
{
    // The parent stands at (10, 0, 0) turned a quarter about z; its spot lies 1 m along x, its
    // bone 2 m along y; the child's offset is 1 m up.
    ORB::ClassRecord* pChildClass = MakeClass("Child", ORB::cfComponentAttach);
    pChildClass->m_pEntity = m_Entity.Get();
    const int nSpot = m_Entity.AddSpot("Hand", Point(0, 0, 0));
    // The spot does not hold its matrix but an index into this shared table. A negative index
    // means failure and is ruled out before the cast to unsigned below.
    const int64_t nIndex = ORB::g_SpotTransforms.FindOrAdd(TAV::Matrix44::Translation(1.0f, 0.0f, 0.0f), 1u << 24);
    ASSERT_GE(nIndex, 0);
    m_Entity.Get()->m_Spots[size_t(nSpot)].SetScaleTransform(100, uint32_t(nIndex));

    BonedParentObj parent(m_pObject);
    // The child reaches its parent's placement through the parent owner's render object. The
    // pointer refers to a local and is cleared at the end of the test.
    m_pObject->m_pRenderObj.store(&parent);
    // The parent is never updated here. Its slot 0, the one being prepared, is filled by hand,
    // which is why it stands at (10, 0, 0) and not at its owner's (10, 20, 3).
    GX::RenderTransform& p = Slot(parent, 0);
    const float quarter[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    memcpy(p.m_Rotation, quarter, sizeof(quarter));
    p.m_Translation[0] = 10.0f, p.m_Translation[1] = 0.0f, p.m_Translation[2] = 0.0f;
    p.m_fScale = 1.0f;

    ORB::GameObject* pChild = Make(pChildClass, Point(0, 0, 0));
    pChild->m_enumFlags &= ~ORB::efRoot;
    ORB::ComponentAttach* pAttach = pChild->GetComponentAttach();
    ASSERT_NE(pAttach, nullptr);
    pAttach->m_pParent = m_pObject;
    pAttach->m_nSpot = nSpot;
    ORB::AttachOffset offset;
    // Offsets use hundredths as well: 100 is 1 m up.
    offset.m_values[2] = 100;
    pAttach->m_pOffset = &offset;

    struct Case {
        const char* szName;
        uint32_t uFlags;  // owner game flags
        int16_t nAngle;
        uint16_t nScale;
        PlacementExpected e;
    };
    // Turn, scale and mirroring of the child act on its rows but not on its translation: the
    // half-size case still ends at (10, 1, 1). For the own half turn, the first row (-1, 0, 0)
    // goes through the parent's quarter turn and becomes (0, -1, 0).
    const Case cases[] = {
        // origin -> (0, 0, 1) -> spot (1, 0, 1) -> parent 1·(0, 1, 0) + 1·(0, 0, 1) + (10, 0, 0)
        {"spot", 0, 0, 100, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {10, 1, 1}, 1}},
        // spot then bone: (1, 2, 1) -> 1·(0, 1, 0) + 2·(-1, 0, 0) + (0, 0, 1) + (10, 0, 0)
        {"bone", ORB::gofBoneSpot | ORB::gofOnSpot, 0, 100, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {8, 1, 1}, 1}},
        // half turn then the parent's quarter: three quarters
        {"own half turn", 0, 10800, 100, {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {10, 1, 1}, 1}},
        // locked: the half turn alone, keeping the translation
        {"locked half turn", ORB::gofLockedOrientation, 10800, 100, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {10, 1, 1}, 1}},
        // diag(0.5, -0.5, 0.5): scale 0.5, second row negated
        {"half size mirrored", ORB::gofMirrored, 0, 50, {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {10, 1, 1}, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        pChild->m_gameFlags = c.uFlags;
        pChild->m_angle = c.nAngle;
        pChild->m_axis[0] = 0, pChild->m_axis[1] = 0, pChild->m_axis[2] = 4096;
        pChild->m_scale = c.nScale;
        GX::GXRenderObj child(pChild);
        child.Update(0, 0);
        ExpectPlacement(Slot(child, 0), c.e);
    }

    // The parent's mirror bit is inherited and toggled by the child's own.
    parent.m_uFlags |= GX::kRoFlagMirrored;
    // The two bits combine as an exclusive or: under a mirrored parent a plain child is mirrored,
    // and a mirrored child is not.
    for (const uint32_t uOwn : {0u, ORB::gofMirrored}) {
        pChild->m_gameFlags = uOwn;
        GX::GXRenderObj child(pChild);
        child.Update(0, 0);
        EXPECT_EQ((child.m_uFlags & GX::kRoFlagMirrored) != 0, uOwn == 0);
    }

    // A bone the parent lacks: the spot alone, and one line in the log when its category is on.
    parent.m_nFound = -1;
    // The log line names the parent's state, so the render object must carry a valid one.
    parent.m_nState = int16_t(m_nState);
    {
        TEST::TempFolder logs;
        TAV::Debug::Init((logs.Root() + "logs/").c_str(), (logs.Root() + "crashes/").c_str(), "dump");
        const bool bWasEnabled = GX::g_LogGameRenderObjectDbg.m_bEnabled;
        GX::g_LogGameRenderObjectDbg.m_bEnabled = true;
        EXPECT_EQ(GX::FindSpotBone(nSpot, m_pObject), -1);
        GX::g_LogGameRenderObjectDbg.m_bEnabled = bWasEnabled;
        EXPECT_STREQ(TAV::Debug::GetSourceFile(), "gxGameRenderObj");
        // Pins the line of the log call in its source file. Moving that call means changing this
        // number.
        EXPECT_EQ(TAV::Debug::GetSourceLine(), 157);
        // The name is fetched while the log is still open, and Done runs before the file is read
        // back.
        const std::string sLog = TAV::Debug::GetLogFileName();
        TAV::Debug::Done();
        std::ifstream in(sLog);
        const std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(sText.find("Spot 'Hand' for 'Thing'(state: 'one') can't find bone '' in the mesh ''!"),
                  std::string::npos)
            << sText;
    }
    parent.m_nFound = 0;
    EXPECT_EQ(GX::FindSpotBone(nSpot, m_pObject), 0);
    // Without a parent there is nothing to search, and the answer is the same -1 as for a missing
    // bone.
    EXPECT_EQ(GX::FindSpotBone(nSpot, nullptr), -1);

    // The offset and the parent are locals, so the owners must let go of them before the test
    // returns.
    pAttach->m_pOffset = nullptr;
    pAttach->m_pParent = nullptr;
    m_pObject->m_pRenderObj.store(nullptr);
}

TEST_F(gxRenderObjUpdate, OrientationModesTurnTowardsTheCamera)
{
    // The object stands at (10, 20, 3) unturned unless the case turns it.
    struct Case {
        const char* szName;
        const char* szMode;
        int32_t nBias;
        float camera[3];
        float dir[3];
        int16_t nAngle;
        PlacementExpected e;
    };
    // A bias of 50 shifts the object by 0.5 m, here away from the camera, from y 20 to 20.5. For
    // facing_vertical the camera lies at (10, 0, 5) from the object; dropping the height leaves
    // (1, 0, 0) as first row. From straight above nothing would be left, so (0, -0.6, 0.8) is
    // flattened to (0, -1, 0). An unknown keyword keeps the owner's own turn.
    const Case cases[] = {
        {"facing", "facing", 0, {10, 0, 3}, {0, 1, 0}, 0, {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
        {"facing with bias", "facing", 50, {10, 0, 3}, {0, 1, 0}, 0, {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {10, 20.5f, 3}, 1}},
        {"facing_y", "facing_y", 0, {10, 30, 3}, {0, 1, 0}, 0, {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
        {"facing_vertical", "facing_vertical", 0, {20, 20, 8}, {0, 1, 0}, 0,
         {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
        // Straight above: the negated viewing direction (0, -0.6, 0.8) stands in.
        {"facing_vertical from above", "facing_vertical", 0, {10, 20, 50}, {0, 0.6f, -0.8f}, 0,
         {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
        // A flat terrain keeps a quarter turn.
        {"terrain", "terrain", 0, {0, 0, 0}, {0, 1, 0}, 5400, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
        {"another keyword", "upright", 0, {10, 0, 3}, {0, 1, 0}, 5400, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {10, 20, 3}, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_pClass->m_OrientMode = TAV::StrID(c.szMode);
        m_pClass->m_nOrientModeBias = c.nBias;
        memcpy(GX::g_RenderFrame.m_afCamera, c.camera, sizeof(c.camera));
        memcpy(GX::g_RenderFrame.m_afCameraDir, c.dir, sizeof(c.dir));
        m_pObject->m_angle = c.nAngle;
        m_pObject->m_gameFlags = ORB::gofSpecialOrientMode;
        GX::GXRenderObj obj(m_pObject);
        obj.Update(0, 0);
        // The estimates carry about 12 bits.
        ExpectPlacement(Slot(obj, 0), c.e, 2e-3f);
    }
    m_pClass->m_OrientMode = TAV::StrID();
    m_pClass->m_nOrientModeBias = 0;
}

TEST_F(gxRenderObjUpdate, VisualStateFlagsFollowTheOwner)
{
    struct Case {
        uint32_t uGameFlags;
        uint32_t uExpected;
    };
    const Case cases[] = {
        {ORB::gofWhiteColored, 0x20},
        {ORB::gofEditorCursorObj, 0x20},
        {ORB::gofZClip, 0x200},
        {ORB::gofRimHighlight, 0x20000},
        {ORB::gofDeposition, 0x4000000},
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.uGameFlags);
        m_pObject->m_gameFlags = c.uGameFlags;
        GX::GXRenderObj obj(m_pObject);
        obj.m_uFlags |= 0x20 | 0x40 | 0x200 | 0x20000 | 0x4000000;  // stale bits are cleared
        obj.Update(0, 0);
        // The mask covers the five bits set as stale above. 0x40 occurs in no expected value, so
        // it must be gone in every case.
        EXPECT_EQ(obj.m_uFlags & 0x4020260u, c.uExpected);
        EXPECT_EQ(obj.m_uColorModifier, m_pObject->GetColorModifier(0));
    }
}

TEST_F(gxRenderObjUpdate, CameraDistanceAndTheLevelOfDetailRequest)
{
    // The mesh's sphere sits at the object's origin; the camera 30 m along y from it.
    GX::GXRenderObj obj(m_pObject);
    ShowState(obj);
    GX::g_RenderFrame.m_afCamera[0] = 10.0f, GX::g_RenderFrame.m_afCamera[1] = 50.0f,
    GX::g_RenderFrame.m_afCamera[2] = 3.0f;
    // Planted by hand with radius 0, so the expected distance is simply 50 - 20 = 30.
    obj.m_afWorldSphere[0] = 10.0f, obj.m_afWorldSphere[1] = 20.0f, obj.m_afWorldSphere[2] = 3.0f;
    obj.m_afWorldSphere[3] = 0.0f;
    // Drops the construction's change bits, so the update has no placement to refresh.
    m_pObject->m_gameFlags = 0;
    EXPECT_FALSE(obj.Update(0, 0));
    EXPECT_NEAR(obj.m_fCameraDistance, 30.0f, 0.05f);

    // Beyond the far end with one view: replace at once; flag 2 skips the test.
    obj.m_uFlags |= GX::kRoFlagLODRange;
    obj.m_nLODNear = 0;
    obj.m_nLODFar = 20;
    // The distance of 30 lies beyond the far end of 20, so only the flag can make this false. The
    // same call without it returns true, and a far end of 40 brings the object back in range.
    EXPECT_FALSE(obj.Update(0, 2));
    EXPECT_TRUE(obj.Update(0, 0));
    obj.m_nLODFar = 40;
    EXPECT_FALSE(obj.Update(0, 0));
    // A modifier of 0 keeps it in range.
    obj.m_nLODFar = 20;
    GX::g_nLODDistanceModifier.Set(0);
    EXPECT_FALSE(obj.Update(0, 0));
}

TEST_F(gxRenderObjUpdate, CameraInsideTestRewritesTheFirstOpsMainWords)
{
    // Without a views layout no camera is inside: bit 0x40, and the pass bits the op lacks.
    ORB::ViewsLayout* pSaved = ORB::g_pViewsLayout;
    ORB::g_pViewsLayout = nullptr;
    struct Case {
        uint32_t uPassFlags;
        int32_t nBlend;
        uint32_t uAdded;
    };
    // The words start as all ones and lose 0x7C0060, leaving 0xFF83FF9F. The first case ends at
    // 0xFFC3FFDF, the second at 0xFFB3FFDF.
    const Case cases[] = {
        {0x2000000 | 0x80000000u, 0, 0x400000 | 0x40},
        {0, 1, 0x100000 | 0x200000 | 0x40},
    };
    GX::Material material;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uPassFlags);
        GX::GXRenderObj obj(m_pObject);
        obj.SetMesh(m_pMesh.get());
        ASSERT_GT(obj.m_nOps, 0);
        GX::IRenderOp& op = *obj.GetOp(0);
        material.m_iBlend = c.nBlend;
        op.m_pMaterial = &material;
        op.m_uPassFlags = c.uPassFlags;
        // All ones make every cleared bit visible; starting from 0 would only show the added ones.
        op.m_auStateWords[0] = op.m_auStateWords[1] = op.m_auStateWords[2] = 0xFFFFFFFFu;
        obj.TestCameraInside();
        EXPECT_EQ(op.m_auStateWords[0], 0xFFFFFFFFu);  // the shadow word stays
        EXPECT_EQ(op.m_auStateWords[1], 0xFF83FF9Fu | c.uAdded);
        EXPECT_EQ(op.m_auStateWords[2], 0xFF83FF9Fu | c.uAdded);
        // The material is a local of this test, so the op must not keep pointing at it.
        op.m_pMaterial = nullptr;
    }
    ORB::g_pViewsLayout = pSaved;
}
