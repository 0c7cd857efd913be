// Fuzz target of the saved-object lines: PlaceAndInit4 over argument lists decoded from the input, then the map dump, run back in an emptied world, must dump the same text.
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/ObjectFunctions.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crCommandLine.h"
#include "FuzzReplay.h"
#include "support/MapObjects.h"
#include "support/WorldPools.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kClasses[] = {"Crate", "Tree", "Lamp", "Missing"};
const char* const kNames[] = {"idle", "walk", "say \"hi\"", "back\\slash", "two\nlines", "cr\rhere", "", "Crate"};

const char* const kScripts = R"(
__cobjectToCObject = {}
function print() end
CObject = setmetatable({}, {__index = g_CObjectFuncs})
CObject.__index = CObject
function CObject:new(unused, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end
function CObject:delete() __cobjectToCObject[self[true]] = nil end
for _, name in ipairs({"Crate", "Tree", "Lamp"}) do
    _G[name] = setmetatable({}, {__index = CObject})
    _G[name].__index = _G[name]
end
)";

// One script state and the state names for the whole run.
lua_State* ScriptState()
{
    if (!ORB::g_pLuaState) {
        TAV::SplitCommandLine("");
        // A 4 MB pool, as the net targets take: the game's 128 MB one costs a sanitized process its
        // mapping and poisoning, and the leak check at exit scans it whole.
        lua_State* L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        ORB::OpenPointLib(L);
        ORB::LuaRegisterObjectFunctions(L);
        luaL_dostring(L, kScripts);
        lua_settop(L, 0);
        for (const char* sz : kNames)
            if (ORB::Entity::GetStateIdx(TAV::StrID(sz)) < 0)
                ORB::g_StateNames.push_back(TAV::StrID(sz));
    }
    return ORB::g_pLuaState;
}

// The world of the whole run: its pools, classes and the 48,000-unit map index are built once
// (building and zeroing the index per input cost more than the input itself). Each input
// destroys what it placed, which leaves the index as empty as it was built.
struct World {
    World()
    {
        TEST::CreateWorldPools();
        TEST::RegisterClass("Crate", ORB::cfComponentAttach);
        TEST::RegisterClass("Tree", 0, ORB::efCollision | ORB::efVisible);
        TEST::RegisterClass("Lamp", ORB::cfComponentAttach | ORB::cfComponentCustomData);
        m_realm.m_pMap = new ORB::CMap(TAV::Point(48000, 48000, TAV::nInvalidZ));
        ORB::g_pGameSession = &m_session;
        m_session.SetRealm(&m_realm);
        m_session.SetClocks(5000, 5000, 5000);
    }
    ~World()
    {
        delete m_realm.m_pMap;
        m_realm.m_pMap = nullptr;
        TEST::DestroyWorld();
    }
    ORB::GameSession m_session;
    ORB::Realm m_realm;
};

// Reads the input as calls: an argument count byte, a class byte, then per argument a kind byte
// and its value (an int32, a name, nil or a small number).
struct Reader {
    const uint8_t* p;
    const uint8_t* pEnd;
    bool More() const { return p < pEnd; }
    uint8_t Byte() { return p < pEnd ? *p++ : 0; }
    int32_t Int()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(Byte()) << (8 * i);
        return int32_t(u);
    }
};

std::string Dump(lua_State* L)
{
    lua_getglobal(L, "__DumpObjPropsForSave");
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_isstring(L, -1)) {
        lua_settop(L, 0);
        return "";
    }
    std::string s(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    lua_State* L = ScriptState();
    // Destroyed at exit, before the class-record table it empties.
    static const std::unique_ptr<World> s_pWorld = std::make_unique<World>();
    s_pWorld->m_session.SetClocks(5000, 5000, 5000);
    FuzzRequire(TEST::AllMapObjects().empty(), "the last input left nothing behind");
    Reader in{pData, pData + uSize};
    for (int nCalls = 0; in.More() && nCalls < 64; ++nCalls) {
        const int nArgs = in.Byte() % 24;
        lua_checkstack(L, nArgs + 2);
        lua_getglobal(L, "PlaceAndInit4");
        lua_pushstring(L, kClasses[in.Byte() % 4]);
        for (int i = 0; i < nArgs; ++i) {
            switch (in.Byte() % 4) {
            case 0:
                lua_pushinteger(L, in.Int());
                break;
            case 1:
                lua_pushstring(L, kNames[in.Byte() % 8]);
                break;
            case 2:
                lua_pushnil(L);
                break;
            default:
                lua_pushinteger(L, in.Byte());
            }
        }
        FuzzRequire(lua_pcall(L, nArgs + 1, 0, 0) == 0, "PlaceAndInit4 never raises");
    }
    const std::string sFirst = Dump(L);
    FuzzRequire(sFirst.size() >= 336, "the dump has its header");
    TEST::DestroyAllMapObjects(L);
    FuzzRequire(TEST::AllMapObjects().empty(), "the world is empty");
    const bool bRan = luaL_loadbuffer(L, sFirst.data(), sFirst.size(), "=dump") == 0 && lua_pcall(L, 0, 0, 0) == 0;
    if (!bRan)
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_settop(L, 0);
    FuzzRequire(bRan, "the dump runs");
    const std::string sSecond = Dump(L);
    if (sSecond != sFirst)
        std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", sFirst.c_str(), sSecond.c_str());
    FuzzRequire(sSecond == sFirst, "dump, run, dump gives the same text");
    TEST::DestroyAllMapObjects(L);
    FuzzRequire(TEST::AllMapObjects().empty(), "the input leaves the world empty");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<uint8_t> seed;
    auto call = [&](uint8_t uClass, std::initializer_list<int64_t> args) {
        seed.push_back(uint8_t(args.size()));
        seed.push_back(uClass);
        for (int64_t n : args) {
            if (n <= -1000) {  // a name: -1000 - index
                seed.push_back(1);
                seed.push_back(uint8_t(-1000 - n));
                continue;
            }
            seed.push_back(0);
            for (int i = 0; i < 4; ++i)
                seed.push_back(uint8_t(uint32_t(int32_t(n)) >> (8 * i)));
        }
    };
    call(0, {12000, 34500, 90, 120, 6});
    call(1, {-500, -700, 40, 0x1});
    call(2, {100, 100, 250, 45, 0x10203, 0, 2896, 2896, -1002, 3, 0x3F, 0x7FFF, 0x1FF});
    call(2, {100, 100, 0, 0, 0, 50, 0x123456, 0x654321, 0xABCDEF, 77, 0x7C10});
    call(0, {1, 0, -1004, 0x20});
    call(0, {0, 1, -1005, 0x20});
    call(3, {5, 5, 0});
    call(1, {20000, 30000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x7FFF});
    return {seed};
}
