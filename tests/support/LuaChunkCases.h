// Script chunks checked from a table: each chunk's results joined by spaces and the first line it reports.
#pragma once

#include "support/GridLuaFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

struct lua_State;

namespace TEST {

struct LuaChunkCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;  // after "[LUA ERROR] ", "" for none
};

// Runs each chunk on L and checks its results and its report. With bResultsFront only the front
// of the results is compared: a table prints with its address.
template <size_t N>
void RunLuaChunkCases(lua_State* L, const LuaChunkCase (&cases)[N], bool bResultsFront = false)
{
    for (const LuaChunkCase& c : cases) {
        SCOPED_TRACE(c.szCode);
        std::string strReport;
        const std::string str = GridLuaFixture::RunChunk(L, c.szCode, &strReport);
        EXPECT_EQ(bResultsFront ? str.substr(0, std::strlen(c.szResults)) : str, c.szResults);
        EXPECT_EQ(strReport, *c.szReport ? "[LUA ERROR] " + std::string(c.szReport) : "");
    }
}

}  // namespace TEST
