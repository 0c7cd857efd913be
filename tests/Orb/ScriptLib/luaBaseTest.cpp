// Tests of the base utilities library: reports, class records, the random generators and the functions that take points and boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/crDebug.h"
#include "Tav/crRandom.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// P(x, y [, z]): a point; B(x1, y1, z1, x2, y2, z2) or B(x1, y1, x2, y2): a 3-D or 2-D box.
int l_P(lua_State* L)
{
    const int32_t z = lua_gettop(L) >= 3 ? int32_t(lua_tointeger(L, 3)) : TAV::nInvalidZ;
    return ORB::LuaReturnPoint(L, TAV::Point(lua_tointeger(L, 1), lua_tointeger(L, 2), z));
}

int l_B(lua_State* L)
{
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = lua_tointeger(L, i + 1);
    if (lua_gettop(L) == 4)
        return ORB::LuaReturnBox(L, TAV::Box({v[0], v[1]}, {v[2], v[3]}));
    return ORB::LuaReturnBox(L, TAV::Box({v[0], v[1], v[2]}, {v[3], v[4], v[5]}));
}

// S(v): "(x,y,z)" for a point, "[(min)(max)]" for a box, tostring of anything else.
std::string PointText(const TAV::Point& p)
{
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
}

int l_S(lua_State* L)
{
    TAV::Point p;
    TAV::Box b;
    std::string str;
    if (!ORB::LuaGetPointValue(1, L, p))
        str = PointText(p);
    else if (!ORB::LuaGetBoxValue(1, L, b))
        str = "[" + PointText(b.min) + PointText(b.max) + "]";
    else {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    return ORB::LuaPushStdString(L, str);
}

class luaBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = ORB::CreateLuaState();
        ASSERT_NE(L, nullptr);
        ORB::g_pLuaState = L;
        // The point and box libraries are not opened here: bare metatables give the types.
        for (int nSlot : {ORB::nLuaRefPoint, ORB::nLuaRefBox}) {
            lua_newtable(L);
            lua_rawseti(L, LUA_REGISTRYINDEX, nSlot);
        }
        lua_register(L, "P", l_P);
        lua_register(L, "B", l_B);
        lua_register(L, "S", l_S);
        ORB::OpenBaseUtilsLib();
        ASSERT_EQ(lua_gettop(L), 0);
    }
    void TearDown() override
    {
        ORB::g_pSyncRandom = nullptr;
        ORB::FreeClassRecords();
        ORB::CloseLuaState();
    }

    // The results of the expression, each through S, joined by ","; what the call reported
    // (the first line of each report) goes to m_strReport.
    std::string Eval(const std::string& strExpr)
    {
        std::string strCode = "local function fmt(...)\n"
                              "  local t = {}\n"
                              "  for i = 1, select('#', ...) do t[i] = S((select(i, ...))) end\n"
                              "  return table.concat(t, ',')\n"
                              "end\n"
                              "return fmt(" + strExpr + ")";
        testing::internal::CaptureStderr();
        std::string strResult;
        if (luaL_loadbuffer(L, strCode.c_str(), strCode.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            strResult = std::string("error: ") + lua_tostring(L, -1);
        else
            strResult = lua_tostring(L, -1);
        lua_settop(L, 0);
        std::string strLog = testing::internal::GetCapturedStderr();
        m_strReport.clear();
        for (size_t uPos = 0; (uPos = strLog.find("[LUA ERROR] ", uPos)) != std::string::npos;) {
            uPos += std::strlen("[LUA ERROR] ");
            m_strReport += strLog.substr(uPos, strLog.find('\n', uPos) - uPos) + "|";
        }
        return strResult;
    }

    struct Case {
        const char* szExpr;
        const char* szResult;
        const char* szReport;  // the reports, each followed by "|"
    };
    void Check(const Case* pCases, size_t uCount)
    {
        for (size_t i = 0; i < uCount; ++i) {
            SCOPED_TRACE(pCases[i].szExpr);
            EXPECT_EQ(Eval(pCases[i].szExpr), pCases[i].szResult);
            EXPECT_EQ(m_strReport, pCases[i].szReport);
        }
    }
    template <size_t N>
    void Check(const Case (&cases)[N])
    {
        Check(cases, N);
    }

    lua_State* L = nullptr;
    std::string m_strReport;
};

TEST_F(luaBase, ReportsNameTheBindingAndReturnTheNeutralResult)
{
    const Case cases[] = {
        {"NumToChars(1, 5)", "", "ORB::l_NumToChars: count > 0 && count <= 4|"},
        {"NumToChars('1', 2)", "", "ORB::l_NumToChars: lua_type(L, 1) == LUA_TNUMBER|"},
        {"CharsToNum(5)", "0", "ORB::l_CharsToNum: lua_type(L, 1) == LUA_TSTRING|"},
        {"CompareNumAndChars(1, 2)", "false", "ORB::l_CompareNumAndChars: lua_type(L, 2) == LUA_TSTRING|"},
        {"UnicodeEscapeCharactersToUtf8({})", "", "ORB::l_UnicodeEscapeCharactersToUtf8: lua_isstring(L, 1)|"},
        {"ExtractStrings()", "false", "ORB::l_ExtractStrings: lua_isstring(L, 1)|"},
        {"WcharToUtf8('a')", "", "ORB::l_WcharToUtf8: |"},
        {"MatchWildcard('a')", "nil", "ORB::l_MatchWildcard: |"},
        {"GetObjPtr()", "0", "ORB::l_GetObjPtr: lua_gettop(L) == 1|"},
        {"SyncRand(-1)", "0", "ORB::l_SyncRand: range >= 0|"},
        {"AsyncRand('5')", "0", "ORB::l_AsyncRand: lua_type(L, 1) == LUA_TNUMBER|"},
        {"BraidRandom({})", "0", "ORB::l_BraidRandom: |"},
        {"abs()", "0", "ORB::l_Abs: |"},
        {"sqrt(-1)", "0", "ORB::l_Sqrt: n >= 0|"},
        {"round(5, 0)", "5", "ORB::l_Round: granularity > 0|"},
        {"round(5)", "0", "ORB::l_Round: |"},
        {"Min()", "0", "Invalid number of arguments at least 1 expected, got 0|"},
        {"Max(3, 'x')", "0", "|"},
        {"sincos()", "0", "ORB::l_SinCos: |"},
        {"atan(1)", "0", "ORB::l_Atan: |"},
        {"AngleNormalize('1')", "0", "ORB::l_AngleNormalize: |"},
        {"IsFlagSet(1)", "false", "ORB::l_IsFlagSet: |"},
        {"GetRGB('x')", "nil", "ORB::l_IntGetRGB: |"},
        {"GetRGBA()", "nil", "ORB::l_IntGetRGBA: |"},
        {"SetB(1)", "0", "ORB::l_SetB: |"},
        {"RGBA(1, 2, 3)", "0", "ORB::l_RGBA: |"},
        {"InterpolateRGB(1, 2, 3)", "0", "ORB::l_InterpolateRGB: |"},
        {"GetEnumFlagsForClass(5)", "0", "ORB::l_GetEnumFlagsForClass: |"},
        {"PropObjGetProperty({})", "nil",
         "ORB::l_PropObjGetProperty: lua_gettop(L) == 2 && lua_istable(L, 1) && lua_isstring(L, 2)|"},
        {"PropObjSetProperty({}, 'a', nil)", "nil",
         "ORB::l_PropObjSetProperty: lua_gettop(L) == 3 && lua_istable(L, 1) && lua_isstring(L, 2) && "
         "!lua_isnil(L, 3)|"},
        {"PropObjHasMember({}, {})", "nil",
         "ORB::l_PropObjHasMember: lua_gettop(L) == 2 && lua_istable(L, 1) && lua_isstring(L, 2)|"},
        {"Interpolate(P(0, 0), 5, 1, 2)", "false", "ORB::l_Interpolate: |"},
        {"Interpolate(B(0, 0, 1, 1), 5, 1, 2)", "false", "ORB::l_Interpolate: |"},
        {"HermiteSpline(P(0, 0), P(0, 0), P(0, 0), 4, 1)", "nil", "ORB::l_HermiteSpline: |"},
        {"CatmullRomSpline(P(0, 0), P(0, 0), P(0, 0), P(0, 0))", "nil", "ORB::l_CatmullRomSpline: |"},
        {"AngleBetweenVectors(P(0, 0), P(1, 0))", "0", "ORB::l_AngleBeteenVectors: len1|"},
        {"AngleBetweenVectors(P(1, 0), P(0, 0, 5))", "0", "ORB::l_AngleBeteenVectors: len2|"},
        {"AngleBetweenVectors(P(1, 0))", "0", "ORB::l_AngleBeteenVectors: |"},
        {"TestRaySphere(P(0, 0), P(1, 0), P(5, 0))", "false", "ORB::l_TestRaySphere: |"},
        {"RayIntersectsSphere(1, 2, 3, 4)", "false", "ORB::l_RayIntersectsSphere: |"},
        {"SegmentIntersectsSphere()", "false", "ORB::l_SegmentIntersectsSphere: |"},
        {"SphereTestSphere(P(0, 0), P(0, 0), P(0, 0), 1)", "false", "ORB::l_SphereTestSphere: |"},
        {"RayIntersectsAABB(P(0, 0), P(1, 0), P(1, 1))", "false", "ORB::l_RayIntersectsAABB: |"},
        {"SegmentIntersectsAABB(P(0, 0), P(1, 0))", "false", "ORB::l_SegmentIntersectsAABB: |"},
        {"AABBTestAABB(1, 2)", "false", "ORB::l_AABBTestAABB: |"},
        {"AABBTestSphere(B(0, 0, 1, 1), P(0, 0))", "false", "ORB::l_AABBTestSphere: |"},
        // Checked integers unwind instead of reporting.
        {"Clamp('a', 1, 2)", "error: test:6: bad argument #1 to 'Clamp' (number expected, got string)", ""},
        {"SyncSetSeed({})", "error: test:6: bad argument #1 to 'SyncSetSeed' (number expected, got table)", ""},
    };
    Check(cases);
}

TEST_F(luaBase, ClassFlagsReadAndWriteTheEngineRecords)
{
    ORB::ClassRecord* pRecord = ORB::GetOrCreateClassRecord(TAV::StrID("Crate"));
    ASSERT_NE(pRecord, nullptr);
    pRecord->m_uEnumFlags = 0x11;
    pRecord->m_uGameFlags = 0x22;
    pRecord->m_uClassFlags = 0x80000000u;
    ORB::g_ClassRecords[pRecord->m_Name] = pRecord;
    const Case cases[] = {
        {"GetEnumFlagsForClass('Crate')", "17", ""},
        {"GetGameFlagsForClass('Crate')", "34", ""},
        {"GetClassFlagsForClass('Crate')", "-2147483648", ""},
        {"GetEnumFlagsForClass('NoSuchClass')", "0", ""},
        {"SetGameFlagsForClass('Crate', 7)", "", ""},
        {"SetClassFlagsForClass('Crate', 7)", "7", ""},
        {"SetEnumFlagsForClass('Crate', 9)", "9", ""},
        {"SetEnumFlagsForClass('NoSuchClass', 9)", "9", ""},
        {"SetEnumFlagsForClass('Crate', 'x')", "x", "ORB::l_SetEnumFlagsForClass: |"},
    };
    Check(cases);
    EXPECT_EQ(pRecord->m_uEnumFlags, 9u);
    EXPECT_EQ(pRecord->m_uGameFlags, 7u);
    EXPECT_EQ(pRecord->m_uClassFlags, 7u);
}

TEST_F(luaBase, ClosuresCarryTheirFieldNames)
{
    for (const char* szName : {"IsKindOf", "FindFirstIsKindOf", "ObjectClass"}) {
        SCOPED_TRACE(szName);
        lua_getglobal(L, szName);
        ASSERT_TRUE(lua_iscfunction(L, -1));
        const char* szUp1 = lua_getupvalue(L, -1, 1);
        ASSERT_NE(szUp1, nullptr);
        EXPECT_STREQ(lua_tostring(L, -1), "class");
        lua_pop(L, 1);
        const bool bAncestors = std::strcmp(szName, "ObjectClass") != 0;
        const char* szUp2 = lua_getupvalue(L, -1, 2);
        EXPECT_EQ(szUp2 != nullptr, bAncestors);
        if (szUp2) {
            EXPECT_STREQ(lua_tostring(L, -1), "__ancestors");
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
    }
    // The places of the functions other units provide stay empty until they register them.
    for (const char* szName : {"xxhash", "IsUserAdmin", "GetClock", "Encode64", "Crash"}) {
        lua_getglobal(L, szName);
        EXPECT_TRUE(lua_isnil(L, -1)) << szName;
        lua_pop(L, 1);
    }
}

TEST_F(luaBase, GetObjPtrReadsOnlyAFullUserdataPayload)
{
    const Case cases[] = {
        {"GetObjPtr(P(1234, 5, 6))", "1234", ""},
        {"GetObjPtr(newproxy(false))", "0", ""},  // a payload shorter than a word
        {"GetObjPtr(LightUserData(4096))", "0", ""},
        {"GetObjPtr({})", "0", ""},
        {"GetObjPtr(print)", "0", ""},
        {"LightUserDataValue(LightUserData(-2147483647))", "-2147483647", ""},
    };
    Check(cases);
    // An engine pointer gives its low 32 bits.
    static int s_nTarget;
    lua_pushcfunction(L, ORB::l_LightUserDataValue);
    lua_pushlightuserdata(L, &s_nTarget);
    lua_call(L, 1, 1);
    EXPECT_EQ(uint32_t(lua_tointeger(L, -1)), uint32_t(reinterpret_cast<uintptr_t>(&s_nTarget)));
    lua_settop(L, 0);
}

TEST_F(luaBase, SyncRandDrawsFromTheSessionGenerator)
{
    EXPECT_EQ(Eval("SyncRand(), SyncRand(10)"), "0,0");  // no session
    EXPECT_EQ(Eval("SyncSetSeed(3)"), "");
    TAV::RandomGenMercenneTwister session(5), twin(5);
    ORB::g_pSyncRandom = &session;
    EXPECT_EQ(Eval("SyncRand(10)"), std::to_string(twin.Random(10)));
    EXPECT_EQ(Eval("SyncRand(0)"), "0");  // draws nothing
    EXPECT_EQ(Eval("SyncRand()"), std::to_string(twin.Random(2147483647)));
    EXPECT_EQ(Eval("SyncSetSeed(7)"), "");
    twin.Seed(7);
    EXPECT_EQ(Eval("SyncRand(1000)"), std::to_string(twin.Random(1000)));
    EXPECT_EQ(session.GetDrawCount(), twin.GetDrawCount());
}

TEST_F(luaBase, AsyncFunctionsUseTheProcessGenerator)
{
    TAV::IRandomGenerator* pSaved = TAV::g_pRandom;
    TAV::RandomGenMercenneTwister process(1), twin(1);
    TAV::g_pRandom = &process;

    EXPECT_EQ(Eval("AsyncSetSeed('42')"), "");
    twin.Seed(42);
    EXPECT_EQ(Eval("AsyncRand(100)"), std::to_string(twin.Random(100)));
    // Three bytes make no whole word: the seed is that of no bytes at all.
    Eval("AsyncSetSeed('abc')");
    twin.Seed("", 0);
    EXPECT_EQ(Eval("AsyncRand()"), std::to_string(twin.Random(2147483647)));
    Eval("AsyncSetSeed('abcdefgh')");
    twin.Seed("abcdefgh", 8);
    EXPECT_EQ(Eval("AsyncRand(1000)"), std::to_string(twin.Random(1000)));

    EXPECT_EQ(Eval("RandColor(0)"), "-16777216");
    Eval("AsyncSetSeed(9)");
    const std::string strFull = Eval("RandColor(100)");
    Eval("AsyncSetSeed(9)");
    EXPECT_EQ(Eval("RandColor(150)"), strFull);
    Eval("AsyncSetSeed(9)");
    EXPECT_EQ(Eval("RandColor('x')"), strFull);

    TAV::g_pRandom = nullptr;
    EXPECT_EQ(Eval("AsyncRand(10), AsyncSetSeed(1)"), "0");
    TAV::g_pRandom = pSaved;
}

TEST_F(luaBase, OutputDebugStringFollowsTheDebuggerSwitch)
{
    const bool bWasOn = TAV::Debug::IsDebuggerOutputOn();
    for (bool bOn : {true, false}) {
        TAV::Debug::SetDebuggerOutput(bOn);
        testing::internal::CaptureStderr();
        lua_pushcfunction(L, ORB::l_OutputDebugString);
        lua_pushinteger(L, 42);
        lua_call(L, 1, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), bOn ? "42" : "");
    }
    TAV::Debug::SetDebuggerOutput(bWasOn);
}

TEST_F(luaBase, InterpolationAndSplinesOfPoints)
{
    const Case cases[] = {
        {"Interpolate(P(0, 0, 0), P(3, 3, 3), 1, 2)", "(2,2,1)", ""},
        {"Interpolate(P(0, 0), P(3, 3, 3), 1, 2)", "(2,2,2147483647)", ""},
        {"Interpolate(P(0, 0, 0), P(10, -10, 10), 5, 0)", "(10,-10,10)", ""},
        {"Interpolate(P(0, 0, 0), P(-3, -3, -3), 1, 2)", "(-2,-2,-1)", ""},
        {"Interpolate(B(0, 0, 0, 10, 10, 10), B(10, 10, 10, 20, 20, 21), 1, 2)", "[(5,5,5)(15,15,15)]", ""},
        {"Interpolate(B(0, 0, 10, 10), B(10, 10, 10, 20, 20, 20), 1, 2)",
         "[(5,5,2147483647)(15,15,2147483647)]", ""},
        {"CatmullRomSpline(P(0, 0, 0), P(100, 200, 300), P(400, 500, 600), P(0, 0, 0), 0)", "(100,200,300)", ""},
        {"CatmullRomSpline(P(0, 0, 0), P(100, 200, 300), P(400, 500, 600), P(0, 0, 0), 65536)", "(400,500,600)", ""},
        {"CatmullRomSpline(P(0, 0, 0), P(100, 200, 300), P(400, 500, 600), P(0, 0, 0), 5, 10)", "(281,393,506)", ""},
        {"CatmullRomSpline(P(0, 0, 0), P(-123, 0, 0), P(0, 0, 0), P(0, 0, 0), 0, 10)", "(-122,0,0)", ""},
        {"HermiteSpline(P(100, 0, 0), P(0, 0, 0), P(500, 0, 0), P(0, 0, 0), 0, 10)", "(100,0,0)", ""},
        {"HermiteSpline(P(100, 0, 0), P(0, 0, 0), P(500, 0, 0), P(0, 0, 0), 10, 10)", "(500,0,0)", ""},
        {"HermiteSpline(P(100, 0, 0), P(0, 0, 0), P(500, 0, 0), P(0, 0, 0), 5, 10)", "(300,0,0)", ""},
        // A duration of 0 makes the curve parameter infinite: the conversion saturates, NaN gives 0.
        {"HermiteSpline(P(100, 0, 0), P(0, 0, 0), P(500, 0, 0), P(0, 0, 0), 1, 0)", "(0,0,0)", ""},
    };
    Check(cases);
}

TEST_F(luaBase, GeometryTests)
{
    const Case cases[] = {
        {"AngleBetweenVectors(P(100, 0), P(0, 100))", "5400", ""},
        {"AngleBetweenVectors(P(100, 0, 5), P(-100, 0, -9))", "10800", ""},
        {"AngleBetweenVectors(P(2147483647, 2147483647), P(2147483647, 2147483647))", "0", ""},
        {"AngleBetweenVectors(P(-2147483647, -2147483647), P(2147483647, 2147483647))", "10800", ""},
        {"TestRaySphere(P(0, 0, 0), P(100, 0, 0), P(1000, 0, 0), 100)", "true", ""},
        {"TestRaySphere(P(0, 0, 0), P(-100, 0, 0), P(1000, 0, 0), 100)", "false", ""},
        {"TestRaySphere(P(990, 0, 0), P(-100, 0, 0), P(1000, 0, 0), 100)", "true", ""},
        {"TestRaySphere(P(0, 0, 0), P(0, 0, 0), P(1000, 0, 0), 100)", "false", ""},
        {"TestRaySphere(P(0, 0, 0), P(100, 0, 0), P(1000, 500, 0), 100)", "false", ""},
        {"RayIntersectsSphere(P(0, 0, 0), P(100, 0, 0), P(1000, 0, 0), 100)", "true,(900,0,0)", ""},
        {"RayIntersectsSphere(P(1000, 0, 0), P(2000, 0, 0), P(1000, 0, 0), 100)", "true,(1100,0,0)", ""},
        {"RayIntersectsSphere(P(2000, 0, 0), P(3000, 0, 0), P(1000, 0, 0), 100)", "false", ""},
        {"RayIntersectsSphere(P(5, 5, 5), P(5, 5, 5), P(1000, 0, 0), 100)", "false", ""},
        {"SegmentIntersectsSphere(P(0, 0, 0), P(500, 0, 0), P(1000, 0, 0), 100)", "false", ""},
        {"SegmentIntersectsSphere(P(0, 0, 0), P(950, 0, 0), P(1000, 0, 0), 100)", "true,(900,0,0)", ""},
        {"SphereTestSphere(P(0, 0, 0), 100, P(300, 0, 0), 200)", "true", ""},
        {"SphereTestSphere(P(0, 0, 0), 100, P(301, 0, 0), 200)", "false", ""},
        {"RayIntersectsAABB(P(0, 0, 0), P(100, 0, 0), B(500, -100, -100, 600, 100, 100))", "(500,0,0),true", ""},
        {"RayIntersectsAABB(P(0, 0, 0), P(100, 0, 0), B(-100, -100, -100, 100, 100, 100))", "(100,0,0),true", ""},
        {"RayIntersectsAABB(P(0, 0, 0), P(-100, 0, 0), B(500, -100, -100, 600, 100, 100))", "false", ""},
        {"SegmentIntersectsAABB(P(0, 0, 0), P(400, 0, 0), B(500, -100, -100, 600, 100, 100))", "false", ""},
        {"SegmentIntersectsAABB(P(0, 0, 0), P(550, 0, 0), B(500, -100, -100, 600, 100, 100))", "true,(500,0,0)", ""},
        {"AABBTestAABB(B(0, 0, 0, 10, 10, 10), B(10, 0, 0, 20, 10, 10))", "true", ""},
        {"AABBTestAABB(B(0, 0, 0, 10, 10, 10), B(11, 0, 0, 20, 10, 10))", "false", ""},
        {"AABBTestAABB(B(0, 0, 10, 10), B(0, 0, 0, 10, 10, 10))", "false", ""},
        {"AABBTestSphere(B(0, 0, 0, 10, 10, 10), P(20, 5, 5), 10)", "true", ""},
        {"AABBTestSphere(B(0, 0, 0, 10, 10, 10), P(21, 5, 5), 10)", "false", ""},
        {"AABBTestSphere(B(0, 0, 0, 10, 10, 10), P(2147483647, 5, 5), 2147483647)", "true", ""},
    };
    Check(cases);
}

}  // namespace
