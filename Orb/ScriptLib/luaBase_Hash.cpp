// Base utilities for hashes and encoders: xxhash of script values, hexadecimal and base64 text, file digests and the LZIS packing of texts.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptLib/Base64.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crMD5.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

const char s_szTextReason[] = "str && *str";
const char s_szPathReason[] = "tmp > 0";
const char s_szHexDigits[] = "0123456789ABCDEF";

constexpr uint32_t kNilHash = 0x4000FFFF;
constexpr uint32_t kFalseHash = 0x06A0A447;
constexpr uint32_t kTrueHash = 0x2E5BCB61;
constexpr uint32_t kAuthChunk = 256 * 1024;
// Unobfuscate decodes in pieces of this size, so a header that claims more than the stream
// holds fails at its first bad page instead of reserving the claimed size up front.
constexpr uint32_t kUnpackPiece = 64 * 1024;

// The engine's key for signed files, prefixed to their content: the writer of signed files
// uses the same text.
const char s_szBuiltInAuthKey[] = "5F3A9C17E2B4086D1CA37F95E04B2D68C3917AE5F02B48D6C1E7395A0F6D24B8E91C57A3D04F6B2E";
std::string s_sAuthKey = s_szBuiltInAuthKey;

uint32_t RotateRight1(uint32_t h)
{
    return (h >> 1) | (h << 31);
}

// The text at index 1 when it is a non-empty string not starting with a zero byte; reports the
// encoder's reason otherwise.
bool GetEncoderText(lua_State* L, const char* szBinding, const char*& p, size_t& uLen)
{
    p = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &uLen) : nullptr;
    if (p && uLen > 0 && *p)
        return true;
    LuaFail(L, szBinding, s_szTextReason, LuaNeutral::Nothing);
    return false;
}

int PushEmpty(lua_State* L)
{
    lua_pushliteral(L, "");
    return 1;
}

// The text encoders' frame: the text at index 1 as GetEncoderText reads it (else an empty string)
// through convert, whose result is returned.
template <class Convert>
int EncoderBinding(lua_State* L, const char* szBinding, Convert convert)
{
    const char* p = nullptr;
    size_t uLen = 0;
    if (!GetEncoderText(L, szBinding, p, uLen))
        return PushEmpty(L);
    const std::string s = convert(std::string_view(p, uLen));
    return LuaPushStdString(L, s);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

uint32_t HashUserdata(lua_State* L, int i)
{
    BaseGrid* pGrid = nullptr;
    if (lua_getmetatable(L, i)) {
        luaL_getmetatable(L, g_szGridType);
        const bool bGrid = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (bGrid) {
            if (CheckGridArg(L, i, pGrid) || !pGrid || !pGrid->m_pData)
                return 0;
            return TAV::HashXX32(pGrid->m_pData, pGrid->m_uBufferSize);
        }
    }
    return TAV::HashXX32(lua_touserdata(L, i), lua_objlen(L, i));
}

// The bytes Obfuscate and Unobfuscate work on: a non-empty string that a block can hold. With
// them, inner is a new memory block to work in.
const char* PackArg(lua_State* L, size_t& uLen, TAV::RefPtr<TAV::IBlock>& inner)
{
    const char* p = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &uLen) : nullptr;
    if (!p || uLen == 0 || uLen > UINT32_MAX)
        return nullptr;
    TAV::CreateMemBlock(inner, 4096);
    return p;
}

// Sets the block's size to the text's and writes the text; false when either fails.
bool WriteWhole(TAV::IBlock* pBlock, const char* p, size_t uLen)
{
    return !pBlock->SetSize(uint32_t(uLen)) && !pBlock->Write(0, p, uint32_t(uLen));
}

}  // namespace

void SetFileAuthenticationKey(const char* szKey)
{
    s_sAuthKey = szKey ? szKey : s_szBuiltInAuthKey;
}

int l_xxhash(lua_State* L)
{
    int n = lua_gettop(L);
    while (n > 1 && lua_isnil(L, n))
        --n;
    uint32_t h = 0;
    for (int i = 1; i <= n; ++i) {
        h = RotateRight1(h);
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            h ^= kNilHash;
            break;
        case LUA_TBOOLEAN:
            h ^= lua_toboolean(L, i) ? kTrueHash : kFalseHash;
            break;
        case LUA_TSTRING: {
            size_t uLen = 0;
            const char* p = lua_tolstring(L, i, &uLen);
            h ^= TAV::HashXX32(p, uLen);
            break;
        }
        case LUA_TNUMBER:
            h ^= TAV::BraidStep(uint32_t(lua_tointeger(L, i)));
            break;
        case LUA_TUSERDATA:
            h ^= HashUserdata(L, i);
            break;
        default:
            break;
        }
    }
    return LuaPushInt(L, int32_t(h));
}

int l_xxhash64(lua_State* L)
{
    uint64_t uValue = 0;
    if (lua_gettop(L) >= 1 && lua_isstring(L, 1)) {
        size_t uLen = 0;
        const char* p = lua_tolstring(L, 1, &uLen);
        const size_t uHalf = uLen / 2;
        uValue = uint64_t(TAV::HashXX32(p, uHalf)) << 32 | TAV::HashXX32(p + uHalf, uLen - uHalf);
    }
    char sz[24];
    snprintf(sz, sizeof(sz), "%" PRIu64, uValue);
    lua_pushstring(L, sz);
    return 1;
}

int l_Encode16(lua_State* L)
{
    return EncoderBinding(L, "ORB::lua_Encode16", [](std::string_view text) {
        std::string s(text.size() * 2, '\0');
        for (size_t i = 0; i < text.size(); ++i) {
            s[2 * i] = s_szHexDigits[uint8_t(text[i]) >> 4];
            s[2 * i + 1] = s_szHexDigits[uint8_t(text[i]) & 15];
        }
        return s;
    });
}

int l_Decode16(lua_State* L)
{
    return EncoderBinding(L, "ORB::lua_Decode16", [](std::string_view text) {
        std::string s(text.size() / 2, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = char(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
        return s;
    });
}

int l_Encode64(lua_State* L)
{
    return EncoderBinding(L, "ORB::lua_Encode64", [](std::string_view text) {
        std::string s;
        Base64Encode(s, text.data(), uint32_t(text.size()), false);
        return s;
    });
}

int l_Decode64(lua_State* L)
{
    return EncoderBinding(L, "ORB::lua_Decode64", [](std::string_view text) {
        // A short final group yields three bytes whatever the text held, so the result can be up
        // to three bytes longer than the text.
        std::string s(text.size() + 3, '\0');
        const int32_t nCount = Base64Decode(text, s.data(), uint32_t(s.size()));
        s.resize(nCount > 0 ? size_t(nCount) : 0);
        return s;
    });
}

int l_MD5File(lua_State* L, const char* szLabel)
{
    const char* szPath = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (!szPath || !*szPath) {
        return LuaFail(L, szLabel, s_szPathReason, PushEmpty);
    }
    std::string sDigest;
    TAV::FS::FileMD5(sDigest, szPath, lua_toboolean(L, 2));
    return LuaPushStdString(L, sDigest);
}

std::string AuthenticateFile(const char* szPath)
{
    TAV::RefPtr<TAV::IBlock> block;
    if (TAV::FS::Open(block, szPath, TAV::FS::omRead | TAV::FS::omShareRead))
        return "";
    TAV::MD5Hash hash;
    hash.Update(s_sAuthKey.data(), uint32_t(s_sAuthKey.size()));
    const uint32_t uSize = block->GetSize();
    std::vector<uint8_t> buffer(std::min(uSize, kAuthChunk));
    for (uint32_t uAt = 0; uAt < uSize; uAt += kAuthChunk) {
        const uint32_t uPiece = std::min(kAuthChunk, uSize - uAt);
        if (block->Read(uAt, buffer.data(), uPiece))
            return "";
        hash.Update(buffer.data(), uPiece);
    }
    hash.Final();
    return hash.GetHexDigest();
}

int l_Obfuscate(lua_State* L)
{
    size_t uLen = 0;
    TAV::RefPtr<TAV::IBlock> inner, packed;
    const char* p = PackArg(L, uLen, inner);
    if (!p)
        return 0;
    if (TAV::CreateLZISBlock(packed, inner) || !WriteWhole(packed.Get(), p, uLen) || packed->Flush())
        return 0;
    packed = nullptr;
    std::string s(inner->GetSize(), '\0');
    if (inner->Read(0, s.data(), uint32_t(s.size())))
        return 0;
    return LuaPushStdString(L, s);
}

int l_Unobfuscate(lua_State* L)
{
    size_t uLen = 0;
    TAV::RefPtr<TAV::IBlock> inner, packed;
    const char* p = PackArg(L, uLen, inner);
    if (!p)
        return 0;
    if (!WriteWhole(inner.Get(), p, uLen))
        return 0;
    std::string s;
    try {
        if (TAV::OpenLZISBlock(packed, inner))
            return 0;
        const uint32_t uSize = packed->GetSize();
        for (uint32_t uAt = 0; uAt < uSize; uAt += kUnpackPiece) {
            const uint32_t uPiece = std::min(kUnpackPiece, uSize - uAt);
            s.resize(uAt + uPiece);
            if (packed->Read(uAt, s.data() + uAt, uPiece))
                return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return LuaPushStdString(L, s);
}

}  // namespace ORB
