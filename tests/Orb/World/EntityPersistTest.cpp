// Tests of entity description files: the folder scan, the element vocabulary, spots, surfaces and their hashes, refusals and the error entity.
#include "Orb/World/EntityPersist.h"

#include "Orb/World/EntityQueries.h"
#include "support/EntityFixture.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <climits>
#include <gtest/gtest.h>
#include <string>

using TEST::EntityFixture;

namespace {

// Turns small XML descriptions into entities and checks what the parser stored, through the same
// queries that other code would use. Tests either load the fixture's whole folder with LoadAll or
// write one file and pass it to Register. Register does not finalize the entity, so tests that ask
// for surfaces, meshes or spot ranges after it call Finalize first. State numbers come from names
// through State, and they exist only once a description using them has been loaded.
class EntityPersist : public EntityFixture {
protected:
    // Gives nullptr when the registration reports failure; otherwise it looks the entity up by
    // name, so the result is the registered instance.
    ORB::Entity* Register(const char* szName, const char* szPath)
    {
        bool bFailed = false;
        ORB::RegisterEntity(TAV::StrID(szName), szPath, bFailed);
        return bFailed ? nullptr : Find(szName);
    }
    // Spot names of a state, in spot-array order.
    static std::vector<std::string> SpotNames(ORB::Entity* e, int nState)
    {
        int nFirst = 0, nEnd = 0;
        // The range is half open: the spot at the end index no longer belongs to the state.
        e->GetAllSpotsRange(nState, nFirst, nEnd);
        std::vector<std::string> out;
        for (int i = nFirst; i < nEnd; ++i)
            out.push_back(e->GetAttachName(i).c_str());
        return out;
    }
};

TEST_F(EntityPersist, FolderScanKeysByFullNameAndLoadCutsAtFirstDot)
{
    m_dir.WriteFile("Entities/deep/Farm.house.ent.xml", "<entity><state id=\"idle\"/></entity>");
    m_dir.WriteFile("Entities/.hidden/secret.ent.xml", "<entity/>");
    m_dir.WriteFile("Entities/.ent.xml", "<entity/>");
    m_dir.WriteFile("Entities/notes.xml", "<entity/>");
    ORB::EntityLoadSet set;
    ORB::ReadEntityXmlFiles("Entities", true, set);
    EXPECT_EQ(set.count("Farm.house"), 1u);
    EXPECT_EQ(set.count("secret"), 0u);
    EXPECT_EQ(set.count(""), 0u);
    EXPECT_EQ(set.count("notes"), 0u);
    // The fixture's four descriptions and Farm.house make five. The hidden folder, the file
    // without a name and the file without the .ent part add nothing.
    EXPECT_EQ(set.size(), 5u);
    ORB::Entity e;
    bool bFailed = false;
    // The set's key is "Farm.house", but the entity takes its name from the path up to the first
    // dot, which gives "Farm".
    ASSERT_TRUE(ORB::LoadEntity(&e, set["Farm.house"].c_str(), bFailed));
    EXPECT_STREQ(e.m_Name.c_str(), "Farm");
}

TEST_F(EntityPersist, StateIdsStartLowerCaseAndIdleIsTheDefault)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    ASSERT_NE(pBase, nullptr);
    EXPECT_STREQ(pBase->m_States[0].m_Name.c_str(), "idle");
    EXPECT_EQ(State("idle"), ORB::GetDefaultState());
    // The lookup is sensitive to case, so the capitalised form is not found.
    EXPECT_EQ(State("Idle"), -1);
}

TEST_F(EntityPersist, SpotsAreNamedSortedAndTyped)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    const int nIdle = State("idle"), nWalk = State("walk");
    // door and Door become one spot type and sit next to each other; the mesh description gets
    // its automatic Origin.
    EXPECT_EQ(SpotNames(pBase, nIdle), (std::vector<std::string>{"Chimney", "Door", "Door", "Origin"}));
    int nFirst = 0, nEnd = 0;
    pBase->GetAllSpotsRange(nIdle, nFirst, nEnd);
    // In idle, Chimney is at offset 0, the two doors at 1 and 2, and Origin at 3.
    EXPECT_EQ(pBase->GetAttachSpotType(nFirst + 1), pBase->GetAttachSpotType(nFirst + 2));
    EXPECT_EQ(pBase->GetAttachSpotType(nFirst + 1), ORB::GetSpotTypeByName(TAV::StrID("Door")));
    EXPECT_STREQ(pBase->GetAttachAnnotation(nFirst + 1).c_str(), "front");
    // A bone spot keeps no position; its transform carries the placement.
    EXPECT_STREQ(pBase->GetAttachBone(nFirst).c_str(), "bone_top");
    EXPECT_EQ(pBase->GetAttachPos(nFirst), TAV::Point(0, 0, 0));
    // Row 3 of the matrix holds the translation, so the spot lies 5 units along z from its bone.
    EXPECT_FLOAT_EQ(pBase->GetAttachTransform(nFirst)(3, 2), 5.0f);

    // ORIGIN suppresses the automatic Origin; the state's own spots come with the mesh's others.
    std::vector<std::string> walk = SpotNames(pBase, nWalk);
    EXPECT_EQ(std::count(walk.begin(), walk.end(), "Origin"), 1);
    EXPECT_EQ(walk, (std::vector<std::string>{"Chimney", "Door", "Door", "Foot", "Hand", "Knee", "Origin"}));
    pBase->GetAllSpotsRange(nWalk, nFirst, nEnd);
    // Offset 6 is Origin, the last of the seven names. Its position comes from the explicit spot,
    // not from an automatic one.
    EXPECT_EQ(pBase->GetAttachPos(nFirst + 6), TAV::Point(5, 5, 0));

    struct Case {
        int nOffset;
        int32_t nScale;
    } cases[] = {{3, 0}, {4, 150}, {5, 80}};
    // Offsets 3, 4 and 5 are Foot, Hand and Knee. A scale of 0 is kept as a real value and not
    // replaced by the 100 that a missing spot gives.
    for (const Case& c : cases) {
        SCOPED_TRACE(walk[size_t(c.nOffset)]);
        EXPECT_EQ(pBase->GetAttachScale(nFirst + c.nOffset), c.nScale);
    }
}

TEST_F(EntityPersist, OnlyTrianglesOfListedTypesAreStoredButEveryTypeMarksTheEntity)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    const int nIdle = State("idle");
    EXPECT_EQ(pBase->GetSurfacesCount(nIdle, 0), 2);
    // Type 2 has no stored triangle in this state, yet the check of bit 2 below must still
    // succeed.
    EXPECT_EQ(pBase->GetSurfacesCount(nIdle, 2), 0);
    EXPECT_TRUE(pBase->HasSurfaceType(1u << 11));
    EXPECT_TRUE(pBase->HasSurfaceType(1u << 2));
    EXPECT_TRUE(pBase->HasSurfaceType(1u << 0));
    EXPECT_FALSE(pBase->HasSurfaceType(1u << 5));
    TAV::Box box;
    // The query is asked for every type and returns a mask of those it found; just bit 0 comes
    // back.
    EXPECT_EQ(pBase->GetSurfacesBBox(nIdle, 0xFFFFFFFFu, box), 1u);
}

TEST_F(EntityPersist, SurfaceHashSortsCornersAndTriangles)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    // Corners ascending by x then y; triangles descending by their first corner.
    const int32_t I = INT_MAX;
    // Each triangle takes nine words. The first has its corners at (0,0), (0,100) and (100,0),
    // with INT_MAX as the height of points given without one. It precedes the second because its
    // first corner has x 0, which is greater than -100.
    const int32_t words[] = {0, 0, I, 0, 100, I, 100, 0, I, -100, 0, 5, 0, -100, 5, 0, 0, 5};
    EXPECT_EQ(pBase->GetSurfacesHash(State("idle"), 0), XXH32(words, sizeof(words), 0x12345678));
    // A type without triangles hashes to 0 and not to the hash of an empty list.
    EXPECT_EQ(pBase->GetSurfacesHash(State("idle"), 1), 0u);
}

TEST_F(EntityPersist, LodsComeFromTheMeshDescriptionByDistance)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    const int nIdle = State("idle");
    // The count includes the base mesh as level 0, so two further levels make three.
    ASSERT_EQ(pBase->GetLODCount(nIdle), 3);
    EXPECT_STREQ(pBase->GetStateMeshFile(nIdle, 0), "base.mesh");
    EXPECT_STREQ(pBase->GetStateMeshFile(nIdle, 1), "base_lod1.mesh");
    EXPECT_EQ(pBase->GetLODDistance(nIdle, 2), 500u);
    EXPECT_EQ(pBase->GetLODIndex(nIdle, 2), 2u);
    EXPECT_STREQ(pBase->GetLODMaterialFile(nIdle, 2, 0), "lod2.mtl");
    EXPECT_STREQ(pBase->GetLODMaterialId(nIdle, 0, 0).c_str(), "m0");
    // An index one past the last level gives nullptr.
    EXPECT_EQ(pBase->GetStateMeshFile(nIdle, 3), nullptr);
}

TEST_F(EntityPersist, OwnMeshWinsOverTheReferencedOne)
{
    // The state "idle" names its own mesh and also refers to "md", while "other" has two anim
    // elements of which just the first names a file.
    m_dir.WriteFile("Entities/own.ent.xml", R"(<entity>
      <mesh_description id="md"><mesh file="md.mesh"/><lod idx="1" distance="10"/><attach name="roof"/></mesh_description>
      <state id="idle"><mesh file="own.mesh"/><mesh_ref ref="md"/><anim duration="5"/></state>
      <state id="other"><anim file="x.anim" duration="5"/><anim duration="7"/></state>
    </entity>)");
    ORB::Entity* e = Register("own", "Entities/own.ent.xml");
    ASSERT_NE(e, nullptr);
    e->Finalize();
    const int nIdle = State("idle"), nOther = State("other");
    EXPECT_STREQ(e->GetStateMeshFile(nIdle, 0), "own.mesh");
    // The reference still supplies the rest: level 0 and the one lod make two, and the spot "roof"
    // arrives as "Roof" beside the automatic Origin.
    EXPECT_EQ(e->GetLODCount(nIdle), 2);
    EXPECT_EQ(SpotNames(e, nIdle), (std::vector<std::string>{"Origin", "Roof"}));
    // An anim element without a file keeps the earlier file; without any file a state loops.
    EXPECT_STREQ(e->GetAnimFile(nOther), "x.anim");
    // The second anim element has no file but does set the duration, so 7 replaces 5.
    EXPECT_EQ(e->GetAnimDuration(nOther), 7);
    EXPECT_TRUE(e->IsAnimLooping(nIdle));
    EXPECT_FALSE(e->IsAnimLooping(nOther));
}

TEST_F(EntityPersist, MissingOrBrokenDescriptionsLoadTheErrorEntity)
{
    // The state is never closed, so the file exists but is not well-formed XML. The other case,
    // "ghost", has no file.
    m_dir.WriteFile("Entities/broken.ent.xml", "<entity><state id=\"walk\"></entity>");
    struct Case {
        const char* szName;
        const char* szPath;
    } cases[] = {{"ghost", "Entities/ghost.ent.xml"}, {"broken", "Entities/broken.ent.xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::Entity* e = Register(c.szName, c.szPath);
        ASSERT_NE(e, nullptr);
        e->Finalize();
        // The entity is registered under the requested name but shows the error entity's mesh.
        EXPECT_STREQ(e->GetStateMeshFile(State("idle"), 0), "error.mesh");
    }
    // Without the error entity the load fails.
    m_dir.WriteFile("CommonAssets/System/erroranimatedmesh/error_gx.ent.xml", "<broken");
    EXPECT_EQ(Register("ghost2", "Entities/ghost2.ent.xml"), nullptr);
    EXPECT_EQ(Find("ghost2"), nullptr);
}

TEST_F(EntityPersist, EntitiesOutgrowingASpotTableAreRefused)
{
    // The bone table is the process's: later tests in this process need room in it again.
    const ORB::NamePool savedBones = ORB::g_BoneNames;
    std::string xml = "<entity><state id=\"idle\">";
    // Each spot names a different bone, so all 1100 names would need a place in the shared bone
    // table.
    for (int i = 0; i < 1100; ++i)
        xml += "<attach name=\"s\" bone=\"bone" + std::to_string(i) + "\"/>";
    xml += "</state></entity>";
    m_dir.WriteFile("Entities/bony.ent.xml", xml);
    // EXPECT lets the test run on after a failure, so the restore at the end is reached; an ASSERT
    // would return before it.
    EXPECT_EQ(Register("bony", "Entities/bony.ent.xml"), nullptr);
    EXPECT_LE(ORB::g_BoneNames.m_Items.size(), size_t(ORB::kMaxBoneNames));
    ORB::g_BoneNames = savedBones;
}

TEST_F(EntityPersist, SpotScaleAboveTheByteIsClamped)
{
    m_dir.WriteFile("Entities/big.ent.xml", "<entity><state id=\"idle\"><attach name=\"s\" spot_scale=\"3.5\"/></state></entity>");
    ORB::Entity* e = Register("big", "Entities/big.ent.xml");
    ASSERT_NE(e, nullptr);
    // A scale of 3.5 means 350 percent. Kept in a byte without clamping it would wrap to 350 - 256
    // = 94.
    EXPECT_EQ(e->GetAttachScale(1), 255);
}

TEST_F(EntityPersist, ElementsWithoutTargetOrTypeAreIgnored)
{
    // One surf is complete, one has no type and one has an unknown type. The lod stands outside
    // any mesh, and the bone outside any element that could use it.
    m_dir.WriteFile("Entities/odd.ent.xml", R"(<entity><lod idx="1" distance="5"/>
      <state id="idle"><surf type="collision" points="0,0;1,0;0,1"/><surf points="0,0;2,0;0,2"/>
      <surf type="nonsense" points="0,0;3,0;0,3"/><bone id="b" weight="1"/></state></entity>)");
    ORB::Entity* e = Register("odd", "Entities/odd.ent.xml");
    ASSERT_NE(e, nullptr);
    e->Finalize();
    EXPECT_EQ(e->GetSurfacesCount(State("idle"), 0), 1);
    // The stray lod adds no level, so just the base level is counted.
    EXPECT_EQ(e->GetLODCount(State("idle")), 1);
    EXPECT_TRUE(e->m_AnimMasks.empty());
}

TEST_F(EntityPersist, SurfaceWordsAndPointLists)
{
    int nBit = -1;
    EXPECT_TRUE(ORB::ParseSurfaceFlags("BlockPass", nBit));
    EXPECT_EQ(nBit, 11);
    EXPECT_FALSE(ORB::ParseSurfaceFlags("", nBit));
    EXPECT_STREQ(ORB::GetSurfaceFlagName(18).c_str(), "maxheight");
    // Not every bit has a word; one without gives an empty name.
    EXPECT_TRUE(ORB::GetSurfaceFlagName(10).IsEmpty());
    std::vector<TAV::Point> points;
    ORB::ParseSurfacePoints("1,2;3,4,5;-6,7", points);
    // A point with two numbers gets INT_MAX as its height, while one with three keeps its own.
    EXPECT_EQ(points, (std::vector<TAV::Point>{TAV::Point(1, 2, INT_MAX), TAV::Point(3, 4, 5), TAV::Point(-6, 7, INT_MAX)}));
}

}  // namespace

namespace {

TEST_F(EntityPersist, MomentsOfAParentStateMakeItAnOwnState)
{
    lua_State* L = UseScriptState();
    // The moments table must exist before the load, because it is the load that turns the entry
    // for graze into a state of zchild.
    ASSERT_EQ(luaL_dostring(L, "AnimMoments = { zchild = { graze = { { time = 5, sound = 'moo' } } } }"), 0);
    // The description declares just idle; graze would otherwise be inherited from zebra.
    m_dir.WriteFile("Entities/zchild.ent.xml", "<entity><inherit entity=\"zebra\" mesh_ref=\"zm\"/><state id=\"idle\"/></entity>");
    LoadAll();
    ORB::Entity* e = Find("zchild");
    ASSERT_NE(e, nullptr);
    const int nGraze = State("graze");
    EXPECT_TRUE(e->HasState(nGraze));
    EXPECT_FALSE(e->IsStateInherited(nGraze));
    // The new state takes its mesh reference from the inherit element.
    EXPECT_STREQ(e->GetState(nGraze)->m_MeshRef.c_str(), "zm");
    EXPECT_EQ(ORB::g_SoundMoments.count({TAV::StrID("zchild"), TAV::StrID("graze")}), 1u);
    // zebra itself keeps its own graze.
    EXPECT_NE(Find("zebra")->GetState(nGraze), e->GetState(nGraze));
}

}  // namespace
