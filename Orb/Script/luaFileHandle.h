// The script file handle "TFileHandle": its layout, creation and checked access from script values.
#pragma once
#include <cstdint>

#include "Tav/FS/fsBlock.h"

struct lua_State;

namespace ORB {

// A full userdata whose metatable is registry["TFileHandle"].
struct TFileHandle {
    TAV::IBlock* m_pBlock;  // one reference; null once closed
    int32_t m_nPosition;    // offset of the next sequential read or write
    bool m_bText;
    char* m_szName;         // NUL-terminated, from the current allocator
};

// The handle at nIndex, or null when the value is no TFileHandle.
TFileHandle* LuaToFileHandle(lua_State* L, int nIndex);
// Pushes a new handle owning one reference to pBlock and a copy of szName. The metatable is made
// on first use when the io library has not made it; its collector releases the block and name.
// The handle's collector (__gc): releases the block when still open and frees the name.
int LuaCollectFileHandle(lua_State* L);
// The registry key of the handles' metatable.
extern const char g_szFileHandleType[];
TFileHandle* LuaPushFileHandle(lua_State* L, TAV::IBlock* pBlock, int32_t nPosition, bool bText, const char* szName);

}  // namespace ORB
