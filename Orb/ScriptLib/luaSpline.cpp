// The twelve spline script functions (lengths, shorter-than tests, positions, directions, smooth splines) and their shared control-point list.
#include "Orb/ScriptLib/luaSpline.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crSplineBuild.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::BS3Spline;
using TAV::nInvalidZ;
using TAV::Point;

// Turns script arguments into a four-point spline, evaluates it with the BS3 functions and pushes
// the answer back to the script. A spline table is read into one shared list, which FromList then
// copies into a local spline; the length and shorter-than functions also take four separate
// points. Failures are reported first and then answered with a neutral value. Each table read
// replaces what an earlier call left in the list, so the points must be copied out before another
// table is read.
std::vector<TAV::Point>& LuaSplineList()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid, though its contents change with each table read.
    static std::vector<Point> s_Lua_spline;
    return s_Lua_spline;
}

namespace {

constexpr int32_t kDefaultSteps = 20;

// The 2D and 3D bindings share a label, so a report does not tell which of the two was called.
const char s_szLength[] = "GX::l_BS3_GetSplineLength";
const char s_szShorter[] = "GX::l_BS3_IsSplineShorter";
const char s_szPos[] = "GX::l_BS3_GetSplinePos";
const char s_szDir[] = "GX::l_BS3_GetSplineDir";
const char s_szPosDir[] = "GX::l_BS3_GetSplinePosDir";

// The list as a spline; reports and fails unless it holds exactly four points.
bool FromList(lua_State* L, const char* szName, BS3Spline& s)
{
    const std::vector<Point>& list = LuaSplineList();
    // The count is checked before the list is indexed, since a script table may hold fewer or more
    // points.
    if (list.size() != 4) {
        LuaFail(L, szName, "s_Lua_spline.size() == 4", LuaNeutral::Nothing);
        return false;
    }
    s = {list[0], list[1], list[2], list[3]};
    return true;
}

// The arguments of the length and shorter-than functions: a spline table and nExtra integers
// (at most nTableArgs arguments in all), or four points and nExtra integers. Arguments beyond
// those are not read. 0 when they read and the spline is usable, else non-zero (reported).
template <int nExtra>
int ReadSpline(lua_State* L, int nTableArgs, const char* szName, BS3Spline& s, int32_t& a, int32_t& b)
{
    // The argument count alone selects the form. For lengths, up to 3 arguments mean a table and 4
    // or more mean points. For shorter-than tests the limit is 4, so four points without a length
    // are taken for the table form.
    const bool bTable = lua_gettop(L) <= nTableArgs;
    LuaArgs args{nullptr, L};
    if (bTable && nExtra == 1)
        args = ReadLuaArgsOpt<std::vector<Point>, int>(L, 1, LuaSplineList(), a);
    else if (bTable)
        args = ReadLuaArgsOpt<std::vector<Point>, int, int>(L, 1, LuaSplineList(), a, b);
    else if (nExtra == 1)
        args = ReadLuaArgsOpt<Point, Point, Point, Point, int>(L, 4, s.P0, s.P1, s.P2, s.P3, a);
    else
        args = ReadLuaArgsOpt<Point, Point, Point, Point, int, int>(L, 4, s.P0, s.P1, s.P2, s.P3, a, b);
    if (args.m_szError) {
        LuaFail(L, szName, args.m_szError, LuaNeutral::Nothing);
        return 1;
    }
    // In the point form the points were read straight into s, so the shared list is neither used
    // nor changed.
    if (bTable && !FromList(L, szName, s))
        return 2;
    return 0;
}

int Length(lua_State* L, bool b3D)
{
    BS3Spline s;
    int32_t nSteps = kDefaultSteps, nUnused = 0;
    // ReadSpline has already reported the failure, so only the neutral result is left to push.
    if (ReadSpline<1>(L, 3, s_szLength, s, nSteps, nUnused))
        return LuaPushInt(L, 0);
    // A spline too long for the length functions is answered with the straight distance between
    // its end points, so the script still gets a usable number.
    if (TAV::BS3_IsSplineOverflow(s)) {
        LuaFail(L, s_szLength, "!BS3_IsSplineOverflow(ptSpline)", LuaNeutral::Nothing);
        return LuaPushInt(L, int32_t(b3D ? Point::Dist(s.P0, s.P3) : Point::Dist2D(s.P0, s.P3)));
    }
    return LuaPushInt(L, b3D ? TAV::BS3_GetLength(s, nSteps) : TAV::BS3_GetLength2D(s, nSteps));
}

// Answers the length limit itself when the spline is shorter and false otherwise. Lua treats 0 as
// true, so even a returned 0 passes a script's plain truth test.
int Shorter(lua_State* L, bool b3D)
{
    BS3Spline s;
    int32_t nLen = 0, nSteps = kDefaultSteps;
    if (ReadSpline<2>(L, 4, s_szShorter, s, nLen, nSteps))
        return LuaPushBool(L, false);
    if (TAV::BS3_IsSplineOverflow(s))
        return LuaFail(L, s_szShorter, "!BS3_IsSplineOverflow(ptSpline)", LuaNeutral::False);
    const bool bShorter = b3D ? TAV::BS3_IsShorter(s, nLen, nSteps) : TAV::BS3_IsShorter2D(s, nLen, nSteps);
    return bShorter ? LuaPushInt(L, nLen) : LuaPushBool(L, false);
}

// The 64-bit evaluation when asked for, or when the 32-bit one would overflow (reported).
bool Use64(lua_State* L, const BS3Spline& s, bool bUse64)
{
    // An explicit request skips the overflow test, so a script that asks for 64-bit evaluation
    // gets no report about a long spline.
    if (bUse64)
        return true;
    if (!TAV::BS3_IsSplineOverflow(s))
        return false;
    // The report does not stop the call: the evaluation goes on in 64 bits.
    LuaReportError(1, L, "Spline too long!");
    return true;
}

int Pos(lua_State* L, bool bForce2D)
{
    int32_t nCoef = 0;
    bool bUse64 = false;
    LuaArgs args = ReadLuaArgsOpt<std::vector<Point>, int, bool>(L, 1, LuaSplineList(), nCoef, bUse64);
    if (args.m_szError)
        return LuaFail(L, s_szPos, args.m_szError, LuaNeutral::Zero);
    BS3Spline s;
    // A list without four points answers false, while a reader failure above answers with the Zero
    // neutral value.
    if (!FromList(L, s_szPos, s))
        return LuaPushBool(L, false);
    const bool b64 = Use64(L, s, bUse64);
    // A spline that is not 3D takes the 2D evaluation even from the binding that does not force
    // it.
    Point p;
    if (bForce2D || !TAV::BS3_IsSpline3D(s))
        p = b64 ? TAV::BS3_GetPos2D64(s, nCoef) : TAV::BS3_GetPos2D(s, nCoef);
    else
        p = b64 ? TAV::BS3_GetPos64(s, nCoef) : TAV::BS3_GetPos(s, nCoef);
    *LuaNewPoint(L) = p;
    return 1;
}

// Reads and checks the arguments of the direction functions; 1 for a reader failure, 2 for any
// other failure, else 0 with the position and the direction (set to nLen when not 0) computed.
int PosAndDir(lua_State* L, bool bForce2D, const char* szName, Point& pos, Point& dir, int32_t& nLen)
{
    int32_t nCoef = 0;
    bool bUse64 = false;
    LuaArgs args = ReadLuaArgsOpt<std::vector<Point>, int, int, bool>(L, 1, LuaSplineList(), nCoef, nLen, bUse64);
    // Failures are reported without a result because the callers push their own: Dir answers false
    // for both codes, PosDir answers 0 for code 1 and false for code 2.
    if (args.m_szError) {
        LuaFail(L, szName, args.m_szError, LuaNeutral::Nothing);
        return 1;
    }
    BS3Spline s;
    if (!FromList(L, szName, s))
        return 2;
    // Both ends of the range are allowed, so the start and the end of the spline can be asked for.
    if (nCoef < 0 || nCoef > TAV::BS3RANGE) {
        LuaFail(L, szName, "nCoef >= 0 && nCoef <= BS3RANGE", LuaNeutral::Nothing);
        return 2;
    }
    if (nLen < 0) {
        LuaFail(L, szName, "nDirLen >= 0", LuaNeutral::Nothing);
        return 2;
    }
    const bool b64 = Use64(L, s, bUse64);
    // Decided once, because the evaluation and the scaling below must agree on whether z counts.
    const bool b3D = !bForce2D && TAV::BS3_IsSpline3D(s);
    if (b3D) {
        if (b64)
            TAV::BS3_GetPosDir64(s, nCoef, pos, dir);
        else
            TAV::BS3_GetPosDir(s, nCoef, pos, dir);
    } else {
        if (b64)
            TAV::BS3_GetPosDir2D64(s, nCoef, pos, dir);
        else
            TAV::BS3_GetPosDir2D(s, nCoef, pos, dir);
    }
    // A length of 0 keeps the direction as the evaluation left it.
    if (nLen != 0) {
        if (b3D)
            dir.SetLen(nLen);
        else
            dir.SetLen2D(nLen);
    }
    return 0;
}

int Dir(lua_State* L, bool bForce2D)
{
    Point pos, dir;
    int32_t nLen = 0;
    // The position is computed along with the direction and dropped here.
    if (PosAndDir(L, bForce2D, s_szDir, pos, dir, nLen))
        return LuaPushBool(L, false);
    *LuaNewPoint(L) = dir;
    return 1;
}

int PosDir(lua_State* L, bool bForce2D)
{
    Point pos, dir;
    int32_t nLen = 0;
    if (int nFail = PosAndDir(L, bForce2D, s_szPosDir, pos, dir, nLen))
        return nFail == 1 ? LuaPushInt(L, 0) : LuaPushBool(L, false);
    // The length also sets the distance of the side point. With position (500, 500), direction
    // (100, 0) and length 100 the result is (500, 600); with length 0 the position on the spline
    // is returned unshifted.
    if (nLen != 0) {
        // The side point: the direction turned a quarter counter-clockwise about z.
        Point side;
        // 4096 is the sine and 0 the cosine, which makes the quarter turn without computing an
        // angle.
        TAV::RotateXYSinCos(side, dir, 4096, 0);
        pos = pos + side;
    }
    *LuaNewPoint(L) = pos;
    *LuaNewPoint(L) = dir;
    // The position was pushed first, so the script receives it before the direction.
    return 2;
}

// The four control points, in order.
template <bool b3D>
std::tuple<Point, Point, Point, Point> SmoothSpline(Point ptStart, Point ptStartDir, Point ptEnd, Point ptEndDir)
{
    // The builders take the end point before the start point, the reverse of this function's
    // parameters, yet the start direction before the end direction. Keep that order when changing
    // the calls.
    BS3Spline s;
    if (b3D)
        TAV::BS3_CreateSmoothSpline3D(ptEnd, ptStart, s, &ptStartDir, &ptEndDir);
    else
        TAV::BS3_CreateSmoothSpline2D(ptEnd, ptStart, s, &ptStartDir, &ptEndDir);
    // The flat variant marks every z as invalid, so the script gets points without a height. The
    // loop uses pointers so that it changes the spline's own points.
    if (!b3D)
        for (Point* p : {&s.P0, &s.P1, &s.P2, &s.P3})
            p->z = nInvalidZ;
    return {s.P0, s.P1, s.P2, s.P3};
}

int l_BS3_GetSplineLength2D(lua_State* L) { return Length(L, false); }
int l_BS3_GetSplineLength3D(lua_State* L) { return Length(L, true); }
int l_BS3_IsSplineShorter2D(lua_State* L) { return Shorter(L, false); }
int l_BS3_IsSplineShorter3D(lua_State* L) { return Shorter(L, true); }
// From here on the flag means "force 2D", so false leaves 3D possible. In the four wrappers above
// it means "3D", and false selects the flat version.
int l_BS3_GetSplinePos(lua_State* L) { return Pos(L, false); }
int l_BS3_GetSplinePos2D(lua_State* L) { return Pos(L, true); }
int l_BS3_GetSplineDir(lua_State* L) { return Dir(L, false); }
int l_BS3_GetSplineDir2D(lua_State* L) { return Dir(L, true); }
int l_BS3_GetSplinePosDir(lua_State* L) { return PosDir(L, false); }
int l_BS3_GetSplinePosDir2D(lua_State* L) { return PosDir(L, true); }

}  // namespace

// The first ten entries read their own Lua arguments; the last two wrap a plain C++ function
// through LuaBind, with the tuple supplying four results.
const luaL_Reg g_SplineLib[] = {
    {"BS3_GetSplineLength2D", l_BS3_GetSplineLength2D},
    {"BS3_GetSplineLength3D", l_BS3_GetSplineLength3D},
    {"BS3_IsSplineShorter2D", l_BS3_IsSplineShorter2D},
    {"BS3_IsSplineShorter3D", l_BS3_IsSplineShorter3D},
    {"BS3_GetSplinePos", l_BS3_GetSplinePos},
    {"BS3_GetSplinePos2D", l_BS3_GetSplinePos2D},
    {"BS3_GetSplineDir", l_BS3_GetSplineDir},
    {"BS3_GetSplineDir2D", l_BS3_GetSplineDir2D},
    {"BS3_GetSplinePosDir", l_BS3_GetSplinePosDir},
    {"BS3_GetSplinePosDir2D", l_BS3_GetSplinePosDir2D},
    LuaBind<"BS3_CreateSmoothSpline2D", SmoothSpline<false>, "GX::l_BS3_CreateSmoothSpline", LuaNeutral::False>,
    LuaBind<"BS3_CreateSmoothSpline3D", SmoothSpline<true>, "GX::l_BS3_CreateSmoothSpline", LuaNeutral::False>,
    {nullptr, nullptr}};

void RegisterSplineFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, g_SplineLib);
}

}  // namespace ORB
