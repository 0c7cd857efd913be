// Tests of the script class managers, class records, class lists and placement queries.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Orb/Script/ScriptServices.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaState.h"
#include "support/EngineScriptTest.h"
#include "support/ScriptRaise.h"
#include "support/TempFolder.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

using TAV::StrID;

// A class library shaped like the game's: each class a global table with "__parents" and
// "__ancestors", all of them in g_Classes, flag words in global tables.
const char* const c_szClasses = R"(
g_Classes = {}
__enumflags = {}
__gameflags = {}
__classflags = {}
function DefineClass(name, parents, members)
    local t = members or {}
    t.__parents = parents
    local ancestors = {}
    for _, p in ipairs(parents) do
        ancestors[p] = true
        for a in pairs(_G[p].__ancestors) do ancestors[a] = true end
    end
    t.__ancestors = ancestors
    _G[name] = t
    g_Classes[name] = t
end
function ClassDescendants(root)
    local r = {}
    for name, cls in pairs(g_Classes) do
        if cls.__ancestors[root] then r[name] = cls end
    end
    return r
end
function ClassDescendantsList(root)
    local r = {}
    for name in pairs(ClassDescendants(root)) do r[#r + 1] = name end
    table.sort(r)
    return r
end
DefineClass("CObject", {})
DefineClass("Building", {"CObject"}, {radius = 5, terrain_ao_modifier = 250, vis_order = 3,
    EditorCanPlace = function() return true end})
DefineClass("House", {"Building"}, {terrain_ao_modifier = -5, template_class = "Building",
    ShadowBias = "low", scale_dev = true, orient_mode = 7})
DefineClass("Tree", {"CObject"}, {radius = "big", entity = "Oak",
    EditorCanPlace = function(self) return self == Tree end})
DefineClass("Rock", {"CObject"}, {EditorCanPlace = function() error("no rocks") end})
__enumflags.Building = 0x2
__enumflags.House = 0x200
__enumflags.Rock = 0x4
__gameflags.House = 0x80000000
__classflags.Tree = "not a number"
)";

// Two distinct addresses that stand for entities. They are compared but not dereferenced by the
// tests, so no real entity is needed.
char s_Entities[2];

class TestEntities final : public ORB::IWorldQueries {
public:
    // House is found under its own class name, and Tree under "Oak", the value of its entity
    // member. Other names give null, which leaves CObject, Building and Rock without an entity.
    ORB::Entity* FindEntity(StrID name) override
    {
        if (name == StrID("House"))
            return reinterpret_cast<ORB::Entity*>(&s_Entities[0]);
        if (name == StrID("Oak"))
            return reinterpret_cast<ORB::Entity*>(&s_Entities[1]);
        return nullptr;
    }
};

std::vector<std::string> ClassNames(const ORB::ClassList& list)
{
    std::vector<std::string> names;
    for (const StrID& cls : list)
        names.push_back(cls.c_str());
    return names;
}

class luaClassManager : public TEST::EngineScriptTest {
protected:
    // The class tables are defined but ReloadStaticClasses is left to the tests, since one of them
    // checks the state before it. The world queries are set here because building the records
    // looks up entities.
    void SetUp() override
    {
        MountFolder(m_dir);
        EngineScriptTest::SetUp();
        TEST::RegisterRaise(L);
        ORB::OpenClassManagerLib(L);
        ORB::GetScriptServices().SetWorldQueries(&m_entities);
        ASSERT_TRUE(Run(c_szClasses));
    }
    // Records are freed so that the next test starts with none, and the services must let go of
    // m_entities, which is destroyed together with the fixture.
    void TearDown() override
    {
        ORB::FreeClassRecords();
        ORB::GetScriptServices().SetWorldQueries(nullptr);
        EngineScriptTest::TearDown();
    }
    // Hides the base class's Run to report success to the caller: false for a chunk that does not
    // compile as well as for one that raises. The "=" in the chunk name makes Lua use the rest of
    // it as it stands in messages.
    bool Run(const char* szCode)
    {
        if (luaL_loadbuffer(L, szCode, std::strlen(szCode), "=test") != 0)
            return false;
        return lua_pcall(L, 0, 0, 0) == 0;
    }
    TEST::TempFolder m_dir;
    TestEntities m_entities;
};

TEST_F(luaClassManager, NothingIsKnownBeforeTheScriptsReload)
{
    EXPECT_EQ(ORB::g_pClassManager, nullptr);
    EXPECT_FALSE(ORB::ClassManagerIsClass(StrID("House")));
    EXPECT_EQ(ORB::FindClassRecord(StrID("House")), nullptr);
    std::string strError;
    ORB::ClassList list;
    // With no class known, the whole text comes back as the error.
    ORB::ParseClassList("House", strError, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(strError, "House");
}

TEST_F(luaClassManager, StaticManagerAnswersHierarchyQueries)
{
    ASSERT_TRUE(Run("ReloadStaticClasses()"));
    ASSERT_NE(ORB::g_pClassManager, nullptr);
    struct Case {
        const char* szClass;
        const char* szBase;
        bool bKindOf;
        bool bAncestor;
    };
    // The two queries differ on the class itself: House is a kind of House but not its own
    // ancestor. The names are compared before anything is looked up or with the same effect, since
    // even the unknown Nope is a kind of Nope.
    const Case cases[] = {
        {"House", "Building", true, true},
        {"House", "CObject", true, true},
        {"Building", "House", false, false},
        {"House", "House", true, false},
        {"Nope", "Nope", true, false},
        {"Nope", "CObject", false, false},
        {"Tree", "Building", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szClass) + " / " + c.szBase);
        EXPECT_EQ(ORB::ClassManagerIsKindOf(StrID(c.szClass), StrID(c.szBase)), c.bKindOf);
        EXPECT_EQ(ORB::ClassManagerHasAncestor(StrID(c.szClass), StrID(c.szBase)), c.bAncestor);
    }
    // House matches through Building and Tree by being in the list itself. HasAnyAncestor leaves
    // the class itself out, and the sole ancestor of Tree is CObject, so it answers false for the
    // same list.
    ORB::ClassList bases = {StrID("Tree"), StrID("Building")};
    EXPECT_TRUE(ORB::ClassManagerIsKindOfAny(StrID("House"), bases));
    EXPECT_TRUE(ORB::ClassManagerIsKindOfAny(StrID("Tree"), bases));
    EXPECT_FALSE(ORB::ClassManagerIsKindOfAny(StrID("Rock"), bases));
    EXPECT_FALSE(ORB::g_pClassManager->HasAnyAncestor(StrID("Tree"), bases));

    // The old entry shows that the output list is replaced and not appended to. An unknown class
    // empties it too.
    ORB::ClassList list = {StrID("stale")};
    ORB::g_pClassManager->GetParents(StrID("House"), list);
    EXPECT_EQ(ClassNames(list), std::vector<std::string>({"Building"}));
    ORB::g_pClassManager->GetAncestors(StrID("House"), list);
    // Building and CObject; the size is checked and not the order, as ancestors are the keys of a
    // Lua table.
    EXPECT_EQ(list.size(), 2u);
    ORB::g_pClassManager->GetParents(StrID("Nope"), list);
    EXPECT_TRUE(list.empty());

    std::vector<std::string> seen;
    // A local struct cannot see the variables around it, so it gets a pointer to the result
    // vector.
    struct Collect : ORB::IClassEnum {
        std::vector<std::string>* m_pSeen;
        void Visit(StrID cls) override { m_pSeen->push_back(cls.c_str()); }
    } collect;
    collect.m_pSeen = &seen;
    ORB::ClassManagerForEachClass(collect);
    // Lua gives no fixed order for pairs, so the names are sorted before comparing. CObject must
    // be among them, although ClassDescendants does not list the root.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::string>({"Building", "CObject", "House", "Rock", "Tree"}));
}

TEST_F(luaClassManager, ReloadRefreshesHierarchyAndRecordsInPlace)
{
    ASSERT_TRUE(Run("ReloadStaticClasses()"));
    ORB::ClassRecord* pBuilding = ORB::FindClassRecord(StrID("Building"));
    ASSERT_NE(pBuilding, nullptr);
    // This changes the Lua tables alone. Until the next reload the C++ side keeps its copy: Mill
    // is unknown and the radius is still 5.
    ASSERT_TRUE(Run("DefineClass('Mill', {'Building'}) Building.radius = 7"));
    EXPECT_FALSE(ORB::ClassManagerIsClass(StrID("Mill")));
    EXPECT_EQ(pBuilding->m_nRadius, 5);

    ASSERT_TRUE(Run("ReloadStaticClasses()"));
    EXPECT_TRUE(ORB::ClassManagerIsKindOf(StrID("Mill"), StrID("Building")));
    // The record is refreshed at the same address, so a pointer taken before a reload remains
    // valid and sees the new radius 7.
    EXPECT_EQ(ORB::FindClassRecord(StrID("Building")), pBuilding);
    EXPECT_EQ(pBuilding->m_nRadius, 7);
    ASSERT_NE(ORB::FindClassRecord(StrID("Mill")), nullptr);

    // A class the scripts drop stays known until shut-down.
    ASSERT_TRUE(Run("g_Classes.Mill = nil Mill = nil ReloadStaticClasses()"));
    EXPECT_TRUE(ORB::ClassManagerIsClass(StrID("Mill")));
    EXPECT_NE(ORB::FindClassRecord(StrID("Mill")), nullptr);
}

TEST_F(luaClassManager, RecordsReadTheClassTables)
{
    ORB::ReloadStaticClasses();
    struct Case {
        const char* szClass;
        uint32_t uEnumFlags, uGameFlags, uClassFlags;
        int32_t nRadius, nTerrainAO, nVisOrder, nScaleDev, nOrientModeBias;
        const char* szTemplate;
        const char* szShadowBias;
        const char* szOrientMode;
        const void* pEntity;
    };
    // Flags add to a common base: 0x01000001 with Building's 0x2 gives 0x01000003. House has 0x200
    // but not Building's bit, and no radius either, as these tables do not inherit. The terrain
    // value is limited to 0..100, so 250 becomes 100 and -5 becomes 0. A value of the wrong type
    // counts as absent: radius "big" gives 0, orient_mode 7 an empty string. The boolean scale_dev
    // reads as 1.
    const Case cases[] = {
        {"CObject", 0x01000001, 0, 0, 0, 0, -1, -1, -1, "", "", "", nullptr},
        {"Building", 0x01000003, 0, 0, 5, 100, 3, -1, -1, "", "", "", nullptr},
        {"House", 0x01000201, 0x80000000, 0, 0, 0, -1, 1, -1, "Building", "low", "", &s_Entities[0]},
        {"Tree", 0x01000001, 0, 0, 0, 0, -1, -1, -1, "", "", "", &s_Entities[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szClass);
        const ORB::ClassRecord* p = ORB::FindClassRecord(StrID(c.szClass));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_Name, StrID(c.szClass));
        EXPECT_EQ(p->m_uEnumFlags, c.uEnumFlags);
        EXPECT_EQ(p->m_uGameFlags, c.uGameFlags);
        EXPECT_EQ(p->m_uClassFlags, c.uClassFlags);
        EXPECT_EQ(p->m_nRadius, c.nRadius);
        EXPECT_EQ(p->m_nTerrainAOModifier, c.nTerrainAO);
        EXPECT_EQ(p->m_nVisOrder, c.nVisOrder);
        EXPECT_EQ(p->m_nScaleDev, c.nScaleDev);
        EXPECT_EQ(p->m_nOrientModeBias, c.nOrientModeBias);
        EXPECT_STREQ(p->m_TemplateClass.c_str(), c.szTemplate);
        EXPECT_STREQ(p->m_ShadowBias.c_str(), c.szShadowBias);
        EXPECT_STREQ(p->m_OrientMode.c_str(), c.szOrientMode);
        EXPECT_EQ(static_cast<const void*>(p->m_pEntity), c.pEntity);
    }
}

TEST_F(luaClassManager, ParseClassListSplitsAtCommaSpace)
{
    ORB::ReloadStaticClasses();
    struct Case {
        const char* szText;
        std::vector<std::string> classes;
        const char* szError;
    };
    // The separator is exactly a comma and a space, so "House,Building" is one unknown name. Known
    // names go to the list and unknown ones to the error text, both in their order: "Tree, X,
    // Rock, Y" gives Tree and Rock, and "X, Y". Null is treated like empty text.
    const Case cases[] = {
        {"House", {"House"}, ""},
        {"House, Building", {"House", "Building"}, ""},
        {"House, B", {"House"}, "B"},
        {"House,Building", {}, "House,Building"},
        {"X, Y", {}, "X, Y"},
        {"Tree, X, Rock, Y", {"Tree", "Rock"}, "X, Y"},
        {"", {}, ""},
        {nullptr, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText ? c.szText : "(null)");
        // Both outputs start with old content to show that each call replaces them, even for empty
        // or null text.
        std::string strError = "stale";
        ORB::ClassList list = {StrID("stale")};
        ORB::ParseClassList(c.szText, strError, list);
        EXPECT_EQ(ClassNames(list), c.classes);
        EXPECT_EQ(strError, c.szError);
        ORB::ParseClassListNoErrors(c.szText, list);
        EXPECT_EQ(ClassNames(list), c.classes);
    }
    // Long input is handled whole.
    std::string strLong(5000, 'x');
    std::string strError;
    ORB::ClassList list;
    ORB::ParseClassList((strLong + ", House").c_str(), strError, list);
    EXPECT_EQ(ClassNames(list), std::vector<std::string>({"House"}));
    EXPECT_EQ(strError, strLong);
}

TEST_F(luaClassManager, EnumFlagsOfClassLists)
{
    ORB::ReloadStaticClasses();
    auto list = [](std::initializer_list<const char*> names) {
        ORB::ClassList l;
        for (const char* sz : names)
            l.push_back(StrID(sz));
        return l;
    };
    struct Case {
        ORB::ClassList classes;
        uint32_t uCommon;
        uint32_t uAny;
    };
    // The common flags are the AND: 0x01000201 and 0x01000003 leave 0x01000001. For the other
    // query each class gives its bits within g_uClassQueryEnumFlags, or 1 if it has none there,
    // and these are ORed. House gives 0x200 and Rock, whose 0x4 is outside the mask, gives 1,
    // together 0x201. An empty list yields 0 for both.
    const Case cases[] = {
        {list({}), 0, 0},
        {list({"Building"}), 0x01000003, 0x2},
        {list({"House", "Building"}), 0x01000001, 0x202},
        {list({"Rock"}), 0x01000005, 1},
        {list({"Rock", "House"}), 0x01000001, 0x201},
        {list({"Nope"}), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(ClassNames(c.classes)));
        EXPECT_EQ(ORB::ClassCommonEnumFlags(c.classes), c.uCommon);
        EXPECT_EQ(ORB::ClassAnyEnumFlags(c.classes), c.uAny);
    }
    uint32_t uSaved = ORB::g_uClassQueryEnumFlags;
    // Rock does not have the added bit, so widening the mask changes nothing and the result stays
    // 1. The mask is global and is restored afterwards.
    ORB::g_uClassQueryEnumFlags |= 0x80000000;
    EXPECT_EQ(ORB::ClassAnyEnumFlags(list({"Rock"})), 1u);
    ORB::g_uClassQueryEnumFlags = uSaved;
}

TEST_F(luaClassManager, PlacementAsksTheScriptsThenFallsBackToEntity)
{
    ORB::ReloadStaticClasses();
    int nTop = lua_gettop(L);
    struct Case {
        const char* szClass;
        // Building's function returns true. Tree's compares self with the Tree table, so it passes
        // only if the class table is handed over as self. Rock, CObject and Nope have neither a
        // usable answer nor an entity.
        bool bPlace;
    };
    // House has no EditorCanPlace: the failed call falls back to its entity; Rock's raises.
    const Case cases[] = {{"Building", true}, {"Tree", true}, {"House", true}, {"Rock", false}, {"CObject", false},
        {"Nope", false}};
    // Several of these calls fail in the script on purpose; their messages are captured to be
    // checked below.
    TEST::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szClass);
        EXPECT_EQ(ORB::CanPlaceClass(StrID(c.szClass)), c.bPlace);
        // The stack is checked after each class, since failed calls must leave no error value on
        // it either.
        EXPECT_EQ(lua_gettop(L), nTop);
    }
    // Script failures are reported, not swallowed.
    EXPECT_NE(TEST::GetCapturedStderr().find("no rocks"), std::string::npos);
    TEST::CaptureStderr();
    ORB::ClassList list;
    ORB::GetPlaceableDescendants(StrID("CObject"), list);
    // The order is that of the sorted script list. Rock is filtered out because its EditorCanPlace
    // raises, and the root CObject because it can't be placed.
    EXPECT_EQ(ClassNames(list), std::vector<std::string>({"Building", "House", "Tree"}));
    ORB::GetClassesDescendants({StrID("Building"), StrID("Tree"), StrID("House")}, list);
    // Each given class is followed by its descendants: Building brings House, Tree brings none,
    // and House then appears again for itself. Duplicates are kept.
    EXPECT_EQ(ClassNames(list), std::vector<std::string>({"Building", "House", "Tree", "House"}));
    // Without the script function no descendants can be listed, so Building is left as the sole
    // result, and the stack must still balance.
    ASSERT_TRUE(Run("ClassDescendantsList = nil"));
    ORB::GetPlaceableDescendants(StrID("Building"), list);
    EXPECT_EQ(ClassNames(list), std::vector<std::string>({"Building"}));
    EXPECT_EQ(lua_gettop(L), nTop);
    // Ends the second capture; the text is dropped, as the messages were already checked above.
    TEST::GetCapturedStderr();
}

TEST_F(luaClassManager, LiveManagerReadsScriptTables)
{
    // No reload is needed: this manager reads the Lua tables at the time of each question. The
    // caller owns it and deletes it at the end of the test.
    ORB::IClassManager* pManager = ORB::CreateLuaClassManager();
    auto* pLive = static_cast<ORB::CLuaClassManager*>(pManager);
    int nTop = lua_gettop(L);
    EXPECT_TRUE(pLive->IsClass(StrID("House")));
    // DefineClass is a global too, but a function and not a class table, so being a global name is
    // not enough.
    EXPECT_FALSE(pLive->IsClass(StrID("DefineClass")));
    EXPECT_TRUE(pLive->IsKindOf(StrID("House"), StrID("CObject")));
    EXPECT_FALSE(pLive->HasAncestor(StrID("CObject"), StrID("House")));
    ORB::ClassList list;
    pLive->GetParents(StrID("House"), list);
    EXPECT_EQ(ClassNames(list), std::vector<std::string>({"Building"}));
    // The tests go by the Lua type of the value: radius is the number 5 in Building and the string
    // "big" in Tree. A member of an unknown class has no type, so the answer is false.
    EXPECT_TRUE(pLive->IsMemberNumber(StrID("Building"), StrID("radius")));
    EXPECT_TRUE(pLive->IsMemberString(StrID("Tree"), StrID("radius")));
    EXPECT_TRUE(pLive->IsMemberFunction(StrID("Tree"), StrID("EditorCanPlace")));
    EXPECT_FALSE(pLive->IsMemberNumber(StrID("Nope"), StrID("radius")));
    // The boolean true reads as 1, whereas the text "big" is no number and gives -1.
    EXPECT_EQ(pLive->GetMemberInt(StrID("House"), StrID("scale_dev")), 1);
    EXPECT_EQ(pLive->GetMemberInt(StrID("Tree"), StrID("radius")), -1);
    EXPECT_STREQ(pLive->GetMemberString(StrID("Tree"), StrID("entity"), "x"), "Oak");
    // An unknown class gives the caller's default back, so the result can be used without a check
    // for null.
    EXPECT_STREQ(pLive->GetMemberString(StrID("Nope"), StrID("entity"), "x"), "x");
    EXPECT_EQ(lua_gettop(L), nTop);

    // A failing ClassDescendants visits nothing, not even the root.
    ASSERT_TRUE(Run("ClassDescendants = function() raise('broken') end"));
    TEST::CaptureStderr();
    // Counting visits is enough here, because the expected number is zero.
    struct Count : ORB::IClassEnum {
        int m_nVisits = 0;
        void Visit(StrID) override { ++m_nVisits; }
    } count;
    pLive->ForEachClass(count);
    EXPECT_NE(TEST::GetCapturedStderr().find("broken"), std::string::npos);
    EXPECT_EQ(count.m_nVisits, 0);
    EXPECT_EQ(lua_gettop(L), nTop);
    delete pManager;
}

}  // namespace
