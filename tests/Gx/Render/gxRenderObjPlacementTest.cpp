// Tests of a mesh render object's ground snapping, its world bounding sphere and the choice of its material variant.
#include "Gx/Render/gxRenderObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/SkinnedObjects.h"
#include "support/StateEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using TAV::Point;

// A mesh object whose bounds are a fixed sphere in model space (metres), or none.
class FixedSphereObj : public GX::GXRenderObj {
public:
    using GXRenderObj::GXRenderObj;
    // The sphere is written even when the answer is false, so a caller that ignored the result
    // would take over these values.
    bool GetBoundingSphere(float out[4]) override
    {
        std::memcpy(out, m_afSphere, sizeof(m_afSphere));
        return m_bHasBounds;
    }
    float m_afSphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool m_bHasBounds = true;
};

// Material sets (a material and one sub-material) by file name; others get the error material.
class VariantSets final : public GX::IMaterialManager {
public:
    VariantSets()
    {
        // Indexing the map creates the pair of records. The count of 1 says that one more record
        // follows the first, which makes the second one part of the set.
        for (const char* sz : {"stone", "moss", "far", "far-moss"}) {
            auto& set = m_Sets[sz];
            set[0].m_iNumSubMaterials = 1;
        }
    }
    void LoadAll(int) override {}
    GX::Material* FindMaterial(const char* szName) override
    {
        // A null name is turned into an empty one first, because a std::string key cannot be built
        // from a null pointer.
        const auto it = m_Sets.find(szName ? szName : "");
        return it == m_Sets.end() ? &m_Error : it->second;
    }
    // Throws for a name that is not in the map, so a mistyped name in a test fails instead of
    // quietly comparing with the error material.
    GX::Material* Set(const char* szName) { return m_Sets.at(szName); }

    std::map<std::string, GX::Material[2]> m_Sets;
    GX::Material m_Error;
};

class gxRenderObjPlacement : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // Two levels of detail with their own meshes; each lists a default set and a "Moss" one.
        m_nState = m_Entity.AddState("two", 1000, true);
        m_pNear = TEST::MakeSkinnedMesh({}, {{}, {}});
        m_pFar = TEST::MakeSkinnedMesh({}, {{}, {}});
        auto* pData = new GX::StateRenderData;
        // The near mesh is listed from 0 and the far mesh from 50. The material lists below are
        // matched to these levels by index.
        for (auto [nDistance, pMesh] : {std::pair{0, m_pNear.get()}, std::pair{50, m_pFar.get()}}) {
            GX::StateRenderData::Level level;
            level.m_nSwitchDistance = nDistance;
            level.m_pMesh = pMesh;
            pData->m_Levels.push_back(level);
        }
        m_Entity.Get()->SetStateRenderData(m_nState, pData);
        auto& lods = m_Entity.State(m_nState).m_LODs;
        lods.resize(2);
        // The pair with the empty id comes first and serves as the default, both for an object
        // without a variant and for an id that the list lacks.
        lods[0].m_Materials = {Pair("", "stone"), Pair("Moss", "moss")};
        lods[1].m_Materials = {Pair("", "far"), Pair("Moss", "far-moss")};
        m_pClass = MakeClass("Rock");
        m_pClass->m_pEntity = m_Entity.Get();
        m_pObject = Make(m_pClass, Point(1000, 2000, 300));
        m_pObject->m_state = int16_t(m_nState);
        // The frame slots and the material manager are globals, so their old values are kept here
        // for TearDown to put back. The manager set below is a member of this fixture and must not
        // stay installed after it.
        m_SavedFrame = GX::g_RenderFrame;
        GX::g_RenderFrame.m_nPrepareSlot = 0;
        GX::g_RenderFrame.m_nDrawSlot = 1;
        m_pSavedManager = GX::g_pMaterialManager;
        GX::g_pMaterialManager = &m_Sets;
    }
    void TearDown() override
    {
        GX::g_pMaterialManager = m_pSavedManager;
        GX::g_RenderFrame = m_SavedFrame;
        // A test may have installed a terrain that lived on its own stack and is gone by now, so
        // the realm gets the empty one before the base class tears down.
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    static ORB::Entity::State::TMtlPair Pair(const char* szId, const char* szFile)
    {
        ORB::Entity::State::TMtlPair pair;
        pair.m_Id = TAV::StrID(szId);
        pair.m_File = szFile;
        return pair;
    }

    TEST::StateEntity m_Entity{"Rock"};
    int m_nState = 0;
    std::unique_ptr<GX::GXMesh> m_pNear, m_pFar;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObject = nullptr;
    GX::RenderFrame m_SavedFrame;
    VariantSets m_Sets;
    GX::IMaterialManager* m_pSavedManager = nullptr;
};

}  // namespace

TEST_F(gxRenderObjPlacement, OnGroundTakesTheWalkableHeightUnderThePlacement)
{
    // Ground rising 1 cm per 10 cm along x, from 50 cm: 1.5 m under x = 10 m.
    TEST::TerrainDouble terrain{kMapSize, kMapSize, [](const Point& p) { return p.x / 10 + 50; }};
    // The terrain has to be in the realm before the walkable surfaces are initialised from that
    // realm and updated.
    m_realm.m_pTerrain = &terrain;
    ORB::WalkableSurfaces::Init(&m_realm);
    ORB::WalkableSurfaces::Update();

    // An attached child placed 2 m along the parent's x (which points along world y) and 1 m up.
    FixedSphereObj parent(m_pObject);
    m_pObject->m_pRenderObj.store(&parent);
    // Slot 0 is the prepare slot chosen in SetUp. The parent is drawn at (30, 0, 7) m while its
    // object stands at (10, 20, 3) m, so the results show which of the two the child follows.
    GX::RenderTransform& p = parent.m_Transforms[0];
    const float quarter[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    std::memcpy(p.m_Rotation, quarter, sizeof(quarter));
    p.m_Translation[0] = 30.0f, p.m_Translation[1] = 0.0f, p.m_Translation[2] = 7.0f;
    ORB::GameObject* pChild = Make(MakeClass("Moss", ORB::cfComponentAttach), Point(0, 0, 0));
    pChild->m_enumFlags &= ~ORB::efRoot;
    ORB::ComponentAttach* pAttach = pChild->GetComponentAttach();
    ASSERT_NE(pAttach, nullptr);
    pAttach->m_pParent = m_pObject;
    // Offsets are in centimetres: 200 along x and 100 up. The parent's x row is (0, 1, 0), so the
    // child lands at (30, 0, 7) + (0, 2, 0) + (0, 0, 1) = (30, 2, 8).
    ORB::AttachOffset offset;
    offset.m_values[0] = 200;
    offset.m_values[2] = 100;
    pAttach->m_pOffset = &offset;

    struct Case {
        const char* szName;
        ORB::GameObject* pObject;
        uint32_t uFlags;
        float afExpected[3];
    };
    // The terrain gives 1000 / 10 + 50 = 150 cm at x = 10 m and 3000 / 10 + 50 = 350 cm at x = 30
    // m. The child's own spot at x = 0 would give 50 cm, so 3.5 m can only come from the attached
    // placement.
    const Case cases[] = {
        {"own, free", m_pObject, 0, {10, 20, 3}},
        {"own, on ground", m_pObject, ORB::gofOnGround, {10, 20, 1.5f}},
        {"attached, free", pChild, 0, {30, 2, 8}},
        // Snapped after the parent's placement: the ground under (30, 2), not under its own spot.
        {"attached, on ground", pChild, ORB::gofOnGround, {30, 2, 3.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Assigning the whole word clears the ground flag that an earlier case may have left on
        // the same object.
        c.pObject->m_gameFlags = c.uFlags;
        GX::RenderTransform t;
        GX::ComputeObjectTransform(c.pObject, 0, -1, t);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t.m_Translation[i], c.afExpected[i], 1e-5f) << "axis " << i;
    }
    // The offset and the parent render object are locals of this test, while the game objects live
    // on until TearDown. The links are cut here so that none of them is left dangling.
    pAttach->m_pOffset = nullptr;
    pAttach->m_pParent = nullptr;
    m_pObject->m_pRenderObj.store(nullptr);
    ORB::WalkableSurfaces::Done();
}

TEST_F(gxRenderObjPlacement, WorldSphereFollowsThePrepareSlotsPlacement)
{
    // Spheres are a centre and a radius. The centre is scaled, turned by the rows and then moved;
    // the radius is only scaled. For the halved case, 4 · 0.5 + 10 = 12 along x and 2 · 0.5 = 1
    // for the radius. For the mirrored case, 20 - 1 = 19 along y.
    struct Case {
        const char* szName;
        float afSphere[4];
        float rows[3][3];
        float fScale;
        float afExpected[4];
    };
    // Translation (10, 20, 3) throughout.
    const Case cases[] = {
        {"unturned", {1, 0, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, {11, 20, 5, 3}},
        // (1, 0, 2) · 2 rows: 2·(0, 1, 0) + 4·(0, 0, 1)
        {"quarter turn, doubled", {1, 0, 2, 3}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 2, {10, 22, 7, 6}},
        {"mirrored", {0, 1, 0, 1}, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 1, {10, 19, 3, 1}},
        {"halved", {4, 0, 0, 2}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.5f, {12, 20, 3, 1}},
    };
    // Both slots take a turn as the prepare slot, so code that used a fixed slot would fail in one
    // of the rounds.
    for (const int nSlot : {0, 1}) {
        GX::g_RenderFrame.m_nPrepareSlot = nSlot;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.szName) + ", slot " + std::to_string(nSlot));
            FixedSphereObj obj(m_pObject);
            std::memcpy(obj.m_afSphere, c.afSphere, sizeof(c.afSphere));
            GX::RenderTransform& t = obj.m_Transforms[nSlot];
            std::memcpy(t.m_Rotation, c.rows, sizeof(c.rows));
            t.m_Translation[0] = 10.0f, t.m_Translation[1] = 20.0f, t.m_Translation[2] = 3.0f;
            t.m_fScale = c.fScale;
            // The other slot stands far away and must not be read.
            GX::RenderTransform& other = obj.m_Transforms[nSlot ^ 1];
            other.m_Translation[0] = other.m_Translation[1] = other.m_Translation[2] = 1000.0f;
            other.m_fScale = 7.0f;
            obj.UpdateWorldBSphere();
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(obj.m_afWorldSphere[i], c.afExpected[i], 1e-5f) << "component " << i;
        }
    }

    // Without bounds the last sphere stays.
    FixedSphereObj obj(m_pObject);
    // The override still writes its zero sphere while answering false. The old values survive only
    // if UpdateWorldBSphere checks the answer before it stores anything.
    obj.m_bHasBounds = false;
    const float afLast[4] = {5, 6, 7, 8};
    std::memcpy(obj.m_afWorldSphere, afLast, sizeof(afLast));
    obj.UpdateWorldBSphere();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(obj.m_afWorldSphere[i], afLast[i]);
}

TEST_F(gxRenderObjPlacement, MaterialVariantOfTheShownLevelOfDetail)
{
    struct Case {
        const char* szName;
        bool bFar;  // the object shows the second level's mesh
        const char* szId;
        const char* szSet;
    };
    const Case cases[] = {
        {"near, no variant", false, "", "stone"},
        {"near, moss", false, "Moss", "moss"},
        {"near, unknown variant: the first set", false, "Snow", "stone"},
        {"far, no variant", true, "", "far"},
        {"far, moss", true, "Moss", "far-moss"},
    };
    // The variant id is kept in the object's extended data, which has to be obtained for writing
    // before an id can be set.
    ORB::GameObjectEx* pEx = m_pObject->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        pEx->m_idMaterial = TAV::StrID(c.szId);
        // A new render object for each case, so that no material from the case before can pass for
        // the expected one.
        GX::GXRenderObj obj(m_pObject);
        obj.m_nState = int16_t(m_nState);
        // The cases for the near and the far level differ only in this mesh, and it decides
        // whether the lists of level 0 or of level 1 are searched.
        obj.SetMesh(c.bFar ? m_pFar.get() : m_pNear.get());
        obj.ApplyMaterialVariant(m_pObject);
        GX::Material* pSet = m_Sets.Set(c.szSet);
        // Sub-mesh 0 takes the set's first record and sub-mesh 1 the one after it.
        EXPECT_EQ(obj.GetRenderOp(0)->m_pMaterial, &pSet[0]);
        EXPECT_EQ(obj.GetRenderOp(1)->m_pMaterial, &pSet[1]);
    }

    // A material change reaches the ops at the next update.
    pEx->m_idMaterial = TAV::StrID("Moss");
    GX::GXRenderObj obj(m_pObject);
    obj.m_nState = int16_t(m_nState);
    obj.SetMesh(m_pNear.get());
    // Nothing has applied a variant to this new render object yet. The flag alone makes Update
    // pick the moss set.
    m_pObject->m_gameFlags = ORB::gofMaterialChanged;
    obj.Update(0, 0);
    EXPECT_EQ(obj.GetRenderOp(0)->m_pMaterial, &m_Sets.Set("moss")[0]);

    // Without a manager, or for a state that lists no sets, the ops keep what they have.
    const struct {
        const char* szName;
        GX::IMaterialManager* pManager;
        bool bClearLists;
    } keeps[] = {{"no manager", nullptr, false}, {"no sets listed", &m_Sets, true}};
    for (const auto& k : keeps) {
        SCOPED_TRACE(k.szName);
        GX::g_pMaterialManager = k.pManager;
        if (k.bClearLists)
            m_Entity.State(m_nState).m_LODs[0].m_Materials.clear();
        // The empty id would select the stone set if anything were applied, so finding moss still
        // in the op shows that the call changed nothing.
        pEx->m_idMaterial = TAV::StrID();
        obj.ApplyMaterialVariant(m_pObject);
        EXPECT_EQ(obj.GetRenderOp(0)->m_pMaterial, &m_Sets.Set("moss")[0]);
    }
}
