// Tests of the script object bridge: pushing object tables, reading objects back, script deletion, member readers and name getters.
#include "Orb/World/ObjectBridge.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/ObjList.h"
#include "support/LuaTestState.h"
#include "support/WorldFixture.h"
#include <string>
#include <vector>

namespace {

using TAV::Point;

// Runs the object bridge against a small Lua world, where script counters show which functions the
// engine called. Pushing an object calls its class table's new, which stores the object as light
// userdata under the key true and records the table in __cobjectToCObject; reading goes back from
// the table to the object and checks it against that record. The fixture builds a fresh Lua state
// for each test and publishes it as the engine's global state. Many tests also check the stack
// height, since the bridge must leave the stack balanced.
const char* const kBridgeScript = R"(
__cobjectToCObject = {}
news, deletes, luadeletes = 0, 0, 0
Thing = {}
function Thing:new(unused, obj)
    news = news + 1
    local o = { [true] = obj, name = "thing", count = 12, flag = true }
    __cobjectToCObject[obj] = o
    return o
end
Bad = {}
function Bad:new() error("boom") end
Own = {}
function Own:new(unused, obj)
    local o = { [true] = obj, delete = function(self, b) luadeletes = luadeletes + 1 end }
    __cobjectToCObject[obj] = o
    return o
end
CObject = { delete = function(self, b) deletes = deletes + 1 end }
EntityStates = { idle = 0, walk = 3 }
EntitySpots = { Origin = 1 }
)";

// Returning 1 hands back the value on top of the stack, so as an error handler it leaves the
// message as it was.
int PassThrough(lua_State*)
{
    return 1;
}

class ObjectBridge : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        L = NewTestLuaState();
        lua_pushcfunction(L, PassThrough);
        // Stores the handler in the registry slot where the engine looks it up, and pops it, so
        // the stack is empty again when the script runs.
        lua_rawseti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        ASSERT_EQ(luaL_dostring(L, kBridgeScript), 0) << lua_tostring(L, -1);
        ORB::g_pLuaState = L;
    }
    void TearDown() override
    {
        // The global is cleared before the state closes, so it never points at a closed state
        // while the world is torn down.
        ORB::g_pLuaState = nullptr;
        lua_close(L);
        WorldFixture::TearDown();
    }
    // Reads a global as an integer and pops it again, so it can be used between stack checks. A
    // missing or non-numeric global reads as 0.
    int Global(const char* szName)
    {
        lua_getglobal(L, szName);
        const int n = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    }
    lua_State* L = nullptr;
};

TEST_F(ObjectBridge, PushCreatesTheTableOnce)
{
    ORB::GameObject* p = Make(MakeClass("Thing"), Point(1, 1));
    ORB::LuaPushObject(L, p);
    ORB::LuaPushObject(L, p);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_istable(L, 1));
    // Raw equality compares identity: both pushes gave the same table, not two alike, which the
    // single call of new confirms.
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    EXPECT_EQ(Global("news"), 1);
    EXPECT_EQ(ORB::GetCObjectFromTable(L, -1), p);
    ORB::GameObject* pRead = nullptr;
    EXPECT_EQ(ORB::LuaGetObject(1, L, pRead), nullptr);
    EXPECT_EQ(pRead, p);

    p->Destroy(false, nullptr);
    ORB::LuaPushObject(L, p);
    EXPECT_TRUE(lua_isnil(L, -1));
    // Slot 1 still holds the table pushed while the object lived. Reading it now fails, and
    // failure is an empty string rather than null, so callers must test the pointer and not the
    // text.
    EXPECT_STREQ(ORB::LuaGetObject(1, L, pRead), "");
    ORB::LuaPushObject(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(lua_gettop(L), 4);
}

// One class has a new that raises an error, the other has no script table at all. Either way
// exactly one value is pushed, so a caller can rely on the stack growing by one.
TEST_F(ObjectBridge, FailingConstructorLeavesNil)
{
    ORB::GameObject* pBad = Make(MakeClass("Bad"), Point(1, 1));
    ORB::GameObject* pNoClass = Make(MakeClass("NoSuchTable"), Point(1, 1));
    for (ORB::GameObject* p : {pBad, pNoClass}) {
        const int nTop = lua_gettop(L);
        ORB::LuaPushObject(L, p);
        EXPECT_EQ(lua_gettop(L), nTop + 1);
        EXPECT_TRUE(lua_isnil(L, -1));
    }
}

TEST_F(ObjectBridge, GetObjectAcceptsOnlyLiveEngineObjects)
{
    ORB::GameObject* p = Make(MakeClass("Thing"), Point(1, 1));
    static int s_other = 0;
    struct Case {
        const char* szName;
        void (*push)(lua_State*, ORB::GameObject*);
        bool bOk;
        // Compared only when bOk is set. A plain false is the accepted way to say no object and
        // reads as null, while nil is an error.
        bool bNull;
    };
    const Case cases[] = {
        {"false", [](lua_State* S, ORB::GameObject*) { lua_pushboolean(S, 0); }, true, true},
        {"nil", [](lua_State* S, ORB::GameObject*) { lua_pushnil(S); }, false, false},
        {"true", [](lua_State* S, ORB::GameObject*) { lua_pushboolean(S, 1); }, false, false},
        {"object table", [](lua_State* S, ORB::GameObject* o) { ORB::LuaPushObject(S, o); }, true, false},
        {"table without object", [](lua_State* S, ORB::GameObject*) { lua_newtable(S); }, false, false},
        {"forged light userdata",
         [](lua_State* S, ORB::GameObject*) {
             lua_newtable(S);
             lua_pushboolean(S, 1);
             // The table has the right shape, with light userdata under true, but the address is
             // that of a static int and not of an object, so it must be refused.
             lua_pushlightuserdata(S, &s_other);
             lua_rawset(S, -3);
         },
         false, false},
        {"full userdata",
         [](lua_State* S, ORB::GameObject*) {
             lua_newtable(S);
             lua_pushboolean(S, 1);
             // Full userdata also yields a pointer through lua_touserdata, so the reader has to
             // tell it from light userdata.
             lua_newuserdata(S, 256);
             lua_rawset(S, -3);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        c.push(L, p);
        // The output starts at an address that is no object, so an accepted case passes only if
        // the reader really writes it, including the null for false.
        ORB::GameObject* pOut = reinterpret_cast<ORB::GameObject*>(&s_other);
        const char* szErr = ORB::LuaGetObject(-1, L, pOut);
        EXPECT_EQ(szErr == nullptr, c.bOk);
        if (c.bOk) {
            EXPECT_EQ(pOut, c.bNull ? nullptr : p);
        }
        lua_settop(L, 0);
    }
}

TEST_F(ObjectBridge, ObjectArraysReadOnlyLiveObjectTables)
{
    ORB::GameObject* pA = Make(MakeClass("Thing"), Point(1, 1));
    ORB::GameObject* pB = Make(MakeClass("Thing"), Point(2, 2));
    ORB::GameObject* pDead = Make(MakeClass("Thing"), Point(3, 3));
    // The table has to be made while the object is alive, since pushing a destroyed object gives
    // nil.
    ORB::LuaPushObject(L, pDead);
    lua_setglobal(L, "dead");
    pDead->Destroy(false, nullptr);
    ORB::LuaPushObject(L, pA);
    lua_setglobal(L, "a");
    ORB::LuaPushObject(L, pB);
    lua_setglobal(L, "b");
    struct Case {
        const char* szExpr;
        bool bOk;
        // What the output holds afterwards, on failure too: reading stops at the first bad element
        // and keeps those before it, so {a, false, b} leaves only a. Here false is refused,
        // although LuaGetObject takes it as null.
        std::vector<ORB::GameObject*> read;
    };
    const Case cases[] = {
        {"{}", true, {}},
        {"{a, b, a}", true, {pA, pB, pA}},
        {"{a, b, x = 1}", true, {pA, pB}},
        {"{a, false, b}", false, {pA}},
        {"{a, {}, b}", false, {pA}},
        {"{dead}", false, {}},
        {"a", true, {}},  // a table with no array part is an empty array
        {"7", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szExpr);
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.szExpr).c_str()), 0);
        // Starts with a leftover entry, so the expected results also show that the reader empties
        // the vector first.
        std::vector<ORB::GameObject*> out{pDead};
        EXPECT_EQ(ORB::LuaReadObjectArray(L, -1, out), c.bOk);
        EXPECT_EQ(out, c.read);
        lua_settop(L, 0);
    }
    // The world's own kinds; registering the object functions (another test may have) adds efTree.
    EXPECT_EQ(ORB::g_uClassEnumFlagsMask & ~ORB::efTree, 0x20AB03u);
}

TEST_F(ObjectBridge, MemberReaders)
{
    ORB::GameObject* p = Make(MakeClass("Thing"), Point(1, 1));
    // Nothing has pushed this object yet, so the reader itself has to bring about the call of new
    // that makes the table holding count.
    EXPECT_EQ(ORB::GetLuaMemberInt(p, "count"), 12);
    EXPECT_EQ(ORB::GetLuaMemberInt(p, "flag"), 1);
    // A string that is no number and a missing member share one result, -2147483647, which is one
    // above the smallest 32-bit integer. Callers can't tell the two apart by it.
    EXPECT_EQ(ORB::GetLuaMemberInt(p, "name"), -2147483647);
    EXPECT_EQ(ORB::GetLuaMemberInt(p, "absent"), -2147483647);
    EXPECT_FALSE(ORB::GetChangeTerrainHeight(p));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(ORB::GetLuaMemberPointList(p).empty());
    // With a null object the name is looked up among the global functions. The result tells
    // whether the call went through, not what the function returned.
    EXPECT_TRUE(ORB::CallLuaFunctionInt(nullptr, "tostring", 5));
    EXPECT_FALSE(ORB::CallLuaFunctionInt(nullptr, "no_such_function", 5));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectBridge, DeleteRunsTheRightDeleteAndVisitsChildren)
{
    ORB::GameObject* pThing = Make(MakeClass("Thing", ORB::cfComponentAttach), Point(1, 1));
    // Own differs from Thing in two ways: the class carries cfLuaObject, and its table has its own
    // delete, which counts in luadeletes instead of deletes.
    ORB::GameObject* pOwn = Make(MakeClass("Own", ORB::cfComponentAttach | ORB::cfLuaObject), Point(1, 1));
    ORB::LuaPushObject(L, pThing);
    ORB::LuaPushObject(L, pOwn);
    lua_settop(L, 0);
    // pOwn hangs on a parent whose table does not exist yet.
    ORB::GameObject* pParent = Make(MakeClass("Parentless", ORB::cfComponentAttach), Point(1, 1));
    // The attachment is wired by hand in both directions, as the child list starts at the parent
    // and the child points back.
    pParent->GetComponentAttach()->m_pFirstChild = pOwn;
    pOwn->GetComponentAttach()->m_pParent = pParent;
    // The null state makes the call use the engine's global state, as the counter in L shows. The
    // parent's class has no script table, so the one counted delete is the child's, reached
    // through the parent.
    ORB::LuaDeleteObject(pParent, true, nullptr);
    EXPECT_EQ(Global("luadeletes"), 1);
    EXPECT_EQ(Global("deletes"), 0);
    ORB::LuaDeleteObject(pThing, true, L);
    EXPECT_EQ(Global("deletes"), 1);
    // With false the script's delete isn't run, so the count stays at 1.
    ORB::LuaDeleteObject(pThing, false, L);
    EXPECT_EQ(Global("deletes"), 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectBridge, ListsAndNameGetters)
{
    ORB::GameObject* a = Make(MakeClass("Thing"), Point(1, 1));
    ORB::GameObject* b = Make(MakeClass("Thing"), Point(2, 1));
    // The null entry is dropped and the rest closes up, giving length 2 without a hole in the
    // array.
    ORB::LuaPushObjectList(L, {a, nullptr, b});
    EXPECT_EQ(lua_objlen(L, -1), 2u);
    lua_settop(L, 0);

    struct Case {
        const char* szArg;  // a Lua expression
        bool bStateOk;
        int32_t nState;
        bool bArg2Ok;
        int32_t nArg2;
    };
    // Names go through EntityStates, so 'walk' gives 3, and numbers pass unchanged. The getters
    // differ on an unknown name: 'fly' is an error for LuaGetEntityState but reads as -1 for
    // LuaGetStateArg2. A table is refused by both.
    const Case cases[] = {
        {"'walk'", true, 3, true, 3},
        {"7", true, 7, true, 7},
        {"'fly'", false, 0, true, -1},
        {"{}", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szArg);
        lua_settop(L, 0);
        // Fills slot 1 so that the argument sits at 2, which shows that the getters use the index
        // they are given.
        lua_pushnil(L);
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.szArg).c_str()), 0);
        int32_t n = 0;
        EXPECT_EQ(ORB::LuaGetEntityState(2, L, n) == nullptr, c.bStateOk);
        if (c.bStateOk) {
            EXPECT_EQ(n, c.nState);
        }
        // Reset so that a value left by the first getter can't pass for the second one's.
        n = 0;
        EXPECT_EQ(ORB::LuaGetStateArg2(2, L, n) == nullptr, c.bArg2Ok);
        if (c.bArg2Ok) {
            EXPECT_EQ(n, c.nArg2);
        }
    }
    lua_settop(L, 0);
    lua_pushstring(L, "Nowhere");
    int32_t nSpot = 0;
    bool bFound = true;
    // With the last argument true an unknown spot is no error and is reported only through bFound,
    // which starts true so that the change shows. With false the same name is an error.
    EXPECT_EQ(ORB::LuaGetEntitySpot(1, L, nSpot, bFound, true), nullptr);
    EXPECT_FALSE(bFound);
    EXPECT_STREQ(ORB::LuaGetEntitySpot(1, L, nSpot, bFound, false), "");
    lua_pushstring(L, "Origin");
    EXPECT_EQ(ORB::LuaGetEntitySpot(2, L, nSpot, bFound, false), nullptr);
    EXPECT_TRUE(bFound);
    EXPECT_EQ(nSpot, 1);
}

// A table kept from an object whose memory now serves a later object: the engine's table for
// that address is another one, so the kept table names nothing. Tables the scripts made
// themselves count while the engine has recorded none for the address.
TEST_F(ObjectBridge, StaleTablesNameNoObject)
{
    ORB::GameObject* p = Make(MakeClass("Thing"), Point(1, 1));
    ORB::LuaPushObject(L, p);
    lua_setglobal(L, "kept");
    // Builds by hand a table that names the object but is never entered in __cobjectToCObject.
    lua_newtable(L);
    lua_pushboolean(L, 1);
    lua_pushlightuserdata(L, p);
    lua_rawset(L, -3);
    lua_setglobal(L, "own");
    auto read = [&](const char* szGlobal) {
        lua_getglobal(L, szGlobal);
        ORB::GameObject* pOut = ORB::GetCObjectFromTable(L, -1);
        lua_pop(L, 1);
        return pOut;
    };
    EXPECT_EQ(read("kept"), p);
    EXPECT_EQ(read("own"), nullptr) << "the engine's table for the address is kept";
    // The memory serves a new object, which gets its own table.
    ASSERT_EQ(luaL_dostring(L, "for k in pairs(__cobjectToCObject) do __cobjectToCObject[k] = nil end"), 0);
    // With no table recorded for the address, both tables are accepted, so a table's own content
    // counts only while the engine has nothing to compare it with.
    EXPECT_EQ(read("kept"), p);
    EXPECT_EQ(read("own"), p);
    lua_getglobal(L, "Thing");
    lua_getfield(L, -1, "new");
    // Moves new below the Thing table, so the call gets Thing as self, then nil and the object's
    // address: three arguments and one result. Thing:new records the fresh table for that address,
    // and from then on the other two are refused.
    lua_insert(L, -2);
    lua_pushnil(L);
    lua_pushlightuserdata(L, p);
    ASSERT_EQ(lua_pcall(L, 3, 1, 0), 0);
    lua_setglobal(L, "fresh");
    EXPECT_EQ(read("fresh"), p);
    EXPECT_EQ(read("kept"), nullptr);
    EXPECT_EQ(read("own"), nullptr);
    lua_getglobal(L, "kept");
    ORB::GameObject* pOut = nullptr;
    EXPECT_STREQ(ORB::LuaGetObject(-1, L, pOut), "");
    lua_settop(L, 0);
}

TEST_F(ObjectBridge, ObjectListsHoldHandles)
{
    ORB::GameObject* pA = Make(MakeClass("Thing"), Point(1, 1));
    ORB::GameObject* pB = Make(MakeClass("Thing"), Point(2, 2));
    ORB::LuaPushObject(L, pA);
    lua_setglobal(L, "a");
    ORB::LuaPushObject(L, pB);
    lua_setglobal(L, "b");
    ORB::ObjList list;
    // A leftover entry that the read has to clear.
    list.Append(7);
    ASSERT_EQ(luaL_dostring(L, "return {a, 5, {}, b, a}"), 0);
    // Unlike LuaReadObjectArray, this reader skips what is no object and goes on: 5 and {} drop
    // out, while the repeated a is kept, so five elements give three handles.
    EXPECT_TRUE(ORB::LuaReadObjList(L, -1, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], pA->m_handle);
    EXPECT_EQ(list[1], pB->m_handle);
    EXPECT_EQ(list[2], pA->m_handle);
    lua_pushinteger(L, 3);
    EXPECT_FALSE(ORB::LuaReadObjList(L, -1, list));
    // A value that is no table fails, and the list is still emptied rather than left with its old
    // handles.
    EXPECT_EQ(list.size(), 0u);
    lua_settop(L, 0);
}

}  // namespace
