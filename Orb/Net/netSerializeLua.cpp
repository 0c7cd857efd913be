// The script functions of the network serialisation: Serialize and its family, the compressed forms and CalculateHash.
#include "Orb/Net/netSerializeLua.h"

#include <cstdint>
#include <vector>

#include "Orb/Net/netSerialize.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Most values a script sends fit this without the vector growing.
constexpr size_t kSerializeReserve = 256;

// Binds the byte format to Lua globals that take and return strings. Writers encode their
// arguments back to back into a vector, optionally compress it and push it as one string; readers
// do the reverse and return as many results as values were decoded. The failure results differ: a
// value refused by the encoder gives false, while a non-string argument or a failed compression or
// decompression gives no result at all.
void PushBytes(lua_State* L, const std::vector<uint8_t>& bytes)
{
    // An empty vector may have no storage at all.
    lua_pushlstring(L, bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The string at nIndex, or null for any other type (numbers are not taken for text here).
const uint8_t* StringArg(lua_State* L, int nIndex, size_t& uLen)
{
    uLen = 0;
    return lua_type(L, nIndex) == LUA_TSTRING ? reinterpret_cast<const uint8_t*>(lua_tolstring(L, nIndex, &uLen))
                                              : nullptr;
}

// Encodes the values at nFirst..top one after the other; false when one is refused.
bool SerializeArgs(lua_State* L, int nFirst, int nDict, std::vector<uint8_t>& out)
{
    out.reserve(kSerializeReserve);
    const int nTop = lua_gettop(L);
    // No count or separator is written between the values; the reader finds the boundaries from
    // the tags.
    for (int i = nFirst; i <= nTop; ++i)
        if (!NetWriteValue(L, out, i, nDict, 0))
            return false;
    return true;
}

int SerializeFrom(lua_State* L, int nFirst, int nDict)
{
    std::vector<uint8_t> out;
    // A refusal leaves partial bytes in out, and these are dropped in favour of false.
    if (!SerializeArgs(L, nFirst, nDict, out))
        return LuaPushBool(L, false);
    PushBytes(L, out);
    return 1;
}

int l_Serialize(lua_State* L)
{
    return SerializeFrom(L, 1, 0);
}

int l_SerializeStr(lua_State* L)
{
    // Argument 1 is reserved for the dictionary even when it is not a table, so the values start
    // at 2 in either case.
    return SerializeFrom(L, 2, lua_istable(L, 1) ? 1 : 0);
}

int l_SerializeAndCompress(lua_State* L)
{
    // A call without arguments returns a fixed literal and bypasses the compressed form, length
    // word included.
    if (lua_gettop(L) == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!SerializeArgs(L, 1, 0, bytes))
        return LuaPushBool(L, false);
    std::vector<uint8_t> packed;
    if (!NetCompress(bytes.data(), bytes.size(), packed))
        return 0;
    PushBytes(L, packed);
    return 1;
}

int UnserializeArg(lua_State* L, int nIndex, int nDict)
{
    size_t uLen = 0;
    const uint8_t* p = StringArg(L, nIndex, uLen);
    // The decoded values lie on top of the stack, so their count doubles as the number of Lua
    // results. The argument string stays below them, which keeps p valid meanwhile.
    return p ? NetReadValues(L, p, uLen, nDict) : 0;
}

int l_Unserialize(lua_State* L)
{
    return UnserializeArg(L, 1, 0);
}

int l_UnserializeStr(lua_State* L)
{
    // This dictionary maps index to string, the reverse of the one SerializeStr takes, and the two
    // must agree on the indices.
    return UnserializeArg(L, 2, lua_istable(L, 1) ? 1 : 0);
}

int l_Compress(lua_State* L)
{
    size_t uLen = 0;
    const uint8_t* p = StringArg(L, 1, uLen);
    std::vector<uint8_t> packed;
    // Any string is accepted, not just serialised data, and the result has the same form as that
    // of SerializeAndCompress.
    if (!p || !NetCompress(p, uLen, packed))
        return 0;
    PushBytes(L, packed);
    return 1;
}

bool DecompressArg(lua_State* L, std::vector<uint8_t>& out)
{
    size_t uLen = 0;
    const uint8_t* p = StringArg(L, 1, uLen);
    return p && NetDecompress(p, uLen, out);
}

int l_Decompress(lua_State* L)
{
    std::vector<uint8_t> bytes;
    if (!DecompressArg(L, bytes))
        return 0;
    PushBytes(L, bytes);
    return 1;
}

int l_DecompressAndUnserialize(lua_State* L)
{
    std::vector<uint8_t> bytes;
    if (!DecompressArg(L, bytes))
        return 0;
    // No dictionary is passed, so decoding stops at the first dictionary tag and returns the
    // values before it.
    return NetReadValues(L, bytes.data(), bytes.size(), 0);
}

int l_CalculateHash(lua_State* L)
{
    // The hash reaches the script as a signed number: one with its top bit set comes out negative.
    return LuaPushInt(L, int32_t(NetHashValues(L, 1, lua_gettop(L))));
}

const luaL_Reg s_NetSerializeLib[] = {
    {"Serialize", l_Serialize},
    {"SerializeAndCompress", l_SerializeAndCompress},
    {"SerializeStr", l_SerializeStr},
    {"Unserialize", l_Unserialize},
    {"UnserializeStr", l_UnserializeStr},
    {"Compress", l_Compress},
    {"Decompress", l_Decompress},
    {"DecompressAndUnserialize", l_DecompressAndUnserialize},
    {"CalculateHash", l_CalculateHash},
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterNetSerialize(lua_State* L)
{
    LuaRegisterGlobals(L, s_NetSerializeLib);
}

}  // namespace ORB
