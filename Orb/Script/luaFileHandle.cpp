// Script file handles: creation with their metatable, type checks and collection.
#include "Orb/Script/luaFileHandle.h"

#include <cstring>

#include "Tav/Core/crAlloc.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// Lets scripts hold an engine block as a full userdata. Pushing a handle copies the name, takes a
// block reference and attaches the shared metatable; the accessor recognises a handle by comparing
// that metatable, and the collector relies on it before giving both back.
const char g_szFileHandleType[] = "TFileHandle";

int LuaCollectFileHandle(lua_State* L)
{
    TFileHandle* h = LuaToFileHandle(L, 1);
    if (!h)
        return 0;
    if (h->m_pBlock)
        h->m_pBlock->Release();
    // Nulling the pointer keeps a repeated call from releasing the same reference twice.
    h->m_pBlock = nullptr;
    TAV::MemFree(h->m_szName);
    h->m_szName = nullptr;
    return 0;
}

TFileHandle* LuaToFileHandle(lua_State* L, int nIndex)
{
    void* p = lua_touserdata(L, nIndex);
    if (!p || !lua_getmetatable(L, nIndex))
        return nullptr;
    luaL_getmetatable(L, g_szFileHandleType);
    bool bSame = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return bSame ? static_cast<TFileHandle*>(p) : nullptr;
}

TFileHandle* LuaPushFileHandle(lua_State* L, TAV::IBlock* pBlock, int32_t nPosition, bool bText, const char* szName)
{
    size_t uLen = strlen(szName);
    char* szCopy = static_cast<char*>(TAV::MemAlloc(uLen + 1));
    memcpy(szCopy, szName, uLen + 1);
    TFileHandle* h = static_cast<TFileHandle*>(lua_newuserdata(L, sizeof(TFileHandle)));
    *h = TFileHandle{pBlock, nPosition, bText, szCopy};
    if (pBlock)
        pBlock->AddRef();
    // An already registered metatable is pushed unchanged, so its own __gc stays in place.
    if (luaL_newmetatable(L, g_szFileHandleType)) {
        lua_pushcfunction(L, LuaCollectFileHandle);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return h;
}

}  // namespace ORB
