// Socket encryption over the engine's Twofish: per-socket key and encrypting and decrypting chains set by sockEncryptionKey, used by sockEncrypt and sockDecrypt.
#include "Orb/Net/netSocketCrypt.h"

#include <vector>

#include "Orb/Net/netSockets.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Gives scripts encryption and decryption bound to a socket object. sockEncryptionKey must come
// first: it stores the key and one cipher per direction on the socket, and Transform then uses the
// cipher for the direction asked. Failures come back as a single text; a successful transform
// returns nil and then the data, so the first result tells the two apart.
int Fail(lua_State* L, const char* sz)
{
    lua_pushstring(L, sz);
    return 1;
}

// Runs one direction: nil and the result, the failure text, or nothing for a non-string.
int Transform(lua_State* L, const char* szBinding, bool bEncrypt)
{
    const char* szFail = nullptr;
    ScriptSocket* pSock = SockArg(L, szBinding, szFail);
    if (!pSock)
        return Fail(L, szFail);
    // lua_isstring also accepts numbers, so 42 is processed as the text "42".
    if (!lua_isstring(L, 2))
        return 0;
    TAV::TwofishCipher* pCipher = bEncrypt ? pSock->m_pEncrypt.get() : pSock->m_pDecrypt.get();
    if (!pCipher || !pSock->m_pKey)
        return Fail(L, "no encryption set");
    size_t uLen = 0;
    const auto* pIn = reinterpret_cast<const uint8_t*>(lua_tolstring(L, 2, &uLen));
    std::vector<uint8_t> out;
    size_t uOut = 0;
    if (bEncrypt) {
        uOut = pCipher->EncryptedSize(uLen);
        // At least one byte is allocated so that out.data() is a real pointer; the result is
        // pushed with uOut, so the spare byte stays out of it.
        out.resize(uOut ? uOut : 1);
        pCipher->Encrypt(*pSock->m_pKey, pIn, uLen, out.data());
    } else {
        out.resize(uLen ? uLen : 1);
        if (const char* sz = pCipher->Decrypt(*pSock->m_pKey, pIn, uLen, out.data(), uOut))
            return Fail(L, sz);
    }
    lua_pushnil(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(out.data()), uOut);
    return 2;
}

}  // namespace

int l_sockEncryptionKey(lua_State* L)
{
    const char* szFail = nullptr;
    ScriptSocket* pSock = SockArg(L, "l_sockEncryptionKey", szFail);
    if (!pSock)
        return Fail(L, szFail);
    // An unknown mode name raises a script error here instead of returning a text. The position in
    // the name list is cast straight to the enum, so both must keep the same order.
    auto eMode = TAV::TwofishMode(luaL_checkoption(L, 3, "cbc", TAV::g_aszTwofishModeNames));
    if (eMode == TAV::TwofishMode::Default)
        eMode = TAV::TwofishMode::Cbc;
    // A missing size means 256; a value that is not a number reads as 0 and is rejected below.
    lua_Integer nBits = lua_isnoneornil(L, 4) ? 256 : lua_tointeger(L, 4);
    if (nBits != 128 && nBits != 192 && nBits != 256)
        return Fail(L, "invalid keybits");
    size_t uLen = 0;
    const char* pKey = lua_isstring(L, 2) ? lua_tolstring(L, 2, &uLen) : nullptr;
    // 256 bits need at least 32 bytes and 128 bits 16; bytes beyond that are ignored.
    if (!pKey || uLen < size_t(nBits / 8))
        return Fail(L, "key too short");
    // The key is prepared aside and stored after Set succeeds, so a failed call leaves the
    // socket's previous key and ciphers in use.
    auto pNewKey = std::make_unique<TAV::TwofishKey>();
    if (pNewKey->Set(pKey, size_t(nBits / 8)))
        return Fail(L, "rekey failed");
    pSock->m_pKey = std::move(pNewKey);
    pSock->m_pEncrypt = std::make_unique<TAV::TwofishCipher>(eMode);
    pSock->m_pDecrypt = std::make_unique<TAV::TwofishCipher>(eMode);
    return 0;
}

int l_sockEncrypt(lua_State* L)
{
    return Transform(L, "l_sockEncrypt", true);
}

int l_sockDecrypt(lua_State* L)
{
    return Transform(L, "l_sockDecrypt", false);
}

}  // namespace ORB
