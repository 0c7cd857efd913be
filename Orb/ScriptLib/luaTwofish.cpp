// The script cipher object: the table twofish with its cipher and key objects over the engine's Twofish scheme.
#include "Orb/ScriptLib/luaTwofish.h"

#include <memory>
#include <new>

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Net/netTwofish.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::TwofishCipher;
using TAV::TwofishKey;

namespace {

// Gives scripts a table twofish that creates cipher and key objects and runs data through them.
// The creators build C++ objects inside Lua userdata and mark them with a named metatable; encrypt
// and decrypt find both objects by that mark, allocate an output buffer and call the cipher. On
// success these two return nil and the data, on failure a single error text, so a script tests the
// first result. OpenTwofishLib has to run first, because the creators fetch the metatables by
// name.
const char s_szCipherType[] = "twofish_cipher";
const char s_szKeyType[] = "twofish_key";

// The text is a template argument, so each message becomes a plain function of the Lua state that
// LuaFail can take as its result.
template <LuaText Text>
int PushText(lua_State* L)
{
    return LuaPushString(L, Text.m_sz);
}

// An object of the type whose metatable is registered under szType. The size is checked too:
// the debug library can give any userdata that metatable.
template <class T>
T* ToObject(lua_State* L, int nIndex, const char* szType)
{
    void* p = LuaToUserdataOfType(nIndex, L, szType);
    return p && lua_objlen(L, nIndex) == sizeof(T) ? static_cast<T*>(p) : nullptr;
}

// The buffer comes from TAV::MemAlloc and so has to go back through TAV::MemFree, on every return
// path.
struct FreeMem {
    void operator()(void* p) const { TAV::MemFree(p); }
};
using Output = std::unique_ptr<uint8_t, FreeMem>;

Output NewOutput(size_t uBytes)
{
    // Empty data still asks for one byte, so a null result can only mean that memory ran out.
    return Output(static_cast<uint8_t*>(TAV::MemAlloc(uBytes ? uBytes : 1)));
}

// The three arguments both directions read: cipher object, key object, data. Reports a bad one
// under szLabel; returns the number of results pushed then, or 0 when all were read.
struct CryptArgs {
    TwofishCipher* pCipher = nullptr;
    const TwofishKey* pKey = nullptr;
    const uint8_t* pData = nullptr;
    size_t uLen = 0;
};

int ReadCryptArgs(lua_State* L, const char* szLabel, CryptArgs& args)
{
    args.pCipher = ToObject<TwofishCipher>(L, 1, s_szCipherType);
    if (!args.pCipher)
        return LuaFail(L, szLabel, "cipher", PushText<"bad cipher">);
    args.pKey = ToObject<TwofishKey>(L, 2, s_szKeyType);
    if (!args.pKey)
        return LuaFail(L, szLabel, "key", PushText<"bad key">);
    // The pointer belongs to the Lua string at index 3 and is valid while that stays on the stack.
    // The length is read with it, so zero bytes in the data are kept; a number is accepted and
    // converted to a string.
    const char* p = lua_tolstring(L, 3, &args.uLen);
    if (!p)
        return LuaFail(L, szLabel, "data", PushText<"bad data">);
    args.pData = reinterpret_cast<const uint8_t*>(p);
    return 0;
}

int l_tf_cipher(lua_State* L)
{
    // The position in the name list is cast to the mode, so the names must stay in the order of
    // TwofishMode. An unknown name raises a Lua error.
    const int nMode = luaL_checkoption(L, 1, "cbc", TAV::g_aszTwofishModeNames);
    // Neither metatable gets a __gc, so no destructor runs when Lua collects the object; the
    // stored types must not come to rely on one.
    new (lua_newuserdata(L, sizeof(TwofishCipher))) TwofishCipher(TAV::TwofishMode(nMode));
    luaL_getmetatable(L, s_szCipherType);
    lua_setmetatable(L, -2);
    return 1;
}

int l_tf_new_key(lua_State* L)
{
    static const char szLabel[] = "l_tf_new_key";
    size_t uLen = 0;
    const char* szKey = luaL_checklstring(L, 1, &uLen);
    const lua_Integer nBits = luaL_optinteger(L, 2, 256);
    if (nBits != 128 && nBits != 192 && nBits != 256)
        return LuaFail(L, szLabel, "key_bits == 128 || key_bits == 192 || key_bits == 256", LuaNeutral::Nil);
    // A longer key text is accepted and cut: 256 bits need 32 bytes, and of 40 given only the
    // first 32 are used.
    if (uLen < size_t(nBits / 8))
        return LuaFail(L, szLabel, "len >= key_bits / 8", LuaNeutral::Nil);
    // The key is set up in a local first, so a failed Set leaves no half-made userdata behind.
    TwofishKey key;
    if (key.Set(szKey, size_t(nBits / 8)))
        return LuaFail(L, szLabel, "reKey(key) == TRUE", LuaNeutral::Nil);
    new (lua_newuserdata(L, sizeof(TwofishKey))) TwofishKey(key);
    luaL_getmetatable(L, s_szKeyType);
    lua_setmetatable(L, -2);
    return 1;
}

int l_tf_encrypt(lua_State* L)
{
    static const char szLabel[] = "l_tf_encrypt";
    CryptArgs args;
    if (int nPushed = ReadCryptArgs(L, szLabel, args))
        return nPushed;
    const size_t uOutLen = args.pCipher->EncryptedSize(args.uLen);
    Output output = NewOutput(uOutLen);
    if (!output)
        return LuaFail(L, szLabel, "output.Get()", PushText<"not enough memory">);
    args.pCipher->Encrypt(*args.pKey, args.pData, args.uLen, output.get());
    // Nil in first place tells the script that there was no error.
    lua_pushnil(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(output.get()), uOutLen);
    return 2;
}

int l_tf_decrypt(lua_State* L)
{
    static const char szLabel[] = "l_tf_decrypt";
    CryptArgs args;
    if (int nPushed = ReadCryptArgs(L, szLabel, args))
        return nPushed;
    // The buffer is as large as the input, and Decrypt reports in uOutLen how much of it to
    // return.
    Output output = NewOutput(args.uLen);
    if (!output)
        return LuaFail(L, szLabel, "output.Get()", PushText<"not enough memory">);
    size_t uOutLen = 0;
    if (const char* szErr = args.pCipher->Decrypt(*args.pKey, args.pData, args.uLen, output.get(), uOutLen))
        return LuaPushString(L, szErr);
    lua_pushnil(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(output.get()), uOutLen);
    return 2;
}

const luaL_Reg s_TwofishLib[] = {
    {"cipher", l_tf_cipher},
    {"key", l_tf_new_key},
    {"encrypt", l_tf_encrypt},
    {"decrypt", l_tf_decrypt},
    {nullptr, nullptr}};

}  // namespace

void OpenTwofishLib(lua_State* L)
{
    // The registry keeps the metatable, so it can be popped at once.
    luaL_newmetatable(L, s_szKeyType);
    lua_pop(L, 1);
    luaL_newmetatable(L, s_szCipherType);
    // The cipher metatable is its own __index, so a script can write c:encrypt(key, data), with
    // the cipher arriving as argument 1.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_TwofishLib);
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "twofish");
    // Removes the globals table and the metatable.
    lua_pop(L, 2);
}

}  // namespace ORB
