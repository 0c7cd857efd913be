// A script state whose particle protocol functions answer from a table of systems and record every call.
#pragma once

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TestScriptPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TEST {

// systems = { {name = ..., top = {key = value}, behaviors = { {class = ..., param = value,
// dynamic = {param = index}} }} }, sub-keyed values being tables; failing = {GetCount = true, ...}
// makes those functions raise a script error.
inline constexpr const char* kParticleProtocol = R"lua(
calls = {}
systems = {}
failing = {}
local function log(...)
    local t = {}
    for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end
    calls[#calls + 1] = table.concat(t, " ")
end
local function find(name)
    for _, s in ipairs(systems) do if s.name == name then return s end end
end
-- A real script error (the engine's error function only reports).
local function check(fn) if failing[fn] then local missing; missing() end end
function ParticleSystemGetCount(...) log("GetCount", ...); check("GetCount"); return #systems end
function ParticleSystemGetName(...) log("GetName", ...); check("GetName"); return systems[...].name end
function ParticleSystemGetNumBehaviors(...)
    log("GetNumBehaviors", ...); check("GetNumBehaviors")
    return #find(...).behaviors
end
function ParticleSystemReadTopLevelParam(...)
    log("ReadTopLevelParam", ...)
    local s, k = ...
    return find(s).top[k]
end
function ParticleSystemReadValue(...)
    log("ReadValue", ...)
    local s, i, p, sub = ...
    local b = find(s).behaviors[i]
    if b.dynamic and b.dynamic[p] then return b.dynamic[p] end
    local v = b[p]
    if sub ~= nil and type(v) == "table" then return v[sub] end
    return v
end
function ParticleSystemIsParamDynamic(...)
    log("IsParamDynamic", ...)
    local s, i, p = ...
    local b = find(s).behaviors[i]
    return b.dynamic ~= nil and b.dynamic[p] ~= nil
end
function ParticleSystemCleanup(...) log("Cleanup", ...) end
)lua";

// Gives each test a fresh Lua state with the protocol functions loaded. A test fills `systems`
// through Run, lets the engine code call the functions, then checks TakeCalls and Reports. Derived
// fixtures call this SetUp first and this TearDown last, so the state exists for the whole of
// their own work.
class ParticleScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAV::SplitCommandLine("");
        // L and the engine's global name the same state, so chunks run here are seen by code that
        // goes through the global.
        ORB::g_pLuaState = L = ORB::CreateLuaState(TEST::kTestScriptPool);
        ASSERT_NE(L, nullptr);
        ORB::OpenPointLib(L);
        m_pOldObserver = ORB::SetLuaReportObserver(KeepReport);
        // The list is static and outlives a test, so reports of an earlier one are dropped here.
        Reports().clear();
        Run(kParticleProtocol);
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pOldObserver);
        ORB::CloseLuaState();
        L = nullptr;
    }

    // KeepReport is static and has no fixture to write to, hence a list shared by function-local
    // storage.
    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_reports;
        return s_reports;
    }
    static void KeepReport(const char* szMessage) { Reports().emplace_back(szMessage); }

    void Run(const std::string& sChunk)
    {
        // On failure the error message is on top of the stack. The assertion returns from Run
        // only, so the calling test goes on.
        ASSERT_EQ(luaL_dostring(L, sChunk.c_str()), 0) << lua_tostring(L, -1);
        // Drops whatever values the chunk returned, so tests can expect an empty stack.
        lua_settop(L, 0);
    }
    // The recorded calls, one per line; clears the record.
    std::string TakeCalls()
    {
        // Each entry is the function's short name and its arguments joined by spaces:
        // ParticleSystemGetName(1) gives "GetName 1" and a newline.
        lua_getglobal(L, "calls");
        std::string s;
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            s += lua_tostring(L, -1);
            s += "\n";
            // The text is copied before this pop, which also brings the table back to index -1 for
            // the next round.
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        // The script's log function looks up the global at each call, so later calls land in this
        // new table.
        Run("calls = {}");
        return s;
    }

    lua_State* L = nullptr;
    ORB::LuaReportObserver m_pOldObserver = nullptr;
};

}  // namespace TEST
