// The text form of a script thread's call history, and the table of histories by thread.
#include "Orb/Script/luaCallTrace.h"

namespace ORB {

std::unordered_map<lua_State*, std::vector<LuaCallRecord>> g_LuaThreadHistory;

std::string FormatThreadTrace(lua_State* L)
{
    std::string strText;
    auto it = g_LuaThreadHistory.find(L);
    if (it == g_LuaThreadHistory.end())
        return strText;
    int32_t nPrevStart = 0;
    for (const LuaCallRecord& r : it->second) {
        strText.append(size_t(r.m_nDepth > 0 ? r.m_nDepth : 0), ' ');
        strText += r.m_strName + "(" + std::to_string(r.m_nNumber) + ") ";
        strText += " clock " + std::to_string(r.m_nStart);
        strText += "(+" + std::to_string(r.m_nStart - nPrevStart) + ")";
        strText += " total time inside " + std::to_string(r.m_nEnd - r.m_nStart) + "\n";
        nPrevStart = r.m_nStart;
    }
    return strText;
}

}  // namespace ORB
