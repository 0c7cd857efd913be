// Tests of object collections: relations along the chain, roots under a lock, loops, sub-collections and enumeration.
#include "Orb/World/Collections.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "support/LuaTestState.h"
#include "support/WorldFixture.h"

#include <algorithm>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Builds both halves of the data that the collection functions walk: the Lua table Collections,
// with one entry per collection, and the m_collection index on each object.
class Collections : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        L = NewTestLuaState();
        ORB::g_pLuaState = L;
        m_pClass = MakeClass("Thing");
        lua_newtable(L);
        lua_setglobal(L, "Collections");
    }
    void TearDown() override
    {
        // The editor is a member of this fixture and the Lua state is closed below, so both global
        // references are dropped first.
        ORB::GetEngineServices().SetEditor(nullptr);
        ORB::g_pLuaState = nullptr;
        lua_close(L);
        WorldFixture::TearDown();
    }
    // Collections[nIndex] = a table whose native object sits in collection nParent.
    void AddCollection(uint16_t nIndex, uint16_t nParent)
    {
        // A collection's own object sits off the map and carries its parent's index, so the chain
        // upwards runs through m_collection.
        Obj* p = Make(m_pClass, TAV::ptInvalidPos);
        p->m_collection = nParent;
        lua_getglobal(L, "Collections");
        lua_createtable(L, 0, 1);
        // The entry keeps its native object under the key true. lua_rawset takes key and value off
        // the stack, lua_rawseti takes the entry, and the final pop removes Collections, which
        // leaves the stack balanced.
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, p);
        lua_rawset(L, -3);
        lua_rawseti(L, -2, nIndex);
        lua_pop(L, 1);
    }
    Obj* InCollection(uint16_t nCollection, const Point& pt = Point(100, 100, 0))
    {
        Obj* p = Make(m_pClass, pt);
        p->m_collection = nCollection;
        return p;
    }

    // An editor that has locked a collection.
    struct LockingEditor final : ORB::IEditorServices {
        uint16_t& LockedCollection() override { return m_nLocked; }
        uint16_t m_nLocked = 0;
    } m_editor;
    lua_State* L = nullptr;
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(Collections, RelationsAndRootsFollowTheChain)
{
    AddCollection(5, 3);
    AddCollection(3, 0);
    Obj* p = InCollection(5);
    // The chain is 5, 3, 0. Relation 1 means directly inside, 2 means further up the chain, which
    // includes 0, and 0 means unrelated.
    const std::pair<uint16_t, int> aRelations[] = {{5, 1}, {3, 2}, {7, 0}, {0, 2}};
    for (const auto& [nCollection, nRelation] : aRelations) {
        SCOPED_TRACE(nCollection);
        EXPECT_EQ(ORB::GetCollectionRelation(p, nCollection), nRelation);
    }
    EXPECT_EQ(ORB::GetCollectionRelation(InCollection(0), 3), 0);
    // The root is the last collection before 0.
    EXPECT_EQ(ORB::GetCollectionRoot(5), 3);
    EXPECT_EQ(ORB::GetCollectionRoot(0), 0);
    EXPECT_EQ(ORB::GetCollectionRoot(9), 0);  // no such entry
    EXPECT_TRUE(ORB::IsInLockedCollection(p));

    // With 3 locked, the walk up from 5 stops below it, so 5 becomes the root instead of 3.
    m_editor.m_nLocked = 3;
    ORB::GetEngineServices().SetEditor(&m_editor);
    EXPECT_EQ(ORB::GetCollectionRoot(5), 5);
    EXPECT_EQ(ORB::GetCollectionRoot(3), 3);
    EXPECT_TRUE(ORB::IsInLockedCollection(p));
    EXPECT_FALSE(ORB::IsInLockedCollection(InCollection(0)));
}

// 4 and 6 are each other's parent and 8 is its own, so a walk that looks for 9 meets neither it
// nor 0 and must notice the loop. Collection 6 is still found, as it comes before the chain
// repeats. A loop has no root and gives 0.
TEST_F(Collections, ALoopingChainEndsTheWalk)
{
    AddCollection(4, 6);
    AddCollection(6, 4);
    AddCollection(8, 8);
    Obj* p = InCollection(4);
    EXPECT_EQ(ORB::GetCollectionRelation(p, 9), 0);
    EXPECT_EQ(ORB::GetCollectionRelation(p, 6), 2);
    EXPECT_EQ(ORB::GetCollectionRelation(InCollection(8), 1), 0);
    EXPECT_EQ(ORB::GetCollectionRoot(4), 0);
    EXPECT_EQ(ORB::GetCollectionRoot(8), 0);
}

TEST_F(Collections, EnumerationWithAndWithoutSubCollections)
{
    AddCollection(3, 0);
    AddCollection(5, 3);
    AddCollection(7, 0);
    Obj* a = InCollection(3);
    Obj* b = InCollection(5, Point(9000, 9000, 0));
    InCollection(7);
    std::vector<uint16_t> subs;
    EXPECT_EQ(ORB::GetSubCollections(3, subs), 1);
    EXPECT_EQ(subs, std::vector<uint16_t>{5});
    // Index 0 stands for no collection, so it has no sub-collections even though 3 and 7 have 0 as
    // their parent.
    EXPECT_EQ(ORB::GetSubCollections(0, subs), 0);

    auto run = [&](bool bSubs) {
        std::vector<Obj*> found;
        ORB::CollectionQuery query;
        query.m_nCollection = 3;
        query.m_bSubCollections = bSubs;
        ORB::EnumCollectionObjects(query, [&](Obj* p) {
            // The object made for collection 5 is itself in collection 3 and would be found as
            // well. Its invalid position tells it from a and b.
            if (p->m_ptPos != TAV::ptInvalidPos)
                found.push_back(p);
            return true;
        });
        // Sorted by address, so that the test does not depend on the order of enumeration.
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(run(false), std::vector<Obj*>{a});
    std::vector<Obj*> both{a, b};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(run(true), both);
}

}  // namespace
