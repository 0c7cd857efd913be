// The text form of a script thread's call history, and the table of histories by thread.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct lua_State;

namespace ORB {

struct LuaCallRecord {
    std::string m_strName;
    int32_t m_nNumber = 0;
    int32_t m_nDepth = 0;  // 0 for the outermost call
    int32_t m_nStart = 0;  // clock at entry
    int32_t m_nEnd = 0;    // clock at exit
};

// Histories by coroutine state. Nothing records into it while tracing is off; used on the
// script thread under the script lock.
extern std::unordered_map<lua_State*, std::vector<LuaCallRecord>> g_LuaThreadHistory;

// One line per record: depth spaces, "name(number) ", " clock <start>(+<start - previous
// start>) total time inside <end - start>\n". Empty without history.
std::string FormatThreadTrace(lua_State* L);

}  // namespace ORB
