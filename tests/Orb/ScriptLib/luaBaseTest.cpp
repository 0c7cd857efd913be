// Tests of the base utilities library: reports, class records, the random generators and the functions that take points and boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crRandom.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/GlobalOrder.h"
#include "support/ScriptValueState.h"

namespace {

// Runs the script library through a Lua state and compares what expressions give, as text, with
// expected values and expected reports. SetUp opens the library into the state of the base
// fixture, and most tests then hand a table of cases to Check, which pairs an expression with its
// values and its report. The random tests keep a twin generator with the same seed beside the one
// under test and make the same draws on both, so one extra or missing draw shows up in later
// numbers. Some tests replace process-wide pointers with local objects, which must be unhooked
// before those objects are used again.
class luaBase : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        // The base fixture runs first because the opener on the next line already works on its
        // state L.
        TEST::ScriptValueState::SetUp();
        ORB::OpenBaseUtilsLib(L);
        // The opener must leave the stack balanced, since later tests address values from the top
        // and assume nothing lies below them.
        ASSERT_EQ(lua_gettop(L), 0);
    }
    void TearDown() override
    {
        // A test points this global at a generator on its own stack and leaves it set, so it is
        // cleared here before another test can draw from a dead object.
        ORB::g_pSyncRandom = nullptr;
        // Class records live in a global map; without this the flags set for Crate would be
        // visible to the tests that follow.
        ORB::FreeClassRecords();
        TEST::ScriptValueState::TearDown();
    }
    // Only the values are returned and the reports of Eval are dropped, so a test that must see a
    // report has to use Check.
    std::string Values(const char* szExprs) { return Eval(szExprs).strValues; }
};

// Wrong arguments make a binding report and carry on with a harmless result, so a script is not
// stopped. The result depends on the binding: 0 for numbers, false for tests, nil for objects, and
// in some cases the first argument handed back.
TEST_F(luaBase, ReportsNameTheBindingAndReturnTheNeutralResult)
{
    // Expected reports that end after the colon name only the binding; the longer ones also give
    // the failed condition. round(5, 0) hands back its 5 because only the granularity is bad,
    // while round(5) lacks an argument and gives 0. point(0, 0, 5) fails the len2 condition
    // although its z is 5, because the length is taken over x and y alone.
    const Case cases[] = {
        {"NumToChars(1, 5)", "", "ORB::l_NumToChars: count > 0 && count <= 4"},
        {"NumToChars('1', 2)", "", "ORB::l_NumToChars: lua_type(L, 1) == LUA_TNUMBER"},
        {"CharsToNum(5)", "0", "ORB::l_CharsToNum: lua_type(L, 1) == LUA_TSTRING"},
        {"CompareNumAndChars(1, 2)", "false", "ORB::l_CompareNumAndChars: lua_type(L, 2) == LUA_TSTRING"},
        {"UnicodeEscapeCharactersToUtf8({})", "", "ORB::l_UnicodeEscapeCharactersToUtf8: lua_isstring(L, 1)"},
        {"ExtractStrings()", "false", "ORB::l_ExtractStrings: lua_isstring(L, 1)"},
        {"WcharToUtf8('a')", "", "ORB::l_WcharToUtf8: "},
        {"MatchWildcard('a')", "nil", "ORB::l_MatchWildcard: "},
        {"GetObjPtr()", "0", "ORB::l_GetObjPtr: lua_gettop(L) == 1"},
        {"SyncRand(-1)", "0", "ORB::l_SyncRand: range >= 0"},
        {"AsyncRand('5')", "0", "ORB::l_AsyncRand: lua_type(L, 1) == LUA_TNUMBER"},
        {"BraidRandom({})", "0", "ORB::l_BraidRandom: "},
        {"abs()", "0", "ORB::l_Abs: "},
        {"sqrt(-1)", "0", "ORB::l_Sqrt: n >= 0"},
        {"round(5, 0)", "5", "ORB::l_Round: granularity > 0"},
        {"round(5)", "0", "ORB::l_Round: "},
        {"Min()", "0", "Invalid number of arguments at least 1 expected, got 0"},
        {"Max(3, 'x')", "0", ""},
        {"sincos()", "0", "ORB::l_SinCos: "},
        {"atan(1)", "0", "ORB::l_Atan: "},
        {"AngleNormalize('1')", "0", "ORB::l_AngleNormalize: "},
        {"IsFlagSet(1)", "false", "ORB::l_IsFlagSet: "},
        {"GetRGB('x')", "nil", "ORB::l_IntGetRGB: "},
        {"GetRGBA()", "nil", "ORB::l_IntGetRGBA: "},
        {"SetB(1)", "0", "ORB::l_SetB: "},
        {"RGBA(1, 2, 3)", "0", "ORB::l_RGBA: "},
        {"InterpolateRGB(1, 2, 3)", "0", "ORB::l_InterpolateRGB: "},
        {"GetEnumFlagsForClass(5)", "0", "ORB::l_GetEnumFlagsForClass: "},
        {"PropObjGetProperty({})", "nil",
         "ORB::l_PropObjGetProperty: lua_gettop(L) == 2 && lua_istable(L, 1) && lua_isstring(L, 2)"},
        {"PropObjSetProperty({}, 'a', nil)", "nil",
         "ORB::l_PropObjSetProperty: lua_gettop(L) == 3 && lua_istable(L, 1) && lua_isstring(L, 2) && "
         "!lua_isnil(L, 3)"},
        {"PropObjHasMember({}, {})", "nil",
         "ORB::l_PropObjHasMember: lua_gettop(L) == 2 && lua_istable(L, 1) && lua_isstring(L, 2)"},
        {"Interpolate(1, 'x', 1, 2)", "1", "ORB::l_Interpolate: "},
        {"Interpolate(point(0, 0), 5, 1, 2)", "false", "ORB::l_Interpolate: "},
        {"Interpolate(box(0, 0, 1, 1), 5, 1, 2)", "false", "ORB::l_Interpolate: "},
        {"HermiteSpline(1, 2)", "nil", "ORB::l_HermiteSpline: "},
        {"HermiteSpline(point(0, 0), point(0, 0), point(0, 0), 4, 1)", "nil", "ORB::l_HermiteSpline: "},
        {"CatmullRomSpline(point(0, 0), point(0, 0), point(0, 0), point(0, 0))", "nil", "ORB::l_CatmullRomSpline: "},
        {"AngleBetweenVectors(point(0, 0), point(1, 0))", "0", "ORB::l_AngleBeteenVectors: len1"},
        {"AngleBetweenVectors(point(1, 0), point(0, 0, 5))", "0", "ORB::l_AngleBeteenVectors: len2"},
        {"AngleBetweenVectors(point(1, 0))", "0", "ORB::l_AngleBeteenVectors: "},
        {"TestRaySphere(point(0, 0), point(1, 0), point(5, 0))", "false", "ORB::l_TestRaySphere: "},
        {"RayIntersectsSphere(1, 2, 3, 4)", "false", "ORB::l_RayIntersectsSphere: "},
        {"SegmentIntersectsSphere()", "false", "ORB::l_SegmentIntersectsSphere: "},
        {"SphereTestSphere(point(0, 0), point(0, 0), point(0, 0), 1)", "false", "ORB::l_SphereTestSphere: "},
        {"RayIntersectsAABB(point(0, 0), point(1, 0), point(1, 1))", "false", "ORB::l_RayIntersectsAABB: "},
        {"SegmentIntersectsAABB(point(0, 0), point(1, 0))", "false", "ORB::l_SegmentIntersectsAABB: "},
        {"AABBTestAABB(1, 2)", "false", "ORB::l_AABBTestAABB: "},
        {"AABBTestSphere(box(0, 0, 1, 1), point(0, 0))", "false", "ORB::l_AABBTestSphere: "},
        // Checked integers unwind instead of reporting.
        {"Clamp('a', 1, 2)", "error: eval:1: bad argument #1 to 'Clamp' (number expected, got string)", ""},
        {"SyncSetSeed({})", "error: eval:1: bad argument #1 to 'SyncSetSeed' (number expected, got table)", ""},
    };
    Check(cases);
}

// Flags are written on one side and read on the other: first set in C++ and read by script, then
// set by script and read in C++.
TEST_F(luaBase, ClassFlagsReadAndWriteTheEngineRecords)
{
    ORB::ClassRecord* pRecord = ORB::GetOrCreateClassRecord(TAV::StrID("Crate"));
    ASSERT_NE(pRecord, nullptr);
    pRecord->m_uEnumFlags = 0x11;
    pRecord->m_uGameFlags = 0x22;
    // The record holds unsigned bits but a script sees a signed 32-bit integer, so this top bit
    // alone reads as -2147483648. The other two are plain conversions, 0x11 to 17 and 0x22 to 34.
    pRecord->m_uClassFlags = 0x80000000u;
    // The map refers to this same record, so what the setters change through the name can be read
    // back through pRecord at the end.
    ORB::g_ClassRecords[pRecord->m_Name] = pRecord;
    // The order of the cases matters, as the getters must run before the setters overwrite the
    // flags. The setters for enum and class flags answer with the flags they were given, even for
    // an unknown class or a value of the wrong type.
    const Case cases[] = {
        {"GetEnumFlagsForClass('Crate')", "17", ""},
        {"GetGameFlagsForClass('Crate')", "34", ""},
        {"GetClassFlagsForClass('Crate')", "-2147483648", ""},
        {"GetEnumFlagsForClass('NoSuchClass')", "0", ""},
        {"SetGameFlagsForClass('Crate', 7)", "", ""},
        {"SetGameFlagsForClass('Crate')", "", "ORB::l_SetGameFlagsForClass: "},
        {"GetGameFlagsForClass({}), GetClassFlagsForClass()", "0 0",
         "ORB::l_GetGameFlagsForClass: |ORB::l_GetClassFlagsForClass: "},
        {"SetClassFlagsForClass('Crate', 7)", "7", ""},
        {"SetEnumFlagsForClass('Crate', 9)", "9", ""},
        {"SetEnumFlagsForClass('NoSuchClass', 9)", "9", ""},
        {"SetEnumFlagsForClass('Crate', 'x')", "x", "ORB::l_SetEnumFlagsForClass: "},
    };
    Check(cases);
    // The last call passed 'x' and was reported, so the 9 of the last accepted call for Crate must
    // still stand.
    EXPECT_EQ(pRecord->m_uEnumFlags, 9u);
    EXPECT_EQ(pRecord->m_uGameFlags, 7u);
    EXPECT_EQ(pRecord->m_uClassFlags, 7u);
}

// These functions keep the field names they look up as upvalues, so the strings are made once and
// travel with the closure. The test reads them through the Lua C API.
TEST_F(luaBase, ClosuresCarryTheirFieldNames)
{
    for (const char* szName : {"IsKindOf", "FindFirstIsKindOf", "ObjectClass"}) {
        SCOPED_TRACE(szName);
        lua_getglobal(L, szName);
        ASSERT_TRUE(lua_iscfunction(L, -1));
        // lua_getupvalue pushes the value and returns a name, or returns null and pushes nothing
        // when there is no such upvalue. The value is checked on the stack, and the returned
        // pointer only tells whether the upvalue exists.
        const char* szUp1 = lua_getupvalue(L, -1, 1);
        ASSERT_NE(szUp1, nullptr);
        EXPECT_STREQ(lua_tostring(L, -1), "class");
        // Removing the value puts the function back on top, which the next lookup at index -1
        // relies on.
        lua_pop(L, 1);
        // ObjectClass looks at the class field alone and has one upvalue; the two kind tests also
        // carry the name of the ancestors table.
        const bool bAncestors = std::strcmp(szName, "ObjectClass") != 0;
        const char* szUp2 = lua_getupvalue(L, -1, 2);
        EXPECT_EQ(szUp2 != nullptr, bAncestors);
        if (szUp2) {
            EXPECT_STREQ(lua_tostring(L, -1), "__ancestors");
            lua_pop(L, 1);
        }
        // The function itself is still on the stack and must go before the next name is looked up.
        lua_settop(L, 0);
    }
}

// The binding reads the first word of a full userdata, which for point(1234, 5, 6) is its x, 1234.
// Light userdata, tables and functions give 0, as does a payload too short to hold a word.
TEST_F(luaBase, GetObjPtrReadsOnlyAFullUserdataPayload)
{
    const Case cases[] = {
        {"GetObjPtr(point(1234, 5, 6))", "1234", ""},
        {"GetObjPtr(newproxy(false))", "0", ""},  // a payload shorter than a word
        {"GetObjPtr(LightUserData(4096))", "0", ""},
        {"GetObjPtr({})", "0", ""},
        {"GetObjPtr(print)", "0", ""},
        {"LightUserDataValue(LightUserData(-2147483647))", "-2147483647", ""},
    };
    Check(cases);
    // An engine pointer gives its low 32 bits.
    static int s_nTarget;
    // The function is called through the C API because the script text has no way to name the
    // address of a C++ variable.
    lua_pushcfunction(L, ORB::l_LightUserDataValue);
    lua_pushlightuserdata(L, &s_nTarget);
    lua_call(L, 1, 1);
    // Both sides are compared as unsigned, since an address whose bit 31 is set comes back from
    // the script as a negative integer.
    EXPECT_EQ(uint32_t(lua_tointeger(L, -1)), uint32_t(reinterpret_cast<uintptr_t>(&s_nTarget)));
    lua_settop(L, 0);
}

// Synchronized draws come from the generator behind g_pSyncRandom; with none set the functions
// give 0 and seeding has no effect.
TEST_F(luaBase, SyncRandDrawsFromTheSessionGenerator)
{
    EXPECT_EQ(Values("SyncRand(), SyncRand(10)"), "0 0");  // no session
    EXPECT_EQ(Values("SyncSetSeed(3)"), "");
    // Equal seeds give equal sequences, so twin predicts each result as long as it is advanced
    // exactly once for each draw made by the script.
    TAV::RandomGenMercenneTwister session(5), twin(5);
    ORB::g_pSyncRandom = &session;
    EXPECT_EQ(Values("SyncRand(10)"), std::to_string(twin.Random(10)));
    // The twin is not advanced here. Had a range of 0 used up a number, the next comparison would
    // be off by one draw.
    EXPECT_EQ(Values("SyncRand(0)"), "0");  // draws nothing
    // Without an argument the range is 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(Values("SyncRand()"), std::to_string(twin.Random(2147483647)));
    EXPECT_EQ(Values("SyncSetSeed(7)"), "");
    twin.Seed(7);
    EXPECT_EQ(Values("SyncRand(1000)"), std::to_string(twin.Random(1000)));
    // Equal counts confirm that no script call drew a number that happened not to affect its
    // result.
    EXPECT_EQ(session.GetDrawCount(), twin.GetDrawCount());
}

// Unsynchronized draws come from the process generator, which is swapped for a local one with a
// known seed and must be put back at the end.
TEST_F(luaBase, AsyncFunctionsUseTheProcessGenerator)
{
    // The fixture does not restore this pointer, so the test saves it before installing its own
    // generator.
    TAV::IRandomGenerator* pSaved = TAV::g_pRandom;
    TAV::RandomGenMercenneTwister process(1), twin(1);
    TAV::g_pRandom = &process;

    EXPECT_EQ(Values("AsyncSetSeed('42')"), "");
    // The text '42' converts to a number and seeds as the integer 42, not as two bytes of text.
    twin.Seed(42);
    EXPECT_EQ(Values("AsyncRand(100)"), std::to_string(twin.Random(100)));
    // Three bytes make no whole word: the seed is that of no bytes at all.
    Eval("AsyncSetSeed('abc')");
    twin.Seed("", 0);
    EXPECT_EQ(Values("AsyncRand()"), std::to_string(twin.Random(2147483647)));
    Eval("AsyncSetSeed('abcdefgh')");
    // Eight bytes divide into whole words, so here the complete text takes part in the seed.
    twin.Seed("abcdefgh", 8);
    EXPECT_EQ(Values("AsyncRand(1000)"), std::to_string(twin.Random(1000)));

    // An intensity of 0 leaves the colour channels at zero and only the top byte filled:
    // 0xFF000000, which is -16777216 as a signed integer.
    EXPECT_EQ(Values("RandColor(0)"), "-16777216");
    Eval("AsyncSetSeed(9)");
    // The generator is seeded with 9 before each of the three calls, so they draw the same numbers
    // and differ only in how they treat their argument. Values above 100 are capped at 100, and an
    // argument that is not a number counts as 100.
    const std::string strFull = Values("RandColor(100)");
    Eval("AsyncSetSeed(9)");
    EXPECT_EQ(Values("RandColor(150)"), strFull);
    Eval("AsyncSetSeed(9)");
    EXPECT_EQ(Values("RandColor('x')"), strFull);

    // Without a process generator AsyncRand gives 0 and AsyncSetSeed does nothing, and neither may
    // follow the null pointer.
    TAV::g_pRandom = nullptr;
    EXPECT_EQ(Values("AsyncRand(10), AsyncSetSeed(1)"), "0");
    // The local generator ends with this test, so the saved pointer has to be back before
    // returning.
    TAV::g_pRandom = pSaved;
}

TEST_F(luaBase, OutputDebugStringFollowsTheDebuggerSwitch)
{
    // The switch belongs to the whole process, so its setting is kept and put back after the loop.
    const bool bWasOn = TAV::Debug::IsDebuggerOutputOn();
    for (bool bOn : {true, false}) {
        TAV::Debug::SetDebuggerOutput(bOn);
        // Capturing starts before the call and ends when the text is fetched, so each pass sees
        // its own output only. The integer 42 must appear as bare text, with no line break added.
        testing::internal::CaptureStderr();
        lua_pushcfunction(L, ORB::l_OutputDebugString);
        lua_pushinteger(L, 42);
        lua_call(L, 1, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), bOn ? "42" : "");
    }
    TAV::Debug::SetDebuggerOutput(bWasOn);
}

// Interpolation moves from the first value towards the second by the fraction of the last two
// arguments, and a denominator of 0 gives the second value outright. Points and boxes without z
// give results without z.
TEST_F(luaBase, InterpolationAndSplinesOfPoints)
{
    // Halfway from 0 to 3 is 1.5: x and y round away from zero to 2, or to -2 for -3, while z is
    // cut to 1 or -1. The Catmull-Rom parameter runs to 65536 when no duration is given. Halfway,
    // the inner points weigh 9/16 each and the outer ones -1/16, so x is (900 + 3600) / 16 =
    // 281.25, cut to 281. With zero tangents the Hermite midpoint is the plain mean, (100 + 500) /
    // 2 = 300.
    const Case cases[] = {
        {"Interpolate(point(0, 0, 0), point(3, 3, 3), 1, 2)", "(2, 2, 1)", ""},
        {"Interpolate(point(0, 0), point(3, 3, 3), 1, 2)", "(2, 2)", ""},
        {"Interpolate(point(0, 0, 0), point(10, -10, 10), 5, 0)", "(10, -10, 10)", ""},
        {"Interpolate(point(0, 0, 0), point(-3, -3, -3), 1, 2)", "(-2, -2, -1)", ""},
        {"Interpolate(box(0, 0, 0, 10, 10, 10), box(10, 10, 10, 20, 20, 21), 1, 2)", "(5, 5, 5)-(15, 15, 15)", ""},
        {"Interpolate(box(0, 0, 10, 10), box(10, 10, 10, 20, 20, 20), 1, 2)", "(5, 5)-(15, 15)", ""},
        {"CatmullRomSpline(point(0, 0, 0), point(100, 200, 300), point(400, 500, 600), point(0, 0, 0), 0)",
         "(100, 200, 300)", ""},
        {"CatmullRomSpline(point(0, 0, 0), point(100, 200, 300), point(400, 500, 600), point(0, 0, 0), 65536)",
         "(400, 500, 600)", ""},
        {"CatmullRomSpline(point(0, 0, 0), point(100, 200, 300), point(400, 500, 600), point(0, 0, 0), 5, 10)",
         "(281, 393, 506)", ""},
        {"CatmullRomSpline(point(0, 0, 0), point(-123, 0, 0), point(0, 0, 0), point(0, 0, 0), 0, 10)", "(-122, 0, 0)",
         ""},
        {"HermiteSpline(point(100, 0, 0), point(0, 0, 0), point(500, 0, 0), point(0, 0, 0), 0, 10)", "(100, 0, 0)", ""},
        {"HermiteSpline(point(100, 0, 0), point(0, 0, 0), point(500, 0, 0), point(0, 0, 0), 10, 10)", "(500, 0, 0)",
         ""},
        {"HermiteSpline(point(100, 0, 0), point(0, 0, 0), point(500, 0, 0), point(0, 0, 0), 5, 10)", "(300, 0, 0)", ""},
        // A duration of 0 makes the curve parameter infinite: the conversion saturates, NaN gives 0.
        {"HermiteSpline(point(100, 0, 0), point(0, 0, 0), point(500, 0, 0), point(0, 0, 0), 1, 0)", "(0, 0, 0)", ""},
    };
    Check(cases);
}

// The cases sit on the borders where a comparison or an overflow would first go wrong: touching
// shapes, starts inside a sphere, zero-length rays and the largest coordinates.
TEST_F(luaBase, GeometryTests)
{
    // Angles are in minutes, so 90 degrees is 5400 and 180 degrees 10800, and z is ignored. The
    // largest coordinates give a dot product of about 9.22e18, just inside a signed 64-bit
    // integer. Touching counts as a hit: radii 100 and 200 meet at distance 300 but not at 301. A
    // ray goes on past its second point while a segment ends there, so the segment to 500 misses a
    // sphere that starts at 900. RayIntersectsAABB returns the point before the flag, the other
    // intersection functions after it.
    const Case cases[] = {
        {"AngleBetweenVectors(point(100, 0), point(0, 100))", "5400", ""},
        {"AngleBetweenVectors(point(100, 0, 5), point(-100, 0, -9))", "10800", ""},
        {"AngleBetweenVectors(point(2147483647, 2147483647), point(2147483647, 2147483647))", "0", ""},
        {"AngleBetweenVectors(point(-2147483647, -2147483647), point(2147483647, 2147483647))", "10800", ""},
        {"TestRaySphere(point(0, 0, 0), point(100, 0, 0), point(1000, 0, 0), 100)", "true", ""},
        {"TestRaySphere(point(0, 0, 0), point(-100, 0, 0), point(1000, 0, 0), 100)", "false", ""},
        {"TestRaySphere(point(990, 0, 0), point(-100, 0, 0), point(1000, 0, 0), 100)", "true", ""},
        {"TestRaySphere(point(0, 0, 0), point(0, 0, 0), point(1000, 0, 0), 100)", "false", ""},
        {"TestRaySphere(point(0, 0, 0), point(100, 0, 0), point(1000, 500, 0), 100)", "false", ""},
        {"RayIntersectsSphere(point(0, 0, 0), point(100, 0, 0), point(1000, 0, 0), 100)", "true (900, 0, 0)", ""},
        {"RayIntersectsSphere(point(1000, 0, 0), point(2000, 0, 0), point(1000, 0, 0), 100)", "true (1100, 0, 0)", ""},
        {"RayIntersectsSphere(point(2000, 0, 0), point(3000, 0, 0), point(1000, 0, 0), 100)", "false", ""},
        {"RayIntersectsSphere(point(5, 5, 5), point(5, 5, 5), point(1000, 0, 0), 100)", "false", ""},
        {"SegmentIntersectsSphere(point(0, 0, 0), point(500, 0, 0), point(1000, 0, 0), 100)", "false", ""},
        {"SegmentIntersectsSphere(point(0, 0, 0), point(950, 0, 0), point(1000, 0, 0), 100)", "true (900, 0, 0)", ""},
        {"SphereTestSphere(point(0, 0, 0), 100, point(300, 0, 0), 200)", "true", ""},
        {"SphereTestSphere(point(0, 0, 0), 100, point(301, 0, 0), 200)", "false", ""},
        {"RayIntersectsAABB(point(0, 0, 0), point(100, 0, 0), box(500, -100, -100, 600, 100, 100))", "(500, 0, 0) true",
         ""},
        {"RayIntersectsAABB(point(0, 0, 0), point(100, 0, 0), box(-100, -100, -100, 100, 100, 100))",
         "(100, 0, 0) true", ""},
        {"RayIntersectsAABB(point(0, 0, 0), point(-100, 0, 0), box(500, -100, -100, 600, 100, 100))", "false", ""},
        {"SegmentIntersectsAABB(point(0, 0, 0), point(400, 0, 0), box(500, -100, -100, 600, 100, 100))", "false", ""},
        {"SegmentIntersectsAABB(point(0, 0, 0), point(550, 0, 0), box(500, -100, -100, 600, 100, 100))",
         "true (500, 0, 0)", ""},
        {"AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(10, 0, 0, 20, 10, 10))", "true", ""},
        {"AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(11, 0, 0, 20, 10, 10))", "false", ""},
        {"AABBTestAABB(box(0, 0, 10, 10), box(0, 0, 0, 10, 10, 10))", "false", ""},
        {"AABBTestSphere(box(0, 0, 0, 10, 10, 10), point(20, 5, 5), 10)", "true", ""},
        {"AABBTestSphere(box(0, 0, 0, 10, 10, 10), point(21, 5, 5), 10)", "false", ""},
        {"AABBTestSphere(box(0, 0, 0, 10, 10, 10), point(2147483647, 5, 5), 2147483647)", "true", ""},
    };
    Check(cases);
}

// Registration order is part of what is checked, so moving an entry in the library means moving it
// in this list too.
TEST_F(luaBase, OpenerSetsTheTableInOrderThenTheClosures)
{
    // The last three names are the closures, which are set after the plain function table.
    const std::vector<std::string> names = {
    "WcharToUtf8", "UnicodeEscapeCharactersToUtf8", "ExtractStrings", "ConsolePrint", "OutputDebugString",
    "IgnoreDebugErrors", "EnableDumpMemLeaks", "IsUserAdmin", "SyncRand", "AsyncRand", "SyncSetSeed",
    "AsyncSetSeed", "BraidRandom", "xxhash", "xxhash64", "NumToChars", "CharsToNum", "CompareNumAndChars",
    "abs", "sqrt", "sin", "cos", "sincos", "asin", "acos", "atan", "AngleNormalize", "round",
    "AngleBetweenVectors", "TestRaySphere", "RayIntersectsSphere", "SegmentIntersectsSphere",
    "SphereTestSphere", "RayIntersectsAABB", "SegmentIntersectsAABB", "AABBTestAABB", "AABBTestSphere",
    "HermiteSpline", "CatmullRomSpline", "CheckStartInSafeMode", "SetEnumFlagsForClass", "GetEnumFlagsForClass",
    "SetClassFlagsForClass", "GetClassFlagsForClass", "SetGameFlagsForClass", "GetGameFlagsForClass", "GetRGB",
    "GetRGBA", "SetR", "SetG", "SetB", "SetA", "RGB", "RGBA", "InterpolateRGB", "RandColor", "xor", "band",
    "bor", "bxor", "bnot", "maskset", "shift", "IsFlagSet", "FlagSet", "FlagClear", "Min", "Max", "Clamp",
    "EaseCoeff", "Interpolate", "GetProcessorDescription", "AuthenticateFile", "GetLocale", "GetFsStats",
    "DumpFsLog", "SaveLoadOrder", "SaveAllocStats", "ResetAllocStats", "GetClock", "IsThereInternetConnection",
    "Obfuscate", "Unobfuscate", "GetTextureId", "GetTextureSize", "GetTextureFormat", "WritePlayerProfile",
    "ReadPlayerProfile", "compare", "StringToLuaCode", "TableStrlen", "GetStack", "Encode64", "Decode64",
    "Encode16", "Decode16", "MD5File", "CopyFile", "GetObjPtr", "LightUserData", "LightUserDataValue",
    "LightUserDataSetMetatable", "PropObjGetProperty", "PropObjSetProperty", "PropObjHasMember",
    "GetEloRatingChange", "MatchWildcard", "Crash", "SetSteamCrashBuildNumber", "GetCrashFolder", "IsKindOf",
    "FindFirstIsKindOf", "ObjectClass",
    };
    // The opener runs a second time on the same state here, SetUp having run it already, and the
    // order in which it sets the globals must equal the list.
    EXPECT_EQ(TEST::RecordGlobalOrder(L, names, [this] { ORB::OpenBaseUtilsLib(L); }), names);
}

}  // namespace
