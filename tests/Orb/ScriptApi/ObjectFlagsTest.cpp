// Tests of the flag methods, class-flag queries and the collection functions: the live bit, masks, hierarchy, relations, roots, locking, loops in the collection chain and MatchRotation.
#include "Orb/ScriptApi/ObjectFlags.h"

#include "Orb/World/Collections.h"
#include "support/ObjectScriptFixture.h"

#include <algorithm>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Flag and collection bindings are called from script and their effect is checked in the objects'
// own flag words and indices. Collections form chains: m_collection names the collection an object
// belongs to, and on a collection object it names the parent, with 0 as the end. The bindings find
// the next link through the script table Collections, so a test builds its links with the helper
// before walking them. The final tests cover the flag differences used for saving and the
// comparison of two arrangements.
constexpr uint32_t kEfSelectable = 0x40000;

class ObjectFlags : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // Occluding is on by default here, so toggling it can be seen to switch a flag off.
        // Collision is a class default that the created objects start without.
        m_pRock = Class("Rock", ORB::cfComponentAttach, kEfSelectable | ORB::efCollision, ORB::gofOccludes);
        m_pGroup = Class("Group");
        // The lock is global and changes what GetRoot answers, so one left by another test would
        // alter the results here.
        ORB::LockedCollection() = 0;
    }
    void TearDown() override
    {
        ORB::LockedCollection() = 0;
        ObjectScriptFixture::TearDown();
    }
    // Collection objects: index -> parent index, each stored in Collections with its Index.
    void Collections(std::initializer_list<std::pair<int, int>> links)
    {
        // Starts from an empty table so that links from an earlier call cannot stay reachable.
        Run("Collections = {}");
        int n = 0;
        for (auto [nIndex, nParent] : links) {
            const std::string sName = "col" + std::to_string(nIndex);
            GObj* p = Obj(sName.c_str(), m_pGroup, Point(100 * ++n, 100));
            // The pair {5, 3} makes the object col5 with parent index 3; a parent of 0 ends the
            // chain.
            p->m_collection = uint16_t(nParent);
            // Builds two assignments in one chunk, for example "Collections[5] = col5 col5.Index =
            // 5"; the space is enough to separate them.
            Run(("Collections[" + std::to_string(nIndex) + "] = " + sName + " " + sName +
                 ".Index = " + std::to_string(nIndex))
                    .c_str());
            m_collections[nIndex] = p;
        }
    }

    ORB::ClassRecord* m_pRock = nullptr;
    ORB::ClassRecord* m_pGroup = nullptr;
    std::map<int, GObj*> m_collections;
};

TEST_F(ObjectFlags, GettersMaskTheirWord)
{
    GObj* p = Obj("o", m_pRock, Point(1000, 1000));
    // A getter without a mask answers as with -1, all bits. The third row asks for two flags and
    // gets only the one the object has. An unknown class gives 0 without a report.
    const struct {
        const char* szExpr;
        uint32_t uValue;
    } cases[] = {
        {"o:GetGameFlags()", p->m_gameFlags},
        {"o:GetGameFlags(-1)", p->m_gameFlags},
        {"o:GetGameFlags(const.gofOccludes + const.gofPermanent)", ORB::gofOccludes},
        {"o:GetEnumFlags(const.efSelectable)", kEfSelectable},
        // Collision comes with collision surfaces, which the object has not.
        {"o:GetEnumFlags(const.efCollision)", 0},
        {"o:GetEnumFlags()", p->m_enumFlags},
        {"o:GetClassFlags()", ORB::cfComponentAttach},
        {"GetClassEnumFlags('Rock', -1)", m_pRock->m_uEnumFlags},
        {"GetClassGameFlags('Rock', const.gofOccludes)", ORB::gofOccludes},
        {"GetClassClassFlags('Rock', 0)", 0},
        {"GetClassEnumFlags('NoSuchClass', -1)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        // Script prints the words as signed numbers, so the expected value is cast as well;
        // otherwise a word with its top bit set would not match.
        EXPECT_EQ(Eval(c.szExpr), std::to_string(int32_t(c.uValue)));
        EXPECT_EQ(TakeReport(), "");
    }
}

TEST_F(ObjectFlags, ClearEnumFlagsKeepsTheLiveBit)
{
    GObj* p = Obj("o", m_pRock, Point(1000, 1000));
    // Bit 1 is the live bit. The second call mixes it with a bit that could be cleared, to show
    // that the whole call is refused and not just the live bit left out.
    for (const char* szCall : {"o:ClearEnumFlags(1)", "o:ClearEnumFlags(const.efSelectable + 1)"}) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), "nil");
        EXPECT_EQ(TakeReport(), "ORB::l_ClearEnumFlags: !(flags & efAlive)");
        EXPECT_TRUE(p->IsLive());
        EXPECT_TRUE(p->m_enumFlags & kEfSelectable);
    }
    Run("o:ClearEnumFlags(const.efSelectable)");
    EXPECT_FALSE(p->m_enumFlags & kEfSelectable);
    EXPECT_EQ(Eval("IsValid(o)"), "true");
}

TEST_F(ObjectFlags, GameFlagsChangeOnlyWhatTheyTouch)
{
    GObj* p = Obj("o", m_pRock, Point(1000, 1000));
    GObj* pChild = Obj("child", m_pRock, Point(1000, 1000));
    ASSERT_EQ(GObj::Attach(pChild, p, -1), nullptr);
    // Cleared first, so that the next check can tell whether clearing an absent flag raises it
    // again.
    p->m_gameFlags &= ~ORB::gofDirtyVisuals;
    Run("o:ClearGameFlags(const.gofZClip)");
    EXPECT_FALSE(p->m_gameFlags & ORB::gofDirtyVisuals) << "clearing a flag the object lacks raises nothing";
    Run("o:SetGameFlags(const.gofAlwaysRenderable)");
    std::vector<GObj*> list;
    // This flag also puts the object on a separate list, so setting and clearing it must keep the
    // two in step.
    ORB::CopyAlwaysRenderables(list);
    EXPECT_NE(std::find(list.begin(), list.end(), p), list.end());
    Run("o:ClearGameFlags(const.gofAlwaysRenderable)");
    // The vector still holds the first copy. The copy must replace its contents, or the object
    // would still be found.
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(std::find(list.begin(), list.end(), p), list.end());
    // The hierarchy calls are made on the parent alone, and the checks look at the attached child.
    // The mask 0x10000 below is the bit behind efShadow.
    Run("o:SetHierarchyGameFlags(const.gofWhiteColored) o:SetHierarchyEnumFlags(const.efShadow)");
    EXPECT_TRUE(pChild->m_gameFlags & ORB::gofWhiteColored);
    EXPECT_TRUE(pChild->m_enumFlags & 0x10000);
    Run("o:ClearHierarchyGameFlags(const.gofWhiteColored) o:ClearHierarchyEnumFlags(const.efShadow)");
    EXPECT_FALSE(pChild->m_gameFlags & ORB::gofWhiteColored);
    EXPECT_FALSE(pChild->m_enumFlags & 0x10000);
}

TEST_F(ObjectFlags, CollectionRelationsAndRoots)
{
    // Builds the chain 8 → 5 → 3 → 0.
    Collections({{3, 0}, {5, 3}, {8, 5}});
    GObj* p = Obj("o", m_pRock, Point(1000, 1000));
    Obj("loose", m_pRock, Point(1000, 1000));
    // The index is cut to 16 bits, so 5 + 65536 is stored as 5.
    Run("o:_SetCollectionIndex(5 + 65536)");
    EXPECT_EQ(p->m_collection, 5);
    // The object sits in 5, so 5 answers child, and 3 and 0 further up answer sub. Collection 8
    // lies below 5 rather than above it and gives false. An object in no collection gives false
    // even for 0. The root is the last index before 0, and an unknown index such as 77 gives 0.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:GetCollectionIndex()", "5"},
        {"o:GetCollectionRelation(5)", "child"},
        {"o:GetCollectionRelation(3)", "sub"},
        {"o:GetCollectionRelation(0)", "sub"},
        {"o:GetCollectionRelation(8)", "false"},
        {"loose:GetCollectionRelation(0)", "false"},
        {"g_CollectionFuncs.GetRoot(8)", "3"},
        {"g_CollectionFuncs.GetRoot(3)", "3"},
        {"g_CollectionFuncs.GetRoot(0)", "0"},
        {"g_CollectionFuncs.GetRoot(77)", "0"},
        {"#g_CollectionFuncs.GetSubCollections(0)", "0"},
        {"table.concat(g_CollectionFuncs.GetSubCollections(8), ',')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
    // Both 5, directly below 3, and 8, below it through 5, are collected. They are sorted because
    // the test relies on no particular order.
    Run("subs = g_CollectionFuncs.GetSubCollections(3) table.sort(subs)");
    EXPECT_EQ(Eval("table.concat(subs, ',')"), "5,8");
}

// A chain of parent indices that comes back on itself is reported once by the binding walking
// it, which then gives its neutral result.
TEST_F(ObjectFlags, LoopsInTheCollectionChainAreReported)
{
    Collections({{3, 5}, {5, 3}});
    Obj("o", m_pRock, Point(1000, 1000))->m_collection = 5;
    // Index 9 is not in the chain, so the relation query cannot stop at a match and has to notice
    // that it is going round.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"g_CollectionFuncs.GetRoot(5)", "nil", "ORB::l_GetCollectionRoot: the parent chain of Collections loops"},
        {"o:GetCollectionRelation(9)", "nil", "ORB::l_GetCollectionRelation: the parent chain of Collections loops"},
        {"g_CollectionFuncs.GetSubCollections(3)", "false",
         "ORB::l_GetSubCollections: the parent chain of Collections loops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        // Comparing the whole list, not just one text, makes a second report of the same loop
        // fail. Reading the list does not empty it, hence the clear.
        EXPECT_EQ(Reports(), std::vector<std::string>{c.szReport});
        Reports().clear();
    }
}

TEST_F(ObjectFlags, LockingStoresTheIndex)
{
    Collections({{3, 0}, {5, 3}, {8, 5}});
    // The steps run in order on one lock, and _Lock returns the index held afterwards. Locking the
    // collection that is already locked releases it, so the second call on col5 gives 0; passing
    // nil releases it too.
    const struct {
        const char* szExpr;
        const char* szResult;
    } steps[] = {
        {"g_CollectionFuncs.GetLockedCollectionIndex()", "0"},
        {"g_CollectionFuncs._Lock(col5)", "5"},
        {"g_CollectionFuncs.GetLockedCollectionIndex()", "5"},
        // Below the locked collection the root is the child just under it.
        {"g_CollectionFuncs.GetRoot(8)", "8"},
        {"g_CollectionFuncs.GetRoot(5)", "5"},
        {"g_CollectionFuncs._Lock(col5)", "0"},
        {"g_CollectionFuncs._Lock(col3)", "3"},
        {"g_CollectionFuncs._Lock(nil)", "0"},
        {"g_CollectionFuncs._Lock(col8)", "8"},
        {"g_CollectionFuncs._UnlockAll()", ""},
        {"g_CollectionFuncs.GetLockedCollectionIndex()", "0"},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
    }
}

TEST_F(ObjectFlags, ValidCollectionsAreTheIndicesInUse)
{
    // Reusing the name x replaces only the script global; all four objects stay on the map. Index
    // 4 occurs twice and must appear once, and 0 means no collection and must not appear.
    for (int n : {4, 0, 9, 4})
        Obj("x", m_pRock, Point(1000 + n, 1000))->m_collection = uint16_t(n);
    // The keys are sorted because pairs visits them in no fixed order.
    Run("valid = g_CollectionFuncs.GetValidCollections() keys = {} for k, v in pairs(valid) do "
        "keys[#keys + 1] = k .. '=' .. tostring(v) end table.sort(keys)");
    EXPECT_EQ(Eval("table.concat(keys, ' ')"), "4=true 9=true");
}

TEST_F(ObjectFlags, SavedFlagTogglesAreRelativeToTheObject)
{
    GObj* p = Make(m_pRock, Point(5, 5));
    EXPECT_EQ(ORB::PersistentGameFlagDiffs(p), 0u);
    EXPECT_EQ(ORB::PersistentEnumFlagDiffs(p), 0u);
    // Each bit flips one flag, so repeating the same call below restores the start. With 3, the
    // default occluding goes off and mirroring comes on, yet both count as differences from the
    // defaults.
    ORB::TogglePersistentFlags(p, 3, 0x3F);
    EXPECT_EQ(p->m_gameFlags & (ORB::gofOccludes | ORB::gofMirrored), ORB::gofMirrored);
    EXPECT_EQ(ORB::PersistentGameFlagDiffs(p), 3u);
    EXPECT_EQ(ORB::PersistentEnumFlagDiffs(p), 0x3Fu);
    EXPECT_TRUE(p->m_enumFlags & ORB::efCollision) << "the class default, which the object started without";
    ORB::TogglePersistentFlags(p, 3, 0x3F);
    EXPECT_EQ(ORB::PersistentGameFlagDiffs(p), 0u);
    EXPECT_EQ(ORB::PersistentEnumFlagDiffs(p), 0u);
}

TEST_F(ObjectFlags, MatchRotationFindsTheTurnBetweenArrangements)
{
    ORB::ClassRecord* pLamp = Class("Lamp");
    const int32_t t = m_session.GetGameTime();
    auto place = [&](const char* szName, ORB::ClassRecord* pClass, const Point& pt, int32_t nAngle) {
        Obj(szName, pClass, pt)->SetAngle(nAngle, t, 0);
    };
    // The b pair is the a pair turned by 90 degrees: the lamp's offset goes from (1000, 0) to (0,
    // 1000), and both angles grow by 5400 arc-minutes, 0 to 5400 and 600 to 6000. The c pair is
    // only moved, so its turn is 0.
    place("a1", m_pRock, Point(10000, 10000), 0);
    place("a2", pLamp, Point(11000, 10000), 600);
    place("b1", m_pRock, Point(20000, 20000), 5400);
    place("b2", pLamp, Point(20000, 21000), 6000);
    place("c1", m_pRock, Point(30000, 30000), 0);
    place("c2", pLamp, Point(31000, 30000), 600);
    // Reduces the returned rotation to its angle, or to the word none when there is no match, so
    // that Eval has one plain value to print.
    Run("function turn(a, b) local q = g_CollectionFuncs.MatchRotation(a, b) if not q then return 'none' end "
        "local axis, angle = q:GetAxisAngle() return angle end");
    EXPECT_EQ(Eval("turn({a1, a2}, {c1, c2})"), "0");
    EXPECT_EQ(Eval("turn({a1, a2}, {b1, b2})"), "5400");
    EXPECT_EQ(Eval("turn({a2, a1}, {b1, b2})"), "5400") << "crossed pairs match too";
    // No turn exists when the counts differ, nor in the next case, where two rocks are set against
    // a rock and a lamp.
    EXPECT_EQ(Eval("turn({a1}, {b1, b2})"), "none");
    EXPECT_EQ(Eval("turn({a1, a2}, {b1, c1})"), "none");
}

}  // namespace
