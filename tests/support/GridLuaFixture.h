// A script state with the grid library registered and a stand-in point type, running chunks and returning their results and first logged report.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "support/EngineScriptTest.h"

class GridLuaFixture : public TEST::EngineScriptTest {
public:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // A stand-in point type: any metatable in slot 2 makes userdata points.
        lua_newtable(L);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefPoint);
        lua_register(L, "point", [](lua_State* L) {
            return ORB::LuaReturnPoint(L, TAV::Point(int32_t(lua_tointeger(L, 1)), int32_t(lua_tointeger(L, 2)),
                                                     int32_t(lua_tointeger(L, 3))));
        });
        ORB::LuaRegisterGrid(L);
    }

    // G(bits, side, {cells}, scale): a grid with its cells set in index order (scale 1 unless given).
    // C(g, scale): its cells read in index order (scale 1 unless given), joined by commas.
    static constexpr const char* kCellHelpers =
        "function G(bits, side, vals, scale) local g = grid(side, bits) for i = 1, #vals do local k = i - 1 "
        "g:set(k % side, (k - k % side) / side, vals[i], scale or 1) end return g end "
        "function C(g, scale) local s = '' local n = g:size() for k = 0, n * n - 1 do "
        "s = s .. (k > 0 and ',' or '') .. g:get(k % n, (k - k % n) / n, scale or 1) end return s end ";

    // Runs each case of a table (code, results, report after "[LUA ERROR] " or "" for none) with
    // the cell helpers defined.
    template <class Case, size_t N>
    void RunCases(const Case (&cases)[N])
    {
        Run(kCellHelpers);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.szCode);
            std::string strReport;
            EXPECT_EQ(Run(c.szCode, &strReport), c.szResults);
            EXPECT_EQ(strReport, std::string(c.szReport).empty() ? "" : "[LUA ERROR] " + std::string(c.szReport));
        }
    }

    // Runs a chunk; the results joined by spaces (tostring), and the first line of the log.
    std::string Run(const char* szCode, std::string* pReport = nullptr) { return RunChunk(L, szCode, pReport); }
    // The same on any state.
    static std::string RunChunk(lua_State* L, const char* szCode, std::string* pReport = nullptr)
    {
        lua_settop(L, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(luaL_loadbuffer(L, szCode, std::strlen(szCode), "=test"), 0);
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        std::string strLog = testing::internal::GetCapturedStderr();
        if (pReport)
            *pReport = strLog.substr(0, strLog.find('\n'));
        std::string strOut;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            strOut += (i > 1 ? " " : "") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return strOut;
    }
};
