// Tests of the grid noise functions through scripts: noise, perlin in its integer and float forms, and ExpandPerlinParams.
#include "Orb/ScriptLib/luaRandState.h"
#include "support/GridValuesFixture.h"

namespace {

struct NoiseCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

using GridNoiseLua = GridValuesFixture;

}  // namespace

TEST_F(GridNoiseLua, WhiteNoise)
{
    // LEVELS uses the cell values as table keys to drop repeats, then sorts them, as pairs gives
    // no fixed order.
    Run("function LEVELS(g) local seen, s = {}, {} for y = 0, g:size() - 1 do for x = 0, g:size() - 1 do "
        "seen[g:get(x, y)] = true end end for v in pairs(seen) do s[#s + 1] = v end table.sort(s) "
        "return table.concat(s, ',') end");
    // Entropy 4 cuts the amplitude of 100 into the levels k * 100 / 4, so 75 is the highest and
    // 100 isn't reached. The fourth argument is the scale and the fifth the entropy; both must be
    // positive.
    const NoiseCase cases[] = {
        {"return LEVELS(noise(9, 1, 100, 100, 4))", "0,25,50,75", ""},
        {"return noise(9, 1, 100, 100, 4):equals(noise(9, 1, 100, 100, 4)), "
         "noise(9, 1, 100, 100, 4):equals(noise(9, 2, 100, 100, 4))",
         "true false", ""},
        {"return noise(4, 1, 0):equals(0), noise(4, 1):packing()", "true 32", ""},
        {"return noise(4, 1, 100, 100, 0)", "nil", "ORB::lua_GridFillWithNoise: entropy > 0"},
        {"return noise(4, 1, 100, 0)", "nil", "ORB::lua_GridFillWithNoise: scale > 0"},
        {"return noise(4)", "nil", "ORB::lua_GridFillWithNoise: "},
    };
    RunCases(cases);
}

TEST_F(GridNoiseLua, OctaveAmplitudes)
{
    // T joins a table with commas and puts anything else in brackets, so a refused call reads
    // apart from a valid empty list, which gives no text at all.
    Run("function T(t) if type(t) ~= 'table' then return '[' .. tostring(t) .. ']' end local s = {} "
        "for i = 1, #t do s[i] = t[i] end return table.concat(s, ',') end");
    // 4096 stands at the main octave and shrinks by the persistence, in percent, on both sides:
    // with 5 octaves, 50 and main octave 3 it is halved twice each way. Without a positive count
    // the list ends by itself: at 10 percent it runs 4096, 409.6, 40.96, 4.096, each rounded to a
    // whole number.
    const NoiseCase cases[] = {
        {"return T(ExpandPerlinParams(5, 50, 3))", "1024,2048,4096,2048,1024", ""},
        {"return T(ExpandPerlinParams())", "4096,2048,1024,512,256,128,64,32,16,8,4,2,1", ""},
        {"return T(ExpandPerlinParams(-1, 10))", "4096,410,41,4", ""},
        {"return #ExpandPerlinParams(-1, 99)", "428", ""},
        {"return T(ExpandPerlinParams(0)), T(ExpandPerlinParams(1)), T(ExpandPerlinParams(3, 50, 1))",
         " 4096 4096,2048,1024", ""},
        {"return T(ExpandPerlinParams(3, 50, 0))", "[]", "ORB::lua_GridExpandPerlinParams: nMainIdx > 0"},
        {"return T(ExpandPerlinParams(3, 50, 4))", "[]",
         "ORB::lua_GridExpandPerlinParams: nOctaves <= 0 || nMainIdx <= nOctaves"},
        {"return T(ExpandPerlinParams(3, 100))", "[]",
         "ORB::lua_GridExpandPerlinParams: nPersistence > 0 && nPersistence < 100"},
    };
    RunCases(cases);
}

TEST_F(GridNoiseLua, Perlin)
{
    // One script below builds a RandState, so its library must be open before the cases run.
    ORB::OpenRandStateLib(L);
    Run("function MM(g) local a, b = 2147483647, -2147483647 for y = 0, g:size() - 1 do for x = 0, g:size() - 1 do "
        "local v = g:get(x, y) if v < a then a = v end if v > b then b = v end end end return a .. '..' .. b end");
    // The arguments are size, seed or generator, amplitudes, flags, count, low, high and scale. A
    // number as seed repeats its grid at each call, while a RandState carries its position over,
    // so two equal calls differ. The extremes must meet low and high exactly; only {0, 4096} on
    // size 2 gives 0..0 instead.
    const NoiseCase cases[] = {
        // Normalised to low..high in both forms.
        {"local g = perlin(5, 3, {4096, 2048, 1024}) return g:size(), g:packing(), MM(g)", "5 32 0..100", ""},
        {"local g = perlin(6, 3, {4096, 2048, 1024}, const.PerlinInt, 1, -50, 50) return g:packing(), MM(g)",
         "16 -50..50", ""},
        {"return perlin(8, 9, {4096, 2048}):equals(perlin(8, 9, {4096, 2048})), "
         "perlin(8, 9, {4096, 2048}):equals(perlin(8, 10, {4096, 2048}))",
         "true false", ""},
        // Several grids from one source differ; a script generator advances.
        {"local a, b = perlin(8, 9, {4096, 2048}, 0, 2) return a:equals(b)", "false", ""},
        {"local r = RandState(4) local a = perlin(8, r, {4096}) local b = perlin(8, r, {4096}) return a:equals(b)",
         "false", ""},
        {"return MM(perlin(16, 1, {4096, 4096}, const.PerlinAbs + const.PerlinAlt, 1, 0, 1000))", "0..1000", ""},
        // The central bump on sizes of 4 and less, odd sizes without padding in the extremes.
        {"return MM(perlin(3, 5, {4096, 2048}, const.PerlinCen)), MM(perlin(2, 5, {0, 4096}, const.PerlinCen))", "0..100 0..0", ""},
        {"return MM(perlin(5, 5, {4096, 2048, 1024}, const.PerlinCen)), MM(perlin(7, 2, {4096, 2048, 1024}))",
         "0..100 0..100", ""},
        {"return perlin(1, 1, {1})", "nil", "ORB::lua_GridPerlin: size > 1"},
        {"return perlin(4, 1, {1}, 0, 1, 0, 100, 0)", "nil", "ORB::lua_GridPerlin: nScale > 0"},
        {"return perlin(4, 1, {})", "nil", "ORB::lua_GridPerlin: vParams.size() > 0"},
        {"return perlin(4, 1, {1}, 0, 0)", "nil", "ORB::lua_GridPerlin: count > 0"},
        {"return perlin(4, 'x', {1})", "nil", "ORB::lua_GridPerlin: "},
    };
    RunCases(cases);
}
