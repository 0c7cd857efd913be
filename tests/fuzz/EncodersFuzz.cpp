// Fuzz target of the script encoders that take untrusted bytes: the base64 decoder, Decode16 and Unobfuscate, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/Base64.h"
#include "Orb/ScriptLib/luaBase.h"
#include "lua.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

lua_State* State()
{
    static lua_State* L = nullptr;
    if (!L) {
        // A 4 MB pool, as the net targets take: the game's 128 MB one costs a sanitized process its
        // mapping and poisoning, and the leak check at exit scans it whole.
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
    }
    return L;
}

// Calls fn with the bytes; returns its results as text ("" for none), one result expected at most.
bool CallWithBytes(lua_CFunction fn, std::string_view bytes, std::string& sOut, int& nResults)
{
    lua_State* L = State();
    lua_settop(L, 0);
    lua_pushcfunction(L, fn);
    lua_pushlstring(L, bytes.data(), bytes.size());
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0)
        return false;
    nResults = lua_gettop(L);
    size_t uLen = 0;
    const char* p = nResults ? lua_tolstring(L, 1, &uLen) : nullptr;
    sOut.assign(p ? p : "", p ? uLen : 0);
    lua_settop(L, 0);
    return true;
}

std::vector<uint8_t> Bytes(char cTarget, const std::string& s)
{
    std::vector<uint8_t> v(s.size() + 1);
    v[0] = uint8_t(cTarget);
    std::copy(s.begin(), s.end(), v.begin() + 1);
    return v;
}

}  // namespace

// The first byte picks the subject, the rest is its input:
//  'b' base64: counting and writing agree, writes stay inside the capacity, the count is at most
//      three bytes per four characters plus three;
//  'h' Decode16: one byte per two characters;
//  'u' Unobfuscate: never raises, returns at most one value;
//  anything else: the input's text survives Obfuscate and Unobfuscate.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0 || uSize > 65536)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(pData) + 1, uSize - 1);
    std::string sOut;
    int nResults = 0;
    switch (pData[0]) {
    case 'b': {
        const uint32_t uCapacity = uint32_t(input.size() / 2);
        std::vector<uint8_t> buffer(uCapacity + 1, 0xA5);
        const int32_t nCount = ORB::Base64Decode(input, buffer.data(), uCapacity);
        FuzzRequire(nCount == ORB::Base64Decode(input, nullptr, 0), "counting alone gives the same count");
        FuzzRequire(buffer[uCapacity] == 0xA5, "nothing written past the capacity");
        FuzzRequire(int64_t(nCount) <= int64_t(input.size()) + 3, "the count stays near the text's length");
        FuzzRequire(int64_t(nCount) >= -int64_t(input.size()), "the count falls at most by the padding");
        break;
    }
    case 'h':
        FuzzRequire(CallWithBytes(ORB::l_Decode16, input, sOut, nResults), "Decode16 does not raise");
        FuzzRequire(nResults == 1 && (input.empty() || input[0] == 0 || sOut.size() == input.size() / 2),
            "Decode16 gives one byte per pair");
        break;
    case 'u':
        FuzzRequire(CallWithBytes(ORB::l_Unobfuscate, input, sOut, nResults), "Unobfuscate does not raise");
        FuzzRequire(nResults <= 1, "Unobfuscate gives one value or none");
        break;
    default: {
        std::string sPacked;
        FuzzRequire(CallWithBytes(ORB::l_Obfuscate, input, sPacked, nResults), "Obfuscate does not raise");
        if (input.empty())
            break;
        FuzzRequire(CallWithBytes(ORB::l_Unobfuscate, sPacked, sOut, nResults), "Unobfuscate does not raise");
        FuzzRequire(nResults == 1 && sOut == input, "a packed text unpacks to itself");
        break;
    }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::string sPacked;
    int nResults = 0;
    CallWithBytes(ORB::l_Obfuscate, "a text packed by the engine's own writer, a text packed", sPacked, nResults);
    std::string sEncoded;
    ORB::Base64Encode(sEncoded, sPacked.data(), uint32_t(sPacked.size()), true);
    return {
        Bytes('b', sEncoded),
        Bytes('b', "QQ==QQ\n=="),
        Bytes('h', "00ff7Fz9a"),
        Bytes('u', sPacked),
        Bytes('o', "plain words to pack and unpack"),
    };
}
