// The script box type: constructors, methods, the global box functions and the library's opener.
#include "Orb/ScriptLib/luaBox.h"

#include <algorithm>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::Box;
using TAV::nInvalidZ;
using TAV::Point;

// Pushes a new userdata and returns its memory, which Lua owns and no constructor has filled: the
// caller must assign a box before anything reads it. The metatable comes from the registry and is
// what marks the value as a box.
TAV::Box* LuaNewBox(lua_State* L)
{
    auto* p = static_cast<Box*>(lua_newuserdata(L, sizeof(Box)));
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefBox);
    lua_setmetatable(L, -2);
    return p;
}

// Returns null for another type if bRaise is false. Otherwise luaL_argerror leaves the function by
// raising a Lua error, so callers may use the result without a test.
TAV::Box* LuaCheckBox(lua_State* L, int nIndex, bool bRaise)
{
    auto* p = static_cast<Box*>(LuaToRefUserdata(nIndex, L, nLuaRefBox));
    if (!p && bRaise)
        luaL_argerror(L, nIndex, "'box' expected");
    return p;
}

// Pushes the argument itself when the value has not changed, which spares a new userdata; scripts
// may thus get the very object they passed in. If the argument is no box or differs, a new one is
// made.
int LuaReturnSameBox(lua_State* L, const TAV::Box& box, int nIndex)
{
    const Box* p = LuaCheckBox(L, nIndex, false);
    if (p && *p == box)
        lua_pushvalue(L, nIndex);
    else
        *LuaNewBox(L) = box;
    return 1;
}

namespace {

// Its max lies below its min in x and y, so IsValid answers false for it and a script can
// recognise the failure.
constexpr Box kFailureBox{{0, 0, nInvalidZ}, {-1, -1, nInvalidZ}};
// Zero size and no z: the result of box() without arguments and of a failed grow.
constexpr Box kEmptyBox{{0, 0, nInvalidZ}, {0, 0, nInvalidZ}};

// Scripts see these through the constants set in OpenBoxLib. They must compare with them, because
// irOutside is 0 and 0 counts as true in Lua.
enum : int32_t { irOutside = 0, irInside = 1, irIntersect = 2 };

// The reference points into the userdata of the argument, so it holds while that stays on the
// stack, and writing through it would change the script's own box.
Box& Check(lua_State* L, int nIndex)
{
    return *LuaCheckBox(L, nIndex, true);
}

int ReturnNew(lua_State* L, const Box& b)
{
    *LuaNewBox(L) = b;
    return 1;
}

// Reports the error, then pushes one result: a copy of the given box, or nil without one. The
// constructors use nil; the methods hand back a box so that chained calls still have one.
int ReportFail(lua_State* L, const LuaArgs& args, const char* szName, const Box* pFailure)
{
    LuaFail(L, szName, args.m_szError, LuaNeutral::Nothing);
    return pFailure ? ReturnNew(L, *pFailure) : LuaPushNil(L);
}

// A reversed pair counts as no extent: lo 10 and hi 4 give -6 and so 0.
int32_t Size(int32_t lo, int32_t hi)
{
    return std::max(Point::WrapSub(hi, lo), 0);
}

// max - min per axis, 0 when negative; z invalid unless both z are valid.
Point SizeOf(const Box& b)
{
    return {Size(b.min.x, b.max.x), Size(b.min.y, b.max.y), b.HasZ() ? Size(b.min.z, b.max.z) : nInvalidZ};
}

// p + d with the z of the box functions: invalid when either z is.
Point AddZRule(const Point& p, const Point& d)
{
    return p + d;
}

// The number of arguments selects the form: up to one gives the empty box, two are points, three
// or four go to the 2-D reader and more to the 3-D one. Corners are stored as given, without
// sorting; l_boxdiag is the one that sorts.
int l_box(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    // The 2-D form fills in x and y alone, so z keeps the invalid mark set here.
    Box b = kEmptyBox;
    LuaArgs args{nullptr, L};
    if (nArgs <= 1)
        return ReturnNew(L, b);
    if (nArgs == 2)
        args = ReadLuaArgs<Point, Point>(L, b.min, b.max);
    else if (nArgs <= 4)
        args = ReadLuaArgs<int, int, int, int>(L, b.min.x, b.min.y, b.max.x, b.max.y);
    else
        args = ReadLuaArgs<int, int, int, int, int, int>(L, b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
    if (args.m_szError)
        return ReportFail(L, args, "ORB::lua_BoxNew", nullptr);
    return ReturnNew(L, b);
}

// Accepts any two opposite corners: (5, 1) and (2, 8) give (2, 1)-(5, 8).
int l_boxdiag(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    Point a, c;
    LuaArgs args{nullptr, L};
    if (nArgs >= 5)
        args = ReadLuaArgs<int, int, int, int, int, int>(L, a.x, a.y, a.z, c.x, c.y, c.z);
    else if (nArgs >= 3)
        args = ReadLuaArgs<int, int, int, int>(L, a.x, a.y, c.x, c.y);
    else
        args = ReadLuaArgs<Point, Point>(L, a, c);
    if (args.m_szError)
        return ReportFail(L, args, "ORB::lua_BoxDiag", nullptr);
    // Per axis on the stored values: a 2-D corner's z is INT_MAX and so lands in max.
    return ReturnNew(L, Box({std::min(a.x, c.x), std::min(a.y, c.y), std::min(a.z, c.z)},
                            {std::max(a.x, c.x), std::max(a.y, c.y), std::max(a.z, c.z)}));
}

// The size is added as it is, so a negative part gives a box whose max lies below its min.
Box SizeBox(Point ptMin, Point ptSize)
{
    return Box(ptMin, AddZRule(ptMin, ptSize));
}

int l_IsBox(lua_State* L)
{
    return LuaPushBool(L, LuaCheckBox(L, 1, false) != nullptr);
}

// The same-value rule of the two-box functions: b1 first, then b2.
int ReturnSameOf2(lua_State* L, const Box& r)
{
    // Both callers have already checked arguments 1 and 2 with raising, so neither pointer can be
    // null here.
    if (r == *LuaCheckBox(L, 1, false))
        lua_pushvalue(L, 1);
    else if (r == *LuaCheckBox(L, 2, false))
        lua_pushvalue(L, 2);
    else
        ReturnNew(L, r);
    return 1;
}

int l_AddRects(lua_State* L)
{
    // A copy, since AddBox changes the box it is called on and the script's argument must keep its
    // value.
    Box r = Check(L, 1);
    r.AddBox(Check(L, 2));
    return ReturnSameOf2(L, r);
}

int l_IntersectRects(lua_State* L)
{
    const Box& a = Check(L, 1);
    return ReturnSameOf2(L, Box::Intersect(a, Check(L, 2)));
}

// Offset, Resize and MoveTo: a box and a point, the new box from both.
template <Box (*Fn)(const Box&, const Point&)>
int BoxAndPoint(lua_State* L, const char* szName)
{
    // The pointers refer to the script's own values. Fn returns a new box and leaves them alone; a
    // result equal to the first argument, such as an offset by zero, gives that same object back.
    Box* b = nullptr;
    Point* p = nullptr;
    LuaArgs args = ReadLuaArgs<Box*, Point*>(L, b, p);
    if (args.m_szError)
        return ReportFail(L, args, szName, &kFailureBox);
    return LuaReturnSameBox(L, Fn(*b, *p), 1);
}

Box OffsetBy(const Box& b, const Point& d) { return {AddZRule(b.min, d), AddZRule(b.max, d)}; }
// The old max has no influence: the new one is the min corner plus the given size.
Box ResizeTo(const Box& b, const Point& s) { return {b.min, AddZRule(b.min, s)}; }
// Keeps the extent: (1, 1)-(4, 6) moved to (10, 10) has the difference (3, 5) and becomes (10,
// 10)-(13, 15).
Box MoveBoxTo(const Box& b, const Point& p) { return {p, AddZRule(p, b.max - b.min)}; }

int l_Offset(lua_State* L) { return BoxAndPoint<OffsetBy>(L, "ORB::lua_BoxOffset"); }
int l_Resize(lua_State* L) { return BoxAndPoint<ResizeTo>(L, "ORB::lua_BoxResize"); }
int l_MoveTo(lua_State* L) { return BoxAndPoint<MoveBoxTo>(L, "ORB::lua_BoxMoveTo"); }

// Scales in thousandths with the low end fixed: lo 100, hi 300 and s 1500 give 200 * 1500 / 1000 =
// 300, so 400. Multiplying first keeps the fraction; dividing first would turn 200 into 0.
int32_t ScaleSize(int32_t lo, int32_t hi, int32_t s)
{
    return Point::WrapAdd(lo, Point::WrapMul(Size(lo, hi), s) / 1000);
}

int l_ScaleBox(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    Box* b = nullptr;
    int32_t sx = 1000, sy = 1000, sz = 1000;
    LuaArgs args{nullptr, L};
    if (nArgs == 4) {
        args = ReadLuaArgs<Box*, int, int, int>(L, b, sx, sy, sz);
    } else if (nArgs == 3) {
        args = ReadLuaArgs<Box*, int, int>(L, b, sx, sy);
    } else {
        // Two arguments may be a box with one number for all axes or with a point of three
        // factors. The number is tried first, and its failure is not reported, because the point
        // form may still fit.
        int32_t s = 0;
        args = ReadLuaArgs<Box*, int>(L, b, s);
        if (!args.m_szError) {
            sx = sy = sz = s;
        } else {
            // The factors are copied even when this read fails; the error test below returns
            // before they are used.
            Point q;
            args = ReadLuaArgs<Box*, Point>(L, b, q);
            sx = q.x;
            sy = q.y;
            sz = q.z;
        }
    }
    if (args.m_szError)
        return ReportFail(L, args, "ORB::lua_BoxScale", &kFailureBox);
    Box r = *b;
    r.max.x = ScaleSize(b->min.x, b->max.x, sx);
    r.max.y = ScaleSize(b->min.y, b->max.y, sy);
    // The invalid mark is a number like any other and must not be scaled. Without two valid z
    // values both are set invalid, so the result is plainly 2-D.
    if (b->HasZ())
        r.max.z = ScaleSize(b->min.z, b->max.z, sz);
    else
        r.min.z = r.max.z = nInvalidZ;
    return LuaReturnSameBox(L, r, 1);
}

// Enlarges a copy by a point or a box in argument 2 and, if present, by a point in argument 3. An
// unsuitable argument 2 is reported and gives back an equal box, not the failure box.
int l_Extend(lua_State* L)
{
    const Box& b = Check(L, 1);
    const Point* px = LuaCheckPoint(L, 2, false);
    const Box* bx = px ? nullptr : LuaCheckBox(L, 2, false);
    if (!px && !bx) {
        LuaFail(L, "ORB::lua_BoxExtend", "p1 || b1", LuaNeutral::Nothing);
        return ReturnNew(L, b);
    }
    Box r = b;
    if (px)
        r.AddPoint(*px);
    // Optional: a third argument that is not a point is passed over without a report.
    if (const Point* py = LuaCheckPoint(L, 3, false))
        r.AddPoint(*py);
    if (bx)
        r.AddBox(*bx);
    return LuaReturnSameBox(L, r, 1);
}

// Pushes a copy, so a script that changes the returned point does not change the box.
int PushCorner(lua_State* L, const Point& p)
{
    *LuaNewPoint(L) = p;
    return 1;
}

int l_min(lua_State* L) { return PushCorner(L, Check(L, 1).min); }
int l_max(lua_State* L) { return PushCorner(L, Check(L, 1).max); }
int l_minx(lua_State* L) { return LuaPushInt(L, Check(L, 1).min.x); }
int l_miny(lua_State* L) { return LuaPushInt(L, Check(L, 1).min.y); }
int l_maxx(lua_State* L) { return LuaPushInt(L, Check(L, 1).max.x); }
int l_maxy(lua_State* L) { return LuaPushInt(L, Check(L, 1).max.y); }

// A 2-D box answers nil, which keeps the mark for an invalid z from reaching scripts as a height.
int l_minz(lua_State* L)
{
    const Box& b = Check(L, 1);
    return b.HasZ() ? LuaPushInt(L, b.min.z) : LuaPushNil(L);
}

int l_maxz(lua_State* L)
{
    const Box& b = Check(L, 1);
    return b.HasZ() ? LuaPushInt(L, b.max.z) : LuaPushNil(L);
}

int l_sizex(lua_State* L)
{
    const Box& b = Check(L, 1);
    return LuaPushInt(L, Size(b.min.x, b.max.x));
}

int l_sizey(lua_State* L)
{
    const Box& b = Check(L, 1);
    return LuaPushInt(L, Size(b.min.y, b.max.y));
}

int l_sizez(lua_State* L)
{
    const Box& b = Check(L, 1);
    return b.HasZ() ? LuaPushInt(L, Size(b.min.z, b.max.z)) : LuaPushNil(L);
}

Point BoxSize(Box* b)
{
    return SizeOf(*b);
}

// Moves each side outward by n, so every extent changes by twice that: (0, 0)-(10, 10) by 2 gives
// (-2, -2)-(12, 12). A negative n shrinks the box and may turn its corners round.
int l_grow(lua_State* L)
{
    Box* b = nullptr;
    int32_t n = 0;
    LuaArgs args = ReadLuaArgs<Box*, int>(L, b, n);
    if (args.m_szError)
        return ReportFail(L, args, "ORB::lua_BoxGrow", &kEmptyBox);
    // Returns the argument itself; any other n gives a new box.
    if (n == 0) {
        lua_pushvalue(L, 1);
        return 1;
    }
    Box r = *b;
    r.min.x = Point::WrapSub(r.min.x, n);
    r.min.y = Point::WrapSub(r.min.y, n);
    r.max.x = Point::WrapAdd(r.max.x, n);
    r.max.y = Point::WrapAdd(r.max.y, n);
    // A grow vector whose z is INT_MAX is 2-D and leaves z alone.
    if (n != nInvalidZ) {
        // Each z is tested alone, so a valid one moves and an invalid mark stays exactly what it
        // is.
        if (r.min.z != nInvalidZ)
            r.min.z = Point::WrapSub(r.min.z, n);
        if (r.max.z != nInvalidZ)
            r.max.z = Point::WrapAdd(r.max.z, n);
    }
    return ReturnNew(L, r);
}

int l_IsValidZ(lua_State* L) { return LuaPushBool(L, Check(L, 1).HasZ()); }

// Equal corners are valid, so a box without extent passes here; max below min on an axis does not.
// The z values count only if the box has z.
int l_IsValid(lua_State* L)
{
    const Box& b = Check(L, 1);
    return LuaPushBool(L, !(b.max.x < b.min.x || b.max.y < b.min.y || (b.HasZ() && b.max.z < b.min.z)));
}

int l_IsEmpty(lua_State* L) { return LuaPushBool(L, Check(L, 1).IsEmpty()); }

// The halves are cut toward zero: min -3 and max 0 give -1, not -2. Without z the centre is a 2-D
// point.
Point CenterOf(const Box& b)
{
    return {Point::WrapAdd(b.min.x, b.max.x) / 2, Point::WrapAdd(b.min.y, b.max.y) / 2,
            b.HasZ() ? Point::WrapAdd(b.min.z, b.max.z) / 2 : nInvalidZ};
}

// Half the diagonal, with the fraction cut off: a size of (30, 40, 0) gives 50 / 2 = 25, and (3,
// 4, 0) gives 2.
int32_t RadiusOf(const Box& b)
{
    return int32_t(Point::Length(SizeOf(b)) / 2);
}

int l_Center(lua_State* L) { return PushCorner(L, CenterOf(Check(L, 1))); }
int l_Radius(lua_State* L) { return LuaPushInt(L, RadiusOf(Check(L, 1))); }
int l_Radius2D(lua_State* L) { return LuaPushInt(L, int32_t(Check(L, 1).Radius2D())); }

// Returns two values, the centre and the radius.
int l_GetBSphere(lua_State* L)
{
    const Box& b = Check(L, 1);
    const Point c = CenterOf(b);
    const int32_t r = RadiusOf(b);
    PushCorner(L, c);
    LuaPushInt(L, r);
    return 2;
}

// Half-open: lo belongs to the range and hi does not, so neighbouring boxes share no point.
bool InRange(int32_t lo, int32_t hi, int32_t v)
{
    return lo <= v && v < hi;
}

// Where B lies against a, on the stored values: for b3D also in z, so two 2-D boxes (both z
// INT_MAX) never overlap there.
int Classify(const Box& a, const Box& B, bool b3D)
{
    if (a.IsEmpty() || B.IsEmpty())
        return irOutside;
    // Boxes that merely touch are outside each other, in keeping with the half-open ranges.
    if (a.min.x >= B.max.x || a.min.y >= B.max.y || B.min.x >= a.max.x || B.min.y >= a.max.y)
        return irOutside;
    if (b3D && (a.min.z >= B.max.z || B.min.z >= a.max.z))
        return irOutside;
    // The last point that B contains lies one below its max. Testing the max itself would make a
    // box compared with itself count as crossing instead of inside.
    const Point ptLast{Point::WrapSub(B.max.x, 1), Point::WrapSub(B.max.y, 1), Point::WrapSub(B.max.z, 1)};
    auto inside = [&](const Point& p) {
        return InRange(a.min.x, a.max.x, p.x) && InRange(a.min.y, a.max.y, p.y) &&
               (!b3D || InRange(a.min.z, a.max.z, p.z));
    };
    // Two opposite corners are enough, since the sides run along the axes. The test has a
    // direction: when B encloses a, the answer is irIntersect.
    return inside(B.min) && inside(ptLast) ? irInside : irIntersect;
}

// The second box comes as one argument or as two corner points, which are taken as given and not
// sorted. Too few arguments give false; otherwise the result is one of the ir values.
int Intersect(lua_State* L, bool b3D, const char* szName)
{
    const int nArgs = lua_gettop(L);
    if (nArgs < 2)
        return LuaFail(L, szName, "param_count > 1", LuaNeutral::False);
    const Box& a = Check(L, 1);
    Box B;
    if (nArgs == 2) {
        B = Check(L, 2);
    } else {
        B.min = *LuaCheckPoint(L, 2, true);
        B.max = *LuaCheckPoint(L, 3, true);
    }
    return LuaPushInt(L, Classify(a, B, b3D));
}

int l_Intersect(lua_State* L) { return Intersect(L, true, "ORB::lua_BoxIntersect"); }
int l_Intersect2D(lua_State* L) { return Intersect(L, false, "ORB::lua_BoxIntersect2D"); }

int Dist(lua_State* L, bool b3D, const char* szName)
{
    Box a, b;
    // A failed read is not reported yet, because the arguments may still be a box and a point.
    if (!ReadLuaArgs<Box, Box>(L, a, b).m_szError) {
        // Any overlap means distance 0, whichever box is the inner one. Otherwise the corner gap
        // is a squared distance, hence the root.
        if (Classify(b, a, b3D) != irOutside)
            return LuaPushInt(L, 0);
        return LuaPushInt(L, int32_t(TAV::Sqrt64(Box::CornerGap2(a, b, b3D))));
    }
    Point p;
    LuaArgs args = ReadLuaArgs<Box, Point>(L, a, p);
    if (args.m_szError)
        return LuaFail(L, szName, args.m_szError, LuaNeutral::Zero);
    // An invalid position has no distance and answers the largest integer, so a search for the
    // nearest box passes it by. In 2-D the z is not looked at.
    if (b3D ? p == TAV::ptInvalidPos : (p.x == INT32_MIN && p.y == INT32_MIN))
        return LuaPushInt(L, INT32_MAX);
    Point ptGap = a.GetDistVector(p);
    if (!b3D)
        ptGap.z = nInvalidZ;
    // A negative part of the gap also answers the largest integer; a length formed from it would
    // look like an ordinary distance.
    if (ptGap.x < 0 || ptGap.y < 0 || (ptGap.HasZ() && ptGap.z < 0))
        return LuaPushInt(L, INT32_MAX);
    return LuaPushInt(L, int32_t(b3D ? Point::Length(ptGap) : Point::Length2D(ptGap)));
}

int l_Dist(lua_State* L) { return Dist(L, true, "ORB::lua_BoxDist"); }
int l_Dist2D(lua_State* L) { return Dist(L, false, "ORB::lua_BoxDist2D"); }

// The corners go round the rectangle, each sharing a side with the next, so the four results can
// be used directly as an outline. The max values are returned as stored.
int l_ToPoints2D(lua_State* L)
{
    const Box b = Check(L, 1);
    PushCorner(L, Point(b.min.x, b.min.y));
    PushCorner(L, Point(b.max.x, b.min.y));
    PushCorner(L, Point(b.max.x, b.max.y));
    PushCorner(L, Point(b.min.x, b.max.y));
    return 4;
}

// Lua calls this for == between two boxes. Called as a method with something else, it raises an
// error.
int l_eq(lua_State* L)
{
    return LuaPushBool(L, Check(L, 1) == Check(L, 2));
}

// A 2-D box is printed without z, so the invalid mark does not show up as a number.
int l_tostring(lua_State* L)
{
    const Box& b = Check(L, 1);
    if (b.HasZ())
        lua_pushfstring(L, "(%d, %d, %d)-(%d, %d, %d)", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
    else
        lua_pushfstring(L, "(%d, %d)-(%d, %d)", b.min.x, b.min.y, b.max.x, b.max.y);
    return 1;
}

// Methods and metamethods share this list. The row of nulls ends it and must stay last; the same
// holds for s_BoxLib.
const luaL_Reg s_BoxMethods[] = {
    {"min", l_min},
    {"max", l_max},
    {"minx", l_minx},
    {"miny", l_miny},
    {"maxx", l_maxx},
    {"maxy", l_maxy},
    {"minz", l_minz},
    {"maxz", l_maxz},
    {"sizex", l_sizex},
    {"sizey", l_sizey},
    {"sizez", l_sizez},
    LuaBind<"size", BoxSize, "ORB::lua_BoxGetSize", LuaNeutral::Nil>,
    {"grow", l_grow},
    {"IsValidZ", l_IsValidZ},
    {"IsValid", l_IsValid},
    {"IsEmpty", l_IsEmpty},
    {"Center", l_Center},
    {"Radius", l_Radius},
    {"Radius2D", l_Radius2D},
    {"GetBSphere", l_GetBSphere},
    {"Dist", l_Dist},
    {"Dist2D", l_Dist2D},
    {"Intersect", l_Intersect},
    {"Intersect2D", l_Intersect2D},
    {"ToPoints2D", l_ToPoints2D},
    {"__eq", l_eq},
    {"__tostring", l_tostring},
    {nullptr, nullptr}};

// These are called as plain functions rather than on a box, so the ones that change a box take it
// as their first argument.
const luaL_Reg s_BoxLib[] = {
    {"box", l_box},
    {"boxdiag", l_boxdiag},
    LuaBind<"sizebox", SizeBox, "ORB::lua_SizeBox", LuaNeutral::Nil>,
    {"AddRects", l_AddRects},
    {"IntersectRects", l_IntersectRects},
    {"IsBox", l_IsBox},
    {"Offset", l_Offset},
    {"Resize", l_Resize},
    {"ScaleBox", l_ScaleBox},
    {"MoveTo", l_MoveTo},
    {"Extend", l_Extend},
    {nullptr, nullptr}};

}  // namespace

// Registers the type first, since LuaNewBox and LuaCheckBox rely on its metatable, then the
// constants for the results of Intersect. The final pop removes the one value still on the stack.
void OpenBoxLib(lua_State* L)
{
    LuaOpenValueType(L, nLuaRefBox, s_BoxMethods, s_BoxLib);
    LuaSetConst(L, "irInside", irInside, "const");
    LuaSetConst(L, "irOutside", irOutside, "const");
    LuaSetConst(L, "irIntersect", irIntersect, "const");
    lua_pop(L, 1);
}

}  // namespace ORB
