// Fuzz target of the network value readers: Unserialize, UnserializeStr and DecompressAndUnserialize on one script state, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Net/netSerializeLua.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace {

// The globals the reader consults, a dictionary, and the round-trip values the seeds are made of.
const char* const kScripts = R"(
g_Classes = {Unit = {}}
HandleToObject = {}
for h = -3, 3 do HandleToObject[h] = setmetatable({handle = h}, {__index = {class = "Unit"}}) end
HandleToObject[40000] = setmetatable({handle = 40000}, {__index = {class = "Unit"}})
dict = {"hello", "world", [154] = "last", [3] = 7, [4] = {}}
seed_values = {nil, true, false, 0, 1, -1, 127, -129, 40000, 9000000, -2147483647 - 1, "", "short",
    ("long"):rep(20), ("longer"):rep(100), ("longest"):rep(10000), point(1, 2), point(1, 2, 3), point(600000, 0),
    point(300000, -1), point(-1, 2, 70000), {1, nil, 3, x = {y = "z"}, [true] = false},
    {{{{{{{1}}}}}}}, HandleToObject[2], HandleToObject[40000]}
seed_count = 25
)";

lua_State* State()
{
    static lua_State* L = nullptr;
    if (!L) {
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        ORB::OpenPointLib(L);
        ORB::LuaRegisterNetSerialize(L);
        if (luaL_dostring(L, kScripts) != 0)
            std::abort();
    }
    return L;
}

// Calls the global function with the bytes (after the dictionary when bDict); the result count.
int Call(const char* szFunction, const uint8_t* p, size_t uLen, bool bDict)
{
    lua_State* L = State();
    lua_settop(L, 0);
    lua_getglobal(L, szFunction);
    if (bDict)
        lua_getglobal(L, "dict");
    lua_pushlstring(L, reinterpret_cast<const char*>(p), uLen);
    FuzzRequire(lua_pcall(L, bDict ? 2 : 1, LUA_MULTRET, 0) == 0, "the readers never raise here");
    const int nResults = lua_gettop(L);
    lua_settop(L, 0);
    return nResults;
}

std::vector<uint8_t> Tagged(char cTarget, const std::string& s)
{
    const std::string sTagged = cTarget + s;
    return std::vector<uint8_t>(sTagged.begin(), sTagged.end());
}

}  // namespace

// The first byte picks the reader: 'u' Unserialize, 's' UnserializeStr with the dictionary, anything
// else DecompressAndUnserialize. Each value takes at least one byte; a compressed form at most the
// reader's bound of 1032 bytes per byte of its stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0 || uSize > (1u << 20))
        return 0;
    const uint8_t* p = pData + 1;
    const size_t uLen = uSize - 1;
    switch (pData[0]) {
    case 'u': FuzzRequire(size_t(Call("Unserialize", p, uLen, false)) <= uLen, "a value takes a byte"); break;
    case 's': FuzzRequire(size_t(Call("UnserializeStr", p, uLen, true)) <= uLen, "a value takes a byte"); break;
    default:
        FuzzRequire(Call("DecompressAndUnserialize", p, uLen, false) <= int(uLen * 1032), "the inflated size is bounded");
        break;
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    lua_State* L = State();
    if (luaL_dostring(L, "local t = {} for i = 1, seed_count do t[i] = Serialize(seed_values[i]) end "
                         "t[#t + 1] = Serialize(unpack(seed_values, 1, seed_count)) "
                         "t[#t + 1] = SerializeStr({hello = 1, world = 2, last = 154}, 'hello', {world = 'last'}, 'x') "
                         "t[#t + 1] = SerializeAndCompress(unpack(seed_values, 1, seed_count)) "
                         "return unpack(t)") != 0)
        std::abort();
    const int n = lua_gettop(L);
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i <= n; ++i) {
        size_t uLen = 0;
        const char* s = lua_tolstring(L, i, &uLen);
        const char cTarget = i == n ? 'd' : i == n - 1 ? 's' : 'u';
        seeds.push_back(Tagged(cTarget, std::string(s, uLen)));
    }
    lua_settop(L, 0);
    return seeds;
}
